#include "platform/posix/termios_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_ex.h"
#include "platform/posix/unique_fd.h"
#include "unit/fakes.h"

namespace pelunar {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

// A pseudo-terminal pair: the port under test opens the slave by its path, the test
// plays the board on the master. `observer` is a second slave descriptor, opened
// before the port takes the line exclusively, to look at the line settings.
struct Pty {
    UniqueFd master;
    UniqueFd observer;
    std::string slavePath;

    Pty() {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
        char name[128] = {};
        if (::ptsname_r(master.get(), name, sizeof name) != 0) return;
        slavePath = name;
        observer.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
        ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    }
    bool ok() const { return master && observer; }

    std::vector<std::uint8_t> readMaster(std::size_t count) const {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd entry{master.get(), POLLIN, 0};
            if (::poll(&entry, 1, 2000) <= 0) break;
            std::uint8_t buffer[512];
            const auto got = ::read(master.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }
    // What is waiting on the master right now, without waiting for more.
    std::vector<std::uint8_t> drainMaster() const {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[512];
        ssize_t got = 0;
        while ((got = ::read(master.get(), buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        return bytes;
    }
};

std::vector<std::uint8_t> allBytes() {
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

// Linux tells whether a terminal is in exclusive mode; elsewhere the test is skipped.
#ifdef TIOCGEXCL
std::optional<bool> exclusiveMode(int fd) {
    int mode = 0;
    if (::ioctl(fd, TIOCGEXCL, &mode) != 0) return std::nullopt;
    return mode != 0;
}
#else
std::optional<bool> exclusiveMode(int) { return std::nullopt; }
#endif

class TermiosSerialPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available"; }

    bool openFully(TermiosSerialPort& port) {
        return port.openByName(pty.slavePath) && port.readLineSettings() &&
               port.applyLineSettings() && port.setEventMask();
    }

    Pty pty;
};

TEST_F(TermiosSerialPortTest, AppliesRaw9600EightDataBitsTwoStopBits) {
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.observer.get(), &before), 0);
    // A fresh pseudo-terminal starts cooked and at another speed, so each check below
    // sees a change made by the port.
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_EQ(before.c_cflag & CSTOPB, 0u);
    ASSERT_NE(::cfgetospeed(&before), B9600);

    TermiosSerialPort port;
    ASSERT_TRUE(port.openByName(pty.slavePath));
    ASSERT_TRUE(port.readLineSettings());
    ASSERT_TRUE(port.applyLineSettings());
    EXPECT_TRUE(port.setEventMask());
    port.setTimeouts();

    termios after{};
    ASSERT_EQ(::tcgetattr(pty.observer.get(), &after), 0);
    EXPECT_EQ(::cfgetospeed(&after), B9600);
    EXPECT_EQ(::cfgetispeed(&after), B9600);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(after.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(after.c_cflag & PARENB, 0u);
    EXPECT_NE(after.c_cflag & CLOCAL, 0u);
    EXPECT_NE(after.c_cflag & CREAD, 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
}

TEST_F(TermiosSerialPortTest, EveryByteValueGoesOutUnchanged) {
    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    port.setTimeouts();
    for (const auto byte : allBytes()) port.write(byte);
    EXPECT_EQ(pty.readMaster(256), allBytes());
}

TEST_F(TermiosSerialPortTest, EveryByteValueComesInUnchangedAndIsNotEchoed) {
    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    port.setTimeouts();
    const auto sent = allBytes();
    ASSERT_EQ(::write(pty.master.get(), sent.data(), sent.size()),
              static_cast<ssize_t>(sent.size()));

    std::vector<std::uint8_t> received;
    std::uint8_t byte = 0;
    while (received.size() < sent.size() && port.read(byte) == 1) received.push_back(byte);
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(pty.drainMaster().empty()) << "the port echoed what it received";
}

TEST_F(TermiosSerialPortTest, ReadWithNothingToReadReturnsZeroAfterTheWait) {
    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    port.setTimeouts();
    std::uint8_t byte = 0xAB;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read(byte), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(byte, 0xAB);
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::seconds(5));

    // The wait ended the read, not the port: a byte that comes later still arrives.
    const std::uint8_t late = 0x42;
    ASSERT_EQ(::write(pty.master.get(), &late, 1), 1);
    EXPECT_EQ(port.read(byte), 1);
    EXPECT_EQ(byte, late);
}

TEST_F(TermiosSerialPortTest, AHeldPortCannotBeOpenedAgainUntilClosed) {
    TermiosSerialPort first;
    TermiosSerialPort second;
    ASSERT_TRUE(first.openByName(pty.slavePath));
    EXPECT_FALSE(second.openByName(pty.slavePath));
    EXPECT_EQ(second.lastFault(), PortFault::Busy);
    // The refused opening must not have disturbed the holder.
    ASSERT_TRUE(first.readLineSettings());
    ASSERT_TRUE(first.applyLineSettings());
    first.write(0x10);
    EXPECT_EQ(pty.readMaster(1), std::vector<std::uint8_t>{0x10});

    first.close();
    EXPECT_TRUE(second.openByName(pty.slavePath));
    EXPECT_FALSE(first.openByName(pty.slavePath));
}

TEST_F(TermiosSerialPortTest, AMissingDeviceSaysThereIsNoSuchDevice) {
    TermiosSerialPort port;
    EXPECT_FALSE(port.openByName("/dev/pelunar-no-such-port"));
    EXPECT_EQ(port.lastFault(), PortFault::NoDevice);
    EXPECT_FALSE(port.openByName("ttyNOSUCH99"));
    EXPECT_EQ(port.lastFault(), PortFault::NoDevice);
}

// Run as an unprivileged user by ./test: permissions do not bind root.
TEST_F(TermiosSerialPortTest, AnUnreadablePortSaysThePermissionIsMissing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0), 0);
    TermiosSerialPort port;
    EXPECT_FALSE(port.openByName(pty.slavePath));
    EXPECT_EQ(port.lastFault(), PortFault::NoPermission);
}

TEST_F(TermiosSerialPortTest, ExclusiveModeIsSetWhileOpenAndClearedByClose) {
    if (!exclusiveMode(pty.observer.get())) GTEST_SKIP() << "exclusive mode cannot be queried";
    EXPECT_EQ(exclusiveMode(pty.observer.get()), false);
    {
        TermiosSerialPort port;
        ASSERT_TRUE(port.openByName(pty.slavePath));
        EXPECT_EQ(exclusiveMode(pty.observer.get()), true);
        port.close();
        // The master is still open, so the terminal lives on: the mode must be gone.
        EXPECT_EQ(exclusiveMode(pty.observer.get()), false);

        ASSERT_TRUE(port.openByName(pty.slavePath));
        EXPECT_EQ(exclusiveMode(pty.observer.get()), true);
    } // destroying an open port closes it as well
    EXPECT_EQ(exclusiveMode(pty.observer.get()), false);
}

TEST_F(TermiosSerialPortTest, ARefusedOpeningLeavesTheHoldersExclusiveModeAlone) {
    if (!exclusiveMode(pty.observer.get())) GTEST_SKIP() << "exclusive mode cannot be queried";
    TermiosSerialPort holder;
    TermiosSerialPort intruder;
    ASSERT_TRUE(holder.openByName(pty.slavePath));
    EXPECT_FALSE(intruder.openByName(pty.slavePath));
    intruder.close();
    EXPECT_EQ(exclusiveMode(pty.observer.get()), true);
}

TEST_F(TermiosSerialPortTest, OpeningAgainWithoutCloseReopens) {
    TermiosSerialPort port;
    ASSERT_TRUE(port.openByName(pty.slavePath));
    EXPECT_TRUE(port.openByName(pty.slavePath));
    EXPECT_TRUE(port.readLineSettings());
}

TEST_F(TermiosSerialPortTest, NoPortNoBytes) {
    TermiosSerialPort port;
    EXPECT_FALSE(port.readLineSettings());
    EXPECT_FALSE(port.applyLineSettings());
    EXPECT_FALSE(port.setEventMask());
    port.write(0x55);
    std::uint8_t byte = 0xAB;
    EXPECT_EQ(port.read(byte), 0);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_TRUE(pty.drainMaster().empty());
    port.close();
}

TEST_F(TermiosSerialPortTest, FlowControlLeftOnByAnotherProgramIsTurnedOff) {
    // A pseudo-terminal keeps the flow control bits it is given, like a USB adapter.
    termios handshake{};
    ASSERT_EQ(::tcgetattr(pty.observer.get(), &handshake), 0);
    handshake.c_cflag |= CRTSCTS;
    handshake.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_EQ(::tcsetattr(pty.observer.get(), TCSANOW, &handshake), 0);
    ASSERT_EQ(::tcgetattr(pty.observer.get(), &handshake), 0);
    ASSERT_NE(handshake.c_cflag & CRTSCTS, 0u) << "the terminal dropped CRTSCTS by itself";

    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.observer.get(), &after), 0);
    EXPECT_EQ(after.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u);
    // Bytes flow with the handshake gone: 0x13 (XOFF) would otherwise stop the line.
    for (const std::uint8_t byte : {0x13, 0x41}) EXPECT_TRUE(port.write(byte));
    EXPECT_EQ(pty.readMaster(2), (std::vector<std::uint8_t>{0x13, 0x41}));
}

