/*
 * Splits text into lines and joins lines back, treating CR, LF and CR LF as one kind of break.
 * Output always uses CR LF. A split followed by joinLinesCrLf keeps the lines but adds a final
 * break that the text may have lacked.
 */
#include "text/text_lines.h"

namespace pelunar {

TextLines splitLines(std::string_view text) {
    TextLines lines;
    std::string current;
    bool pending = false; // characters seen since the last break
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            pending = false;
            // A CR directly followed by LF is a single break. "a\n\rb" therefore gives three
            // lines: "a", an empty one, and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
            pending = true;
        }
    }
    // Only characters after the last break make a last line, so empty text gives no lines at all.
    if (pending) lines.push_back(std::move(current));
    return lines;
}

std::string lineAt(const TextLines& lines, long long index) {
    if (index < 0 || index >= static_cast<long long>(lines.size())) return {};
    return lines[static_cast<std::size_t>(index)];
}

std::string joinLinesCrLf(const TextLines& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string normalizeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // The same CR LF pairing as splitLines, so each break becomes exactly one CR LF.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace pelunar
