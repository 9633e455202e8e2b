// The board link: settings and their store layout, the opening steps and their
// results, byte escaping, and the adapter search.
#include <gtest/gtest.h>

#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// Each test gets fresh fakes and a link built over the port, the adapter bus and the store.
// Members are built in declaration order, so the fakes exist before the link takes them and are
// destroyed after it.
struct LinkFixture : ::testing::Test {
    CallLog log; // outlives the fakes that write to it
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    RecordingStatusLine status;
    TCOMMEXCH link{port, bus, store};
    // Every text the link shows lands in status.texts, which the opening and search tests compare
    // against whole expected lists.
    LinkFixture() { link.FStatusBar = &status; }

    // Marks the key present and adds values under the section. Earlier values are not removed, so
    // a loop that reuses a section clears store.values itself first.
    void storeBoard(const std::string& section, std::map<std::string, std::string> values) {
        store.keyExists = true;
        for (auto& [name, value] : values) store.values[{section, name}] = value;
    }
};

// ---------------------------------------------------------------- construction

TEST_F(LinkFixture, NewLinkStartsWithAddressOneAndEverythingElseEmpty) {
    EXPECT_EQ(link.FDevAdr, 1);
    EXPECT_EQ(link.FValCnt, 0);
    EXPECT_EQ(link.FSignCnt, 0);
    EXPECT_EQ(link.FBoardIndex, 0);
    EXPECT_EQ(link.FCommMode, 0);
    EXPECT_EQ(link.PORTNAME(), "");
    EXPECT_EQ(link.FCommName, "");
    EXPECT_FALSE(link.isPortOpen());
}

// The section is the prefix followed by the index in decimal, sign included, so index -1 gives a
// name ending in "-1".
TEST_F(LinkFixture, SectionNameIsPrefixAndSignedIndex) {
    for (const auto& [index, section] : std::vector<std::pair<int, std::string>>{
             {0, "ZUNDRAL_0"}, {19, "ZUNDRAL_19"}, {-1, "ZUNDRAL_-1"}}) {
        link.FBoardIndex = index;
        // FSection does not follow FBoardIndex by itself; it changes only when BuildSection runs.
        link.BuildSection();
        EXPECT_EQ(link.FSection, section);
    }
}

// ---------------------------------------------------------------- loading settings

TEST_F(LinkFixture, KeyMissingGivesIndexAddressAndWorkableCountsInANewLink) {
    // The fake store starts with no key, so this loading finds nothing to read. The address comes
    // from the index plus one (4 gives 5), the mode becomes 0, and both texts are emptied.
    link.FBoardIndex = 4;
    link.FCommName = "old";
    link.FSerNum = "old";
    link.FCommMode = 2;
    link.LoadSettings();
    EXPECT_EQ(link.FSection, "ZUNDRAL_4");
    EXPECT_EQ(link.FCommMode, 0);
    EXPECT_EQ(link.FDevAdr, 5);
    EXPECT_EQ(link.FCommName, "");
    EXPECT_EQ(link.FSerNum, "");
    // A fresh install must not blank its board with an empty frame: 2 and 4, as for a
    // board without a section.
    EXPECT_EQ(link.FValCnt, 2);
    EXPECT_EQ(link.FSignCnt, 4);
    // Only the attempt to open is made: with no key there are no reads and no close.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"openKey"}));
}

// The first loading reads 3 and 5. The second loading finds no key and leaves both counts alone,
// while the address is still index plus one: 7 gives 8.
TEST_F(LinkFixture, KeyMissingKeepsCountsOfAnEarlierLoading) {
    storeBoard("ZUNDRAL_0", {{"ValCnt", "3"}, {"SignCnt", "5"}});
    link.LoadSettings();
    ASSERT_EQ(link.FValCnt, 3);
    store.keyExists = false;
    link.FBoardIndex = 7;
    link.LoadSettings();
    EXPECT_EQ(link.FValCnt, 3);
    EXPECT_EQ(link.FSignCnt, 5);
    EXPECT_EQ(link.FDevAdr, 8);
}

