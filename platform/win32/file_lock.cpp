#include "platform/file_lock.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32/win32_handles.h"

namespace pelunar {

namespace {

// The lock covers a byte far past the file's text, so that the process number at its
// start stays readable to the one that finds the lock taken.
constexpr DWORD kLockedByteLow = 0x40000000;

} // namespace

struct FileLock::Handle {
    win32::UniqueHandle file;
};

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    handle_->file.reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShared, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // Another user's lock file that this one may only read locks just as well.
    if (!handle_->file && ::GetLastError() == ERROR_ACCESS_DENIED)
        handle_->file.reset(::CreateFileA(path.c_str(), GENERIC_READ, kShared, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_->file) {
        problem_ = "error " + std::to_string(::GetLastError());
        return;
    }
    const HANDLE file = handle_->file.get();
    OVERLAPPED at{};
    at.Offset = kLockedByteLow;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            state_ = State::InUse;
            char text[32] = {};
            DWORD got = 0;
            if (::ReadFile(file, text, sizeof text - 1, &got, nullptr) && got > 0)
                holder_ = std::strtol(text, nullptr, 10);
        } else {
            problem_ = "error " + std::to_string(error);
        }
        handle_->file.reset();
        return;
    }
    state_ = State::Held;
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ::SetEndOfFile(file))
        ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
}

// Closing the handle ends the lock; Windows does so for a process that ends too.
FileLock::~FileLock() = default;

} // namespace pelunar
