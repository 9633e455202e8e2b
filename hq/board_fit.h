#pragma once
// Rates that the boards of the chosen offices could not show: a value longer than a
// board's positions, found before anything is sent, by the same check an office makes
// before it writes (and refuses on). Only boards whose positions the office told of
// are checked: of the others nothing is known here.
#include <string>
#include <utility>
#include <vector>

#include "hq/office_status.h"
#include "office/journal.h"

namespace pelunar::hq {

struct BoardFitProblem {
    int row = 0;         // from 1, as the rates go
    int column = 0;      // 1 buy, 2 sell
    std::string finding; // Windows-1251: "Доллар: покупка "92.505" не помещается в 4 позиций табло"
    std::vector<std::pair<std::string, int>> boards; // office and board number, in the offices' order
};

// `offices`: each chosen office with its last status (none: nothing known of it).
std::vector<BoardFitProblem> boardFitProblems(const std::vector<RateText>& rates,
                                              const std::vector<std::pair<std::string, const OfficeStatus*>>& offices);

} // namespace pelunar::hq
