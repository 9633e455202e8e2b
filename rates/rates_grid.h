#pragma once
#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rates/rates_table.h"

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
    // Rows are kept side by side: a long currency list is one allocation a row rather
    // than a tree node a cell. Cells outside the three columns or far beyond any real
    // table go to the sparse map.
    static constexpr int kDenseRows = 1 << 22;
    std::vector<std::array<std::string, kColumnCount>> rows_;
    std::map<std::pair<int, int>, std::string> sparse_;
    int rowCount_ = 3;
};

} // namespace pelunar
