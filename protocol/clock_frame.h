#pragma once
#include <array>
#include <cstdint>

#include "platform/clock.h"

namespace pelunar {

// S, M, H, W, D, Mo, Y as BCD bytes, then the checksum: the payload of the clock frame.
using ClockPayload = std::array<std::uint8_t, 8>;

ClockPayload clockPayload(const TimeOfDay& time, const CalendarDate& date);

// Waits until the clock's seconds change and returns the first reading of the new
// second: the frame then leaves as close to the start of a second as the machine
// allows, which is what the board's own clock is set to. The wait sleeps until shortly
// before the boundary and reads the clock without pause only for the last moment.
TimeOfDay waitForNextSecond(Clock& clock);

} // namespace pelunar
