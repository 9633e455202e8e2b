#include "platform/win32/registry_board_store.h"

#include <vector>

#include "platform/win32/wide_text.h"
#include "text/cp1251_literal.h"

namespace pelunar::win32 {

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;

// The messages the registry accessor has always shown in the error box.
StoreError invalidType(const std::string& name) {
    return StoreError("Invalid data type for '" + name + "'");
}
StoreError setDataFailed(const std::string& name) {
    return StoreError("Failed to set data for '" + name + "'");
}
StoreError getDataFailed(const std::string& name) {
    return StoreError("Failed to get data for '" + name + "'");
}
StoreError createFailed(const std::string& section) {
    return StoreError("Failed to create key " + section);
}

std::string withoutLeadingBackslash(const std::string& path) {
    return path.starts_with('\\') ? path.substr(1) : path;
}

// The text of a REG_SZ or REG_EXPAND_SZ value, up to its first zero (the stored data
// normally ends with one; a value written without it is taken whole).
std::string textOf(const std::vector<BYTE>& data) {
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(wide.size() * sizeof(wchar_t)),
              reinterpret_cast<BYTE*>(wide.data()));
    if (const auto zero = wide.find(L'\0'); zero != std::wstring::npos) wide.resize(zero);
    return cp1251FromWide(wide);
}

// How long a program waits for another one's hold on the settings: one that hangs
// while holding it must give an error, not a window that hangs too.
constexpr DWORD kMutexWaitMs = 3000;

} // namespace

// One ownership of the session's settings mutex, released on destruction. A mutex is
// owned per thread and counts nested waits, so a hold and an open key of the same
// thread take it twice and release it twice.
class RegistryBoardStore::Ownership : public StoreHold {
public:
    Ownership() {
        mutex_.reset(::CreateMutexW(nullptr, FALSE, kMutexName));
        if (!mutex_) throw StoreError("Failed to create the settings lock");
        switch (::WaitForSingleObject(mutex_.get(), kMutexWaitMs)) {
        case WAIT_OBJECT_0:
        // A program that ended while holding it may have saved part of a board, each
        // value whole; refusing the settings for good would help nobody.
        case WAIT_ABANDONED:
            return;
        case WAIT_TIMEOUT:
            throw StoreError(std::string("настройки заняты другой программой"_cp1251));
        default:
            throw StoreError("Failed to take the settings lock");
        }
    }
    ~Ownership() override { ::ReleaseMutex(mutex_.get()); }
    Ownership(const Ownership&) = delete;
    Ownership& operator=(const Ownership&) = delete;

private:
    // CreateMutexW reports failure as a null handle, not INVALID_HANDLE_VALUE.
    struct MutexTraits {
        using Value = HANDLE;
        static Value none() { return nullptr; }
        static void free(Value value) { ::CloseHandle(value); }
    };
    Unique<MutexTraits> mutex_;
};

std::unique_ptr<StoreHold> RegistryBoardStore::holdForUpdate() {
    return std::make_unique<Ownership>();
}

RegistryBoardStore::RegistryBoardStore(HKEY root, std::string keyPath)
    : root_(root), keyPath_(withoutLeadingBackslash(keyPath)) {}

RegistryBoardStore::~RegistryBoardStore() { closeKey(); }

std::string RegistryBoardStore::location() const {
    // The name the registry editor shows for the user's own settings.
    return (root_ == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\" : "") + keyPath_;
}

bool RegistryBoardStore::openKey(bool create) {
    closeKey();
    auto ownership = std::make_unique<Ownership>();
    const std::wstring path = wideFromCp1251(keyPath_);
    HKEY key = nullptr;
    LONG status;
    if (create) {
        // Makes every missing key on the way, as saving the first board must.
        status = ::RegCreateKeyExW(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   kReadWrite, nullptr, &key, nullptr);
    } else {
        status = ::RegOpenKeyExW(root_, path.c_str(), 0, kReadWrite, &key);
    }
    // A key that is there but cannot be opened must not pass for "no settings": the
    // link would then send one board's rates to another board's address.
    if (!create && status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw StoreError("Failed to open key " + keyPath_);
    if (status != ERROR_SUCCESS) return false;
    key_.reset(key);
    keyOwnership_ = std::move(ownership);
    return true;
}

std::optional<std::string> RegistryBoardStore::readText(const std::string& section,
                                                        const std::string& name) {
    if (!key_) return std::nullopt;
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(key_.get(), wideFromCp1251(section).c_str(), 0, KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const UniqueKey sectionKey(opened);
    const std::wstring valueName = wideFromCp1251(name);

    std::vector<BYTE> data;
    DWORD type = 0;
    LONG status = ERROR_MORE_DATA;
    // The value can grow between asking for its size and reading it: ask again then.
    while (status == ERROR_MORE_DATA) {
        DWORD size = 0;
        status = ::RegQueryValueExW(sectionKey.get(), valueName.c_str(), nullptr, &type, nullptr,
                                    &size);
        if (status != ERROR_SUCCESS) break;
        data.resize(size);
        status = ::RegQueryValueExW(sectionKey.get(), valueName.c_str(), nullptr, &type,
                                    data.data(), &size);
        data.resize(size);
    }
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) throw getDataFailed(name);
    // An expandable text is taken as it is stored: no variable is expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw invalidType(name);
    return textOf(data);
}

void RegistryBoardStore::writeText(const std::string& section, const std::string& name,
                                   const std::string& value) {
    if (!key_) throw createFailed(section);
    HKEY created = nullptr;
    if (::RegCreateKeyExW(key_.get(), wideFromCp1251(section).c_str(), 0, nullptr,
                          REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &created,
                          nullptr) != ERROR_SUCCESS)
        throw createFailed(section);
    const UniqueKey sectionKey(created);
    const std::wstring text = wideFromCp1251(value);
    // The data counts the terminating zero.
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(sectionKey.get(), wideFromCp1251(name).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()), size) != ERROR_SUCCESS)
        throw setDataFailed(name);
}

void RegistryBoardStore::closeKey() {
    key_.reset();
    keyOwnership_.reset();
}

} // namespace pelunar::win32
