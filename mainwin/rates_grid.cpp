/*
 * Stores cells sparsely by (column, row); a cell never set reads as empty, and each write notifies
 * onCellChanged.
 */
#include "mainwin/rates_grid.h"

namespace pelunar {

std::string RatesGrid::cell(int column, int row) const {
    const auto it = cells_.find({column, row});
    return it == cells_.end() ? std::string() : it->second;
}

void RatesGrid::setCell(int column, int row, const std::string& text) {
    cells_[{column, row}] = text;
    if (onCellChanged) onCellChanged(column, row);
}

} // namespace pelunar
