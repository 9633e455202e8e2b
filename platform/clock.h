#pragma once

namespace pelunar {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct CalendarDate {
    int year = 2000;
    int month = 1;
    int day = 1;
    int dayOfWeek = 1; // 1 = Sunday ... 7 = Saturday
};

// Local time of day and local date, as the computer keeps them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay timeOfDay() = 0;
    virtual CalendarDate date() = 0;
    // Gives the processor away for about `milliseconds` (at least 1): waiting for a
    // second boundary must not burn a whole core of a computer the office shares.
    virtual void sleepFor(int milliseconds) = 0;
};

} // namespace pelunar
