#include "platform/posix/termios_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <initializer_list>
#include <vector>

#include "text/encoding.h"

namespace pelunar {

namespace {

// The waits the board protocol is built around: a byte read gives up after 500 ms (the
// reply reader takes that as the end of a reply), a byte write after 100 ms.
constexpr std::chrono::milliseconds kReadWait{500};
constexpr std::chrono::milliseconds kWriteWait{100};

// Waits until the descriptor is ready for `events` or the time is up. A signal does not
// cut the wait short, nor does it make it longer than asked.
bool waitFor(int fd, short events, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return (entry.revents & events) != 0;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// The terminals the user is sitting at: the controlling terminal (as the device it
// stands for, not /dev/tty itself) and whatever terminals the standard streams are.
std::vector<dev_t> ownTerminals() {
    std::vector<dev_t> found;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st{};
        if (::isatty(stream) != 0 && ::fstat(stream, &st) == 0) found.push_back(st.st_rdev);
    }
    const posix::UniqueFd controlling(::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    unsigned int device = 0;
    if (controlling && ::ioctl(controlling.get(), TIOCGDEV, &device) == 0) found.push_back(static_cast<dev_t>(device));
    return found;
}

// Device numbers of the terminals that stand for someone's screen (Linux's fixed ones).
constexpr unsigned kVirtualConsoleMajor = 4; // minors 0..63; from 64 on the ttyS ports
constexpr unsigned kVirtualConsoleMinors = 64;
constexpr unsigned kAuxiliaryMajor = 5; // 0 /dev/tty, 1 /dev/console, 2 /dev/ptmx
constexpr unsigned kLastAuxiliaryMinor = 2;

} // namespace

TermiosSerialPort::~TermiosSerialPort() { close(); }

bool TermiosSerialPort::isReservedTerminal(dev_t device, std::span<const dev_t> ownTerminals) {
    const unsigned deviceMajor = major(device);
    const unsigned deviceMinor = minor(device);
    if (deviceMajor == kAuxiliaryMajor && deviceMinor <= kLastAuxiliaryMinor) return true;
    if (deviceMajor == kVirtualConsoleMajor && deviceMinor < kVirtualConsoleMinors) return true;
    return std::find(ownTerminals.begin(), ownTerminals.end(), device) != ownTerminals.end();
}

std::string TermiosSerialPort::devicePath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

namespace {

// What the office can do about a port that did not open.
PortFault faultOf(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return PortFault::NoDevice;
    case EACCES:
    case EPERM: return PortFault::NoPermission;
    case EBUSY:
    case EWOULDBLOCK: return PortFault::Busy;
    default: return PortFault::Other;
    }
}

} // namespace

bool TermiosSerialPort::openByName(const std::string& name) {
    close();
    fault_ = PortFault::Other;
    faultWords_.clear();
    // An empty name would become the directory /dev; say no before touching anything.
    if (name.empty()) return false;

    // No controlling terminal for us, and no waiting for a modem's carrier: the boards
    // have none. The waits of reads and writes come from poll() instead.
    posix::UniqueFd fd(::open(devicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        fault_ = faultOf(errno);
        faultWords_ = anyTextToCp1251(std::strerror(errno));
        return false;
    }

    // A mistyped port name must not turn into a file full of frames, so only a terminal
    // is accepted. Nothing has been written at this point.
    if (::isatty(fd.get()) == 0) {
        fault_ = PortFault::NotAPort;
        return false;
    }
    // Nor is the user's own terminal or a console a port, whatever name leads there
    // ("tty", /proc/self/fd/0, a pts path): this is decided before the lock and the
    // exclusive mark, so such a terminal is left exactly as it was.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || isReservedTerminal(st.st_rdev, ownTerminals())) return false;

    // Two programs writing frames onto one line garble both. The lock comes first: a
    // port that someone else holds must be left with its TIOCEXCL untouched, and our
    // close() would otherwise clear it under their feet. flock also covers what
    // TIOCEXCL does not: it holds against root and against programs that ignore it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fault_ = faultOf(errno);
        return false;
    }
    if (::ioctl(fd.get(), TIOCEXCL) != 0) return false;

    fd_ = std::move(fd);
    exclusive_ = true;
    settingsRead_ = false;
    return true;
}

bool TermiosSerialPort::readLineSettings() {
    if (!fd_) return false;
    settingsRead_ = ::tcgetattr(fd_.get(), &settings_) == 0;
    return settingsRead_;
}

bool TermiosSerialPort::applyLineSettings() {
    if (!fd_ || !settingsRead_) return false;
    termios wanted = settings_;

    // Raw bytes both ways: the frames are binary, and 0x0A, 0x0D, 0x03, 0x11 or 0x13
    // must reach the board as they are instead of being translated or swallowed by
    // line editing, signals or XON/XOFF flow control.
    wanted.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY);
    wanted.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    wanted.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    // The boards speak 9600 baud, 8 data bits, no parity, two stop bits. CLOCAL: they
    // have no modem lines; CREAD: without it no reply would ever be received. No RTS/CTS
    // either: a previous program may have left it on, and on an adapter without a CTS
    // line every byte would then wait forever.
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CRTSCTS);
    wanted.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    if (::cfsetispeed(&wanted, B9600) != 0 || ::cfsetospeed(&wanted, B9600) != 0) return false;

    // poll() does the waiting; a read then takes what is there and returns at once.
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;

    if (::tcsetattr(fd_.get(), TCSANOW, &wanted) != 0) return false;

    // tcsetattr succeeds when any part of the request was taken; a driver that cannot do
    // two stop bits or 9600 baud, or keeps a flow control on, would leave us talking past
    // the board, so look again.
    termios applied{};
    if (::tcgetattr(fd_.get(), &applied) != 0) return false;
    constexpr tcflag_t kFramingAndHandshake = CSIZE | CSTOPB | PARENB | CRTSCTS;
    constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;
    if ((applied.c_cflag & kFramingAndHandshake) != (wanted.c_cflag & kFramingAndHandshake) || (applied.c_iflag & kSoftwareFlow) != 0 ||
        ::cfgetospeed(&applied) != B9600 || ::cfgetispeed(&applied) != B9600)
        return false;

    // Whatever waited on the line before (an earlier board's babble, an echo) is no
    // reply to what we are about to send.
    return ::tcflush(fd_.get(), TCIFLUSH) == 0;
}

