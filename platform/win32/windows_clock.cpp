#include "platform/win32/windows_clock.h"

#include <windows.h>

namespace pelunar::win32 {

TimeOfDay WindowsClock::timeOfDay() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

CalendarDate WindowsClock::date() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // Windows counts the weekday from 0 = Sunday; the board from 1 = Sunday.
    return {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek + 1};
}

void WindowsClock::sleepFor(int milliseconds) {
    ::Sleep(static_cast<DWORD>(milliseconds < 1 ? 1 : milliseconds));
}

} // namespace pelunar::win32
