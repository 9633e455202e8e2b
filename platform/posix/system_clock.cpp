#include "platform/posix/system_clock.h"

#include <time.h>

namespace pelunar {

namespace {

struct LocalNow {
    tm fields{};
    long nanoseconds = 0;
};

LocalNow localNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalNow local;
    // localtime_r, not localtime: the result must not be shared with any other caller.
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local.fields);
    local.nanoseconds = now.tv_nsec;
    return local;
}

} // namespace

TimeOfDay SystemClock::timeOfDay() {
    const auto now = localNow();
    // A leap second shows as 60 in tm; the board's clock has no such second.
    const int second = now.fields.tm_sec > 59 ? 59 : now.fields.tm_sec;
    return {now.fields.tm_hour, now.fields.tm_min, second,
            static_cast<int>(now.nanoseconds / 1'000'000)};
}

CalendarDate SystemClock::date() {
    const auto now = localNow();
    // tm counts the weekday from 0 = Sunday, the board from 1 = Sunday.
    return {now.fields.tm_year + 1900, now.fields.tm_mon + 1, now.fields.tm_mday,
            now.fields.tm_wday + 1};
}

void SystemClock::sleepFor(int milliseconds) {
    if (milliseconds < 1) milliseconds = 1;
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
    // A signal cuts the sleep short; the caller reads the clock again anyway.
    ::nanosleep(&wait, nullptr);
}

} // namespace pelunar
