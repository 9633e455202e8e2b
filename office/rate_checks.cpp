#include "office/rate_checks.h"

#include <algorithm>
#include <optional>

#include "rates/rates_grid.h"
#include "protocol/rate_layout.h"
#include "protocol/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

std::string withoutTrailingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// The characters the layout keeps are a prefix of the text; what it drops must be
// blanks only, or the board shows another rate than the table.
bool fitsPositions(const std::string& text, int positions) {
    const std::string field = layoutField(text, positions);
    const std::size_t kept = std::min(field.size(), text.size());
    return text.compare(0, kept, field, 0, kept) == 0 &&
           text.find_first_not_of(' ', kept) == std::string::npos;
}

// Exact comparison of two decimal rates, without the rounding of binary fractions.
int compareRates(const std::string& a, const std::string& b) {
    auto split = [](const std::string& t) {
        const auto point = t.find('.');
        std::string whole = t.substr(0, point);
        std::string fraction = point == std::string::npos ? std::string() : t.substr(point + 1);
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

std::string rowName(const RatesTable& table, int row) {
    const std::string name = table.cell(kNameColumn, row);
    if (!name.empty()) return name;
    return std::string("Строка "_cp1251) + std::to_string(row);
}

std::string sideName(int column) {
    return std::string(column == kBuyColumn ? "покупка"_cp1251 : "продажа"_cp1251);
}

} // namespace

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

// The checks of one row. `positions`: the board's, or none when no board is known.
void checkRow(const RatesTable& table, int row, std::optional<int> positions, std::vector<RateProblem>& problems) {
    const std::string name = rowName(table, row);
    bool bothNumbers = true;
    for (const int column : {kBuyColumn, kSellColumn}) {
        const std::string value = table.cell(column, row);
        const std::string says = name + ": " + sideName(column);
        if (withoutTrailingBlanks(value).empty()) {
            problems.push_back({ProblemKind::Empty, row, column, value, says + std::string(" не указана"_cp1251)});
            bothNumbers = false;
            continue;
        }
        if (!isDecimalRate(value)) {
            problems.push_back({ProblemKind::NotANumber, row, column, value,
                                says + " \"" + value + std::string("\" не число"_cp1251)});
            bothNumbers = false;
        }
        if (positions && !fitsPositions(value, *positions)) {
            problems.push_back({ProblemKind::DoesNotFit, row, column, value,
                                says + " \"" + value + std::string("\" не помещается в "_cp1251) +
                                    std::to_string(*positions) + std::string(" позиций табло"_cp1251)});
        }
    }
    const std::string buy = table.cell(kBuyColumn, row);
    const std::string sell = table.cell(kSellColumn, row);
    if (bothNumbers && compareRates(withoutTrailingBlanks(sell), withoutTrailingBlanks(buy)) < 0) {
        problems.push_back({ProblemKind::SellBelowBuy, row, kSellColumn, sell,
                            name + std::string(": продажа \""_cp1251) + sell +
                                std::string("\" ниже покупки \""_cp1251) + buy + "\""});
    }
}

void checkCurrencies(int tableCurrencies, std::vector<RateProblem>& problems) {
    if (tableCurrencies <= 0)
        problems.push_back({ProblemKind::NoCurrencies, 0, 0, {}, std::string("В таблице нет ни одной валюты"_cp1251)});
}

} // namespace

std::vector<RateProblem> checkRates(const RatesTable& table, int tableCurrencies, const BoardShape& board) {
    std::vector<RateProblem> problems;
    const int rows = std::min(std::max(tableCurrencies, 0), board.currencies);
    for (int row = 1; row <= rows; ++row) checkRow(table, row, board.positions, problems);
    checkCurrencies(tableCurrencies, problems);
    if (!board.stored)
        problems.push_back({ProblemKind::BoardNotSetUp, 0, 0, {},
                            std::string("Табло № "_cp1251) + texts::boardNumberText(board.boardIndex) +
                                std::string(" не настроено: его параметры ни разу не сохранены"_cp1251)});
    return problems;
}

std::vector<RateProblem> checkRatesWithoutBoard(const RatesTable& table, int tableCurrencies) {
    std::vector<RateProblem> problems;
    for (int row = 1; row <= tableCurrencies; ++row) {
        if (withoutTrailingBlanks(table.cell(kNameColumn, row)).empty())
            problems.push_back({ProblemKind::NoName, row, kNameColumn, table.cell(kNameColumn, row),
                                std::string("Строка "_cp1251) + std::to_string(row) +
                                    std::string(": нет названия валюты"_cp1251)});
        checkRow(table, row, std::nullopt, problems);
    }
    checkCurrencies(tableCurrencies, problems);
    return problems;
}

} // namespace pelunar
