// The board's parser against the program's own exchanges: whatever the program puts on
// the line for a write, a read request or the clock, the board takes for that frame.
#include <gtest/gtest.h>

#include "clock_check.h"
#include "fakes.h"
#include "frame_parser.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_grid.h"
#include "protocol/exchanges.h"
#include "protocol/rate_layout.h"
#include "test_support.h"

namespace boardsim {
namespace {

using namespace pelunar;
using namespace pelunar::test;

// The program's link runs over a fake port, adapter bus and store. Everything the link sends to
// the port collects in port.written, where the board's parser reads it.
struct ProgramOnTheLine : ::testing::Test {
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    TCOMMEXCH link{port, bus, store};

    // Stores the settings the link loads for board index 0, with keyExists set so the store
    // reports them as present. Address, currency count and positions are what the cases vary.
    void board(int address, int currencies, int positions) {
        store.keyExists = true;
        store.values[{"ZUNDRAL_0", "COMMMODE"}] = "2";
        store.values[{"ZUNDRAL_0", "COMMNAME"}] = "ttyS0";
        store.values[{"ZUNDRAL_0", "DevAdr"}] = std::to_string(address);
        store.values[{"ZUNDRAL_0", "ValCnt"}] = std::to_string(currencies);
        store.values[{"ZUNDRAL_0", "SignCnt"}] = std::to_string(positions);
    }

    // Parses everything the program wrote as one stream, then as a quiet line, the way the board
    // would see it.
    std::vector<Frame> framesOnTheLine() {
        FrameParser parser;
        std::vector<Frame> frames;
        for (const auto b : port.written)
            for (auto& f : parser.feed(b)) frames.push_back(std::move(f));
        for (auto& f : parser.lineIdle()) frames.push_back(std::move(f));
        return frames;
    }
};

TEST_F(ProgramOnTheLine, WriteFramesCarryTheLaidOutRates) {
    struct Case {
        int address;
        int positions;
        std::vector<std::string> cells; // buy, sell per row
    };
    // Each case lists buy and sell per row, so cells.size() / 2 is the currency count. The
    // addresses 0 and 127 are the ends of the range, 16 is a DLE, and 80 carries DLEs and 0xFE
    // inside the rates.
    const Case cases[] = {
        {1, 4, {"27.50", "28.10", "3.25", "3.40"}},
        {16, 3, {"9", ".5"}},                                         // escaped address, a field that starts with a point
        {80, 4, {"\x10" "1.0", "a\x10\x10", "\xFE\xFE", ""}}, // DLEs and end codes inside the rates
        {127, 8, {w("Юань"), "1,5!", "12345678.9", "  "}},
        {0, 1, {"1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Cleared so each case's frames are only its own.
        port.written.clear();
        board(c.address, static_cast<int>(c.cells.size() / 2), c.positions);
        RatesGrid table;
        for (std::size_t i = 0; i < c.cells.size(); ++i)
            table.setCell(1 + static_cast<int>(i % 2), 1 + static_cast<int>(i / 2), c.cells[i]);
        ASSERT_EQ(WriteRates(link, 0, table).result, ExchangeResult::Done);

        const auto frames = framesOnTheLine();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, FrameKind::Write);
        EXPECT_EQ(frames[0].address(), c.address);
        // The board's decoded payload must equal the program's layout before escaping. Any DLE or
        // 0xFE in the rates must therefore have been escaped on the wire and undone by the parser.
        const std::string laidOut = ratesFrame(link.loadedSettings(), table).payload;
        EXPECT_EQ(frames[0].payload, Bytes(laidOut.begin(), laidOut.end()));
    }
}

TEST_F(ProgramOnTheLine, ReadRequestsNameTheBoard) {
    for (int address : {0, 1, 16, 119, 126, 127}) {
        SCOPED_TRACE(address);
        port.written.clear();
        board(address, 2, 4);
        RatesGrid table;
        // The result is not checked; only the request the program puts on the line matters here.
        ReadRates(link, 0, table);
        const auto frames = framesOnTheLine();
        ASSERT_EQ(frames.size(), 1u);
        // 119 + 128 is the clock command's byte: the board cannot tell the two apart.
        EXPECT_EQ(frames[0].kind, address == 119 ? FrameKind::Incomplete : FrameKind::ReadRequest);
        if (address != 119) {
            EXPECT_EQ(frames[0].address(), address);
        }
    }
}

TEST_F(ProgramOnTheLine, ClockFramesAreAccepted) {
    struct Case {
        TimeOfDay sent; // the reading that ends the wait
        CalendarDate date;
    };
    const Case cases[] = {
        {{10, 5, 30, 0}, {2024, 3, 15, 6}},
        {{10, 10, 10, 0}, {2010, 10, 10, 1}}, // every field a DLE
        {{0, 0, 0, 0}, {2000, 1, 1, 7}},
        {{23, 59, 59, 0}, {2079, 12, 31, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.year);
        port.written.clear();
        board(1, 2, 4);
        ScriptedClock clock;
        TimeOfDay before = c.sent;
        // The clock first reads `before`, one second earlier with the second wrapping: (0 + 59) %
        // 60 is 59 and (30 + 59) % 60 is 29. It then reads `sent`, and the frame must carry
        // `sent`.
        before.second = (c.sent.second + 59) % 60;
        clock.times = {before, c.sent};
        clock.dates = {c.date};
        ASSERT_EQ(SetBoardClock(link, 0, clock).result, ExchangeResult::Done);

        const auto frames = framesOnTheLine();
        ASSERT_EQ(frames.size(), 1u);
        // Asserted, because the payload check below only makes sense for a clock frame.
        ASSERT_EQ(frames[0].kind, FrameKind::Clock);
        const auto check = checkClockPayload(frames[0].payload);
        ASSERT_TRUE(check.accepted) << check.problem;
        EXPECT_EQ(check.time.hour, c.sent.hour);
        EXPECT_EQ(check.time.minute, c.sent.minute);
        EXPECT_EQ(check.time.second, c.sent.second);
        EXPECT_EQ(check.time.year, c.date.year);
        EXPECT_EQ(check.time.month, c.date.month);
        EXPECT_EQ(check.time.day, c.date.day);
    }
}

} // namespace
} // namespace boardsim
