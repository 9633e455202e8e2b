#include "platform/local_timestamp.h"

#include <windows.h>

namespace pelunar {

LocalTimestamp localTimestampNow() {
    // One reading in UTC, turned into local time by the zone rules of that very moment,
    // so the time and its offset always belong together.
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME utcFile{}, localFile{};
    ::SystemTimeToFileTime(&utc, &utcFile);
    ::SystemTimeToFileTime(&local, &localFile);
    ULARGE_INTEGER u{}, l{};
    u.LowPart = utcFile.dwLowDateTime;
    u.HighPart = utcFile.dwHighDateTime;
    l.LowPart = localFile.dwLowDateTime;
    l.HighPart = localFile.dwHighDateTime;
    const long long offset100ns = static_cast<long long>(l.QuadPart) - static_cast<long long>(u.QuadPart);
    // Offsets are whole minutes; round away the milliseconds the two readings share.
    const int minutes = static_cast<int>((offset100ns + (offset100ns >= 0 ? 300'000'000 : -300'000'000)) / 600'000'000);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, minutes};
}

} // namespace pelunar
