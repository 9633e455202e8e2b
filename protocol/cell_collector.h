#pragma once
#include <cstdint>
#include <string>

#include "rates/rates_table.h"

namespace pelunar {

// Cuts the delivered reply bytes into values of `positions` positions and stores them
// in table order: buy then sell of row 1, then row 2, and on past the shown rows. A
// value is stored when the first byte of the next one arrives, so the end code stores
// the last complete value and an unfinished one is dropped.
class CellCollector {
public:
    CellCollector(RatesTable& table, int positions);

    void take(std::uint8_t byte);
    int valuesStored() const { return stored_; }

private:
    RatesTable& table_;
    int positions_;
    std::int64_t count_ = 0;
    std::string collected_;
    int column_ = 1;
    int row_ = 1;
    int stored_ = 0;
};

} // namespace pelunar
