// The line's pace for what the program sends: a frame reaches the board one byte a
// byte time, as over 9600 baud 8N2, however fast the terminal passes it on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "receive_pace.h"

namespace boardsim {
namespace {

using Clock = ReceivePace::Clock;
using std::chrono::microseconds;

// Byte times of a round 1 ms keep the arithmetic readable.
constexpr std::chrono::duration<double> kMs{0.001};

// The simulator's loop: wakes at the times given, takes what is due of the bytes the
// program has written by then, and notes when each byte was taken.
struct Line {
    ReceivePace pace{kMs};
    std::size_t written = 0; // bytes the program has written so far
    std::size_t taken = 0;
    std::vector<long> takenAt; // microseconds from the start, one entry a byte

    void wake(Clock::time_point start, long at) {
        const auto now = start + microseconds(at);
        if (!pace.busy() && written > taken) pace.waiting(now);
        const std::size_t due = pace.due(now);
        if (due == 0) return;
        const std::size_t got = std::min(due, written - taken);
        pace.took(got, due);
        taken += got;
        takenAt.insert(takenAt.end(), got, at);
    }
};

TEST(ReceivePace, AFrameComesThroughOneByteAByteTimeTheFirstAfterItsOwn) {
    const auto start = Clock::now();
    Line run;
    run.written = 4;
    run.wake(start, 0); // the terminal holds the whole frame at once
    EXPECT_TRUE(run.pace.busy());
    EXPECT_EQ(run.taken, 0u);
    ASSERT_TRUE(run.pace.nextByte());
    EXPECT_EQ(*run.pace.nextByte() - start, microseconds(1000));
    for (const long at : {999, 1000, 3500}) run.wake(start, at);
    // A late wake-up takes what came through meanwhile and no more: the pace holds.
    EXPECT_EQ(run.takenAt, (std::vector<long>{1000, 3500, 3500}));
    EXPECT_TRUE(run.pace.busy());
    run.wake(start, 9000);
    EXPECT_EQ(run.takenAt, (std::vector<long>{1000, 3500, 3500, 9000}));
    // The frame has come through; the line finds nothing more and falls idle.
    EXPECT_FALSE(run.pace.busy());
    EXPECT_FALSE(run.pace.nextByte());
}

TEST(ReceivePace, AnIdleLineStartsAfreshAndABusyOneKeepsItsPace) {
    const auto start = Clock::now();
    Line run;
    run.written = 2;
    run.wake(start, 0);
    run.wake(start, 2000);
    run.wake(start, 3000); // nothing more: idle
    EXPECT_FALSE(run.pace.busy());
    // A frame written 10 ms later starts its own byte times then.
    run.written = 4;
    run.wake(start, 10'000);
    run.wake(start, 10'500);
    run.wake(start, 11'000);
    // Bytes written while the line is busy queue behind the ones on it.
    run.written = 6;
    for (const long at : {12'000, 13'000, 14'000, 20'000}) run.wake(start, at);
    EXPECT_EQ(run.takenAt, (std::vector<long>{2000, 2000, 11'000, 12'000, 13'000, 14'000}));
}

TEST(ReceivePace, NothingIsDueWhileIdleAndTheDefaultIs11BitsAt9600Baud) {
    ReceivePace pace;
    const auto now = Clock::now();
    EXPECT_EQ(pace.due(now + std::chrono::seconds(5)), 0u);
    pace.waiting(now);
    EXPECT_EQ(pace.due(now + microseconds(1145)), 0u);
    EXPECT_EQ(pace.due(now + microseconds(1146)), 1u);
    // 364 bytes, 20 currencies of 8 positions: 417.1 ms on the wire.
    EXPECT_EQ(pace.due(now + microseconds(417'083)), 363u);
    EXPECT_EQ(pace.due(now + microseconds(417'084)), 364u);
}

} // namespace
} // namespace boardsim
