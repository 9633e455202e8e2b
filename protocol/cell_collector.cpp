/*
 * Stores reply bytes as table values, each one when the next value's first byte arrives.
 */
#include "protocol/cell_collector.h"

#include "link/wire.h"

namespace pelunar {

CellCollector::CellCollector(RatesTable& table, int positions)
    : table_(table), positions_(positions) {}

void CellCollector::take(std::uint8_t byte) {
    if (!wire::isPointLikeWhenReading(byte)) ++count_;
    // With 4 positions, the fifth counted byte stores the value before it; point-like bytes take
    // no position.
    if (count_ == static_cast<std::int64_t>(positions_) + 1) {
        table_.setCell(column_, row_, collected_);
        ++stored_;
        if (column_ == 2) ++row_;
        column_ = column_ == 1 ? 2 : 1;
        count_ = 1;
        collected_.assign(1, static_cast<char>(byte));
    } else {
        collected_.push_back(static_cast<char>(byte));
    }
}

} // namespace pelunar
