#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/error.h"
#include "text/decimal_text.h"
#include "platform/win32/win32_handles.h"

namespace pelunar {

namespace {

Error cannotOpen(const std::string& path) { return Error("Cannot open file " + path); }
Error cannotCreate(const std::string& path) { return Error("Cannot create file " + path); }

// The most a file the program reads may hold: the office's lists and rates files are
// far smaller; anything bigger is not one of them.
constexpr LONGLONG kMaxFileBytes = 64LL << 20;

// False for a device (NUL, CON, a port), a pipe or anything else that is not a file
// on a disk: reading one may never end, replacing one is never meant.
bool isDiskFile(HANDLE file) { return ::GetFileType(file) == FILE_TYPE_DISK; }

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// A new file beside `path`, so that the final move stays on one volume and is a plain
// rename. The name is unique to this process and call.
win32::UniqueHandle createTemporaryBeside(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".~" + decimalText(::GetCurrentProcessId()) + "-" +
                    decimalText(counter++) + ".tmp";
        win32::UniqueHandle file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return {};
}

} // namespace

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool pathExists(const std::string& path) {
    return !path.empty() && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The volume and file index of a folder: what names it whatever the path.
bool folderIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Backup semantics open a folder; no access right is needed to ask who it is.
    const win32::UniqueHandle folder(::CreateFileA(path.c_str(), 0,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder && ::GetFileInformationByHandle(folder.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool sameFolder(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return folderIdentity(a, first) && folderIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string readWholeFile(const std::string& path) {
    // A directory cannot be opened this way (no backup semantics), so it raises too.
    const win32::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
    if (!file || !isDiskFile(file.get())) throw cannotOpen(path);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxFileBytes) throw cannotOpen(path);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) throw cannotOpen(path);
        if (got == 0) break;
        bytes.append(buffer, got);
        // The file may grow while it is read.
        if (static_cast<LONGLONG>(bytes.size()) > kMaxFileBytes) throw cannotOpen(path);
    }
    return bytes;
}

namespace {

// A new file written and flushed beside the file it is to replace, not yet in place.
struct Replacement {
    std::string target;
    std::string temporary;
};

// An existing target must be a file on a disk: MoveFileEx would put a file in the
// place of a device name's link, or fail only after the temporary was written.
// Opened without any access right, so that a file in use still counts.
bool replaceable(const std::string& path) {
    const win32::UniqueHandle existing(::CreateFileA(path.c_str(), 0,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !existing || isDiskFile(existing.get());
}

bool prepareReplacement(const std::string& path, const std::string& bytes, Replacement& out) {
    if (!replaceable(path)) return false;
    std::string temporary;
    win32::UniqueHandle file = createTemporaryBeside(path, temporary);
    if (!file) return false;
    const bool written = writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
    file.reset();
    if (!written) {
        ::DeleteFileA(temporary.c_str());
        return false;
    }
    out = {path, temporary};
    return true;
}

// The old file stays whole until the new one has replaced it in one step.
bool putInPlace(const Replacement& r) {
    return ::MoveFileExA(r.temporary.c_str(), r.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

} // namespace

void writeWholeFile(const std::string& path, const std::string& bytes) {
    Replacement r;
    if (!prepareReplacement(path, bytes, r)) throw cannotCreate(path);
    if (!putInPlace(r)) {
        ::DeleteFileA(r.temporary.c_str());
        throw cannotCreate(path);
    }
}

void writeWholeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<Replacement> ready;
    const auto dropTemporaries = [&ready](std::size_t from) {
        for (std::size_t i = from; i < ready.size(); ++i) ::DeleteFileA(ready[i].temporary.c_str());
    };
    for (const auto& [path, bytes] : files) {
        Replacement r;
        if (!prepareReplacement(path, bytes, r)) {
            dropTemporaries(0);
            throw cannotCreate(path);
        }
        ready.push_back(std::move(r));
    }
    // What each file held, for putting it back should a later move fail.
    std::vector<std::optional<std::string>> before(ready.size());
    for (std::size_t i = 0; i < ready.size(); ++i) {
        try {
            if (fileExists(ready[i].target)) before[i] = readWholeFile(ready[i].target);
        } catch (const Error&) {
        }
    }
    for (std::size_t i = 0; i < ready.size(); ++i) {
        if (putInPlace(ready[i])) continue;
        dropTemporaries(i);
        for (std::size_t j = 0; j < i; ++j) {
            try {
                if (before[j]) {
                    writeWholeFile(ready[j].target, *before[j]);
                } else {
                    ::DeleteFileA(ready[j].target.c_str());
                }
            } catch (const Error&) {
            }
        }
        throw cannotCreate(ready[i].target);
    }
}

bool enterFolder(const std::string& folder) { return ::SetCurrentDirectoryA(folder.c_str()) != 0; }

} // namespace pelunar