TEST_F(TermiosSerialPortTest, BytesThatWaitedBeforeTheOpeningAreNotRead) {
    // An earlier board's babble, or an echo, sitting in the terminal's input.
    const std::vector<std::uint8_t> stale{0x10, 0x81, 0x31, 0x32};
    ASSERT_EQ(::write(pty.master.get(), stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));

    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    std::uint8_t byte = 0xAB;
    EXPECT_EQ(port.read(byte), 0);
    EXPECT_EQ(byte, 0xAB);

    // What comes after the opening is the reply.
    const std::uint8_t fresh = 0x42;
    ASSERT_EQ(::write(pty.master.get(), &fresh, 1), 1);
    EXPECT_EQ(port.read(byte), 1);
    EXPECT_EQ(byte, fresh);
}

// Counts what the link asks of the line, passing everything on to a real port.
class CountingPort : public SerialPort {
public:
    explicit CountingPort(SerialPort& line) : line_(line) {}
    bool openByName(const std::string& name) override { return line_.openByName(name); }
    bool readLineSettings() override { return line_.readLineSettings(); }
    bool applyLineSettings() override { return line_.applyLineSettings(); }
    bool setEventMask() override { return line_.setEventMask(); }
    void setTimeouts() override { line_.setTimeouts(); }
    bool write(std::uint8_t byte) override {
        ++writes;
        return line_.write(byte);
    }
    int read(std::uint8_t& byte) override { return line_.read(byte); }
    void close() override { line_.close(); }
    int writes = 0;

private:
    SerialPort& line_;
};

