#pragma once
#include <cstdint>

namespace pelunar {

// A moment as the office's clock on the wall shows it, with the offset of that local
// time from UTC.
struct LocalTimestamp {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetMinutes = 0; // east of Greenwich positive
};

LocalTimestamp localTimestampNow();
// A moment (milliseconds since 1970-01-01 UTC) as this computer's clock showed or will
// show it, by the zone rules of that moment.
LocalTimestamp localTimestampAt(std::int64_t millisecondsSinceEpoch);

} // namespace pelunar
