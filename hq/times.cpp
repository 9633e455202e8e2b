#include "hq/times.h"

#include <chrono>
#include <cstdio>

#include "headoffice/rates_document.h"
#include "office/journal.h"
#include "platform/local_timestamp.h"

namespace pelunar::hq {

Millis systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(Millis at) {
    const Millis fraction = ((at % 1000) + 1000) % 1000;
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
    std::string text = iso8601(localTimestampAt(at));
    return text.insert(19, digits);
}

std::optional<std::string> isoTime(std::optional<Millis> at) {
    if (!at) return std::nullopt;
    return isoTime(*at);
}

std::optional<Millis> parseTime(std::string_view text) { return instantOf(text); }

} // namespace pelunar::hq