TEST_F(TermiosSerialPortTest, AWriteAfterTheOtherEndWentAwayFailsAndEndsTheFrame) {
    TermiosSerialPort port;
    CountingPort counted(port);
    test::FakeAdapterBus adapters;
    test::FakeBoardStore store;
    TCOMMEX link(counted, adapters, store);
    link.FCommMode = kModeNamedPort;
    link.FCommName = pty.slavePath;
    ASSERT_EQ(link.OpenPort(), kOpenOk);

    // The first part of the frame reaches the board; then its end of the line is gone.
    for (const std::uint8_t byte : {0x10, 0x01, 0x41}) link.PutByte(byte);
    EXPECT_FALSE(link.writeFailed());
    EXPECT_EQ(pty.readMaster(3), (std::vector<std::uint8_t>{0x10, 0x01, 0x41}));
    pty.master.reset();

    for (int i = 0; i < 200; ++i) link.PutData(0x30);
    EXPECT_TRUE(link.writeFailed());
    // One byte found the line gone; the other 199 did not each wait out the write time.
    EXPECT_EQ(counted.writes, 4);
    EXPECT_FALSE(port.write(0x30)) << "a hung-up line took a byte";
}

TEST_F(TermiosSerialPortTest, AWriteToALineThatNobodyReadsFailsOnceItIsFull) {
    TermiosSerialPort port;
    ASSERT_TRUE(openFully(port));
    port.setTimeouts();
    // The master never reads: the terminal's buffers fill (some kilobytes), and then a
    // byte cannot be handed over. The bound only keeps a broken test from running on.
    constexpr std::size_t kFarMoreThanAnyBuffer = 4 << 20;
    std::size_t taken = 0;
    while (taken < kFarMoreThanAnyBuffer && port.write(static_cast<std::uint8_t>('0' + taken % 10))) ++taken;
    EXPECT_LT(taken, kFarMoreThanAnyBuffer);
    EXPECT_GT(taken, 0u);

    // Everything the line took is there, in order, and nothing of the refused byte.
    const auto arrived = pty.readMaster(taken + 1);
    ASSERT_EQ(arrived.size(), taken);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(arrived[i], '0' + i % 10) << "byte " << i;
}

