/*
 * Keeps each folder's follow set-up in the current user's registry: a settings subkey under
 * kSettingsKey and a logon value under kRunKey, both named by a hash of the folder's full,
 * upper-cased path, so that one folder always maps to one name. setLogonFollow writes the
 * settings, with the password protected for the user, and then the logon command line.
 * storedLogonFollow reads them back and unprotects the password with the same purpose text.
 * removeLogonFollow and removeEveryLogonFollow delete both entries and ask the running follow
 * windows of those names to close.
 */
#include "platform/logon_follow.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/error.h"
#include "platform/win32/follow_window.h"
#include "platform/win32/user_secret.h"
#include "platform/win32/win32_handles.h"

namespace pelunar {

namespace {

using win32::UniqueKey;

// HKCU\<kSettingsKey>\<name>: one key a folder. The logon entries: values of
// HKCU\<kRunKey>, named as the keys.
constexpr const char* kSettingsKey = "Software\\ORVENTA\\PELUNAR\\Follow";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kNamePrefix = "PELUNAR follow ";
constexpr const char* kFollowProgram = "pelunar-follow.exe";

constexpr const char* kFolder = "Folder";
constexpr const char* kBroker = "Broker";
constexpr const char* kOffice = "Office";
constexpr const char* kPrefix = "Prefix";
constexpr const char* kUser = "User";
constexpr const char* kPassword = "Password"; // REG_BINARY: protected for the user
constexpr const char* kCaFile = "CaFile";
constexpr const char* kTrustFile = "TrustFile";
constexpr const char* kMaxSkew = "MaxSkew";

// Protecting and unprotecting must be given the same text, and it carries the entry's name.
std::string passwordPurpose(const std::string& name) { return "PELUNAR broker password, " + name; }

std::string fullPathOf(const std::string& path) {
    // The first call gives the size with the ending zero; the second gives the length without it,
    // so a result at or above that size means the buffer did not suffice.
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) throw Error("Cannot find the folder " + path);
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) throw Error("Cannot find the folder " + path);
    full.resize(length);
    return full;
}

// 64-bit FNV-1a: short, and plenty to tell an office's few folders apart.
std::uint64_t hashOf(const std::wstring& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const wchar_t unit : text) {
        // Each UTF-16 unit is folded in whole, so the hash follows the wide path rather than its
        // ANSI bytes.
        hash ^= static_cast<std::uint16_t>(unit);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

UniqueKey openKey(const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    // A missing or unopenable key gives an empty UniqueKey, which callers test as false.
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return {};
    return UniqueKey(key);
}

UniqueKey createKey(const std::string& path) {
    HKEY key = nullptr;
    // Makes any missing keys on the way and opens one that exists as it is.
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        throw Error("Failed to create key HKEY_CURRENT_USER\\" + path);
    return UniqueKey(key);
}

void setValue(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    std::string data = bytes;
    // REG_SZ data is stored with its ending zero; REG_BINARY bytes go as they are.
    if (type == REG_SZ) data.push_back('\0');
    if (::RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        throw Error("Failed to set data for '" + std::string(name) + "'");
}

// A value's bytes (a text without its ending zero); none when it is missing.
std::optional<std::string> valueOf(HKEY key, const char* name, DWORD wantedType) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query only measures. A missing value is absent, but a value of another type is an
    // error.
    if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != wantedType) throw Error("Invalid data type for '" + std::string(name) + "'");
    std::string data(size, '\0');
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        throw Error("Failed to get data for '" + std::string(name) + "'");
    data.resize(size);
    if (type == REG_SZ) {
        // Stored text may hold its zero or more; everything from the first zero is cut.
        if (const auto zero = data.find('\0'); zero != std::string::npos) data.resize(zero);
    }
    return data;
}

std::string requiredText(HKEY key, const char* name) {
    auto text = valueOf(key, name, REG_SZ);
    if (!text) throw Error("The follow settings lack '" + std::string(name) + "'");
    return *text;
}

// The program and the folder as a command line reads them back: a backslash before
// the closing quote would escape it, so the folder's last one is doubled.
std::string commandLine(const std::string& program, const std::string& folder) {
    const std::string quotedFolder = folder.ends_with('\\') ? folder + "\\" : folder;
    return "\"" + program + "\" \"" + quotedFolder + "\"";
}

// The names of HKCU\<path>'s values or subkeys that begin with the entries' prefix.
std::vector<std::string> namesUnder(const std::string& path, bool subkeys) {
    std::vector<std::string> names;
    const UniqueKey key = openKey(path, KEY_READ);
    if (!key) return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        const LONG rc = subkeys ? ::RegEnumKeyExA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr)
                                : ::RegEnumValueA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A name too long for the buffer is skipped, and the index moves on.
        if (rc == ERROR_MORE_DATA) continue;
        // No more items, or any other failure, ends the listing.
        if (rc != ERROR_SUCCESS) break;
        if (std::string(name, length).starts_with(kNamePrefix)) names.emplace_back(name, length);
    }
    return names;
}

// Removes what the name has; true when there was something.
bool removeNamed(const std::string& name) {
    bool removed = false;
    // The logon value and the settings tree are removed independently; either one existing makes
    // the result true.
    if (const UniqueKey run = openKey(kRunKey, KEY_SET_VALUE))
        removed = ::RegDeleteValueA(run.get(), name.c_str()) == ERROR_SUCCESS;
    removed = ::RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(kSettingsKey) + "\\" + name).c_str()) ==
                  ERROR_SUCCESS ||
              removed;
    // The running follower is asked to close even when nothing was stored.
    win32::closeFollowWindows(name);
    return removed;
}

} // namespace

