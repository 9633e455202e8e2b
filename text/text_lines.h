#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pelunar {

using TextLines = std::vector<std::string>;

// Each CR, LF or CR LF ends a line; a break at the very end starts no further line.
TextLines splitLines(std::string_view text);
// A line asked for past the end is empty text.
std::string lineAt(const TextLines& lines, long long index);
// Every line followed by CR LF, the last one included.
std::string joinLinesCrLf(const TextLines& lines);
// The same text with every line break (CR, LF or CR LF) turned into CR LF; the text
// keeps or lacks its final break as it had it.
std::string normalizeLineBreaks(std::string_view text);

} // namespace pelunar
