#include "platform/win32/windows_clock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

namespace pelunar {
namespace {

using win32::WindowsClock;

// The local time by another way: the system's UTC time through the time zone rules.
// scripts/test-windows.sh runs the tests in a zone 5:45 ahead of UTC, so a clock that
// gave UTC, or lost the minutes of the offset, would not agree.
SYSTEMTIME localByZoneRules() {
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    ::GetSystemTime(&utc);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return local;
}

int secondsOfDay(int h, int m, int s) { return (h * 60 + m) * 60 + s; }

TEST(WindowsClock, TimeOfDayIsTheLocalTime) {
    WindowsClock clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const SYSTEMTIME before = localByZoneRules();
        const TimeOfDay t = clock.timeOfDay();
        const SYSTEMTIME after = localByZoneRules();
        if (before.wDay != after.wDay) continue; // read across midnight: try again
        EXPECT_GE(t.millisecond, 0);
        EXPECT_LE(t.millisecond, 999);
        const int got = secondsOfDay(t.hour, t.minute, t.second);
        EXPECT_GE(got, secondsOfDay(before.wHour, before.wMinute, before.wSecond));
        EXPECT_LE(got, secondsOfDay(after.wHour, after.wMinute, after.wSecond));
        return;
    }
    FAIL() << "the day changed at every reading";
}

TEST(WindowsClock, DateAndWeekdayAgreeWithTheCalendar) {
    WindowsClock clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const SYSTEMTIME before = localByZoneRules();
        const CalendarDate d = clock.date();
        const SYSTEMTIME after = localByZoneRules();
        if (before.wDay != after.wDay) continue;
        EXPECT_EQ(d.year, before.wYear);
        EXPECT_EQ(d.month, before.wMonth);
        EXPECT_EQ(d.day, before.wDay);
        // Counted from 1 = Sunday, whatever Windows counts from.
        const std::chrono::year_month_day ymd{std::chrono::year{d.year},
                                              std::chrono::month{static_cast<unsigned>(d.month)},
                                              std::chrono::day{static_cast<unsigned>(d.day)}};
        const std::chrono::weekday weekday{std::chrono::sys_days{ymd}};
        EXPECT_EQ(d.dayOfWeek, static_cast<int>(weekday.c_encoding()) + 1);
        return;
    }
    FAIL() << "the day changed at every reading";
}

} // namespace
} // namespace pelunar
