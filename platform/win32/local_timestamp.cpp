#include "platform/local_timestamp.h"

#include <windows.h>

namespace pelunar {

namespace {

long long fileTimeValue(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<long long>(value.QuadPart);
}

// One reading in UTC, turned into local time by the zone rules of that very moment,
// so the time and its offset always belong together.
LocalTimestamp localTimestampOf(const SYSTEMTIME& utc) {
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    FILETIME utcFile{}, localFile{};
    ::SystemTimeToFileTime(&utc, &utcFile);
    ::SystemTimeToFileTime(&local, &localFile);
    const long long offset100ns = fileTimeValue(localFile) - fileTimeValue(utcFile);
    // Offsets are whole minutes; round away the milliseconds the two readings share.
    const int minutes = static_cast<int>((offset100ns + (offset100ns >= 0 ? 300'000'000 : -300'000'000)) / 600'000'000);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, minutes};
}

} // namespace

LocalTimestamp localTimestampNow() {
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    return localTimestampOf(utc);
}

LocalTimestamp localTimestampAt(long long millisSinceEpoch) {
    // FILETIME counts 100 ns from 1601-01-01 UTC.
    constexpr long long kFrom1601 = 116'444'736'000'000'000LL;
    const long long seconds = millisSinceEpoch >= 0 ? millisSinceEpoch / 1000 : -((-millisSinceEpoch + 999) / 1000);
    ULARGE_INTEGER value{};
    value.QuadPart = static_cast<unsigned long long>(seconds * 10'000'000LL + kFrom1601);
    FILETIME file{value.LowPart, value.HighPart};
    SYSTEMTIME utc{};
    ::FileTimeToSystemTime(&file, &utc);
    return localTimestampOf(utc);
}

} // namespace pelunar