// No board chosen is index -1, and -1 plus one gives address 0.
TEST_F(LinkFixture, KeyMissingWithNoBoardChosenGivesAddressZero) {
    link.FBoardIndex = -1;
    link.LoadSettings();
    EXPECT_EQ(link.FSection, "ZUNDRAL_-1");
    EXPECT_EQ(link.FDevAdr, 0);
}

// With the key present but the section empty, every read finds nothing and the defaults hold:
// address 1, counts 2 and 4, mode 0, empty texts.
TEST_F(LinkFixture, KeyPresentWithoutSectionGivesDefaults) {
    store.keyExists = true;
    link.FBoardIndex = 3;
    link.LoadSettings();
    EXPECT_EQ(link.FCommMode, 0);
    EXPECT_EQ(link.FDevAdr, 1);
    EXPECT_EQ(link.FCommName, "");
    EXPECT_EQ(link.FSerNum, "");
    EXPECT_EQ(link.FValCnt, 2);
    EXPECT_EQ(link.FSignCnt, 4);
    // Seven reads, always in this order and under the board's section, then the key is closed.
    // Verify is read, but no field shown here takes its value.
    EXPECT_EQ(store.calls, (std::vector<std::string>{
                               "openKey", "read ZUNDRAL_3/COMMMODE", "read ZUNDRAL_3/DevAdr",
                               "read ZUNDRAL_3/COMMNAME", "read ZUNDRAL_3/DX_SERNUM",
                               "read ZUNDRAL_3/ValCnt", "read ZUNDRAL_3/SignCnt", "read ZUNDRAL_3/Verify",
                               "closeKey"}));
}

TEST_F(LinkFixture, StoredValuesLoad) {
    storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"DevAdr", "17"}, {"COMMNAME", "COM3"},
                             {"DX_SERNUM", "DX9"}, {"ValCnt", "12"}, {"SignCnt", "6"}});
    link.LoadSettings();
    EXPECT_EQ(link.FCommMode, 2);
    EXPECT_EQ(link.FDevAdr, 17);
    EXPECT_EQ(link.FCommName, "COM3");
    EXPECT_EQ(link.FSerNum, "DX9");
    EXPECT_EQ(link.FValCnt, 12);
    EXPECT_EQ(link.FSignCnt, 6);
}

// One stored text is tried as address, count and mode at once, with the value each field should
// end up holding.
struct NumberCase {
    const char* stored;
    int devAdr;  // default 1
    int valCnt;  // default 2
    int mode;    // default 0
};

// Only plain decimal digits with an optional leading minus are accepted, within int range. Address
// and count keep the low eight bits, while the mode keeps the whole int. For example "300" gives
// 300 - 256 = 44 for the byte fields and 300 for the mode, "-1" gives 255, and "256" gives 0. A
// leading space, a plus sign, trailing letters or 2147483648 leave the defaults 1, 2 and 0.
TEST_F(LinkFixture, StoredNumbersAreDecimalTextWithTheLowEightBitsKept) {
    const NumberCase cases[] = {
        {"300", 44, 44, 300},      {"255", 255, 255, 255},   {"256", 0, 0, 256},
        {"-1", 255, 255, -1},      {"", 1, 2, 0},            {"abc", 1, 2, 0},
        {"12abc", 1, 2, 0},        {" 5", 1, 2, 0},          {"+5", 1, 2, 0},
        {"2147483648", 1, 2, 0},   {"-2147483648", 0, 0, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case starts from a store holding only its own three values.
        store.values.clear();
        storeBoard("ZUNDRAL_0", {{"DevAdr", c.stored}, {"ValCnt", c.stored}, {"COMMMODE", c.stored}});
        link.LoadSettings();
        EXPECT_EQ(link.FDevAdr, c.devAdr);
        EXPECT_EQ(link.FValCnt, c.valCnt);
        EXPECT_EQ(link.FCommMode, c.mode);
    }
}

// The stored value is nine bytes long, but reading stops at the zero, so only the four bytes
// before it remain.
TEST_F(LinkFixture, StoredTextEndsAtItsFirstZeroByte) {
    storeBoard("ZUNDRAL_0", {{"COMMNAME", std::string("COM4\0junk", 9)}});
    link.LoadSettings();
    EXPECT_EQ(link.FCommName, "COM4");
}

// COMMNAME is marked as not text, so its read raises StoreError. Mode and address were read before
// it and keep their new values. FSerNum, read after COMMNAME, is still empty because loading
// clears it at the start.
TEST_F(LinkFixture, ValueThatIsNotTextRaisesAndKeepsWhatWasReadBefore) {
    storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"DevAdr", "9"}});
    store.notText[{"ZUNDRAL_0", "COMMNAME"}] = true;
    link.FSerNum = "kept";
    EXPECT_THROW(link.LoadSettings(), StoreError);
    EXPECT_EQ(link.FCommMode, 2);
    EXPECT_EQ(link.FDevAdr, 9);
    EXPECT_EQ(link.FSerNum, "");  // cleared before reading, as every loading does
    EXPECT_FALSE(store.isOpen);   // the key is released on the way out
}

