#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace pelunar {

// A file or settings-store failure. These are the only errors the core raises; the
// window shows them in its standard error box, pelunarctl prints them.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoreError : public Error {
public:
    using Error::Error;
};

// The per-board settings store: the registry key HKCU\Software\ORVENTA\ZUNDRAL on
// Windows, an INI file elsewhere. Sections are boards ("ZUNDRAL_0"), values are texts
// (Windows-1251 bytes). Numbers are decimal text, converted by the core.
class BoardStore {
public:
    virtual ~BoardStore() = default;

    // Opens the key for reading and writing. Without `create` a missing key is not an
    // error: the result is false. With `create` the key (and every key above it) is
    // made when missing; false means it could not be.
    virtual bool openKey(bool create) = 0;
    // The stored text, or nothing when the section or the value does not exist.
    // Throws StoreError when the value exists but is not text.
    virtual std::optional<std::string> readText(const std::string& section,
                                                const std::string& name) = 0;
    // Stores a text, creating the section when needed. Throws StoreError on failure.
    virtual void writeText(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
    // Releases the key opened by openKey; harmless when none is open.
    virtual void closeKey() = 0;
};

} // namespace pelunar
