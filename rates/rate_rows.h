#pragma once
#include <vector>

#include "rates/rate_text.h"
#include "rates/rates_table.h"

namespace pelunar {

// Rows 1..currencies of the table, as the cells hold them.
std::vector<RateText> tableRates(const RatesTable& table, int currencies);
// The rates into rows 1.. of the table.
void putRates(RatesTable& table, const std::vector<RateText>& rates);

} // namespace pelunar