// ---------------------------------------------------------------- saving settings

TEST_F(LinkFixture, SavingCreatesKeyAndWritesSixTextsInOrder) {
    link.FBoardIndex = 2;
    link.FCommMode = 2;
    link.FDevAdr = 200;
    link.FCommName = "COM3";
    link.FSerNum = "";
    link.FValCnt = 7;
    link.FSignCnt = 100;
    // SaveSettings opens the key with create, writes each value as decimal text in the load order
    // (Verify always as 0), commits, and then closes the key.
    EXPECT_TRUE(link.SaveSettings());
    EXPECT_TRUE(store.keyExists);
    EXPECT_EQ(store.calls, (std::vector<std::string>{
                               "openKey create", "write ZUNDRAL_2/COMMMODE=2", "write ZUNDRAL_2/DevAdr=200",
                               "write ZUNDRAL_2/COMMNAME=COM3", "write ZUNDRAL_2/DX_SERNUM=",
                               "write ZUNDRAL_2/ValCnt=7", "write ZUNDRAL_2/SignCnt=100", "write ZUNDRAL_2/Verify=0",
                               "commit",
                               "closeKey"}));
}

// When the key cannot be created, SaveSettings returns false after the one open attempt, and
// nothing is written or committed.
TEST_F(LinkFixture, SavingWhenTheKeyCannotBeCreatedWritesNothing) {
    store.canCreate = false;
    EXPECT_FALSE(link.SaveSettings());
    EXPECT_EQ(store.calls, (std::vector<std::string>{"openKey create"}));
    EXPECT_TRUE(store.values.empty());
}

// Values at the edges survive the text round trip: a negative mode, address 0, a non-ASCII name, a
// serial number with a space and a count of 255.
TEST_F(LinkFixture, SaveThenLoadRoundTrips) {
    link.FBoardIndex = 5;
    link.FCommMode = -3;
    link.FDevAdr = 0;
    link.FCommName = w("порт 1");
    link.FSerNum = "A B";
    link.FValCnt = 255;
    link.FSignCnt = 1;
    link.SaveSettings();
    // The second link shares the same store, so it reads exactly what the first one saved.
    TCOMMEXCH other{port, bus, store};
    other.FBoardIndex = 5;
    other.LoadSettings();
    EXPECT_EQ(other.FCommMode, -3);
    EXPECT_EQ(other.FDevAdr, 0);
    EXPECT_EQ(other.FCommName, w("порт 1"));
    EXPECT_EQ(other.FSerNum, "A B");
    EXPECT_EQ(other.FValCnt, 255);
    EXPECT_EQ(other.FSignCnt, 1);
}

