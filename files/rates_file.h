#pragma once
#include <string>

#include "text/text_lines.h"
#include "rates/rates_table.h"

namespace pelunar {

// A rates file: for rows 1..currencies, the buy text then the sell text, one a line.
// Names are not stored; lines apply to rows by position.

// Lines 2(r-1) and 2(r-1)+1 into the buy and sell cells of row r; missing lines give
// empty cells, extra lines are ignored.
void applyRatesLines(const TextLines& lines, RatesTable& table, int currencies);
TextLines ratesLinesFromTable(const RatesTable& table, int currencies);

// Reads the file into `buffer` (the window's line buffer) and the rate cells. A file
// that cannot be read raises Error("Cannot open file ...") before anything changes.
void loadRatesFile(const std::string& path, TextLines& buffer, RatesTable& table, int currencies);
// Rebuilds `buffer` from the table, then writes it whole (Windows-1251, CR LF after
// every line) or raises Error("Cannot create file ...") leaving any old file intact.
void saveRatesFile(const std::string& path, TextLines& buffer, const RatesTable& table, int currencies);

} // namespace pelunar
