#pragma once
#include <string>

namespace pelunar {

// One currency's rates as texts (Windows-1251): a row of the rates table, what a board
// is sent of it, what the journal and the head office's documents list.
struct RateText {
    std::string name;
    std::string buy;
    std::string sell;
    bool operator==(const RateText&) const = default;
};

} // namespace pelunar
