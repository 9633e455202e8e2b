#include "protocol/clock_frame.h"

#include "link/wire.h"

namespace pelunar {

ClockPayload clockPayload(const TimeOfDay& time, const CalendarDate& date) {
    auto bcd = [](int v) { return wire::ToBcd(static_cast<std::uint8_t>(v)); };
    ClockPayload p{
        bcd(time.second), bcd(time.minute), bcd(time.hour), bcd(date.dayOfWeek),
        bcd(date.day),    bcd(date.month),  bcd(date.year - 2000), 0,
    };
    std::uint8_t checksum = wire::kChecksumSeed;
    for (std::size_t i = 0; i < 7; ++i) checksum ^= p[i];
    p[7] = checksum;
    return p;
}

namespace {

// How long before the boundary the sleeping stops: a sleep may end a little late, and
// a frame a few milliseconds into the second is still what the board expects.
constexpr int kPollAhead = 2;

} // namespace

TimeOfDay waitForNextSecond(Clock& clock) {
    const int start = clock.timeOfDay().second;
    for (;;) {
        const TimeOfDay now = clock.timeOfDay();
        if (now.second != start) return now;
        // Each sleep is planned from a fresh reading and ends before the boundary that
        // reading foresees, so a clock set back or forward meanwhile costs at most one
        // short sleep, never a missed second.
        const int left = 1000 - now.millisecond;
        if (left > kPollAhead) clock.sleepFor(left - kPollAhead);
    }
}

} // namespace pelunar
