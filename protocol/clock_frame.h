#pragma once
#include <array>
#include <cstdint>

#include "link/clock.h"

namespace pelunar {

// S, M, H, W, D, Mo, Y as BCD bytes, then the checksum: the payload of the clock frame.
using ClockPayload = std::array<std::uint8_t, 8>;

ClockPayload clockPayload(const TimeOfDay& time, const CalendarDate& date);

// Reads the clock without pause until its seconds change and returns that reading:
// the frame then leaves as close to the start of a second as the machine allows, which
// is what the board's own clock is set to.
TimeOfDay waitForNextSecond(Clock& clock);

} // namespace pelunar
