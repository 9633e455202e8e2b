#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_timestamp.h"

namespace pelunar {

// A moment as this office's clock shows it, for a cashier: "09:00", with the day in
// front when it is not `today` ("15.12 09:00"), whatever zone the text came in.
std::string officeClockText(std::int64_t millisecondsSinceEpoch, const LocalTimestamp& today);
// The same for an ISO 8601 moment (a document's `issued`); a text that is no such
// moment is given back as it is.
std::string officeClockText(std::string_view iso8601, const LocalTimestamp& today);

} // namespace pelunar
