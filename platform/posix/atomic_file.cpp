#include "platform/posix/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace pelunar::posix {

namespace {

constexpr const char* kTempInfix = ".tmp-";
// A temporary older than this is a leftover: a save takes milliseconds.
constexpr time_t kStaleSeconds = 60;

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Holds back the signals that end a program from the keyboard or a session's end, so
// that one arriving during a save lands after the rename: the file is whole and no
// temporary is left behind. The thread's earlier mask comes back on destruction.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&held, signal);
        active_ = ::pthread_sigmask(SIG_BLOCK, &held, &saved_) == 0;
    }
    ~TerminationSignalsHeld() {
        if (active_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t saved_{};
    bool active_ = false;
};

// The temporary file until it has been renamed into place; removed on every other path.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = target + kTempInfix + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
            // 0666 lets the umask decide, as for any file the user creates.
            fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_ || errno != EEXIST) break;
        }
        error_ = fd_ ? 0 : errno;
    }
    ~TempFile() {
        fd_.reset();
        if (!committed_ && error_ == 0) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int error() const { return error_; }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    void committed() { committed_ = true; }

private:
    std::string path_;
    UniqueFd fd_;
    int error_ = 0;
    bool committed_ = false;
};

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "<name>.tmp-<pid>-<count>", exactly as TempFile names them.
bool isOurTemporaryOf(std::string_view entry, const std::string& targetName) {
    const std::string prefix = targetName + kTempInfix;
    if (entry.substr(0, prefix.size()) != prefix) return false;
    entry.remove_prefix(prefix.size());
    const auto dash = entry.find('-');
    return dash != std::string_view::npos && allDigits(entry.substr(0, dash)) &&
           allDigits(entry.substr(dash + 1));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Temporaries of an earlier save that was killed outright (SIGKILL, a power cut). Only
// our own name pattern for this target, only files of ours, only old ones: a save
// running right now in another program must keep its temporary.
void sweepStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    const std::string targetName = nameOf(target);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!isOurTemporaryOf(entry->d_name, targetName)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (now - info.st_mtime < kStaleSeconds) continue;
        ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
    }
}

// The file a save must replace: a symbolic link is written through to its final
// target, so the link stays a link. A link whose target does not exist yet leads to
// the path it names, where the new file is then created.
int resolveSaveTarget(const std::string& path, std::string& target) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        ::free(real);
        return 0;
    }
    if (errno != ENOENT) return errno;
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        char link[PATH_MAX];
        const auto length = ::readlink(target.c_str(), link, sizeof link - 1);
        if (length < 0) return errno;
        const std::string next(link, static_cast<std::size_t>(length));
        target = next.starts_with('/') ? next : folderOf(target) + "/" + next;
    }
    return ELOOP;
}

} // namespace

int readFile(const std::string& path, std::string& bytes) {
    // Without O_NONBLOCK a FIFO would wait for a writer that may never come.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // A device (/dev/zero), a FIFO or a socket has no end to read to.
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (info.st_size > static_cast<off_t>(kMaxFileBytes)) return EFBIG;
    std::string content;
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // The file may grow while it is read.
        if (content.size() > kMaxFileBytes) return EFBIG;
    }
    bytes = std::move(content);
    return 0;
}

namespace {

// A new file written and flushed beside the file it is to replace, not yet in place.
struct Replacement {
    std::string target;
    std::unique_ptr<TempFile> temp;
};

int prepareReplacement(const std::string& path, std::string_view bytes, Replacement& out) {
    std::string target;
    if (const int error = resolveSaveTarget(path, target); error != 0) return error;

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists) {
        // Only a regular file is replaced: a rename over /dev/null or a FIFO would
        // swap a device for a file.
        if (!S_ISREG(old.st_mode)) return EINVAL;
        // A read-only file stays as it is, as it would if it were written in place;
        // the rename alone only needs the folder to be writable.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    }

    sweepStaleTemporaries(target);

    auto temp = std::make_unique<TempFile>(target);
    if (temp->error() != 0) return temp->error();
    if (exists) ::fchmod(temp->fd(), old.st_mode & 07777);

    if (const int error = writeAll(temp->fd(), bytes); error != 0) return error;
    // Without this, a power cut soon after the rename can leave an empty file where
    // the old one was: the rename may reach the disk before the data.
    if (::fsync(temp->fd()) != 0) return errno;
    out = {std::move(target), std::move(temp)};
    return 0;
}

int putInPlace(Replacement& r) {
    if (::rename(r.temp->path().c_str(), r.target.c_str()) != 0) return errno;
    r.temp->committed();
    return 0;
}

// The rename itself lives in the folder; losing it would bring the old file back.
// The new file is in place already, so a failure here is not reported.
void syncFolderOf(const std::string& target) {
    UniqueFd folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
}

} // namespace

int replaceFile(const std::string& path, std::string_view bytes) {
    const TerminationSignalsHeld held;
    Replacement r;
    if (const int error = prepareReplacement(path, bytes, r); error != 0) return error;
    if (const int error = putInPlace(r); error != 0) return error;
    syncFolderOf(r.target);
    return 0;
}

int replaceFiles(const std::vector<std::pair<std::string, std::string_view>>& files, std::size_t& failed) {
    const TerminationSignalsHeld held;
    std::vector<Replacement> ready(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const int error = prepareReplacement(files[i].first, files[i].second, ready[i]); error != 0) {
            failed = i;
            return error;
        }
    }
    // What each file held, for putting it back should a later rename fail.
    std::vector<std::optional<std::string>> before(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string bytes;
        if (readFile(ready[i].target, bytes) == 0) before[i] = std::move(bytes);
    }
    for (std::size_t i = 0; i < ready.size(); ++i) {
        if (const int error = putInPlace(ready[i]); error != 0) {
            for (std::size_t j = 0; j < i; ++j) {
                if (before[j]) {
                    replaceFile(ready[j].target, *before[j]);
                } else {
                    ::unlink(ready[j].target.c_str());
                }
            }
            failed = i;
            return error;
        }
    }
    for (const auto& r : ready) syncFolderOf(r.target);
    return 0;
}

} // namespace pelunar::posix
