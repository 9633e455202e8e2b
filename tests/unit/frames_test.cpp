// The wire: BCD, the write layout, and the three frames byte for byte as they leave
// the port, including the worked examples the boards were commissioned with.
#include <gtest/gtest.h>

#include "exchange_fixture.h"
#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_grid.h"
#include "protocol/clock_frame.h"
#include "protocol/exchanges.h"
#include "protocol/frames.h"
#include "protocol/rate_layout.h"
#include "protocol/reply_decoder.h"
#include "protocol/texts.h"
#include "link/wire.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a string's characters into bytes so frames can be compared as byte vectors.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Joins byte vectors in order; used to build expected frames from the header, the payload and the
// end.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ToBcd puts v % 10 in the low nibble and (v / 10) % 8 in bits 4 to 6, so bit 7 is never set. For
// example 27 gives 0x27, 200 gives 0x40 and 255 gives 0x15.
TEST(ToBcd, AllByteValuesKeepBitSevenClearAndTheDigits) {
    for (int v = 0; v < 256; ++v) {
        const auto b = wire::ToBcd(static_cast<std::uint8_t>(v));
        EXPECT_EQ(b & 0x80, 0) << v;
        EXPECT_EQ(b & 0x0F, v % 10) << v;
        EXPECT_EQ(b >> 4, (v / 10) % 8) << v;
    }
}

// ---------------------------------------------------------------- field layout

TEST(RateLayout, FieldsOfFourPositions) {
    // A field is padded or cut to the width. "1" is filled to "1   " and "123456" is cut to
    // "1234". "1234." keeps its point, while "12345." loses its fifth digit and the point after
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"27.50", "27.50"}, {"1", "1   "},     {"123456", "1234"}, {"1234.", "1234."},
        {"12.5.", "12.5. "}, {"1,5!", "1,5!  "}, {".5", ".5  "},    {"", "    "},
        {"1234..,x", "1234..,"}, {"12345.", "1234"},
    };
    for (const auto& [cellText, field] : cases) EXPECT_EQ(layoutField(cellText, 4), field) << cellText;
}

TEST(RateLayout, WideAndEmptyFields) {
    // Width 8 pads the same way, and width 0 gives an empty field whatever the text.
    EXPECT_EQ(layoutField("", 8), "        ");
    EXPECT_EQ(layoutField("7", 8), "7       ");
    EXPECT_EQ(layoutField("27.50", 0), "");
}

// ---------------------------------------------------------------- frames as values

struct WriteCase {
    const char* name;
    // The board's address, its currency count and its field width in positions.
    int address, currencies, positions;
    // Buy and sell text for rows 1 onward.
    std::vector<std::pair<std::string, std::string>> rows;
    // The exact bytes expected on the port.
    Bytes wire;
};

// The write frames the boards were commissioned with, and the corners of the layout.
const WriteCase kWriteCases[] = {
        {"two currencies at address 1", 1, 2, 4, {{"27.50", "28.10"}, {"3.25", "3.40"}},
         {0x10, 0x01, 0x32, 0x37, 0x2E, 0x35, 0x30, 0x32, 0x38, 0x2E, 0x31, 0x30, 0x33, 0x2E,
          0x32, 0x35, 0x20, 0x33, 0x2E, 0x34, 0x30, 0x20, 0x10, 0xFE}},
        {"address 3", 3, 1, 4, {{"27.5", "28.1"}},
         {0x10, 0x03, 0x32, 0x37, 0x2E, 0x35, 0x20, 0x32, 0x38, 0x2E, 0x31, 0x20, 0x10, 0xFE}},
        {"address 16 and a field starting with a point", 16, 1, 3, {{"9", ".5"}},
         {0x10, 0x10, 0x10, 0x39, 0x20, 0x20, 0x2E, 0x35, 0x20, 0x20, 0x10, 0xFE}},
        {"no currencies", 1, 0, 4, {{"1", "2"}}, {0x10, 0x01, 0x10, 0xFE}},
        {"no positions", 1, 2, 0, {{"1", "2"}}, {0x10, 0x01, 0x10, 0xFE}},
        {"rows past the table are spaces", 2, 2, 2, {{"1", "2"}},
         {0x10, 0x02, 0x31, 0x20, 0x32, 0x20, 0x20, 0x20, 0x20, 0x20, 0x10, 0xFE}},
        {"only the board's currencies", 1, 1, 1, {{"5", "6"}, {"7", "8"}},
         {0x10, 0x01, 0x35, 0x36, 0x10, 0xFE}},
        {"a DLE inside a rate and Cyrillic text", 1, 1, 2, {{"\x10" "a", "\xC0\xFE"}},
         {0x10, 0x01, 0x10, 0x10, 0x61, 0xC0, 0xFE, 0x10, 0xFE}},
};