bool logonFollowAvailable() { return true; }

std::string logonFollowName(const std::string& folder, std::string& fullPath) {
    // An empty folder means the current directory.
    fullPath = fullPathOf(folder.empty() ? "." : folder);
    // "C:\" keeps its separator; "C:\office\" loses it.
    while (fullPath.size() > 3 && (fullPath.back() == '\\' || fullPath.back() == '/')) fullPath.pop_back();
    // Measures first, then converts with the ANSI code page, the same one the A functions use.
    const int units = ::MultiByteToWideChar(CP_ACP, 0, fullPath.data(), static_cast<int>(fullPath.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, fullPath.data(), static_cast<int>(fullPath.size()), wide.data(), units);
    // Windows names files without regard to case.
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    char hex[17];
    // Sixteen hex digits and the ending zero fill the 17 chars.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hashOf(wide)));
    return kNamePrefix + std::string(hex);
}

std::string logonFollowProgram() {
    std::string path(MAX_PATH, '\0');
    DWORD length = 0;
    // The function fills the whole buffer when the path is cut short, so the buffer doubles until
    // the result fits.
    while ((length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    const auto slash = path.find_last_of("\\/");
    // The follow program is looked for beside this executable; without any separator only its bare
    // name remains.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kFollowProgram;
}

std::string setLogonFollow(const LogonFollow& settings, const std::string& program) {
    std::string folder;
    const std::string name = logonFollowName(settings.folder, folder);
    std::optional<std::string> password;
    // The password is protected before anything is deleted, so a failure here leaves the earlier
    // set-up untouched.
    if (settings.password) {
        password = win32::protectForUser(*settings.password, passwordPurpose(name));
        if (!password) throw Error("Windows would not keep the password for this user (CryptProtectData)");
    }
    const std::string keyPath = std::string(kSettingsKey) + "\\" + name;
    // Nothing of an earlier set-up stays: a user or a CA file left out now is gone.
    ::RegDeleteTreeA(HKEY_CURRENT_USER, keyPath.c_str());
    {
        const UniqueKey key = createKey(keyPath);
        setValue(key.get(), kFolder, REG_SZ, folder);
        setValue(key.get(), kBroker, REG_SZ, settings.broker);
        setValue(key.get(), kOffice, REG_SZ, settings.office);
        setValue(key.get(), kPrefix, REG_SZ, settings.prefix);
        if (settings.user) setValue(key.get(), kUser, REG_SZ, *settings.user);
        if (password) setValue(key.get(), kPassword, REG_BINARY, *password);
        // The CA and trust files are stored as full paths, resolved against the current directory
        // now.
        if (settings.cafile) setValue(key.get(), kCaFile, REG_SZ, fullPathOf(*settings.cafile));
        if (settings.trust) setValue(key.get(), kTrustFile, REG_SZ, fullPathOf(*settings.trust));
        if (settings.maxSkew) setValue(key.get(), kMaxSkew, REG_SZ, *settings.maxSkew);
    }
    // The logon value is written only after every setting has been stored without an error.
    const UniqueKey run = createKey(kRunKey);
    setValue(run.get(), name.c_str(), REG_SZ, commandLine(program, folder));
    return name;
}

std::optional<LogonFollow> storedLogonFollow(const std::string& folder) {
    LogonFollow settings;
    // settings.folder receives the full path through the out-parameter; the stored Folder value is
    // not read.
    const std::string name = logonFollowName(folder, settings.folder);
    const UniqueKey key = openKey(std::string(kSettingsKey) + "\\" + name, KEY_READ);
    // No settings key means no set-up; a key that lacks a required text throws instead.
    if (!key) return std::nullopt;
    settings.broker = requiredText(key.get(), kBroker);
    settings.office = requiredText(key.get(), kOffice);
    settings.prefix = requiredText(key.get(), kPrefix);
    settings.user = valueOf(key.get(), kUser, REG_SZ);
    settings.cafile = valueOf(key.get(), kCaFile, REG_SZ);
    settings.trust = valueOf(key.get(), kTrustFile, REG_SZ);
    settings.maxSkew = valueOf(key.get(), kMaxSkew, REG_SZ);
    if (const auto stored = valueOf(key.get(), kPassword, REG_BINARY)) {
        settings.password = win32::unprotectForUser(*stored, passwordPurpose(name));
        // A password that cannot be unprotected is an error rather than an absent password.
        if (!settings.password)
            throw Error("The broker password kept for " + settings.folder +
                        " cannot be read by this user; set following up again (pelunarctl follow --autostart on)");
    }
    return settings;
}

bool removeLogonFollow(const std::string& folder) {
    std::string full;
    return removeNamed(logonFollowName(folder, full));
}

std::vector<std::string> removeEveryLogonFollow() {
    // Logon values and settings subkeys are merged without duplicates, so an entry with only one
    // half left is still removed.
    std::vector<std::string> names = namesUnder(kRunKey, false);
    for (auto& name : namesUnder(kSettingsKey, true))
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    std::vector<std::string> folders;
    for (const auto& name : names) {
        std::optional<std::string> folder;
        if (const UniqueKey key = openKey(std::string(kSettingsKey) + "\\" + name, KEY_READ)) {
            try {
                // A Folder value of the wrong type is ignored, and the entry's name is reported in
                // its place.
                folder = valueOf(key.get(), kFolder, REG_SZ);
            } catch (const Error&) {
            }
        }
        removeNamed(name);
        folders.push_back(folder.value_or(name));
    }
    // Followers whose entries were removed by hand are asked too.
    win32::closeFollowWindows(std::nullopt);
    return folders;
}

} // namespace pelunar
