/*
 * Keeps the cells in two stores chosen by position. Columns 0–2 of rows below 1 << 22 go in a
 * vector of rows grown on demand, and any other cell goes in a map keyed by column and row.
 */
#include "rates/rates_grid.h"

namespace pelunar {

namespace {
bool isDense(int column, int row, int limit) {
    return column >= 0 && column < kColumnCount && row >= 0 && row < limit;
}
} // namespace

std::string RatesGrid::cell(int column, int row) const {
    if (isDense(column, row, kDenseRows)) {
        // A dense row past the vector's end was never written.
        if (static_cast<std::size_t>(row) >= rows_.size()) return {};
        return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    const auto it = sparse_.find({column, row});
    return it == sparse_.end() ? std::string() : it->second;
}

void RatesGrid::setCell(int column, int row, const std::string& text) {
    if (isDense(column, row, kDenseRows)) {
        // Writing row 5 into a 2-row vector grows it to 6 rows, and the new rows hold empty cells.
        if (static_cast<std::size_t>(row) >= rows_.size()) rows_.resize(static_cast<std::size_t>(row) + 1);
        rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    } else {
        sparse_[{column, row}] = text;
    }
    // Fires on every write, including one that stores the same text again.
    if (onCellChanged) onCellChanged(column, row);
}

} // namespace pelunar
