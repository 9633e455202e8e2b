// The replies a board sends, well-behaved and not.
#include <gtest/gtest.h>

#include "protocol/reply_reader.h"
#include "reply.h"

namespace boardsim {
namespace {

// Takes bytes until the stream ends or `limit` bytes are taken. The limit stops an endless reply.
Bytes drain(ReplyStream& stream, std::size_t limit = 1000) {
    Bytes out;
    while (out.size() < limit) {
        const auto b = stream.next();
        if (!b) break;
        out.push_back(*b);
    }
    return out;
}

TEST(Reply, FramesTheMemory) {
    // A reply is DLE, then the address plus 128 (0x81 for 1, 0x90 for 16), then the memory with
    // each DLE doubled, then DLE 0xFE.
    EXPECT_EQ(replyFrame(1, {0x32, 0x37, 0x2E, 0x35}), (Bytes{0x10, 0x81, 0x32, 0x37, 0x2E, 0x35, 0x10, 0xFE}));
    EXPECT_EQ(replyFrame(16, {0x10, 0xFE}), (Bytes{0x10, 0x90, 0x10, 0x10, 0xFE, 0x10, 0xFE}));
    EXPECT_EQ(replyFrame(3, {}), (Bytes{0x10, 0x83, 0x10, 0xFE}));
}

// The program's reader takes the reply apart into the memory the board holds, the end
// code last.
TEST(Reply, TheProgramReadsBackWhatTheBoardHolds) {
    // The memory holds DLEs and bare 0xFEs, so the reader must undo the doubling and must not take
    // a data 0xFE for the end.
    const Bytes memory{0x32, 0x10, 0xFE, 0x10, 0x10, 0x41, 0xFE};
    const Bytes frame = replyFrame(5, memory);
    std::size_t at = 0;
    Bytes delivered;
    const auto end = pelunar::readReply(
        [&]() -> std::optional<std::uint8_t> {
            if (at == frame.size()) return std::nullopt;
            return frame[at++];
        },
        5 + 128, [&](std::uint8_t b) { delivered.push_back(b); });
    EXPECT_EQ(end, pelunar::ReplyEnd::EndMarker);
    Bytes expected = memory;
    expected.push_back(0xFE);
    EXPECT_EQ(delivered, expected);
}

TEST(Reply, Misbehaves) {
    const Bytes memory{0x31, 0x32};
    const Bytes whole{0x10, 0x81, 0x31, 0x32, 0x10, 0xFE};
    struct Case {
        const char* name;
        Misbehaviour how;
        Bytes sent;
    };
    // A cut longer than the frame sends it whole, and so does garbling a position past its six
    // bytes. Garbling at 2 turns the header 0x81 into 0x7E.
    const Case cases[] = {
        {"well-behaved", {}, whole},
        {"silent", {true, {}, {}, false}, {}},
        {"cut after 3", {false, 3, {}, false}, {0x10, 0x81, 0x31}},
        {"cut after 0", {false, 0, {}, false}, {}},
        {"cut after more than it has", {false, 50, {}, false}, whole},
        {"garbled header", {false, {}, 2, false}, {0x10, 0x7E, 0x31, 0x32, 0x10, 0xFE}},
        {"garbled past the end", {false, {}, 9, false}, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyStream stream(1, memory, c.how);
        EXPECT_EQ(drain(stream), c.sent);
    }
}

TEST(Reply, AnEndlessReplyRepeatsTheRatesAndNeverEnds) {
    Misbehaviour how;
    how.endless = true;
    ReplyStream stream(1, {0x31, 0x10}, how);
    const Bytes sent = drain(stream, 5000);
    ASSERT_EQ(sent.size(), 5000u);
    EXPECT_EQ(sent[0], 0x10);
    EXPECT_EQ(sent[1], 0x81);
    // After the header, the memory {0x31, 0x10} is sent escaped as 0x31 0x10 0x10, over and over,
    // with no end code.
    for (std::size_t i = 2; i < sent.size(); ++i) EXPECT_EQ(sent[i], (Bytes{0x31, 0x10, 0x10}[(i - 2) % 3])) << i;
}

TEST(Reply, AnEndlessReplyOfAnEmptyBoardSendsBlanks) {
    Misbehaviour how;
    how.endless = true;
    ReplyStream stream(1, {}, how);
    const Bytes sent = drain(stream, 10);
    // With no memory, an endless reply sends 0x20 blanks after the header.
    EXPECT_EQ(sent, (Bytes{0x10, 0x81, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}));
}

} // namespace
} // namespace boardsim
