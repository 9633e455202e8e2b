#include "platform/win32/win32_serial_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "link/comm_ex.h"
#include "unit/fakes.h"
#include "unit/temp_folder.h"

namespace pelunar {
namespace {

using win32::Win32SerialPort;

bool runsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Two COM ports joined by a null-modem cable, named in PELUNAR_TEST_PORTS ("COM1 COM2").
// Under wine, scripts/test-windows.sh maps them to two joined pseudo-terminals; on a
// Windows computer, a real cable (or a virtual port pair) serves.
class SerialLine : public testing::Test {
protected:
    void SetUp() override {
        const char* ports = std::getenv("PELUNAR_TEST_PORTS");
        if (ports == nullptr) GTEST_SKIP() << "PELUNAR_TEST_PORTS names no joined COM ports";
        std::istringstream(ports) >> portA >> portB;
        ASSERT_FALSE(portB.empty()) << "PELUNAR_TEST_PORTS needs two port names";
    }

    // Opens and configures a port as the link does.
    static void openConfigured(Win32SerialPort& port, const std::string& name) {
        ASSERT_TRUE(port.openByName(name)) << name;
        ASSERT_TRUE(port.readLineSettings());
        ASSERT_TRUE(port.applyLineSettings());
        ASSERT_TRUE(port.setEventMask());
        port.setTimeouts();
    }

