#pragma once
#include <string>
#include <string_view>

namespace pelunar {

// One rate value laid out in `positions` character positions: cut after the last
// position (keeping the '.', ',' or '!' that share it), or filled with spaces.
std::string layoutField(std::string_view cellText, int positions);

// The bytes that go on the line for a payload text: the text walked across the field
// borders until `totalPositions` are counted, then a space for each position still
// missing. This differs from the text only when a field after the first begins with a
// point-like character: the position then moves to the field before, and the board,
// which counts the same way, needs one more space at the end to fill its last value.
std::string payloadBytes(std::string_view payloadText, int totalPositions);

} // namespace pelunar
