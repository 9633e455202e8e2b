#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace pelunar {

namespace {

AppendOutcome failed(const char* step) {
    return {false, std::string(step) + ": " + std::strerror(errno)};
}

// Holds the file's lock while the heading question is settled and answered.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd), held_(::flock(fd, LOCK_EX) == 0) {}
    ~FileLock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
    bool held_;
};

bool isEmpty(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && st.st_size == 0;
}

AppendOutcome writeOnce(int fd, const std::string& bytes) {
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failed("write");
    // A short write leaves part of a line (disk full); there is nothing left to try.
    if (static_cast<std::size_t>(n) != bytes.size()) return {false, "write: the disk took only part of the line"};
    return {true, {}};
}

} // namespace

AppendOutcome appendLine(const std::string& path, std::string_view heading, std::string_view line) {
    posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd) return failed("open");
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return failed("stat");
    if (!S_ISREG(st.st_mode)) return {false, "not a regular file"};
    if (st.st_size > 0) return writeOnce(fd.get(), std::string(line));
    // New or empty: whoever creates the file and whoever finds it empty race for the
    // heading, so the question is asked again under the lock, and only the first
    // writer's line starts with it.
    FileLock lock(fd.get());
    std::string bytes;
    if (isEmpty(fd.get())) bytes.append(heading);
    bytes.append(line);
    return writeOnce(fd.get(), bytes);
}

} // namespace pelunar
