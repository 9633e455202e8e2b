#pragma once
#include "platform/clock.h"

namespace pelunar {

// The computer's local time, in the time zone the user has set (TZ, /etc/localtime).
class SystemClock : public Clock {
public:
    TimeOfDay timeOfDay() override;
    CalendarDate date() override;
    void sleepFor(int milliseconds) override;
};

} // namespace pelunar
