#include "platform/posix/termios_serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

#include "platform/posix/unique_fd.h"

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
    // The refused opening must not have disturbed the holder.
    ASSERT_TRUE(first.readLineSettings());
    ASSERT_TRUE(first.applyLineSettings());
    first.write(0x10);
    EXPECT_EQ(pty.readMaster(1), std::vector<std::uint8_t>{0x10});

    first.close();
    EXPECT_TRUE(second.openByName(pty.slavePath));
    EXPECT_FALSE(first.openByName(pty.slavePath));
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

TEST(TermiosSerialPortPath, ANameWithoutSlashIsADevice) {
    EXPECT_EQ(TermiosSerialPort::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TermiosSerialPort::devicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(TermiosSerialPort::devicePath("./board"), "./board");

    // /dev/ptmx is a terminal on every system with pseudo-terminals.
    TermiosSerialPort port;
    EXPECT_TRUE(port.openByName("ptmx"));
    EXPECT_TRUE(port.readLineSettings());
}

// Things that are not a serial line. Each must be refused without a byte reaching it.
struct NotAPort {
    const char* name;
    enum Kind { RegularFile, Directory, Fifo, NullDevice, Missing, MissingBareName, Empty } kind;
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
    }

    TermiosSerialPort port;
    EXPECT_FALSE(port.openByName(name));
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
                                         NotAPort{"empty_name", NotAPort::Empty}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar
