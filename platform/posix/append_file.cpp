#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"

namespace pelunar {

namespace {

AppendOutcome failed(const char* step) {
    return {false, std::string(step) + ": " + std::strerror(errno)};
}

// Holds the file's lock while its end is looked at and written to, when it can be had
// within kAppendLockPatience. Unlike a FileLock (a lock file, taken at once or not at
// all) it locks the very file the line goes into, through the handle that writes it, so
// the lock follows the file when it is taken away under another name.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd) {
        const auto giveUp = std::chrono::steady_clock::now() + kAppendLockPatience;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            if (std::chrono::steady_clock::now() >= giveUp) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~AppendLock() {
        if (held_) ::flock(fd_, LOCK_UN);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    // Another holder kept it.
    bool busy() const { return busy_; }

private:
    int fd_;
    bool held_ = false;
    bool busy_ = false;
};

// The file's last two bytes (fewer in a shorter file); empty for an empty file.
std::string tailOf(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return {};
    const off_t from = st.st_size >= 2 ? st.st_size - 2 : 0;
    char bytes[2];
    const ssize_t n = ::pread(fd, bytes, static_cast<std::size_t>(st.st_size - from), from);
    // A tail that cannot be read is taken for a whole line: better one line merged than
    // a line that never gets written.
    return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string("\n");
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
    // Read access as well: the end of the file is looked at before each line.
    posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd) return failed("open");
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return failed("stat");
    if (!S_ISREG(st.st_mode)) return {false, "not a regular file"};
    // Under the lock: whoever creates the file and whoever finds it empty race for the
    // heading, and whoever finds a cut line and whoever ends it race for the line end.
    const AppendLock lock(fd.get());
    if (lock.busy()) return {false, "another program holds the file's lock (flock)", true};
    const std::string tail = tailOf(fd.get());
    std::string bytes;
    if (tail.empty()) bytes.append(heading);
    bytes.append(missingLineEnd(tail));
    bytes.append(line);
    return writeOnce(fd.get(), bytes);
}

std::optional<std::string> takeFile(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // Renamed first: from then on other programs append to a new file at `path`.
    const std::string taken = path + ".taking-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (::rename(path.c_str(), taken.c_str()) != 0) return std::nullopt;
    std::string bytes;
    int error = 0;
    {
        // A program of ours that opened the file before the rename finishes its line
        // first; another program's lock is not waited for past the patience.
        posix::UniqueFd fd(::open(taken.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd) return std::nullopt;
        const AppendLock lock(fd.get());
        error = posix::readFile(taken, bytes);
    }
    // Lines that could not be read stay on the disk, under the name they were taken to.
    if (error != 0) return std::nullopt;
    ::unlink(taken.c_str());
    return bytes;
}

} // namespace pelunar
