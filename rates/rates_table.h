#pragma once
#include <string>

namespace pelunar {

// Text cells by column and row. A cell never written reads as empty text; rows past
// the ones a window shows are still stored.
class RatesTable {
public:
    virtual ~RatesTable() = default;
    virtual std::string cell(int column, int row) const = 0;
    virtual void setCell(int column, int row, const std::string& text) = 0;
};

} // namespace pelunar
