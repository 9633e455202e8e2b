#pragma once
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "rates/rates_table.h"

namespace pelunar {

enum class ProblemKind {
    DoesNotFit,       // the board's positions would drop more than trailing blanks
    Empty,            // no buy or no sell rate
    NotANumber,       // anything but digits with at most one point
    DecimalComma,     // digits with a comma: the board's reply could not be read back
    SellBelowBuy,     // the office would buy dearer than it sells
    NoCurrencies,     // the table holds no currency at all
    BoardNotSetUp,    // the board's settings were never stored
    SharedAddress,    // two boards with one line and one address: one physical board
    NoName,           // a row without a currency name (only where no board is known)
    NotCarried,       // a rates document could not carry it (rows, a text's length or characters)
};

// One thing wrong with what is about to be written. Row and column follow the rates
// table (column 1 buy, 2 sell); both are 0 for problems of the table or the board.
struct RateProblem {
    ProblemKind kind = ProblemKind::Empty;
    int row = 0;
    int column = 0;
    std::string value;       // the cell's text, Windows-1251
    std::vector<int> boards; // the boards it concerns (indexes), in list order
    std::string finding;     // what is wrong, without the boards (Windows-1251)
    std::string text;        // what is wrong and where, in Russian, Windows-1251
};

// What the checks need to know of the board being written.
struct BoardShape {
    int positions = 4;   // positions of one value
    int currencies = 2;  // currencies the board shows
    bool stored = true;  // its settings were saved at least once
    int boardIndex = 0;  // for naming it
};

// The rows the board will be sent (those it shows and the table has) checked one by
// one, then the table and the board as a whole. No problem found: an empty list.
std::vector<RateProblem> checkRates(const RatesTable& table, int tableCurrencies, const BoardShape& board);
// The same for the frame the board is to be sent: its rows are what is checked.
std::vector<RateProblem> checkRates(const RatesTable& table, int tableCurrencies, const BoardShape& board,
                                    const RatesFrame& frame);

// The boards that share one line and one address: every group of two or more, as
// indexes in list order, is one problem. Each board comes with the line it is on.
struct BoardAddress {
    int boardIndex = 0;
    std::string line;
    int address = 0;
};
std::vector<RateProblem> sharedAddresses(const std::vector<BoardAddress>& boards);

// Adds `found` to `problems`, one problem for one finding: a finding already there for
// other boards names this board as well.
void mergeProblems(std::vector<RateProblem>& problems, std::vector<RateProblem> found);

// The checks that need no board, for rates on their way to offices whose boards are
// not known here: every one of the table's rows has a name and both rates, each rate is
// a decimal number, sell is not below buy, and there is a row at all. No problem found:
// an empty list.
std::vector<RateProblem> checkRatesWithoutBoard(const RatesTable& table, int tableCurrencies);

// True when `text` is digits with at most one point, the point not first. A comma is
// refused: the board's reply could not be read back into the same cells.
bool isDecimalRate(const std::string& text);

} // namespace pelunar