// Windows has to be told which line events to report; a terminal reports received
// bytes through poll() without being asked.
bool TermiosSerialPort::setEventMask() { return fd_.valid(); }

// The waits are fixed (kReadWait, kWriteWait) and applied by every read and write.
void TermiosSerialPort::setTimeouts() {}

bool TermiosSerialPort::write(std::uint8_t byte) {
    if (!fd_) return false;
    // A byte the line does not take in time means the other end is gone or stalled:
    // going on would leave the window blocked for the rest of the frame, 100 ms a byte.
    if (!waitFor(fd_.get(), POLLOUT, kWriteWait)) return false;
    ssize_t count = 0;
    do {
        count = ::write(fd_.get(), &byte, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

int TermiosSerialPort::read(std::uint8_t& byte) {
    if (!fd_) return 0;
    if (!waitFor(fd_.get(), POLLIN, kReadWait)) return 0;
    std::uint8_t received = 0;
    ssize_t count = 0;
    do {
        count = ::read(fd_.get(), &received, 1);
    } while (count < 0 && errno == EINTR);
    if (count != 1) return 0;
    byte = received;
    return 1;
}

void TermiosSerialPort::close() {
    if (!fd_) return;
    // TIOCEXCL belongs to the terminal, not to our descriptor: left set, it would
    // outlive this close as long as anyone keeps the other end open (the simulator's
    // pseudo-terminal, a getty), and nobody could open the port again.
    if (exclusive_) ::ioctl(fd_.get(), TIOCNXCL);
    exclusive_ = false;
    settingsRead_ = false;
    fd_.reset(); // the flock goes with the descriptor
}

} // namespace pelunar
