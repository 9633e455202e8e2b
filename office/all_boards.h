#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/status_line.h"
#include "office/board_write.h"
#include "office/journal.h"
#include "office/outcome.h"
#include "office/rate_checks.h"
#include "platform/backends.h"

namespace pelunar {

// What a run over the board list did: every board's result in list order, and the
// journal lines that could not be written (the system's words; the exchanges went on).
struct AllBoardsRun {
    std::vector<RateProblem> problems; // the checks' findings (writing only)
    std::vector<BoardResult> results;
    std::vector<std::string> journalFailures;

    bool allDone() const;
};

// Writes the table to every board of the list (`labels`: the board list's entries,
// index = position) whose settings are stored; the others are Skipped. Before any
// write, the rows each board will be sent are checked: with problems and no `force`,
// nothing is written and every stored board is Refused. Boards on one line are
// written one after another, the lines in parallel. Status texts go to `status`, one
// at a time, each naming its board.
AllBoardsRun checkThenWriteAllBoards(const std::vector<std::string>& labels, const RatesTable& table,
                                     int tableCurrencies, const WriteOptions& options, Journal& journal,
                                     const BackendsFactory& makeBackends, StatusLine& status);

// checkThenWriteAllBoards for the listed boards of the list alone (indices from 0):
// the others are neither written nor journalled, and have no result.
AllBoardsRun checkThenWriteSomeBoards(const std::vector<std::string>& labels, const std::set<int>& boards,
                                      const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                                      Journal& journal, const BackendsFactory& makeBackends, StatusLine& status);

// The checks of checkThenWriteAllBoards alone: the problems of every stored board of
// the list, each text once; nothing is written.
std::vector<RateProblem> checkAllBoards(const std::vector<std::string>& labels, const RatesTable& table,
                                        int tableCurrencies, const BackendsFactory& makeBackends);

// Sets the clock on every line that a stored board of the list is on: every line's
// port is opened first, then the next second is waited for once, and each line gets
// its clock frame at that boundary. The frame carries no address, so one frame sets
// every board of its line; each of them is reported and journalled.
AllBoardsRun setClockOfAllBoards(const std::vector<std::string>& labels, Journal& journal,
                                 const BackendsFactory& makeBackends, StatusLine& status);

} // namespace pelunar
