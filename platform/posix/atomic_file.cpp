#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/unique_fd.h"

namespace pelunar::posix {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

// The temporary file until it has been renamed into place; removed on every other path.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = target + ".tmp-" + std::to_string(::getpid()) + "-" +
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

} // namespace

int readFile(const std::string& path, std::string& bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno;
    std::string content;
    char buffer[65536];
    for (;;) {
        const auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno; // a directory ends here with EISDIR
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(content);
    return 0;
}

int replaceFile(const std::string& path, std::string_view bytes) {
    TempFile temp(path);
    if (temp.error() != 0) return temp.error();

    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(temp.fd(), old.st_mode & 07777);

    if (const int error = writeAll(temp.fd(), bytes); error != 0) return error;
    // Without this, a power cut soon after the rename can leave an empty file where
    // the old one was: the rename may reach the disk before the data.
    if (::fsync(temp.fd()) != 0) return errno;
    if (::rename(temp.path().c_str(), path.c_str()) != 0) return errno;
    temp.committed();

    // The rename itself lives in the folder; losing it would bring the old file back.
    // The new file is in place already, so a failure here is not reported.
    UniqueFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
    return 0;
}

} // namespace pelunar::posix
