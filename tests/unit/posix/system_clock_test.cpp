#include "platform/posix/system_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

namespace pelunar {
namespace {

// Sets TZ for the life of the object and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = ::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

int secondsOfDay(const TimeOfDay& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }

TEST(SystemClock, FieldsAreInRange) {
    SystemClock clock;
    const auto t = clock.timeOfDay();
    EXPECT_GE(t.hour, 0);
    EXPECT_LE(t.hour, 23);
    EXPECT_GE(t.minute, 0);
    EXPECT_LE(t.minute, 59);
    EXPECT_GE(t.second, 0);
    EXPECT_LE(t.second, 59);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

TEST(SystemClock, DateAndWeekdayAgreeWithTheCalendar) {
    TimeZone zone("UTC0");
    SystemClock clock;
    // Read until the day did not change during the readings (only at midnight it can).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto before = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        const auto d = clock.date();
        const auto after = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        if (before != after) continue;
        const std::chrono::year_month_day today{before};
        EXPECT_EQ(d.year, static_cast<int>(today.year()));
        EXPECT_EQ(d.month, static_cast<int>(static_cast<unsigned>(today.month())));
        EXPECT_EQ(d.day, static_cast<int>(static_cast<unsigned>(today.day())));
        // c_encoding counts from 0 = Sunday; the board from 1 = Sunday.
        EXPECT_EQ(d.dayOfWeek,
                  static_cast<int>(std::chrono::weekday{before}.c_encoding()) + 1);
        return;
    }
    FAIL() << "the day kept changing";
}

TEST(SystemClock, TimeOfDayFollowsTheLocalTimeZone) {
    SystemClock clock;
    for (int attempt = 0; attempt < 5; ++attempt) {
        TimeOfDay utc;
        TimeOfDay east;
        {
            TimeZone zone("UTC0");
            utc = clock.timeOfDay();
        }
        {
            // POSIX zones count westwards: this is three hours ahead of UTC.
            TimeZone zone("MSK-3");
            east = clock.timeOfDay();
        }
        if (utc.second != east.second) continue; // a second passed between the readings
        EXPECT_EQ((secondsOfDay(east) - secondsOfDay(utc) + 86400) % 86400, 3 * 3600);
        return;
    }
    FAIL() << "could not read both zones within one second";
}

} // namespace
} // namespace pelunar
