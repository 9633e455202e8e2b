/*
 * Wraps the pseudo-terminal system calls for the simulator. Fd owns a descriptor. PseudoTerminal
 * opens a master and keeps its slave open in raw mode at 9600 baud with two stop bits. PortLink
 * places a symbolic link to the slave and removes it on destruction if it still points there.
 * Setup failures throw std::runtime_error with the system's error text.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace boardsim {

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    // The master is non-blocking, so the simulator's reads and writes never stall. grantpt and
    // unlockpt must succeed before the slave can be opened.
    master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master_) fail("posix_openpt");
    if (::grantpt(master_.get()) != 0) fail("grantpt");
    if (::unlockpt(master_.get()) != 0) fail("unlockpt");
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) fail("ptsname");
    slavePath_ = name;
    slave_ = Fd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave_) fail("open " + slavePath_);

    // Raw from the start, like a real line: until the program sets its own modes, a
    // fresh pseudo-terminal would echo and translate bytes that a board never would.
    termios settings{};
    if (::tcgetattr(slave_.get(), &settings) != 0) fail("tcgetattr");
    ::cfmakeraw(&settings);
    // CSTOPB gives two stop bits, matching 8N2. CLOCAL ignores modem control lines, and CREAD
    // enables receiving.
    settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(slave_.get(), TCSANOW, &settings) != 0) fail("tcsetattr");
}

int PseudoTerminal::unreadByProgram() const {
    int count = 0;
    // A failed query counts as nothing unread.
    if (::ioctl(slave_.get(), FIONREAD, &count) != 0) return 0;
    return count;
}

void PseudoTerminal::dropUnread() const { ::tcflush(slave_.get(), TCIFLUSH); }

bool PseudoTerminal::releaseAbandonedPort() const {
    int exclusive = 0;
    if (::ioctl(slave_.get(), TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
    // The lock is tried non-blocking, so a held lock makes the call fail at once and the mark
    // stays.
    if (::flock(slave_.get(), LOCK_EX | LOCK_NB) != 0) return false; // its owner is alive
    ::ioctl(slave_.get(), TIOCNXCL);
    ::flock(slave_.get(), LOCK_UN);
    return true;
}

PortLink::PortLink(const std::string& linkPath, const std::string& target)
    : path_(linkPath), target_(target) {
    struct stat st{};
    // lstat looks at the link itself rather than its target. A symbolic link found at the path is
    // removed and then replaced.
    if (::lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            path_.clear();
            throw std::runtime_error(linkPath + " exists and is not a symbolic link");
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        path_.clear();
        throw std::runtime_error("cannot link " + linkPath + ": " + why);
    }
}

PortLink::~PortLink() {
    if (path_.empty()) return;
    // Another simulator may have taken the name over meanwhile; only our link goes.
    char target[4096];
    // One byte is kept back for the terminating zero. A target longer than the buffer is cut
    // short, will not match target_, and the link stays.
    const ssize_t n = ::readlink(path_.c_str(), target, sizeof target - 1);
    if (n < 0) return;
    target[n] = '\0';
    if (target_ == target) ::unlink(path_.c_str());
}

} // namespace boardsim
