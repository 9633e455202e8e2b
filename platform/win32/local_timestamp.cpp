#include "platform/local_timestamp.h"

#include <windows.h>

namespace pelunar {

namespace {

// A moment in UTC turned into local time by the zone rules of that very moment, so the
// time and its offset always belong together.
LocalTimestamp localTimestampOf(const SYSTEMTIME& utc) {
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

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;

} // namespace

LocalTimestamp localTimestampNow() {
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    return localTimestampOf(utc);
}

LocalTimestamp localTimestampAt(std::int64_t millisecondsSinceEpoch) {
    ULARGE_INTEGER at{};
    at.QuadPart = static_cast<ULONGLONG>(kUnixEpochAsFileTime + millisecondsSinceEpoch * 10'000);
    FILETIME file{};
    file.dwLowDateTime = at.LowPart;
    file.dwHighDateTime = at.HighPart;
    SYSTEMTIME utc{};
    ::FileTimeToSystemTime(&file, &utc);
    return localTimestampOf(utc);
}

} // namespace pelunar
