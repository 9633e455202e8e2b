/*
 * Formats a moment as local clock text, with only the time when it falls on today's date and the
 * day and month in front otherwise.
 */
#include "headoffice/office_time.h"

#include <cstdio>

#include "headoffice/rates_document.h"

namespace pelunar {

std::string officeClockText(std::int64_t millisecondsSinceEpoch, const LocalTimestamp& today) {
    const LocalTimestamp at = localTimestampAt(millisecondsSinceEpoch);
    char text[32];
    // All three of year, month and day must match, so a moment late yesterday still shows its
    // date, even minutes before now.
    if (at.year == today.year && at.month == today.month && at.day == today.day) {
        std::snprintf(text, sizeof text, "%02d:%02d", at.hour, at.minute);
    } else {
        std::snprintf(text, sizeof text, "%02d.%02d %02d:%02d", at.day, at.month, at.hour, at.minute);
    }
    return text;
}

std::string officeClockText(std::string_view iso8601, const LocalTimestamp& today) {
    const auto at = instantOf(iso8601);
    if (!at) return std::string(iso8601);
    return officeClockText(*at, today);
}

} // namespace pelunar
