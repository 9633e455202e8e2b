/*
 * Rebuilds a board's face from its payload bytes. displayedValues cuts the payload into values of
 * a fixed count of positions, and displayLines pairs those values two to a line, bracketed and in
 * UTF-8.
 */
#include "board_display.h"

#include "text/cp1251.h"
#include "link/wire.h"

namespace boardsim {

std::vector<std::string> displayedValues(const Bytes& payload, int positions) {
    std::vector<std::string> values;
    if (positions <= 0) return values;
    std::string value;
    int counted = 0;
    for (const std::uint8_t b : payload) {
        const bool point = pelunar::wire::isPointLikeWhenWriting(static_cast<char>(b));
        // A point character starting a value takes a position; otherwise it joins the value before
        // it. With 3 positions, "1.25" is one value, and a fourth digit starts the next.
        if (!point || value.empty()) {
            if (counted == positions) {
                values.push_back(value);
                value.clear();
                counted = 0;
            }
            ++counted;
        }
        value.push_back(static_cast<char>(b));
    }
    // A short last value is still shown, so trailing bytes are never lost.
    if (!value.empty()) values.push_back(value);
    return values;
}

std::vector<std::string> displayLines(const Bytes& payload, int positions) {
    const auto values = displayedValues(payload, positions);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < values.size(); i += 2) {
        std::string line = "[" + pelunar::cp1251::toUtf8(values[i]) + "]";
        if (i + 1 < values.size()) line += " [" + pelunar::cp1251::toUtf8(values[i + 1]) + "]";
        lines.push_back(line);
    }
    return lines;
}

} // namespace boardsim