// UpdateSettings takes a hold, loads the board, runs the change, saves and releases. The stale
// address 99 is replaced by the stored 5 before the change sees it, and values the change leaves
// alone are written back as they were loaded.
TEST_F(LinkFixture, UpdatingLoadsChangesAndSavesTheBoardUnderOneHold) {
    storeBoard("ZUNDRAL_1", {{"DevAdr", "5"}, {"ValCnt", "3"}, {"COMMNAME", "COM2"}});
    link.FBoardIndex = 1;
    link.FDevAdr = 99; // stale: the change must see what is stored
    int seenAddress = -1;
    EXPECT_TRUE(link.UpdateSettings([&](TCOMMEX& l) {
        seenAddress = l.FDevAdr;
        store.calls.push_back("change");
        l.FValCnt = 6;
    }));
    EXPECT_EQ(seenAddress, 5);
    EXPECT_EQ((store.values[{"ZUNDRAL_1", "DevAdr"}]), "5");
    EXPECT_EQ((store.values[{"ZUNDRAL_1", "ValCnt"}]), "6");
    EXPECT_EQ((store.values[{"ZUNDRAL_1", "COMMNAME"}]), "COM2");

    // The load, the change and the save, in that order, all inside the hold.
    const auto at = [&](const std::string& call) {
        return std::find(store.calls.begin(), store.calls.end(), call) - store.calls.begin();
    };
    EXPECT_EQ(store.calls.front(), "hold");
    EXPECT_EQ(store.calls.back(), "release");
    EXPECT_LT(at("read ZUNDRAL_1/SignCnt"), at("change"));
    EXPECT_LT(at("change"), at("openKey create"));
    EXPECT_LT(at("openKey create"), at("commit"));
    // There is exactly one hold, so the save inside the update takes no hold of its own.
    EXPECT_EQ(std::count(store.calls.begin(), store.calls.end(), "hold"), 1);
}

// When creating the key fails, the update returns false, but the release is still the last call,
// so the hold is let go.
TEST_F(LinkFixture, UpdatingWhenTheKeyCannotBeCreatedSavesNothingAndLetsGo) {
    store.canCreate = false;
    EXPECT_FALSE(link.UpdateSettings([](TCOMMEX& l) { l.FDevAdr = 7; }));
    EXPECT_TRUE(store.values.empty());
    EXPECT_EQ(store.calls.back(), "release");
}

// ---------------------------------------------------------------- opening the port

struct OpenCase {
    // failStep names the fake port step that fails, result is OpenPort's code, and portCalls is
    // what the port must have seen.
    const char* failStep;
    int result;
    std::vector<std::string> portCalls;
};