// Board settings with only the address, currency count and positions set, each narrowed to a byte.
LoadedSettings boardOf(int address, int currencies, int positions) {
    LoadedSettings board;
    board.devAdr = static_cast<std::uint8_t>(address);
    board.valCnt = static_cast<std::uint8_t>(currencies);
    board.signCnt = static_cast<std::uint8_t>(positions);
    return board;
}

// Column 1 takes buy and column 2 takes sell, with rows counted from 1.
RatesGrid tableOf(const std::vector<std::pair<std::string, std::string>>& rows) {
    RatesGrid table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.setCell(1, static_cast<int>(i) + 1, rows[i].first);
        table.setCell(2, static_cast<int>(i) + 1, rows[i].second);
    }
    return table;
}

// The payload a frame carries, as a board's own decoder takes it from the line.
std::string payloadOnTheLine(const std::string& bytes, int header) {
    // The decoder is keyed to the header it expects, so a frame headed for another address yields
    // no payload.
    ReplyDecoder decoder(header);
    std::string payload;
    for (const char c : bytes) {
        const ReplyEvent e = decoder.feed(static_cast<std::uint8_t>(c));
        if (e.kind == ReplyEvent::Kind::Payload) payload.push_back(static_cast<char>(e.byte));
    }
    // The whole frame must be consumed up to its end marker.
    EXPECT_TRUE(decoder.complete());
    return payload;
}

// Each golden frame must match byte for byte. Decoded as a board would decode it, it must give
// back exactly the payload the frame claims, so escaping and unescaping agree.
TEST(RatesFrame, TheBytesAreTheGoldenFramesAndCarryThePayloadWritten) {
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        const RatesFrame frame = ratesFrame(boardOf(c.address, c.currencies, c.positions), tableOf(c.rows));
        EXPECT_EQ(bytesOf(frame.bytes), c.wire);
        EXPECT_EQ(payloadOnTheLine(frame.bytes, c.address), frame.payload);
    }
}

