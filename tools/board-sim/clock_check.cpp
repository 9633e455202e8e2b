/*
 * Checks a clock frame's payload as a board would and decodes the time it carries.
 * checkClockPayload tests in order: the length, then the checksum, then each BCD byte against its
 * field in kFields, then the weekday against dayOfWeek. It stops at the first failure and records
 * the reason in problem. Only a frame that passes every step is marked accepted.
 */
#include "clock_check.h"

#include <cstdio>

#include "link/wire.h"

namespace boardsim {

namespace {

std::optional<int> fromBcd(std::uint8_t b) {
    const int high = b >> 4;
    const int low = b & 0x0F;
    // Nibbles above 9 are not BCD: 0x3A is refused, while 0x59 gives 59.
    if (high > 9 || low > 9) return std::nullopt;
    return high * 10 + low;
}

struct Field {
    const char* name;
    int low;
    int high;
};

// Entries follow payload bytes 0 to 6 in order; each range is inclusive.
constexpr Field kFields[7] = {
    {"seconds", 0, 59}, {"minutes", 0, 59}, {"hours", 0, 23}, {"day of the week", 1, 7},
    {"day", 1, 31},     {"month", 1, 12},   {"year", 0, 99},
};

} // namespace

int dayOfWeek(int year, int month, int day) {
    // Days from civil (Howard Hinnant's algorithm); 1970-01-01 was a Thursday.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = era * 146097 + doe - 719468;
    const long thursdayBased = ((days % 7) + 7) % 7; // 0 = Thursday
    // The shift makes day count 0 give 5, which is Thursday on the 1 = Sunday scale.
    return static_cast<int>((thursdayBased + 4) % 7) + 1;
}

ClockCheck checkClockPayload(const Bytes& payload) {
    ClockCheck check;
    if (payload.size() != 8) {
        check.problem = "clock frame with " + std::to_string(payload.size()) + " payload bytes, not 8";
        return check;
    }
    std::uint8_t sum = pelunar::wire::kChecksumSeed;
    // The checksum covers only the seven data bytes, seeded as a board seeds it.
    for (int i = 0; i < 7; ++i) sum ^= payload[i];
    if (sum != payload[7]) {
        char text[64];
        std::snprintf(text, sizeof text, "checksum %02X, expected %02X", payload[7], sum);
        check.problem = text;
        return check;
    }
    int values[7];
    for (int i = 0; i < 7; ++i) {
        const auto v = fromBcd(payload[i]);
        if (!v || *v < kFields[i].low || *v > kFields[i].high) {
            char text[64];
            std::snprintf(text, sizeof text, "%s byte %02X is out of range", kFields[i].name, payload[i]);
            check.problem = text;
            return check;
        }
        values[i] = *v;
    }
    // Year byte 0..99 becomes 2000..2099. The time is filled in before the weekday test, so a
    // frame refused only for its weekday still carries its decoded time.
    check.time = BoardTime{values[0], values[1], values[2], values[3], values[4], values[5], 2000 + values[6]};
    if (dayOfWeek(check.time.year, check.time.month, check.time.day) != check.time.dayOfWeek) {
        check.problem = "day of the week does not match the date";
        return check;
    }
    check.accepted = true;
    return check;
}

} // namespace boardsim
