// Taking a reply apart, fed from a script of received bytes (nothing = a time-out).
#include <gtest/gtest.h>

#include <deque>

#include "protocol/reply_reader.h"

namespace pelunar::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each call counts as a read, even a call that finds the script empty, and hands out the next
// scripted byte.
struct Script {
    std::deque<std::uint8_t> bytes;
    std::size_t reads = 0;
    ByteSource source() {
        return [this]() -> std::optional<std::uint8_t> {
            ++reads;
            if (bytes.empty()) return std::nullopt;
            const auto b = bytes.front();
            bytes.pop_front();
            return b;
        };
    }
};

// delivered holds the bytes passed to the sink, in order. end is what readReply must return.
struct ReaderCase {
    const char* name;
    Bytes received;
    Bytes delivered;
    ReplyEnd end;
};

TEST(ReplyReader, Table) {
    const ReaderCase cases[] = {
        // header
        {"silence", {}, {}, ReplyEnd::NoReply},
        {"first byte not DLE", {0x11, 0x81, 0x41, 0x10, 0xFE}, {}, ReplyEnd::NoReply},
        {"second byte missing", {0x10}, {}, ReplyEnd::NoReply},
        {"second byte wrong", {0x10, 0x01, 0x41, 0x10, 0xFE}, {}, ReplyEnd::NoReply},
        // payload
        {"empty reply", {0x10, 0x81, 0x10, 0xFE}, {0xFE}, ReplyEnd::EndMarker},
        {"plain bytes", {0x10, 0x81, 0x41, 0x42, 0x10, 0xFE}, {0x41, 0x42, 0xFE}, ReplyEnd::EndMarker},
        {"doubled DLE", {0x10, 0x81, 0x10, 0x10, 0x10, 0xFE}, {0x10, 0xFE}, ReplyEnd::EndMarker},
        {"bare end code is data", {0x10, 0x81, 0xFE, 0x41, 0x10, 0xFE}, {0xFE, 0x41, 0xFE}, ReplyEnd::EndMarker},
        {"DLE before other byte is dropped", {0x10, 0x81, 0x10, 0x41, 0x10, 0xFE}, {0x41, 0xFE}, ReplyEnd::EndMarker},
        {"cut in the data", {0x10, 0x81, 0x41}, {0x41}, ReplyEnd::TimedOut},
        {"cut right after a DLE", {0x10, 0x81, 0x41, 0x10}, {0x41, 0x10}, ReplyEnd::TimedOut},
        {"bytes after the end are left unread", {0x10, 0x81, 0x10, 0xFE, 0x41}, {0xFE}, ReplyEnd::EndMarker},
    };
    // A bad or missing header gives NoReply and delivers nothing. The end code 0xFE is delivered
    // as the last payload byte. A cut in the middle keeps what was already delivered, including a
    // DLE still waiting for its partner.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.bytes.assign(c.received.begin(), c.received.end());
        Bytes delivered;
        const auto end = readReply(script.source(), 0x81, [&](std::uint8_t b) { delivered.push_back(b); });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST(ReplyReader, SilenceCostsOneRead) {
    Script script;
    // The reader gives up on the first empty read before a header, so silence costs exactly one
    // call to the source.
    readReply(script.source(), 0x81, [](std::uint8_t) {});
    EXPECT_EQ(script.reads, 1u);
}

TEST(ReplyReader, HeadersAboveAByteNeverMatch) {
    // The second wire byte is the header's low byte, yet a header of 256 or more never matches it.
    for (int header = 256; header < 384; ++header) {
        Script script;
        script.bytes = {0x10, static_cast<std::uint8_t>(header & 0xFF), 0x41, 0x10, 0xFE};
        EXPECT_EQ(readReply(script.source(), header, [](std::uint8_t) {}), ReplyEnd::NoReply);
    }
}

TEST(ReplyReader, AReplyThatNeverEndsIsCutAtTheByteBound) {
    std::size_t reads = 0;
    std::size_t delivered = 0;
    const ByteSource babbler = [&]() -> std::optional<std::uint8_t> {
        // The source sends DLE, the header, then 0x41 forever. The hour-long time bound leaves
        // only the byte bound to stop it.
        return ++reads <= 2 ? std::optional<std::uint8_t>(reads == 1 ? 0x10 : 0x81) : 0x41;
    };
    ReplyBounds bounds;
    bounds.maxBytes = 1000;
    bounds.maxDuration = std::chrono::hours(1);
    EXPECT_EQ(readReply(babbler, 0x81, [&](std::uint8_t) { ++delivered; }, bounds), ReplyEnd::TooLong);
    // maxBytes counts every byte read, header included: 1000 reads deliver 1000 - 2 = 998 payload
    // bytes.
    EXPECT_EQ(reads, 1000u);
    EXPECT_EQ(delivered, 998u);
}

TEST(ReplyReader, DefaultBoundsAreThoseDocumented) {
    const ReplyBounds bounds;
    EXPECT_EQ(bounds.maxBytes, 64u * 1024u);
    EXPECT_EQ(bounds.maxDuration, std::chrono::seconds(30));
}

TEST(ReplyReader, AReplyThatNeverEndsIsCutAtTheTimeBound) {
    // The clock is passed in as the fifth argument, so time moves only when the source is read.
    std::chrono::milliseconds now{0};
    std::size_t reads = 0;
    const ByteSource slowBabbler = [&]() -> std::optional<std::uint8_t> {
        now += std::chrono::milliseconds(100); // a byte every 100 ms
        return ++reads == 1 ? 0x10 : reads == 2 ? 0x81 : 0x41;
    };
    ReplyBounds bounds;
    bounds.maxDuration = std::chrono::seconds(30);
    const auto end = readReply(slowBabbler, 0x81, [](std::uint8_t) {}, bounds, [&] { return now; });
    EXPECT_EQ(end, ReplyEnd::TooLong);
    // At 100 ms a read, the reader stops on the 300th read, the one that brings the clock to
    // exactly the 30 s bound.
    EXPECT_EQ(now, std::chrono::seconds(30));
}

} // namespace
} // namespace pelunar::test
