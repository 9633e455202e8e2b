#pragma once
#include <string>

#include "rates/rates_grid.h"
#include "files/text_file.h"
#include "text/text_lines.h"

namespace pelunar {

inline constexpr const char* kCurrencyListFile = "valuts.txt";
inline constexpr const char* kDefaultRatesFile = "default.txt";
inline constexpr const char* kBoardListFile = "usetablo.txt";

inline constexpr int kRowHeight = 16;
inline constexpr int kGridLine = 1;
inline constexpr int kTableExtraHeight = 14;
inline constexpr int kWindowExtraHeight = 220;
// No window system takes a widget taller than this; a list of a million currencies
// must not overflow the arithmetic either.
inline constexpr int kMaxHeight = 16'777'215;

// Table height and window outer height for a number of currencies.
int tableHeightFor(int currencyCount);
int windowHeightFor(int currencyCount);

TextLines stockBoardList();

// What the main window holds besides its widgets. The currency list lives in the
// settings dialog's memo, which the window fills at start and the dialog edits.
struct MainWindowState {
    int CurrencyCount = 2;
    std::string currencyMemoText = "ValMemo\r\n";
    TextEncoding currencyEncoding = TextEncoding::Cp1251;
    // Whether valuts.txt was there to fill the memo at the last start-up load.
    bool currencyListRead = false;
    TextLines Val{"Val"};
    TextLines boardList = stockBoardList();
    int chosenBoard = 0;
    int tableHeight = 0;
    int windowHeight = 0;
};

// The start-up load: currency list, default rates and board list from the files in
// `folder` (empty: the working directory), then headings, names, rates and heights.
// A list file that exists but cannot be read raises Error("Cannot open file ...") and
// ends the load at that step, leaving what the steps before it did.
void runStartupLoad(MainWindowState& state, RatesGrid& table, const std::string& folder = {});

// The start-up load's steps one file at a time, for a file that changes while the
// window is open: the currency list (and the count of currencies), the default rates
// into the line buffer, the board list, then the table laid out from what the state
// holds (headings, names, rates, row count, heights). Each reading step leaves the
// state as it was when its file does not exist, and raises as runStartupLoad does.
void readCurrencyList(MainWindowState& state, const std::string& folder);
void readDefaultRates(MainWindowState& state, const std::string& folder);
void readBoardList(MainWindowState& state, const std::string& folder);
void layOutTable(MainWindowState& state, RatesGrid& table);

} // namespace pelunar