// rows holds the fields as laid out. shownRates trims only the blanks added by filling, so "1   "
// shows as "1", while a cut "12.655" stays "12.65".
TEST(RatesFrame, RowsAreTheFieldsLaidOutAndTheShownRatesLoseOnlyTheFillingBlanks) {
    struct Case {
        const char* name;
        int currencies, positions;
        std::vector<RateText> table;  // name, buy, sell of rows 1..
        std::vector<RateText> rows;   // as laid out
        std::string payload;
        std::vector<RateText> shown;
    };
    // Rows past the table become blank fields with an empty name, and rows past the board's
    // currency count are not laid out at all.
    const Case cases[] = {
        {"cut and filled", 2, 4, {{"USD", "12.655", "1"}, {"EUR", "", "1234."}},
         {{"USD", "12.65", "1   "}, {"EUR", "    ", "1234."}}, "12.651       1234.",
         {{"USD", "12.65", "1"}, {"EUR", "", "1234."}}},
        {"a field that begins with a point moves a position", 1, 3, {{"JPY", "9", ".5"}},
         {{"JPY", "9  ", ".5 "}}, "9  .5  ", {{"JPY", "9", ".5"}}},
        {"rows past the table are blanks", 2, 2, {{"USD", "1", "2"}},
         {{"USD", "1 ", "2 "}, {"", "  ", "  "}}, "1 2     ", {{"USD", "1", "2"}, {"", "", ""}}},
        {"only the board's currencies", 1, 2, {{"USD", "1", "2"}, {"EUR", "3", "4"}},
         {{"USD", "1 ", "2 "}}, "1 2 ", {{"USD", "1", "2"}}},
        {"no positions", 1, 0, {{"USD", "1", "2"}}, {{"USD", "", ""}}, "", {{"USD", "", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RatesGrid table;
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            table.setCell(kNameColumn, row, c.table[i].name);
            table.setCell(kBuyColumn, row, c.table[i].buy);
            table.setCell(kSellColumn, row, c.table[i].sell);
        }
        const RatesFrame frame = ratesFrame(boardOf(1, c.currencies, c.positions), table);
        EXPECT_EQ(frame.rows, c.rows);
        EXPECT_EQ(frame.payload, c.payload);
        EXPECT_EQ(frame.shownRates(), c.shown);
    }
}

// After the opening DLE, every 0x10 is doubled, in the header and the payload alike, while a
// payload 0xFE goes out as is. Only the closing DLE and 0xFE stay single.
TEST(Frames, EveryDleIsDoubledButTheOpeningAndTheEndMarkersOwn) {
    struct Case {
        const char* name;
        std::uint8_t header;
        std::string payload;
        bool withEnd;
        Bytes wire;
    };
    const Case cases[] = {
        {"plain", 0x01, "AB", true, {0x10, 0x01, 0x41, 0x42, 0x10, 0xFE}},
        {"a DLE header", 0x10, "", true, {0x10, 0x10, 0x10, 0x10, 0xFE}},
        {"DLEs and end codes in the payload", 0x02, "\x10\xFE\x10\x10", true,
         {0x10, 0x02, 0x10, 0x10, 0xFE, 0x10, 0x10, 0x10, 0x10, 0x10, 0xFE}},
        {"no end marker", 0x81, "", false, {0x10, 0x81}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesOf(frameBytes(c.header, c.payload, c.withEnd)), c.wire);
    }
}

// The request header is address + 128 kept to eight bits. 16 gives 0x90. 144 gives 272 - 256 = 16,
// which is sent doubled as a DLE. 255 gives 383 - 256 = 127, which is 0x7F.
TEST(Frames, AReadRequestAsksWithTheAddressPlus128ItsLowEightBits) {
    const std::pair<int, Bytes> cases[] = {
        {1, {0x10, 0x81}}, {16, {0x10, 0x90}}, {0, {0x10, 0x80}}, {127, {0x10, 0xFF}},
        {144, {0x10, 0x10, 0x10}}, {255, {0x10, 0x7F}},
    };
    for (const auto& [address, wire] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(bytesOf(readRequestBytes(static_cast<std::uint8_t>(address))), wire);
    }
}

TEST(Frames, TheClockFrameOfTheExample) {
    // The payload runs seconds, minutes and hours, then weekday, day, month and year, then a
    // checksum. The checksum is 0x55^0x30^0x05^0x10^0x06^0x15^0x03^0x24 = 0x44. The hour 0x10 goes
    // out doubled.
    const ClockPayload payload = clockPayload({10, 5, 30, 0}, {2024, 3, 15, 6});
    EXPECT_EQ(bytesOf(clockFrameBytes(payload)),
              (Bytes{0x10, 0xF7, 0x30, 0x05, 0x10, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44, 0x10, 0xFE}));
}

// ---------------------------------------------------------------- exchanges over a fake port

TEST_F(ExchangeFixture, WriteFrames) {
    // The same golden frames as RatesFrame, now produced by a whole write over the fake port. The
    // port is closed after each write, and the last status text is the write-done text.
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        port.written.clear();
        table = RatesGrid();
        board(0, c.address, c.currencies, c.positions);
        rates(c.rows);
        EXPECT_EQ(shown(WriteRates(link, 0, table)).result, ExchangeResult::Done);
        EXPECT_EQ(port.written, c.wire);
        EXPECT_FALSE(link.isPortOpen());
        EXPECT_EQ(status.last(), std::string(texts::kWriteDone));
    }
    EXPECT_EQ(linkErrors, 0);
}

TEST_F(ExchangeFixture, WriteUsesTheBoardChosenAndItsOwnAddress) {
    board(0, 1, 1, 1);
    board(6, 9, 1, 1);
    shown(WriteRates(link, 6, table));
    // The link records the chosen index. The frame's second byte, after the opening DLE, is that
    // board's address 9, not board 0's.
    EXPECT_EQ(link.FBoardIndex, 6);
    EXPECT_EQ(port.written[1], 9);
}

TEST_F(ExchangeFixture, WriteOnAFreshInstallSendsTwoCurrenciesOfFourPositions) {
    // No store key yet, no adapter: the fallback port name carries the frame.
    link.setPORTNAME("ttyS0");
    rates({{"1", "2"}, {"3", "4"}});
    EXPECT_EQ(shown(WriteRates(link, 0, table)).result, ExchangeResult::Done);
    EXPECT_EQ(port.written, cat({{0x10, 0x01}, bytesOf("1   2   3   4   "), {0x10, 0xFE}}));
}

struct OpenFailureCase {
    const char* failStep;
    int closes;
};

TEST_F(ExchangeFixture, APortThatDoesNotOpenEndsEveryExchangeWithTheErrorAndNoFrame) {
    // failStep names the opening stage that fails. A failure at the open itself leaves nothing to
    // close, while a failure at any later stage closes the half-opened port once.
    const OpenFailureCase cases[] = {{"open", 0}, {"read", 1}, {"apply", 1}, {"mask", 1}};
    ScriptedClock clock;
    clock.times = {{10, 0, 0, 0}, {10, 0, 1, 0}};
    clock.dates = {{2024, 3, 15, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failStep);
        board(0, 1, 2, 4);
        // Write, read and clock set are run in turn, each with fresh counters, so each must report
        // OpenFailed and exactly one link error on its own.
        for (int exchange = 0; exchange < 3; ++exchange) {
            port.failStep = c.failStep;
            port.written.clear();
            port.closes = 0;
            status.texts.clear();
            linkErrors = 0;
            ExchangeResult result = ExchangeResult::Done;
            switch (exchange) {
            case 0: result = shown(WriteRates(link, 0, table)).result; break;
            case 1: result = shown(ReadRates(link, 0, table)).result; break;
            default: result = shown(SetBoardClock(link, 0, clock)).result; break;
            }
            EXPECT_EQ(result, ExchangeResult::OpenFailed);
            EXPECT_EQ(linkErrors, 1);
            EXPECT_TRUE(port.written.empty());
            // A half-opened port is released at once rather than left locked.
            EXPECT_EQ(port.closes, c.closes);
            EXPECT_FALSE(link.isPortOpen());
            // The opening's own text stays; no "done" text claims success.
            EXPECT_EQ(status.texts, (std::vector<std::string>{w("Проверка ttyS0")}));
        }
    }
}

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* name;
    int address, positions;
    // The bytes the fake port hands back.
    Bytes reply;
    // The request frame expected to be written.
    Bytes request;
    std::vector<std::pair<std::string, std::string>> rows; // expected buy/sell from row 1
    // How the reply is expected to end.
    ReplyEnd end;
};


