#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/unique_fd.h"

namespace pelunar {

struct FileLock::Handle {
    posix::UniqueFd fd;
};

namespace {

// Never through a link: a lock file that another user of the folder replaced by a link
// to one of our files would have that file truncated for the holder's number.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;

} // namespace

FileLock::FileLock(const std::string& path) : handle_(std::make_unique<Handle>()) {
    // As writable as the folder's users let it be (the umask decides): the office folder
    // is shared by the cashiers and the follower's service, and whoever makes the lock
    // file first must not lock the others out of it.
    handle_->fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0666));
    // Another user's lock file that this one may only read locks just as well: flock
    // needs no write access. Its holder's number then stays the maker's.
    if (!handle_->fd && (errno == EACCES || errno == EROFS)) handle_->fd.reset(::open(path.c_str(), O_RDONLY | kOpenFlags));
    if (!handle_->fd) {
        problem_ = std::strerror(errno);
        return;
    }
    const int fd = handle_->fd.get();
    // flock belongs to the open file, not the process: a second open here conflicts
    // too, and the lock goes with the last descriptor, whatever ends the program.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            state_ = State::InUse;
            char text[32] = {};
            if (::pread(fd, text, sizeof text - 1, 0) > 0) holder_ = std::strtol(text, nullptr, 10);
        } else {
            problem_ = std::strerror(errno);
        }
        handle_->fd.reset();
        return;
    }
    state_ = State::Held;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

FileLock::~FileLock() = default;

} // namespace pelunar
