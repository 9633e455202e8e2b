/*
 * Converts the current time, or a millisecond count since the epoch, into local calendar fields
 * plus the UTC offset in minutes.
 */
#include "platform/local_timestamp.h"

#include <time.h>

namespace pelunar {

namespace {

LocalTimestamp localTimestampOf(time_t moment) {
    tm local{};
    ::localtime_r(&moment, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec > 59 ? 59 : local.tm_sec,
            static_cast<int>(local.tm_gmtoff / 60)};
}

} // namespace

LocalTimestamp localTimestampNow() { return localTimestampOf(::time(nullptr)); }

LocalTimestamp localTimestampAt(std::int64_t millisecondsSinceEpoch) {
    // Down to the whole second, also before 1970.
    std::int64_t seconds = millisecondsSinceEpoch / 1000;
    // Division truncates toward zero, giving -1 for -1500 ms; stepping down makes it -2, the
    // second at or before the moment.
    if (millisecondsSinceEpoch % 1000 < 0) --seconds;
    return localTimestampOf(static_cast<time_t>(seconds));
}

} // namespace pelunar