TEST_F(ExchangeFixture, ReadReplies) {
    // Cells hold "old" beforehand, so a cell the reply never reached can be told apart from one
    // set to empty.
    const std::string untouched = "old";
    // A reply cut before its end marker times out with three values stored. A reply with another
    // header, or none at all, is NoReply and changes no cell. Address 144 asks with 0x10 0x10
    // 0x10, and a reply headed 0x10 0x10 is not taken as its answer.
    const ReadCase cases[] = {
        {"two currencies", 1, 4, cat({{0x10, 0x81}, bytesOf("27.5028.103.25 3.40 "), {0x10, 0xFE}}), {0x10, 0x81},
         {{"27.50", "28.10"}, {"3.25 ", "3.40 "}}, ReplyEnd::EndMarker},
        {"cut after the last payload byte", 1, 4, cat({{0x10, 0x81}, bytesOf("27.5028.103.25 3.40 ")}), {0x10, 0x81},
         {{"27.50", "28.10"}, {"3.25 ", untouched}}, ReplyEnd::TimedOut},
        {"a comma takes a position", 1, 4, cat({{0x10, 0x81}, bytesOf("12,50"), {0x10, 0xFE}}), {0x10, 0x81},
         {{"12,5", untouched}}, ReplyEnd::EndMarker},
        {"a leading point joins the first value", 1, 4, cat({{0x10, 0x81}, bytesOf(".1234"), {0x10, 0xFE}}), {0x10, 0x81},
         {{".1234", untouched}}, ReplyEnd::EndMarker},
        {"no positions", 1, 0, cat({{0x10, 0x81}, bytesOf("123"), {0x10, 0xFE}}), {0x10, 0x81},
         {{"", untouched}}, ReplyEnd::EndMarker},
        {"doubled DLE is one data byte", 1, 2, {0x10, 0x81, 0x10, 0x10, 0x41, 0x42, 0x43, 0x10, 0xFE}, {0x10, 0x81},
         {{"\x10" "A", "BC"}}, ReplyEnd::EndMarker},
        {"silence", 1, 4, {}, {0x10, 0x81}, {{untouched, untouched}}, ReplyEnd::NoReply},
        {"reply for another board", 1, 4, cat({{0x10, 0x82}, bytesOf("1234"), {0x10, 0xFE}}), {0x10, 0x81},
         {{untouched, untouched}}, ReplyEnd::NoReply},
        {"address 16 asks with an escaped header", 16, 1, {0x10, 0x90, 0x41, 0x10, 0xFE}, {0x10, 0x90},
         {{"A", untouched}}, ReplyEnd::EndMarker},
        {"address 144 is asked with the byte that writes to 16", 144, 1, {0x10, 0x10, 0x41, 0x10, 0xFE},
         {0x10, 0x10, 0x10}, {{untouched, untouched}}, ReplyEnd::NoReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board(0, c.address, 2, c.positions);
        table = RatesGrid();
        for (int r = 1; r <= 2; ++r) {
            table.setCell(1, r, untouched);
            table.setCell(2, r, untouched);
        }
        port.written.clear();
        port.toRead.assign(c.reply.begin(), c.reply.end());
        const ReadOutcome outcome = shown(ReadRates(link, 0, table));
        // The exchange itself counts as done even when the reply timed out or never came; the end
        // says which happened.
        EXPECT_EQ(outcome.result, ExchangeResult::Done);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(port.written, c.request);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(table.cell(1, static_cast<int>(i) + 1), c.rows[i].first) << "row " << i + 1;
            EXPECT_EQ(table.cell(2, static_cast<int>(i) + 1), c.rows[i].second) << "row " << i + 1;
        }
        EXPECT_FALSE(link.isPortOpen());
        // Only a complete reply is "done"; the others say what happened to board 1.
        const std::string report = c.end == ReplyEnd::EndMarker ? std::string(texts::kReadDone)
                                   : c.end == ReplyEnd::NoReply  ? w("Табло № 1 не ответило.")
                                                                 : w("Ответ табло № 1 оборван: принято 3 значений.");
        EXPECT_EQ(status.last(), report);
    }
    EXPECT_EQ(linkErrors, 0);
}