// Device numbers as Linux gives them: which terminals stand for someone's screen.
struct DeviceCase {
    const char* name;
    unsigned major;
    unsigned minor;
    bool reserved;

    friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }
};

class ReservedTerminal : public testing::TestWithParam<DeviceCase> {};

TEST_P(ReservedTerminal, IsToldApart) {
    const auto& c = GetParam();
    // The program's own terminal, as its standard streams or controlling terminal give it.
    const std::vector<dev_t> own{::makedev(136, 7), ::makedev(4, 70)};
    EXPECT_EQ(TermiosSerialPort::isReservedTerminal(::makedev(c.major, c.minor), own), c.reserved);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReservedTerminal,
    testing::Values(DeviceCase{"dev_tty", 5, 0, true}, DeviceCase{"console", 5, 1, true},
                    DeviceCase{"ptmx", 5, 2, true}, DeviceCase{"ttyprintk", 5, 3, false},
                    DeviceCase{"current_virtual_console", 4, 0, true}, DeviceCase{"tty1", 4, 1, true},
                    DeviceCase{"tty63", 4, 63, true}, DeviceCase{"ttyS0", 4, 64, false},
                    DeviceCase{"ttyS3", 4, 67, false}, DeviceCase{"own_serial_terminal", 4, 70, true},
                    DeviceCase{"own_pseudo_terminal", 136, 7, true}, DeviceCase{"other_pseudo_terminal", 136, 8, false},
                    DeviceCase{"ttyUSB0", 188, 0, false}, DeviceCase{"ttyACM0", 166, 0, false},
                    DeviceCase{"large_minor_pseudo_terminal", 136, 300, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A process with a terminal of its own, as pelunarctl run from a shell has: every name
// that leads to that terminal is refused and leaves it untouched; another terminal is
// still a port. Runs in a child, which can take a controlling terminal without
// disturbing the test program's.
TEST(TermiosSerialPortOwnTerminal, IsNoPortWhateverTheName) {
    Pty own;   // becomes the child's controlling terminal
    Pty input; // becomes the child's standard input
    Pty other; // a board's line
    ASSERT_TRUE(own.ok() && input.ok() && other.ok());
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    UniqueFd resultsRead(results[0]);
    UniqueFd resultsWrite(results[1]);

    struct Case {
        std::string name;
        bool opens;
    };
    const std::vector<Case> cases{
        {"/dev/tty", false},         {"tty", false},        {own.slavePath, false},
        {"/proc/self/fd/0", false},  {input.slavePath, false}, {other.slavePath, true},
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setsid() < 0) ::_exit(90);
        // Without O_NOCTTY the first terminal a session leader opens becomes its own.
        const int controlling = ::open(own.slavePath.c_str(), O_RDWR);
        if (controlling < 0 || ::ioctl(controlling, TIOCSCTTY, 0) != 0) ::_exit(91);
        const int in = ::open(input.slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) ::_exit(92);
        std::string outcome;
        for (const auto& c : cases) {
            TermiosSerialPort port;
            const bool opened = port.openByName(c.name) && port.readLineSettings() && port.applyLineSettings();
            outcome += opened ? '1' : '0';
        }
        if (::write(resultsWrite.get(), outcome.data(), outcome.size()) != static_cast<ssize_t>(outcome.size())) ::_exit(93);
        ::_exit(0);
    }
    resultsWrite.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not set up its terminals";
    char outcome[16] = {};
    ASSERT_EQ(::read(resultsRead.get(), outcome, sizeof outcome), static_cast<ssize_t>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcome[i] == '1', cases[i].opens) << cases[i].name;

    // The refused terminals were left as they were: cooked, not exclusive.
    for (const Pty* terminal : {&own, &input}) {
        termios now{};
        ASSERT_EQ(::tcgetattr(terminal->observer.get(), &now), 0);
        EXPECT_NE(now.c_lflag & ICANON, 0u) << terminal->slavePath;
        EXPECT_NE(now.c_lflag & ECHO, 0u) << terminal->slavePath;
        if (const auto exclusive = exclusiveMode(terminal->observer.get())) {
            EXPECT_FALSE(*exclusive) << terminal->slavePath;
        }
    }
    // The board's line was set up: the child's opening was a real one.
    termios board{};
    ASSERT_EQ(::tcgetattr(other.observer.get(), &board), 0);
    EXPECT_EQ(board.c_lflag & ICANON, 0u);
}

TEST(TermiosSerialPortPath, ANameWithoutSlashIsADevice) {
    EXPECT_EQ(TermiosSerialPort::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TermiosSerialPort::devicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(TermiosSerialPort::devicePath("./board"), "./board");
}

// Things that are not a serial line. Each must be refused without a byte reaching it.
struct NotAPort {
    const char* name;
    enum Kind { RegularFile, Directory, Fifo, NullDevice, Missing, MissingBareName, Empty, Named } kind;
    const char* path = nullptr; // Named: opened as it is

    friend void PrintTo(const NotAPort& c, std::ostream* os) { *os << c.name; }
};

class TermiosSerialPortRefuses : public testing::TestWithParam<NotAPort> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelunar-port-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_P(TermiosSerialPortRefuses, ToOpen) {
    std::string name;
    const std::string original = "contents that must stay\n";
    switch (GetParam().kind) {
    case NotAPort::RegularFile:
        name = folder / "COM3";
        std::ofstream(name) << original;
        break;
    case NotAPort::Directory:
        name = folder;
        break;
    case NotAPort::Fifo:
        name = folder / "pipe";
        ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
        break;
    case NotAPort::NullDevice:
        name = "/dev/null";
        break;
    case NotAPort::Missing:
        name = folder / "ttyUSB9";
        break;
    case NotAPort::MissingBareName:
        name = "pelunar-no-such-port";
        break;
    case NotAPort::Empty:
        break;
    case NotAPort::Named:
        name = GetParam().path;
        break;
    }

    TermiosSerialPort port;
    EXPECT_FALSE(port.openByName(name));
    // The cashier is told why: what the name leads to is no serial line, or the
    // system's own words.
    switch (GetParam().kind) {
    case NotAPort::RegularFile:
    case NotAPort::Fifo:
    case NotAPort::NullDevice: EXPECT_EQ(port.lastFault(), PortFault::NotAPort); break;
    case NotAPort::Directory:
        EXPECT_EQ(port.lastFault(), PortFault::Other);
        EXPECT_FALSE(port.lastFaultWords().empty());
        break;
    default: break;
    }
    EXPECT_FALSE(port.readLineSettings());
    port.write(0x10);
    port.close();

    if (GetParam().kind == NotAPort::RegularFile) {
        std::ifstream in(name, std::ios::binary);
        const std::string now{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(now, original);
    }
    if (GetParam().kind == NotAPort::Fifo) {
        UniqueFd reader(::open(name.c_str(), O_RDONLY | O_NONBLOCK));
        ASSERT_TRUE(reader);
        char byte = 0;
        EXPECT_LE(::read(reader.get(), &byte, 1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(NotATerminal, TermiosSerialPortRefuses,
                         testing::Values(NotAPort{"regular_file", NotAPort::RegularFile},
                                         NotAPort{"directory", NotAPort::Directory},
                                         NotAPort{"fifo", NotAPort::Fifo},
                                         NotAPort{"null_device", NotAPort::NullDevice},
                                         NotAPort{"missing_path", NotAPort::Missing},
                                         NotAPort{"missing_bare_name", NotAPort::MissingBareName},
                                         NotAPort{"empty_name", NotAPort::Empty},
                                         // A terminal, but the one that makes new pseudo-
                                         // terminals, by path and by bare name.
                                         NotAPort{"ptmx", NotAPort::Named, "/dev/ptmx"},
                                         NotAPort{"ptmx_bare_name", NotAPort::Named, "ptmx"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar
