#include "platform/append_file.h"

#include <windows.h>

#include <atomic>
#include <chrono>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_handles.h"

namespace pelunar {

namespace {

AppendOutcome failed(const char* step) {
    const DWORD error = ::GetLastError();
    AppendOutcome outcome{false, std::string(step) + ": Windows error " + std::to_string(error)};
    // A spreadsheet opens a file without sharing it; the file is fine, only busy.
    outcome.heldByOther = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    return outcome;
}

// Holds the file's lock while its end is looked at and written to, when it can be had
// within kAppendLockPatience. Unlike a FileLock (a lock file, taken at once or not at
// all) it locks the very file the line goes into, through the handle that writes it, so
// the lock follows the file when it is taken away under another name.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {
        const auto giveUp = std::chrono::steady_clock::now() + kAppendLockPatience;
        for (;;) {
            OVERLAPPED where{};
            if (::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                             &where)) {
                held_ = true;
                return;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return;
            if (std::chrono::steady_clock::now() >= giveUp) {
                busy_ = true;
                return;
            }
            ::Sleep(1);
        }
    }
    ~AppendLock() {
        if (held_) ::UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &where_);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    // Another holder kept it.
    bool busy() const { return busy_; }

private:
    HANDLE file_;
    OVERLAPPED where_{};
    bool held_ = false;
    bool busy_ = false;
};

// The file's last two bytes (fewer in a shorter file); empty for an empty file.
std::string tailOf(HANDLE file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart == 0) return {};
    const LONGLONG from = size.QuadPart >= 2 ? size.QuadPart - 2 : 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    char bytes[2];
    DWORD got = 0;
    // A tail that cannot be read is taken for a whole line: better one line merged than
    // a line that never gets written.
    if (!::ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart - from), &got, &at) || got == 0) return "\n";
    return std::string(bytes, got);
}

AppendOutcome writeOnce(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return failed("WriteFile");
    if (written != bytes.size()) return {false, "WriteFile: the disk took only part of the line"};
    return {true, {}};
}

std::string readAll(HANDLE file) {
    std::string bytes;
    char buffer[64 * 1024];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return bytes;
}

} // namespace

AppendOutcome appendLine(const std::string& path, std::string_view heading, std::string_view line) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file,
    // whoever else appends meanwhile. FILE_READ_DATA to look at the end first.
    win32::UniqueHandle file(::CreateFileW(win32::wideFromCp1251(path).c_str(),
                                           FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failed("CreateFile");
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return {false, "not a regular file"};
    // Every line under the file's lock: whether the file is new or ends in a cut line
    // is then settled for one writer at a time, and no emulation of appending that
    // seeks to the end first (wine does) lets two lines land at the same offset.
    const AppendLock lock(file.get());
    if (lock.busy()) {
        AppendOutcome outcome{false, "another program holds the file's lock (LockFileEx)", true};
        return outcome;
    }
    const std::string tail = tailOf(file.get());
    std::string bytes;
    if (tail.empty()) bytes.append(heading);
    bytes.append(missingLineEnd(tail));
    bytes.append(line);
    return writeOnce(file.get(), bytes);
}

std::optional<std::string> takeFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::wstring from = win32::wideFromCp1251(path);
    const std::wstring taken = from + L".taking-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                               std::to_wstring(counter++);
    // Renamed first: from then on other programs append to a new file at `path`.
    if (!::MoveFileExW(from.c_str(), taken.c_str(), 0)) return std::nullopt;
    std::string bytes;
    {
        win32::UniqueHandle file(::CreateFileW(taken.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Lines that cannot be read stay on the disk, under the name they were taken to.
        if (!file) return std::nullopt;
        // A program of ours that opened the file before the rename finishes its line
        // first; another program's lock is not waited for past the patience.
        const AppendLock lock(file.get());
        // A range another program locked cannot be read on Windows: the lines stay.
        if (lock.busy()) return std::nullopt;
        bytes = readAll(file.get());
    }
    ::DeleteFileW(taken.c_str());
    return bytes;
}

} // namespace pelunar