TEST_F(ExchangeFixture, ReadGoesOnPastTheShownRows) {
    board(0, 1, 1, 1);
    // The reply header for address 1, then ten bytes and the end marker.
    port.toRead = {0x10, 0x81};
    for (char c : std::string("abcdefghij")) port.toRead.push_back(static_cast<std::uint8_t>(c));
    port.toRead.push_back(0x10);
    port.toRead.push_back(0xFE);
    const auto outcome = shown(ReadRates(link, 0, table));
    // With one position, each byte is a value, stored row by row as buy then sell: a and b in row
    // 1 through i and j in row 5, well past the board's one currency.
    EXPECT_EQ(outcome.valuesStored, 10);
    EXPECT_EQ(table.cell(1, 5), "i");
    EXPECT_EQ(table.cell(2, 5), "j");
}

// ---------------------------------------------------------------- clock

struct ClockCase {
    const char* name;
    TimeOfDay sent;
    CalendarDate date;
    Bytes wire;
};

TEST_F(ExchangeFixture, ClockFrames) {
    // The year bytes match ToBcd of the year minus 2000 kept to eight bits: 2085 gives 85 and so
    // 0x05, and 1999 gives 255 and so 0x15. Zero bytes leave the 0x55 checksum start unchanged.
    const ClockCase cases[] = {
        {"Friday 15 March 2024 10:05:30", {10, 5, 30, 0}, {2024, 3, 15, 6},
         {0x10, 0xF7, 0x30, 0x05, 0x10, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44, 0x10, 0xFE}},
        {"tens everywhere", {10, 10, 10, 0}, {2010, 10, 10, 1},
         {0x10, 0xF7, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
          0x54, 0x10, 0xFE}},
        {"Saturday, year 2085", {0, 0, 0, 0}, {2085, 1, 6, 7},
         {0x10, 0xF7, 0x00, 0x00, 0x00, 0x07, 0x06, 0x01, 0x05, 0x55 ^ 0x07 ^ 0x06 ^ 0x01 ^ 0x05, 0x10, 0xFE}},
        {"year 1999 passes 255", {0, 0, 0, 0}, {1999, 12, 31, 6},
         {0x10, 0xF7, 0x00, 0x00, 0x00, 0x06, 0x31, 0x12, 0x15, 0x55 ^ 0x06 ^ 0x31 ^ 0x12 ^ 0x15, 0x10, 0xFE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        board(0, 77, 2, 4); // the address plays no part in the clock frame
        port.written.clear();
        ScriptedClock clock;
        // The first three readings fall one second earlier at .999, for example 10:05:29.999 for
        // 10:05:30, and second 0 steps back to 59. The fourth reading is the new second that gets
        // sent.
        TimeOfDay before = c.sent;
        before.second = (c.sent.second + 59) % 60;
        before.millisecond = 999;
        clock.times = {before, before, before, c.sent};
        clock.dates = {c.date};
        EXPECT_EQ(shown(SetBoardClock(link, 0, clock)).result, ExchangeResult::Done);
        EXPECT_EQ(port.written, c.wire);
        // All four time readings are taken, so the frame carries the reading that opened the new
        // second.
        EXPECT_EQ(clock.timeReads, 4u);
        EXPECT_EQ(status.last(), std::string(texts::kClockDone));
        EXPECT_FALSE(link.isPortOpen());
    }
}

TEST(ClockFrame, ChecksumOfTenIsEscaped) {
    // Find a time whose checksum is 0x10 and check it stays in the payload as such.
    const auto p = clockPayload({0, 0, 0, 0}, {2045, 1, 1, 1}); // 0x55^0x01^0x01^0x01^0x45 = 0x11
    EXPECT_EQ(p[7], 0x55 ^ 0x01 ^ 0x01 ^ 0x01 ^ 0x45);
    const auto q = clockPayload({0, 0, 0, 0}, {2044, 1, 1, 1}); // 0x55^0x01^0x01^0x01^0x44 = 0x10
    // The payload array keeps the 0x10 checksum as one byte. Doubling happens only when the
    // frame's bytes are built, as the hour byte of the example frame shows.
    EXPECT_EQ(q[7], 0x10);
}

TEST(ClockFrame, WaitEndsAtTheFirstReadingOfANewSecondAndTheDateIsReadAfter) {
    ScriptedClock clock;
    clock.times = {{23, 59, 59, 999}, {23, 59, 59, 999}, {0, 0, 0, 1}};
    clock.dates = {{2024, 3, 16, 7}};
    // The two readings still in second 59 are passed over. The third, at second 0 of a new hour,
    // ends the wait after exactly three reads, and the date is not read inside the wait.
    const TimeOfDay t = waitForNextSecond(clock);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(clock.timeReads, 3u);
    EXPECT_EQ(clock.dateReads, 0u);
}

} // namespace
} // namespace pelunar::test
