#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/board_store.h"
#include "platform/win32/win32_handles.h"

namespace pelunar::win32 {

// The board settings in the registry: one subkey a board below the key, every value a
// REG_SZ text. Texts go through the wide (UTF-16) registry functions and our own
// Windows-1251 codec, not the ANSI functions, so what is stored does not depend on the
// computer's ANSI code page.
class RegistryBoardStore : public BoardStore {
public:
    // `keyPath` below `root`; a leading backslash is allowed. Tests pass a key of their
    // own so that they never touch a user's settings.
    explicit RegistryBoardStore(HKEY root = HKEY_CURRENT_USER,
                                std::string keyPath = "\\Software\\ORVENTA\\ZUNDRAL");
    ~RegistryBoardStore() override;

    bool openKey(bool create) override;
    std::optional<std::string> readText(const std::string& section,
                                        const std::string& name) override;
    void writeText(const std::string& section, const std::string& name,
                   const std::string& value) override;
    // The values are written at once; the mutex held since openKey keeps other
    // programs from reading them before the last one is written.
    void commit() override {}
    void closeKey() override;
    std::unique_ptr<StoreHold> holdForUpdate() override;

    const std::string& keyPath() const { return keyPath_; }
    std::string location() const override;

    // The session-wide name of the mutex every program of this session takes around
    // its reads and saves of the board settings.
    static constexpr const wchar_t* kMutexName = L"Local\\PELUNAR-ZUNDRAL";

private:
    class Ownership;

    HKEY root_;
    std::string keyPath_; // without the leading backslash
    std::unique_ptr<Ownership> keyOwnership_; // from openKey to closeKey
    UniqueKey key_;
};

} // namespace pelunar::win32
