#pragma once
#include <string>
#include <string_view>

#include "text/text_lines.h"

namespace pelunar {

// What a board selector shows: the entry it has chosen (-1: none) and its text, which
// the user may have typed over.
struct BoardSelection {
    int current = -1;
    std::string text; // Windows-1251
};

// The Board index a selector stands for: the chosen entry while the text is its label,
// else the first entry with exactly that label, else -1. A typed prefix chooses
// nothing: only a whole label names a board.
int chosenBoardIndex(const TextLines& labels, const BoardSelection& selection);

} // namespace pelunar
