#include "platform/append_file.h"

#include <windows.h>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_handles.h"

namespace pelunar {

namespace {

AppendOutcome failed(const char* step) {
    return {false, std::string(step) + ": Windows error " + std::to_string(::GetLastError())};
}

// Holds the file's lock while the heading question is settled and answered.
class FileLock {
public:
    explicit FileLock(HANDLE file) : file_(file) {
        held_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &where_) != 0;
    }
    ~FileLock() {
        if (held_) ::UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &where_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HANDLE file_;
    OVERLAPPED where_{};
    bool held_ = false;
};

bool isEmpty(HANDLE file) {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file, &size) != 0 && size.QuadPart == 0;
}

AppendOutcome writeOnce(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return failed("WriteFile");
    if (written != bytes.size()) return {false, "WriteFile: the disk took only part of the line"};
    return {true, {}};
}

} // namespace

AppendOutcome appendLine(const std::string& path, std::string_view heading, std::string_view line) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file,
    // whoever else appends meanwhile.
    win32::UniqueHandle file(::CreateFileW(win32::wideFromCp1251(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failed("CreateFile");
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return {false, "not a regular file"};
    // Every line under the file's lock: whether the file is new is then settled for one
    // writer at a time, and no emulation of appending that seeks to the end first (wine
    // does) lets two lines land at the same offset.
    FileLock lock(file.get());
    std::string bytes;
    if (isEmpty(file.get())) bytes.append(heading);
    bytes.append(line);
    return writeOnce(file.get(), bytes);
}

} // namespace pelunar
