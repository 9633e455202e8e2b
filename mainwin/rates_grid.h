#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "protocol/rates_table.h"

namespace pelunar {

// Column and row numbers of the rates table.
inline constexpr int kNameColumn = 0;
inline constexpr int kBuyColumn = 1;
inline constexpr int kSellColumn = 2;
inline constexpr int kColumnCount = 3;

// The rates table's cells. Any row can be written and read back, also past the rows a
// window shows: a board may send more values than there are currencies.
class RatesGrid : public RatesTable {
public:
    std::string cell(int column, int row) const override;
    void setCell(int column, int row, const std::string& text) override;

    // Rows the window shows, the heading row included.
    int rowCount() const { return rowCount_; }
    void setRowCount(int rows) { rowCount_ = rows; }

    // Called after every change of a cell, so a view can follow.
    std::function<void(int column, int row)> onCellChanged;

private:
    std::map<std::pair<int, int>, std::string> cells_;
    int rowCount_ = 3;
};

} // namespace pelunar
