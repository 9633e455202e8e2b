#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace pelunar {

class StoreError : public Error {
public:
    using Error::Error;
};

// Keeps other programs (and other stores on the same key) from changing the store
// while it lives: the lock is let go when the object is destroyed.
class StoreHold {
public:
    virtual ~StoreHold() = default;
};

// The per-board settings store: the registry key HKCU\Software\ORVENTA\ZUNDRAL on
// Windows, an INI file elsewhere. Sections are boards ("ZUNDRAL_0"), values are texts
// (Windows-1251 bytes). Numbers are decimal text, converted by the core.
class BoardStore {
public:
    virtual ~BoardStore() = default;

    // Opens the key for reading and writing, and reads it once: what readText gives
    // until closeKey is one consistent state of the store, whatever other programs
    // save meanwhile. Without `create` a missing key is not an error: the result is
    // false. With `create` the key (and every key above it) is made when missing;
    // false means it could not be. Throws StoreError when the key exists but cannot be
    // read, or when another program keeps it locked for more than a few seconds.
    virtual bool openKey(bool create) = 0;
    // The stored text, or nothing when the section or the value does not exist.
    // Throws StoreError when the value exists but is not text.
    virtual std::optional<std::string> readText(const std::string& section,
                                                const std::string& name) = 0;
    // Stores a text, creating the section when needed. Throws StoreError on failure.
    // While a key is open the store may keep the writes back until commit(), so that
    // other programs see all of them or none; without an open key a write is saved
    // at once.
    virtual void writeText(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
    // Saves the writes made since openKey as one change. Throws StoreError on failure;
    // what was not saved by then is lost.
    virtual void commit() = 0;
    // Releases the key opened by openKey; harmless when none is open. Writes not
    // committed by then may be dropped.
    virtual void closeKey() = 0;
    // Locks the store against every other writer and reader until the result is
    // destroyed, so that a read, a change and a save are one step: openKey, commit
    // and closeKey of this store go on under the hold. The hold must not outlive the
    // store. Throws StoreError when the store stays locked by another program.
    [[nodiscard]] virtual std::unique_ptr<StoreHold> holdForUpdate() = 0;

    // Where the settings are, as a user would look for them (the settings file, the
    // registry key); empty when the store cannot say.
    virtual std::string location() const { return {}; }
    // Why the last openKey(true) gave false, naming the store, in the system's words;
    // empty when the store knows no more than that it failed.
    virtual std::string notCreatedReason() const { return {}; }
};

} // namespace pelunar