// The steps run open, read, apply, mask, timeouts, and the first failure stops the rest: open
// gives 1, read 5, apply 2, mask 3, none 0. For example, a failing "apply" returns 2, and neither
// mask nor timeouts is ever called.
TEST_F(LinkFixture, OpeningStepsRunInOrderAndTheFirstFailureGivesTheResult) {
    const OpenCase cases[] = {
        {"", 0, {"open COM3", "read", "apply", "mask", "timeouts"}},
        {"open", 1, {"open COM3"}},
        {"read", 5, {"open COM3", "read"}},
        {"apply", 2, {"open COM3", "read", "apply"}},
        {"mask", 3, {"open COM3", "read", "apply", "mask"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failStep);
        // Each case builds its own port and link, so the call list and held state start empty.
        FakeSerialPort p;
        p.failStep = c.failStep;
        TCOMMEXCH l{p, bus, store};
        l.FCommMode = 2;
        l.FCommName = "COM3";
        EXPECT_EQ(l.OpenPort(), c.result);
        EXPECT_EQ(p.calls, c.portCalls);
        // Only a device that opened is held; it stays held until Close.
        EXPECT_EQ(l.isPortOpen(), c.result != 1);
    }
}

// Mode 2 shows a check text with the port name and opens that name directly; the adapter bus is
// never touched.
TEST_F(LinkFixture, NamedPortModeShowsTheNameAndOpensIt) {
    link.FCommMode = 2;
    link.FCommName = "COM3";
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(status.texts, (std::vector<std::string>{w("Проверка COM3")}));
    EXPECT_TRUE(bus.calls.empty());
}

// With no name, the open is still tried with an empty name, and the status text is the check
// prefix with nothing after it.
TEST_F(LinkFixture, NamedPortModeWithNoNameFails) {
    port.failStep = "open"; // the backends refuse an empty name
    link.FCommMode = 2;
    EXPECT_EQ(link.OpenPort(), 1);
    EXPECT_EQ(status.texts, (std::vector<std::string>{w("Проверка ")}));
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open "}));
}

// Any other mode skips the bus and the status line and opens PORTNAME, which is empty at first.
TEST_F(LinkFixture, UnknownModeOpensTheFallbackNameSilently) {
    link.FCommMode = 7;
    link.OpenPort();
    EXPECT_TRUE(bus.calls.empty());
    EXPECT_TRUE(status.texts.empty());
    EXPECT_EQ(port.calls.front(), "open ");
    link.Close();
    link.setPORTNAME("ttyS9");
    link.OpenPort();
    // A successful opening adds five calls (open, read, apply, mask, timeouts), so the fifth from
    // the end is the second opening's open.
    EXPECT_EQ(port.calls[port.calls.size() - 5], "open ttyS9");
}

// The shared log orders bus and port calls together. The adapter is found by description, asked
// for its port name and closed before the serial port opens that name.
TEST_F(LinkFixture, AdapterModeUsesTheAdaptersPortAndReleasesTheAdapterFirst) {
    port.log = &log;
    bus.log = &log;
    bus.present = true;
    bus.port = "COM7";
    link.FCommMode = 0;
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(status.texts, (std::vector<std::string>{w(" FT_OK"), w("Используется Drovix -> COM7")}));
    EXPECT_EQ(log, (std::vector<std::string>{"adapter openByDescription Drovix", "adapter portName",
                                             "adapter close", "port open COM7", "port read",
                                             "port apply", "port mask", "port timeouts"}));
    EXPECT_EQ(link.FCommName, ""); // the found port serves this opening only
}

// Mode 1 opens the adapter by the stored serial number, even when that number is empty.
TEST_F(LinkFixture, SerialNumberModeAsksForTheStoredNumber) {
    bus.present = true;
    bus.serial = "DX42";
    link.FCommMode = 1;
    link.FSerNum = "DX42";
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(bus.calls.front(), "openBySerialNumber DX42");
    link.FSerNum = "";
    link.OpenPort();
    // The first opening made three bus calls (open by serial, port name, close), so index 3 is the
    // second opening's request.
    EXPECT_EQ(bus.calls[3], "openBySerialNumber ");
}

// When no adapter is found, the status shows only the error text, there is nothing to close, and
// the empty fallback name fails to open, giving 1.
TEST_F(LinkFixture, AdapterNotFoundOpensTheEmptyFallback) {
    port.failStep = "open";
    link.FCommMode = 0;
    EXPECT_EQ(link.OpenPort(), 1);
    EXPECT_EQ(status.texts, (std::vector<std::string>{w(" FT_Error")}));
    EXPECT_EQ(bus.calls, (std::vector<std::string>{"openByDescription Drovix"})); // nothing to close
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open "}));
}

// When the adapter is found but has no port, the adapter is closed and the empty fallback is
// opened.
TEST_F(LinkFixture, AdapterWithoutPortLeavesFtOkAndTheFallback) {
    bus.present = true;
    bus.port = std::nullopt;
    port.failStep = "open";
    link.FCommMode = 0;
    EXPECT_EQ(link.OpenPort(), 1);
    EXPECT_EQ(status.texts, (std::vector<std::string>{w(" FT_OK")}));
    EXPECT_EQ(bus.calls.back(), "close");
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open "}));
}

// A failure after open (apply gives 2) leaves the device held, so the next OpenPort first closes
// it: open, read, apply, then close at index 3.
TEST_F(LinkFixture, AnOpeningClosesWhatTheLastOneLeftOpen) {
    port.failStep = "apply";
    link.FCommMode = 2;
    link.FCommName = "COM1";
    EXPECT_EQ(link.OpenPort(), 2);
    port.failStep = "";
    EXPECT_EQ(link.OpenPort(), 0);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(port.calls[3], "close");
}

// The second Close finds nothing held and does not reach the port.
TEST_F(LinkFixture, CloseTwiceClosesOnce) {
    link.FCommMode = 2;
    link.OpenPort();
    link.Close();
    link.Close();
    EXPECT_EQ(port.closes, 1);
    EXPECT_FALSE(link.isPortOpen());
}

// OpenBoard loads the chosen board's settings and then opens with them, here the stored named
// port.
TEST_F(LinkFixture, OpenLoadsTheBoardThenOpensIt) {
    storeBoard("ZUNDRAL_1", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS4"}});
    link.FBoardIndex = 1;
    EXPECT_EQ(link.OpenBoard(), 0);
    EXPECT_EQ(port.calls.front(), "open ttyS4");
}

// ---------------------------------------------------------------- bytes

TEST_F(LinkFixture, PutDataDoublesDleOnlyAndPutByteNever) {
    // PutData doubles only 0x10, and PutByte writes raw. Traced: 0x10 gives 10 10, 0xFE gives FE,
    // PutByte 0x10 gives 10, and 0x00 gives 00.
    link.FCommMode = 2;
    link.OpenPort();
    link.PutData(0x10);
    link.PutData(0xFE);
    link.PutByte(0x10);
    link.PutData(0x00);
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0x10, 0x10, 0xFE, 0x10, 0x00}));
}

