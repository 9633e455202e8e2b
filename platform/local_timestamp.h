#pragma once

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
// The moment `millisSinceEpoch` (milliseconds since 1970-01-01 UTC, whole seconds
// taken) as the clock on the wall showed it then, with the offset of that day.
LocalTimestamp localTimestampAt(long long millisSinceEpoch);

} // namespace pelunar
