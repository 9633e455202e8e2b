#pragma once
#include <string>
#include <vector>

#include "frame_parser.h"

namespace boardsim {

// The values a board shows for the payload it holds: each value takes `positions`
// character positions, and a '.', ',' or '!' lights the point of the position before
// it instead of taking one of its own. Texts stay Windows-1251 bytes.
std::vector<std::string> displayedValues(const Bytes& payload, int positions);

// The board's face as lines of text for a terminal (UTF-8): one line per currency, buy
// then sell, each value in brackets so that blanks show.
std::vector<std::string> displayLines(const Bytes& payload, int positions);

} // namespace boardsim