// Without a held device, writes and reads do nothing, both before any opening and after one that
// failed at open.
TEST_F(LinkFixture, NothingMovesWithoutAnOpenPort) {
    port.toRead = {0x41};
    link.PutByte(0x10);
    EXPECT_FALSE(link.GetByte());
    EXPECT_TRUE(port.written.empty());
    port.failStep = "open";
    link.FCommMode = 2;
    link.OpenPort();
    link.PutData(0x10);
    EXPECT_TRUE(port.written.empty());
}

// GetByte returns true and stores the byte in FLastByte. With nothing waiting it returns false and
// leaves FLastByte as it was.
TEST_F(LinkFixture, GetByteKeepsTheLastByteWhenNoneCame) {
    link.FCommMode = 2;
    link.OpenPort();
    port.toRead = {0x41};
    EXPECT_TRUE(link.GetByte());
    EXPECT_EQ(link.FLastByte, 0x41);
    EXPECT_FALSE(link.GetByte());
    EXPECT_EQ(link.FLastByte, 0x41);
    port.toRead = {0x42};
    EXPECT_TRUE(link.GetByte());
    EXPECT_EQ(link.FLastByte, 0x42);
}

// ---------------------------------------------------------------- a request to stop

TEST_F(LinkFixture, AStopRequestEndsWritesAndReadsAtTheNextByte) {
    bool stop = false;
    link.setInterruptionCheck([&stop] { return stop; });
    link.FCommMode = kModeNamedPort;
    ASSERT_EQ(link.OpenPort(), kOpenOk);
    port.toRead = {0x10, 0x81, 0x31, 0x32};

    // Before the stop, 0x10 goes out doubled, and one byte is read, leaving three bytes waiting
    // and FLastByte at 0x10.
    link.PutData(0x10);
    ASSERT_TRUE(link.GetByte());
    EXPECT_FALSE(link.interrupted());

    // Once the check returns true, no byte is written or read. The three waiting bytes stay,
    // FLastByte keeps 0x10, and only the two earlier bytes were written.
    stop = true;
    EXPECT_TRUE(link.interrupted());
    link.PutData(0x10); // would be two bytes
    link.PutByte(0xFE);
    EXPECT_FALSE(link.GetByte()) << "a byte waiting on the line kept the exchange going";
    EXPECT_FALSE(link.GetByte());
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0x10, 0x10}));
    EXPECT_EQ(port.toRead.size(), 3u) << "the line was still read";
    EXPECT_EQ(link.FLastByte, 0x10);
    // The cut frame counts as one the line did not take, so the exchange reports it.
    EXPECT_TRUE(link.writeFailed());
    // The port is still released as always.
    link.Close();
    EXPECT_EQ(port.closes, 1);
}

