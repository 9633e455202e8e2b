// The reply decoder on its own: tables of wire bytes, each fed whole and then byte by
// byte with the line's end said at every point, with no link anywhere.
#include <gtest/gtest.h>

#include <vector>

#include "protocol/reply_decoder.h"

namespace pelunar::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    Bytes payload;
    bool complete = false;
    bool refused = false;
};

// Feeds `bytes`, then says the line ended.
Decoded decode(const Bytes& bytes, int header = 0x81) {
    ReplyDecoder decoder(header);
    Decoded out;
    const auto take = [&](ReplyEvent e) {
        switch (e.kind) {
        case ReplyEvent::Kind::None: break;
        case ReplyEvent::Kind::Payload: out.payload.push_back(e.byte); break;
        case ReplyEvent::Kind::End:
            out.payload.push_back(e.byte);
            out.complete = true;
            break;
        case ReplyEvent::Kind::Refused: out.refused = true; break;
        }
    };
    for (const auto b : bytes) take(decoder.feed(b));
    take(decoder.lineEnded());
    return out;
}

struct Case {
    const char* name;
    Bytes received;
    Bytes payload;
    bool complete;
    bool refused;
};

const Case kCases[] = {
    // header
    {"data before the first DLE", {0x41, 0x10, 0x81, 0x10, 0xFE}, {}, false, true},
    {"wrong header", {0x10, 0x82, 0x41, 0x10, 0xFE}, {}, false, true},
    {"a doubled DLE is no header", {0x10, 0x10, 0x81, 0x10, 0xFE}, {}, false, true},
    {"nothing after the header", {0x10, 0x81}, {}, false, false},
    // payload
    {"empty reply", {0x10, 0x81, 0x10, 0xFE}, {0xFE}, true, false},
    {"plain bytes", {0x10, 0x81, 0x41, 0x42, 0x10, 0xFE}, {0x41, 0x42, 0xFE}, true, false},
    {"escaped DLE", {0x10, 0x81, 0x10, 0x10, 0x10, 0xFE}, {0x10, 0xFE}, true, false},
    {"an end code without DLE is data", {0x10, 0x81, 0xFE, 0x10, 0xFE}, {0xFE, 0xFE}, true, false},
    {"a DLE before other data is dropped", {0x10, 0x81, 0x10, 0x41, 0x10, 0xFE}, {0x41, 0xFE}, true, false},
    // frame ends with escape
    {"the line ends after a DLE", {0x10, 0x81, 0x41, 0x10}, {0x41, 0x10}, false, false},
    {"the line ends in the data", {0x10, 0x81, 0x41}, {0x41}, false, false},
    // after the end
    {"bytes after the end are ignored", {0x10, 0x81, 0x10, 0xFE, 0x41, 0x10}, {0xFE}, true, false},
};

TEST(ReplyDecoder, Table) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.received);
        EXPECT_EQ(d.payload, c.payload);
        EXPECT_EQ(d.complete, c.complete);
        EXPECT_EQ(d.refused, c.refused);
    }
}

// Cut at every point, a reply gives a prefix of its payload, never a byte it did not
// carry, and counts as complete only with its end marker.
TEST(ReplyDecoder, CutAtEveryByte) {
    for (const auto& c : kCases) {
        for (std::size_t n = 0; n <= c.received.size(); ++n) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(n));
            const Decoded d = decode(Bytes(c.received.begin(), c.received.begin() + static_cast<long>(n)));
            if (d.complete) {
                EXPECT_EQ(d.payload, c.payload);
                continue;
            }
            // A DLE held back may come out as data at the end: all but it is a prefix.
            Bytes prefix = d.payload;
            if (!prefix.empty() && prefix.back() == 0x10 && !std::equal(prefix.begin(), prefix.end(), c.payload.begin()))
                prefix.pop_back();
            ASSERT_LE(prefix.size(), c.payload.size());
            EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), c.payload.begin()));
        }
    }
}

TEST(ReplyDecoder, HeadersAboveAByteNeverMatch) {
    for (int header = 256; header < 384; ++header) {
        const Decoded d = decode({0x10, static_cast<std::uint8_t>(header & 0xFF), 0x41, 0x10, 0xFE}, header);
        EXPECT_TRUE(d.refused) << header;
        EXPECT_TRUE(d.payload.empty());
    }
}

TEST(ReplyDecoder, EveryByteValueIsPayload) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const Bytes wire = byte == 0x10 ? Bytes{0x10, 0x81, 0x10, 0x10, 0x10, 0xFE} : Bytes{0x10, 0x81, byte, 0x10, 0xFE};
        const Decoded d = decode(wire);
        EXPECT_TRUE(d.complete) << b;
        EXPECT_EQ(d.payload, (Bytes{byte, 0xFE})) << b;
    }
}

static_assert([] {
    ReplyDecoder d(0x81);
    d.feed(0x10);
    d.feed(0x81);
    return d.feed(0x41).kind == ReplyEvent::Kind::Payload && d.feed(0x10).kind == ReplyEvent::Kind::None &&
           d.feed(0xFE).kind == ReplyEvent::Kind::End && d.complete();
}());

} // namespace
} // namespace pelunar::test
