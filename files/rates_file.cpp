#include "files/rates_file.h"

#include "rates/rates_grid.h"
#include "files/text_file.h"

namespace pelunar {

void applyRatesLines(const TextLines& lines, RatesTable& table, int currencies) {
    for (int row = 1; row <= currencies; ++row) {
        const long long first = 2LL * (row - 1);
        table.setCell(kBuyColumn, row, lineAt(lines, first));
        table.setCell(kSellColumn, row, lineAt(lines, first + 1));
    }
}

TextLines ratesLinesFromTable(const RatesTable& table, int currencies) {
    TextLines lines;
    for (int row = 1; row <= currencies; ++row) {
        lines.push_back(table.cell(kBuyColumn, row));
        lines.push_back(table.cell(kSellColumn, row));
    }
    return lines;
}

void loadRatesFile(const std::string& path, TextLines& buffer, RatesTable& table, int currencies) {
    buffer = splitLines(readTextFile(path).text);
    applyRatesLines(buffer, table, currencies);
}

void saveRatesFile(const std::string& path, TextLines& buffer, const RatesTable& table, int currencies) {
    // The buffer is replaced before the write, so it holds the table's lines even when the write
    // raises.
    buffer = ratesLinesFromTable(table, currencies);
    writeTextFile(path, joinLinesCrLf(buffer));
}

} // namespace pelunar