TEST_F(LinkFixture, WithoutAStopRequestTheLinkIsNotInterrupted) {
    // The programs' default: the platform's request, which nobody has made here.
    EXPECT_FALSE(link.interrupted());
    link.FCommMode = kModeNamedPort;
    ASSERT_EQ(link.OpenPort(), kOpenOk);
    port.toRead = {0x41};
    link.PutByte(0x42);
    EXPECT_TRUE(link.GetByte());
    EXPECT_FALSE(link.writeFailed());
    EXPECT_EQ(port.written, std::vector<std::uint8_t>{0x42});
}

// The fake accepts two writes, then refuses. The third write fails and sets writeFailed, and the
// remaining 47 PutData calls never reach the port, so writeCalls stays at 3.
TEST_F(LinkFixture, AfterAByteTheLineRefusedNothingMoreIsTriedUntilTheNextOpening) {
    link.FCommMode = kModeNamedPort;
    ASSERT_EQ(link.OpenPort(), kOpenOk);
    port.failWritesAfter = 2;
    for (int i = 0; i < 50; ++i) link.PutData(0x30);
    EXPECT_TRUE(link.writeFailed());
    EXPECT_EQ(port.writeCalls, 3) << "every byte of the frame waited out the line";

    port.failWritesAfter.reset();
    // A new opening clears the failure, so writes reach the port again and 0x31 follows the two
    // earlier bytes.
    ASSERT_EQ(link.OpenPort(), kOpenOk);
    EXPECT_FALSE(link.writeFailed());
    link.PutByte(0x31);
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{0x30, 0x30, 0x31}));
}

// ---------------------------------------------------------------- adapter search

struct SearchCase {
    // text is the expected FSearchText. commName and serNum are the fields after the search, and
    // closed says whether the bus's last call was close.
    const char* name;
    bool present;
    std::optional<std::string> port;
    bool deviceInfo;
    std::string text;
    std::string commName;
    std::string serNum;
    bool closed;
};

// No adapter keeps both fields and closes nothing. An adapter without a port keeps both fields but
// is closed. A port without device info takes the port but keeps the serial number. A full find
// takes both. Every case leaves the bus closed afterwards.
TEST_F(LinkFixture, AdapterSearchOutcomes) {
    const SearchCase cases[] = {
        {"no adapter", false, "COM5", true, "Drovix адаптер не найден.", "oldport", "oldser", false},
        {"no port number", true, std::nullopt, true, " FT_OK NOCOMPORT", "oldport", "oldser", true},
        {"no device info", true, "COM5", false, "GetDeviceInfo error.", "COM5", "oldser", true},
        {"found", true, "COM5", true, "Найдено устройство Drovix № S123", "COM5", "S123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAdapterBus b;
        b.present = c.present;
        b.port = c.port;
        b.deviceInfoWorks = c.deviceInfo;
        b.serial = "S123";
        // Each case has its own bus but shares the port and store. The store stays untouched
        // because nothing here loads or saves.
        TCOMMEXCH l{port, b, store};
        l.FStatusBar = &status;
        l.FCommName = "oldport";
        l.FSerNum = "oldser";
        l.FCommMode = 2;
        status.texts.clear();
        l.FindAdapter();
        EXPECT_EQ(l.FSearchText, w(c.text));
        EXPECT_EQ(l.FCommName, c.commName);
        EXPECT_EQ(l.FSerNum, c.serNum);
        EXPECT_EQ(!b.calls.empty() && b.calls.back() == "close", c.closed);
        EXPECT_FALSE(b.open);
        EXPECT_EQ(l.FCommMode, 2);            // a search never switches the mode
        EXPECT_TRUE(status.texts.empty());    // nor reports by itself
        EXPECT_TRUE(store.calls.empty());     // nor saves
    }
}

} // namespace
} // namespace pelunar::test
