/*
 * Checks a rates table before it is written: each row's buy and sell must be present, a decimal
 * number with a point, able to fit the board's positions once laid out, with sell not below buy.
 * The table as a whole must hold a currency, and the board must have stored settings. Each problem
 * keeps its finding without boards and a text naming them. mergeProblems joins one finding across
 * boards, sharedAddresses groups boards on one line and address, and checkRatesWithoutBoard runs
 * the row checks for rates bound for offices, adding a check for the currency name.
 */
#include "office/rate_checks.h"

#include <algorithm>
#include <optional>

#include "rates/rates_grid.h"
#include "protocol/frames.h"
#include "protocol/rate_layout.h"
#include "protocol/texts.h"
#include "office/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

std::string withoutTrailingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The characters the layout kept in `field` are a prefix of the text; what it dropped
// must be blanks only, or the board shows another rate than the table.
bool fitsField(const std::string& text, const std::string& field) {
    // Only the part the layout kept is compared, and the rest of the text must be blanks: text
    // "12.50" laid into "12.5" keeps 4 characters, and the dropped "0" fails the check, while
    // "12.5 " passes.
    const std::size_t kept = std::min(field.size(), text.size());
    return text.compare(0, kept, field, 0, kept) == 0 &&
           text.find_first_not_of(' ', kept) == std::string::npos;
}

// Exact comparison of two decimal rates, without the rounding of binary fractions.
int compareRates(const std::string& a, const std::string& b) {
    // Whole parts lose their leading zeros and are compared by length, then digit by digit;
    // fractions are padded with zeros to one length. For example, "9.5" against "10.25" gives -1
    // from the lengths 1 and 2, and "1.5" against "1.50" gives 0.
    auto split = [](const std::string& t) {
        const auto point = t.find('.');
        std::string whole = t.substr(0, point);
        std::string fraction = point == std::string::npos ? std::string() : t.substr(point + 1);
        // The min keeps npos from reaching erase; an all-zero whole part becomes empty, so "00.5"
        // and "0.5" compare equal.
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        return std::pair{whole, fraction};
    };
    auto [wa, fa] = split(a);
    auto [wb, fb] = split(b);
    if (wa.size() != wb.size()) return wa.size() < wb.size() ? -1 : 1;
    if (const int c = wa.compare(wb); c != 0) return c;
    const std::size_t digits = std::max(fa.size(), fb.size());
    fa.resize(digits, '0');
    fb.resize(digits, '0');
    return fa.compare(fb);
}

// An unnamed row is called "Строка N", so its findings still say where they are.
std::string rowName(const RatesTable& table, int row) {
    const std::string name = table.cell(kNameColumn, row);
    if (!name.empty()) return name;
    return std::string("Строка "_cp1251) + std::to_string(row);
}

std::string sideName(int column) {
    return std::string(column == kBuyColumn ? "покупка"_cp1251 : "продажа"_cp1251);
}

// A number written with a decimal comma. The board takes it, but its reply gives the
// comma a position of its own, so what is read back is not what was written.
bool hasDecimalComma(const std::string& text) {
    // Only the first comma becomes a point: "12,50" counts as a comma, while "1,2,3" still fails
    // isDecimalRate and is reported as not a number instead.
    std::string t = withoutTrailingBlanks(text);
    const auto comma = t.find(',');
    if (comma == std::string::npos) return false;
    t[comma] = '.';
    return isDecimalRate(t);
}

// The finding with the boards it concerns, as the problem lists show it.
std::string problemText(const RateProblem& p) {
    // The separator after the board list depends on the kind, so each finding reads as a sentence
    // after "Табло № 1".
    if (p.boards.empty()) return p.finding; // rates checked where no board is known
    switch (p.kind) {
    case ProblemKind::NoCurrencies: return p.finding; // the table's, the same for every board
    case ProblemKind::BoardNotSetUp: return texts::boardsText(p.boards) + " " + p.finding;
    case ProblemKind::SharedAddress: return texts::boardsText(p.boards) + ": " + p.finding;
    default: return texts::boardsText(p.boards) + ", " + p.finding;
    }
}

