/*
 * Runs the office's own rate check against each reported board shape of each chosen office. Only
 * does-not-fit findings are kept. Identical findings (same row, column and text) are merged into
 * one entry that lists every office and board they hit.
 */
#include "hq/board_fit.h"

#include <algorithm>

#include "rates/rate_rows.h"
#include "rates/rates_grid.h"
#include "rates/rates_table.h"
#include "office/rate_checks.h"

namespace pelunar::hq {

std::vector<BoardFitProblem> boardFitProblems(const std::vector<RateText>& rates,
                                              const std::vector<std::pair<std::string, const OfficeStatus*>>& offices) {
    RatesGrid table;
    putRates(table, rates);
    const int rows = static_cast<int>(rates.size());
    std::vector<BoardFitProblem> found;
    for (const auto& [office, status] : offices) {
        if (!status) continue;
        for (const auto& board : status->boards) {
            if (board.positions <= 0) continue;
            const int currencies = board.shown.empty() ? rows : static_cast<int>(board.shown.size());
            // The zero-based board index comes from the board number; a number of 0 or below maps
            // to index 0.
            const BoardShape shape{board.positions, currencies, true, std::max(board.board - 1, 0)};
            for (const auto& p : checkRates(table, rows, shape)) {
                if (p.kind != ProblemKind::DoesNotFit) continue;
                // A linear search keeps the findings in the order they were first seen.
                auto same = std::find_if(found.begin(), found.end(), [&](const BoardFitProblem& f) {
                    return f.row == p.row && f.column == p.column && f.finding == p.finding;
                });
                if (same == found.end()) same = found.insert(found.end(), BoardFitProblem{p.row, p.column, p.finding, {}});
                same->boards.emplace_back(office, board.board);
            }
        }
    }
    return found;
}

} // namespace pelunar::hq
