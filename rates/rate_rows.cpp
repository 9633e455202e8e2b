/*
 * Converts between table rows and RateText lists, counting from row 1 in both directions.
 * tableRates reads exactly `currencies` rows, and putRates writes one row per rate.
 */
#include "rates/rate_rows.h"

#include "rates/rates_grid.h"

namespace pelunar {

std::vector<RateText> tableRates(const RatesTable& table, int currencies) {
    std::vector<RateText> rates;
    for (int row = 1; row <= currencies; ++row)
        rates.push_back({table.cell(kNameColumn, row), table.cell(kBuyColumn, row), table.cell(kSellColumn, row)});
    return rates;
}

void putRates(RatesTable& table, const std::vector<RateText>& rates) {
    // Rows past the last rate keep whatever they held.
    int row = 1;
    for (const auto& r : rates) {
        table.setCell(kNameColumn, row, r.name);
        table.setCell(kBuyColumn, row, r.buy);
        table.setCell(kSellColumn, row, r.sell);
        ++row;
    }
}

} // namespace pelunar