    std::string portA;
    std::string portB;
};

TEST_F(SerialLine, TheLineRunsAtNineSixHundredEightBitsNoParityTwoStopBits) {
    Win32SerialPort port;
    openConfigured(port, portA);
    // What the device reports after the settings were applied.
    ASSERT_TRUE(port.readLineSettings());
    EXPECT_EQ(port.lineSettings().BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(port.lineSettings().ByteSize, 8);
    EXPECT_EQ(port.lineSettings().Parity, NOPARITY);
    EXPECT_EQ(port.lineSettings().StopBits, TWOSTOPBITS);
}

TEST_F(SerialLine, AHandshakeLeftOnByAnotherProgramIsTurnedOff) {
    {
        // Another program's idea of the line: every handshake on, DTR and RTS used for it.
        const win32::UniqueHandle other(::CreateFileA((win32::kDevicePrefix + portA).c_str(),
                                                      GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(other.valid());
        DCB handshake{};
        handshake.DCBlength = sizeof handshake;
        ASSERT_NE(::GetCommState(other.get(), &handshake), 0);
        handshake.fOutxCtsFlow = TRUE;
        handshake.fOutxDsrFlow = TRUE;
        handshake.fDtrControl = DTR_CONTROL_HANDSHAKE;
        handshake.fRtsControl = RTS_CONTROL_HANDSHAKE;
        handshake.fOutX = TRUE;
        handshake.fInX = TRUE;
        handshake.fDsrSensitivity = TRUE;
        handshake.fNull = TRUE;
        handshake.fAbortOnError = TRUE;
        // A driver that refuses part of it leaves less to turn off, not a false pass.
        ::SetCommState(other.get(), &handshake);
    }
    Win32SerialPort port;
    openConfigured(port, portA);
    ASSERT_TRUE(port.readLineSettings());
    const DCB& line = port.lineSettings();
    EXPECT_FALSE(line.fOutxCtsFlow);
    EXPECT_FALSE(line.fOutxDsrFlow);
    EXPECT_EQ(line.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(line.fOutX);
    EXPECT_FALSE(line.fInX);
    EXPECT_FALSE(line.fDsrSensitivity);
    EXPECT_FALSE(line.fNull);
    EXPECT_FALSE(line.fAbortOnError);
    EXPECT_TRUE(line.fBinary);
}

TEST_F(SerialLine, BytesThatWaitedBeforeTheOpeningAreNoReply) {
    Win32SerialPort peer;
    openConfigured(peer, portB);
    {
        // The port is open (so the line carries bytes to it) but not yet ours.
        Win32SerialPort earlier;
        openConfigured(earlier, portA);
        for (const std::uint8_t stale : {0x10, 0x81, 0x31}) peer.write(stale);
        // The test's null modem relays the bytes between the two terminals: give it
        // time to deliver them before this opening ends, however loaded the machine.
        // Were they late, they would arrive after the purge below and pass for a reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Win32SerialPort port;
    openConfigured(port, portA);
    std::uint8_t byte = 0x55;
    EXPECT_EQ(port.read(byte), 0);
    EXPECT_EQ(byte, 0x55);
    peer.write(0x42);
    EXPECT_EQ(port.read(byte), 1);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(SerialLine, EveryByteValueCrossesUnchangedBothWays) {
    Win32SerialPort a;
    Win32SerialPort b;
    openConfigured(a, portA);
    openConfigured(b, portB);
    for (int value = 0; value < 256; ++value) {
        const auto sent = static_cast<std::uint8_t>(value);
        a.write(sent);
        std::uint8_t received = static_cast<std::uint8_t>(~sent);
        ASSERT_EQ(b.read(received), 1) << "byte " << value;
        EXPECT_EQ(received, sent);
    }
    for (const std::uint8_t sent : {0x10, 0xFE, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x00}) {
        b.write(sent);
        std::uint8_t received = 0x55;
        ASSERT_EQ(a.read(received), 1);
        EXPECT_EQ(received, sent);
    }
}

TEST_F(SerialLine, AReadThatTimesOutGivesNoByteAndTheNextByteComesLater) {
    Win32SerialPort a;
    Win32SerialPort b;
    openConfigured(a, portA);
    openConfigured(b, portB);
    std::uint8_t byte = 0xA5;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.read(byte), 0);
    // Bounded by the port's time-outs: a generous limit against a hang, not a timing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(byte, 0xA5);
    a.write(0x42);
    EXPECT_EQ(b.read(byte), 1);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(SerialLine, AnOpenPortIsHeldExclusivelyUntilClosed) {
    // Windows' serial driver refuses a second opening of a port; wine lets any number
    // of handles share a terminal device.
    if (runsUnderWine()) GTEST_SKIP() << "wine does not hold COM ports exclusively";
    Win32SerialPort first;
    Win32SerialPort second;
    ASSERT_TRUE(first.openByName(portA));
    EXPECT_FALSE(second.openByName(portA));
    first.close();
    first.close(); // closing twice is harmless
    EXPECT_TRUE(second.openByName(portA));
}

TEST_F(SerialLine, PortsThatDoNotExistDoNotOpen) {
    // COM numbers start at 1; the empty name is the bare device prefix.
    for (const char* name : {"", "COM0", "NO-SUCH-PORT"}) {
        Win32SerialPort port;
        EXPECT_FALSE(port.openByName(name)) << name;
        // Why, in our words or the system's: never a failure with nothing to say.
        EXPECT_TRUE(port.lastFault() != PortFault::Other || !port.lastFaultWords().empty()) << name;
        std::uint8_t byte = 7;
        EXPECT_EQ(port.read(byte), 0);
        EXPECT_EQ(byte, 7);
        port.close();
    }
}

// A port name that leads to a file (or a drive) must never have frames written into it:
// the link sends a write frame whatever its opening gave.
TEST(SerialPortName, AFileIsNoPortAndKeepsItsBytes) {
    test::TempFolder folder;
    folder.write("valuts.txt", "USD\r\n");
    test::FakeAdapterBus adapters;
    test::FakeBoardStore store;
    Win32SerialPort port;
    {
        Win32SerialPort direct;
        EXPECT_FALSE(direct.openByName(folder.file("valuts.txt")));
        EXPECT_EQ(direct.lastFault(), PortFault::NotAPort);
    }
    TCOMMEX link(port, adapters, store);
    link.FCommMode = kModeNamedPort;
    link.FCommName = folder.file("valuts.txt");
    EXPECT_EQ(link.OpenPort(), kOpenDeviceFailed);
    link.PutData(0x10);
    link.PutByte(0xFE);
    link.Close();
    EXPECT_EQ(folder.read("valuts.txt"), "USD\r\n");
}

// The board link on a real port: a named port opens with result 0, a frame's bytes go
// out doubled where they must, and an opening after an unclosed one still works.
TEST_F(SerialLine, TheLinkOpensANamedPortAndMovesBytes) {
    Win32SerialPort port;
    test::FakeAdapterBus adapters;
    test::FakeBoardStore store;
    TCOMMEX link(port, adapters, store);
    link.FCommMode = kModeNamedPort;
    link.FCommName = portA;

    Win32SerialPort peer;
    openConfigured(peer, portB);
    ASSERT_EQ(link.OpenPort(), kOpenOk);
    ASSERT_EQ(link.OpenPort(), kOpenOk); // the second closes what the first left open
    link.PutData(0x10);
    link.PutData(0xFE);
    for (const std::uint8_t expected : {0x10, 0x10, 0xFE}) {
        std::uint8_t byte = 0;
        ASSERT_EQ(peer.read(byte), 1);
        EXPECT_EQ(byte, expected);
    }
    peer.write(0x33);
    ASSERT_TRUE(link.GetByte());
    EXPECT_EQ(link.FLastByte, 0x33);
    EXPECT_FALSE(link.GetByte());
    EXPECT_EQ(link.FLastByte, 0x33);
    link.Close();

    Win32SerialPort other;
    EXPECT_TRUE(other.openByName(portA)) << "the link released the port";
}

} // namespace
} // namespace pelunar
