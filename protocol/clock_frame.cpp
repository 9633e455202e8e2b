#include "protocol/clock_frame.h"

#include "protocol/wire.h"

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

TimeOfDay waitForNextSecond(Clock& clock) {
    const int start = clock.timeOfDay().second;
    for (;;) {
        const TimeOfDay now = clock.timeOfDay();
        if (now.second != start) return now;
    }
}

} // namespace pelunar
