/*
 * Reads the system clock in epoch milliseconds and converts moments to and from the documents' ISO
 * text through shared timestamp helpers.
 */
#include "hq/times.h"

#include <chrono>

#include "headoffice/rates_document.h"
#include "platform/local_timestamp.h"

namespace pelunar::hq {

Millis systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Uses the UTC offset local time has at that moment, not at the time of the call.
std::string isoTime(Millis at) { return timestampText(at, localTimestampAt(at).utcOffsetMinutes); }

std::optional<std::string> isoTime(std::optional<Millis> at) {
    if (!at) return std::nullopt;
    return isoTime(*at);
}

std::optional<Millis> parseTime(std::string_view text) { return instantOf(text); }

} // namespace pelunar::hq
