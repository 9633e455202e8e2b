#pragma once
#include <string>

#include "rates/rates_grid.h"
#include "files/text_file.h"
#include "text/text_lines.h"

namespace pelunar {

inline constexpr const char* kCurrencyListFile = "valuts.txt";
inline constexpr const char* kDefaultRatesFile = "default.txt";
inline constexpr const char* kBoardListFile = "usetablo.txt";

TextLines stockBoardList();

// The office's lists as the folder gave them: the currencies (their count and the
// settings dialog's memo text, which the window fills at start and the dialog edits),
// the default rates' lines and the boards, with the one chosen.
struct OfficeLists {
    int CurrencyCount = 2;
    std::string currencyMemoText = "ValMemo\r\n";
    TextEncoding currencyEncoding = TextEncoding::Cp1251;
    // Whether valuts.txt was there to fill the memo at the last start-up load.
    bool currencyListRead = false;
    TextLines Val{"Val"};
    TextLines boardList = stockBoardList();
    int chosenBoard = 0;
};

// The start-up load: currency list, default rates and board list from the files in
// `folder` (empty: the working directory), then headings, names and rates.
// A list file that exists but cannot be read raises Error("Cannot open file ...") and
// ends the load at that step, leaving what the steps before it did.
void runStartupLoad(OfficeLists& lists, RatesGrid& table, const std::string& folder = {});

// The start-up load's steps one file at a time, for a file that changes while the
// window is open: the currency list (and the count of currencies), the default rates
// into the line buffer, the board list, then the table laid out from what the lists
// hold (headings, names, rates, row count). Each reading step leaves the
// lists as they were when its file does not exist, and raises as runStartupLoad does.
void readCurrencyList(OfficeLists& lists, const std::string& folder);
void readDefaultRates(OfficeLists& lists, const std::string& folder);
void readBoardList(OfficeLists& lists, const std::string& folder);
void layOutTable(OfficeLists& lists, RatesGrid& table);

} // namespace pelunar
