#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelunar {

// A stored number: optional minus sign, then decimal digits only, within 32 bits.
// Anything else (empty text, blanks, a plus sign, hex) is no number.
constexpr std::optional<std::int32_t> parseInt32(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

static_assert(parseInt32("300") == 300);
static_assert(parseInt32("-2147483648") == INT32_MIN);
static_assert(!parseInt32("2147483648"));
static_assert(!parseInt32(""));
static_assert(!parseInt32("-"));
static_assert(!parseInt32(" 1"));

inline std::string decimalText(std::int64_t value) { return std::to_string(value); }

} // namespace pelunar