// A problem for a single board, with its text built at once.
RateProblem problem(ProblemKind kind, int row, int column, std::string value, int board, std::string finding) {
    RateProblem p{kind, row, column, std::move(value), {board}, std::move(finding), {}};
    p.text = problemText(p);
    return p;
}

} // namespace

// Trailing blanks are ignored, leading ones refused; a point may end the text, so "12." passes.
bool isDecimalRate(const std::string& text) {
    const std::string t = withoutTrailingBlanks(text);
    if (t.empty() || t[0] == '.') return false;
    int points = 0;
    for (const char c : t) {
        if (c == '.') {
            if (++points > 1) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

namespace {

// The checks of one row. `board`: the board the row is for, with its positions, and
// `laidOut` the row as that board is sent it; none where no board is known (the rates
// on their way to offices).
void checkRow(const RatesTable& table, int row, const BoardShape* board, const RateText* laidOut,
              std::vector<RateProblem>& problems) {
    // Without a board the list of boards is empty, and problemText then makes the text equal to
    // the finding.
    const auto found = [&](ProblemKind kind, int column, const std::string& value, std::string finding) {
        if (board != nullptr) {
            problems.push_back(problem(kind, row, column, value, board->boardIndex, std::move(finding)));
        } else {
            RateProblem p{kind, row, column, value, {}, std::move(finding), {}};
            p.text = problemText(p);
            problems.push_back(std::move(p));
        }
    };
    const std::string name = rowName(table, row);
    bool bothNumbers = true;
    for (const int column : {kBuyColumn, kSellColumn}) {
        const std::string value = table.cell(column, row);
        const std::string says = name + ": " + sideName(column);
        // An empty side gets only the Empty finding; the comma, number and fit checks are skipped
        // for it.
        if (withoutTrailingBlanks(value).empty()) {
            found(ProblemKind::Empty, column, value, says + std::string(" не указана"_cp1251));
            bothNumbers = false;
            continue;
        }
        if (hasDecimalComma(value)) {
            found(ProblemKind::DecimalComma, column, value,
                  says + " \"" + value + std::string("\" с запятой; пишите точку"_cp1251));
            bothNumbers = false;
        } else if (!isDecimalRate(value)) {
            found(ProblemKind::NotANumber, column, value, says + " \"" + value + std::string("\" не число"_cp1251));
            bothNumbers = false;
        }
        // The fit is checked even for a value already found not to be a number, so one cell can
        // have two problems.
        if (board != nullptr && !fitsField(value, column == kBuyColumn ? laidOut->buy : laidOut->sell)) {
            found(ProblemKind::DoesNotFit, column, value,
                  says + " \"" + value + std::string("\" не помещается в "_cp1251) +
                      std::to_string(board->positions) + std::string(" позиций табло"_cp1251));
        }
    }
    const std::string buy = table.cell(kBuyColumn, row);
    const std::string sell = table.cell(kSellColumn, row);
    // Example: buy "92.5", sell "92.45"; the whole parts are equal, and the fractions compare "45"
    // to "50", so the sell side is reported.
    if (bothNumbers && compareRates(withoutTrailingBlanks(sell), withoutTrailingBlanks(buy)) < 0) {
        found(ProblemKind::SellBelowBuy, kSellColumn, sell,
              name + std::string(": продажа \""_cp1251) + sell + std::string("\" ниже покупки \""_cp1251) + buy +
                  "\"");
    }
}

std::string noCurrenciesText() { return std::string("В таблице нет ни одной валюты"_cp1251); }

std::vector<RateProblem> checkLaidOut(const RatesTable& table, int tableCurrencies, const BoardShape& board,
                                      const std::vector<RateText>& laidOut) {
    std::vector<RateProblem> problems;
    const int at = board.boardIndex;
    // A negative currency count counts as none; the rows checked are the fewest of the table's,
    // the board's and those laid out.
    const int rows = std::min({std::max(tableCurrencies, 0), board.currencies, static_cast<int>(laidOut.size())});
    for (int row = 1; row <= rows; ++row)
        checkRow(table, row, &board, &laidOut[static_cast<std::size_t>(row - 1)], problems);
    if (tableCurrencies <= 0) problems.push_back(problem(ProblemKind::NoCurrencies, 0, 0, {}, at, noCurrenciesText()));
    if (!board.stored)
        problems.push_back(problem(ProblemKind::BoardNotSetUp, 0, 0, {}, at,
                                   std::string("не настроено: его параметры ни разу не сохранены"_cp1251)));
    return problems;
}

} // namespace

std::vector<RateProblem> checkRates(const RatesTable& table, int tableCurrencies, const BoardShape& board) {
    // No frame goes anywhere from here: the rows are laid out for the checks alone.
    std::vector<RateText> laidOut;
    // Names are left empty in the laid-out rows because only buy and sell are compared with
    // fitsField.
    const int rows = std::min(std::max(tableCurrencies, 0), board.currencies);
    for (int row = 1; row <= rows; ++row)
        laidOut.push_back({{}, layoutField(table.cell(kBuyColumn, row), board.positions),
                           layoutField(table.cell(kSellColumn, row), board.positions)});
    return checkLaidOut(table, tableCurrencies, board, laidOut);
}

std::vector<RateProblem> checkRates(const RatesTable& table, int tableCurrencies, const BoardShape& board,
                                    const RatesFrame& frame) {
    return checkLaidOut(table, tableCurrencies, board, frame.rows);
}

std::vector<RateProblem> sharedAddresses(const std::vector<BoardAddress>& boards) {
    std::vector<RateProblem> problems;
    // counted marks boards already placed in a group, so three boards on one address give one
    // problem, not one for each pair.
    std::vector<bool> counted(boards.size(), false);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (counted[i]) continue;
        RateProblem p{ProblemKind::SharedAddress, 0, 0, {}, {boards[i].boardIndex},
                      std::string("один порт и один адрес."_cp1251), {}};
        for (std::size_t j = i + 1; j < boards.size(); ++j) {
            // Both the line text and the address must match to count as one physical board.
            if (boards[j].line != boards[i].line || boards[j].address != boards[i].address) continue;
            counted[j] = true;
            p.boards.push_back(boards[j].boardIndex);
        }
        // A board alone on its address makes no problem.
        if (p.boards.size() < 2) continue;
        std::sort(p.boards.begin(), p.boards.end());
        p.text = problemText(p);
        problems.push_back(std::move(p));
    }
    return problems;
}

// Problems are the same when kind, row, column and finding match; the cell value is not compared.
// The boards are joined without duplicates and sorted, and the text is rebuilt to name them all.
void mergeProblems(std::vector<RateProblem>& problems, std::vector<RateProblem> found) {
    for (auto& p : found) {
        const auto same = std::find_if(problems.begin(), problems.end(), [&](const RateProblem& q) {
            return q.kind == p.kind && q.row == p.row && q.column == p.column && q.finding == p.finding;
        });
        if (same == problems.end()) {
            problems.push_back(std::move(p));
            continue;
        }
        for (const int board : p.boards)
            if (std::find(same->boards.begin(), same->boards.end(), board) == same->boards.end())
                same->boards.push_back(board);
        std::sort(same->boards.begin(), same->boards.end());
        same->text = problemText(*same);
    }
}

std::vector<RateProblem> checkRatesWithoutBoard(const RatesTable& table, int tableCurrencies) {
    std::vector<RateProblem> problems;
    for (int row = 1; row <= tableCurrencies; ++row) {
        // The name check comes before the row's other checks, so the problems stay in row order.
        if (withoutTrailingBlanks(table.cell(kNameColumn, row)).empty())
        {
            const std::string finding =
                std::string("Строка "_cp1251) + std::to_string(row) + std::string(": нет названия валюты"_cp1251);
            problems.push_back({ProblemKind::NoName, row, kNameColumn, table.cell(kNameColumn, row), {}, finding, finding});
        }
        checkRow(table, row, nullptr, nullptr, problems);
    }
    // With no currencies the loop above does nothing, and this is the only problem returned.
    if (tableCurrencies <= 0) problems.push_back({ProblemKind::NoCurrencies, 0, 0, {}, {}, noCurrenciesText(), noCurrenciesText()});
    return problems;
}

} // namespace pelunar
