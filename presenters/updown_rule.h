#pragma once
#include <algorithm>
#include <optional>
#include <string_view>

#include "text/decimal_text.h"

// How an up-down and the edit it is bound to agree on a number. Kept free of Qt so the
// rule can be checked case by case: the edits accept any text, and only a whole decimal
// number inside the range moves the up-down.
namespace pelunar::updown {

struct Range {
    int min = 0;
    int max = 0;
};

// The nearer end of the range for a number outside it: a stored count of 0 shows as 1.
constexpr int clampToRange(long long value, Range range) {
    return static_cast<int>(std::clamp<long long>(value, range.min, range.max));
}

// The position the edit's text stands for, or nothing: then the up-down keeps the
// position it had. Digits only (a leading minus allowed); blanks, signs, letters and
// numbers outside the range are no position.
constexpr std::optional<int> positionFromText(std::string_view text, Range range) {
    const auto number = parseInt32(text);
    if (!number || *number < range.min || *number > range.max) return std::nullopt;
    return *number;
}

// One arrow click or Up/Down key: a step of 1 that stops at the ends, never wraps.
constexpr int step(int position, int delta, Range range) {
    return clampToRange(static_cast<long long>(position) + delta, range);
}

// The position after the up-down has looked at its edit: the text's number when it is
// one, otherwise the last position.
constexpr int settle(int lastPosition, std::string_view text, Range range) {
    return positionFromText(text, range).value_or(lastPosition);
}

} // namespace pelunar::updown
