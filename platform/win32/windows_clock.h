#pragma once
#include "platform/clock.h"

namespace pelunar::win32 {

// The computer's local time, as Windows keeps it (time zone and daylight saving
// applied by the system).
class WindowsClock : public Clock {
public:
    TimeOfDay timeOfDay() override;
    CalendarDate date() override;
    void sleepFor(int milliseconds) override;
};

} // namespace pelunar::win32
