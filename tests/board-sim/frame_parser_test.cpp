// The board's view of the line: which frames it recognises in a stream of bytes.
#include <gtest/gtest.h>

#include "frame_parser.h"

namespace boardsim {
namespace {

// One frame the board should find. For Noise, only the kind is compared.
struct Expected {
    FrameKind kind;
    int header;
    Bytes payload;
};

struct ParserCase {
    const char* name;
    Bytes line;
    std::vector<Expected> frames; // after the line has gone quiet
};

// Feeds the line one byte at a time, as the board receives it, collecting every frame each byte
// completes. It then reports the line as quiet, so a frame still open comes out as Incomplete.
std::vector<Frame> parseAll(const Bytes& line) {
    FrameParser parser;
    std::vector<Frame> frames;
    for (const auto b : line) {
        for (auto& f : parser.feed(b)) frames.push_back(std::move(f));
    }
    for (auto& f : parser.lineIdle()) frames.push_back(std::move(f));
    return frames;
}

TEST(FrameParser, RecognisesFrames) {
    // A write frame is DLE (0x10), a header byte, the payload, then DLE 0xFE. A doubled DLE stands
    // for one DLE, in the header too, so address 16 is sent as 0x10 0x10. A bare 0xFE is data. A
    // header with its top bit set (other than the clock's 0xF7) is a read request, whole at once:
    // 0x81 asks address 1 and 0xFE asks 126. A DLE followed by a header byte starts a new frame
    // and ends the open one as Incomplete.
    const ParserCase cases[] = {
        // write frames
        {"write to address 1",
         {0x10, 0x01, 0x32, 0x37, 0x2E, 0x35, 0x30, 0x10, 0xFE},
         {{FrameKind::Write, 1, {0x32, 0x37, 0x2E, 0x35, 0x30}}}},
        {"escaped address 16",
         {0x10, 0x10, 0x10, 0x39, 0x20, 0x20, 0x2E, 0x35, 0x20, 0x20, 0x10, 0xFE},
         {{FrameKind::Write, 16, {0x39, 0x20, 0x20, 0x2E, 0x35, 0x20, 0x20}}}},
        {"doubled DLE in the payload", {0x10, 0x01, 0x41, 0x10, 0x10, 0x42, 0x10, 0xFE},
         {{FrameKind::Write, 1, {0x41, 0x10, 0x42}}}},
        {"bare end code is data", {0x10, 0x01, 0xFE, 0x41, 0x10, 0xFE}, {{FrameKind::Write, 1, {0xFE, 0x41}}}},
        {"empty payload", {0x10, 0x05, 0x10, 0xFE}, {{FrameKind::Write, 5, {}}}},
        // read requests: complete with their header
        {"read request for address 1", {0x10, 0x81}, {{FrameKind::ReadRequest, 0x81, {}}}},
        {"read request for address 126", {0x10, 0xFE}, {{FrameKind::ReadRequest, 0xFE, {}}}},
        // clock
        {"clock frame with an escaped hour",
         {0x10, 0xF7, 0x30, 0x05, 0x10, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44, 0x10, 0xFE},
         {{FrameKind::Clock, 0xF7, {0x30, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44}}}},
        // several frames, and what does not fit
        {"write then read", {0x10, 0x02, 0x41, 0x10, 0xFE, 0x10, 0x82},
         {{FrameKind::Write, 2, {0x41}}, {FrameKind::ReadRequest, 0x82, {}}}},
        {"bytes before a frame", {0x41, 0x42, 0x10, 0x81}, {{FrameKind::Noise, 0, {}}, {FrameKind::ReadRequest, 0x81, {}}}},
        {"a new frame cuts one short", {0x10, 0x01, 0x41, 0x10, 0x81},
         {{FrameKind::Incomplete, 1, {0x41}}, {FrameKind::ReadRequest, 0x81, {}}}},
        {"a lone DLE before a frame", {0x10, 0x10, 0x81}, {{FrameKind::Noise, 0, {}}, {FrameKind::ReadRequest, 0x81, {}}}},
        {"a frame that never ends", {0x10, 0x01, 0x41, 0x42}, {{FrameKind::Incomplete, 1, {0x41, 0x42}}}},
        {"a frame cut after its escape", {0x10, 0x01, 0x41, 0x10}, {{FrameKind::Incomplete, 1, {0x41}}}},
        {"only noise", {0x41, 0xFE}, {{FrameKind::Noise, 0, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frames = parseAll(c.line);
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind, c.frames[i].kind) << "frame " << i;
            // Noise only records that bytes outside any frame were seen, so its header and payload
            // are not compared.
            if (c.frames[i].kind == FrameKind::Noise) continue;
            EXPECT_EQ(frames[i].header, c.frames[i].header) << "frame " << i;
            EXPECT_EQ(frames[i].payload, c.frames[i].payload) << "frame " << i;
        }
    }
}

TEST(FrameParser, KeepsTheWireBytesOfEachFrame) {
    // The line holds noise 0x41, then a write to address 16 whose header and single payload DLE
    // are both doubled, then a read request for address 1. `wire` keeps each frame's bytes as
    // sent, escapes included.
    const Bytes line{0x41, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0xFE, 0x10, 0x81};
    const auto frames = parseAll(line);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].wire, (Bytes{0x41}));
    EXPECT_EQ(frames[1].wire, (Bytes{0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0xFE}));
    EXPECT_EQ(frames[2].wire, (Bytes{0x10, 0x81}));
}

TEST(FrameParser, ReadRequestIsAnsweredWithoutWaitingForMore) {
    FrameParser parser;
    EXPECT_TRUE(parser.feed(0x10).empty());
    // After a lone DLE the parser is inside a frame but has nothing to give. The header 0x83 then
    // completes a read request for address 3 at once, so the board can reply without waiting for
    // the line to go quiet.
    EXPECT_TRUE(parser.inFrame());
    const auto frames = parser.feed(0x83);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].address(), 3);
    EXPECT_FALSE(parser.pending());
}

TEST(FrameParser, QuietLineAfterACompleteFrameGivesNothing) {
    FrameParser parser;
    // DLE 0xFE closes the write itself, so nothing is pending and a quiet line adds no frame.
    for (const auto b : Bytes{0x10, 0x01, 0x41, 0x10, 0xFE}) parser.feed(b);
    EXPECT_FALSE(parser.pending());
    EXPECT_TRUE(parser.lineIdle().empty());
}

} // namespace
} // namespace boardsim
