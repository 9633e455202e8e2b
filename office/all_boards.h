#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/status_line.h"
#include "office/board_write.h"
#include "office/intended_rates.h"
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
    std::string settingsStore; // where the boards' settings were looked for
    // The office's record of the intended rates could not be brought up to date after
    // the boards were written (the system's words); the boards are as results say.
    std::string intentFailure;

    bool allDone() const;
};

// The office as one run sees it: the board list (`labels`: its entries, index =
// position) with every board's settings loaded once, the lines the boards are on, and
// what the checks found. The run checks and writes each board with these settings,
// whatever another program saves meanwhile.
struct OfficePlan {
    struct Line {
        std::string port;
        std::vector<int> boards; // in list order
    };
    std::vector<std::string> labels;
    std::vector<Line> lines;
    std::vector<int> skipped;                    // never set up
    std::map<int, LoadedSettings> settings;      // every stored board's
    std::map<int, RatesFrame> frames;            // what each stored board is to be sent
    std::map<int, std::string> unreadable;       // boards whose settings could not be read: the store's words
    std::vector<RateProblem> problems;           // the checks' findings, each once, naming its boards
    std::string settingsStore;
};

// Loads every board's settings, lays out the frame each stored board will be sent and
// checks its rows, and that no two of them share a line and an address; nothing is
// written. `only`:
// the boards to plan (indices from 0); the others are left out altogether (null: all).
OfficePlan checkOffice(const std::vector<std::string>& labels, const RatesTable& table, int tableCurrencies,
                       const BackendsFactory& makeBackends, const std::set<int>* only = nullptr);

// Writes its frame to every stored board of a checked plan; the others are Skipped.
// With problems and no `force`, nothing is written and every stored board is Refused,
// or with `skipRefused` only the boards the problems name. Boards on one line are
// written one after another, the lines in parallel. Each board's status texts go to
// `status` once its exchanges are over, one at a time, each naming its board. A stop
// request ends the run: boards not reached,
// and one whose exchange it cut short, are Interrupted.
AllBoardsRun writeCheckedOffice(const OfficePlan& plan, const WriteOptions& options, Journal& journal, const BackendsFactory& makeBackends, StatusLine& status);

// writeCheckedOffice as the office's intent (the window's "Записать во все табло",
// write --all, a head office document): unless the checks stop every board, the
// table's rows 1..tableCurrencies are recorded as what every board is to show before
// the first board is written, and the boards that did not take them as owing them
// afterwards. The caller holds the office lock. Raises Error when the record cannot be
// written: then no board is written.
AllBoardsRun writeIntendedOffice(const std::string& folder, const Intent& intent, const OfficePlan& plan,
                                 const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                                 Journal& journal, const BackendsFactory& makeBackends, StatusLine& status);

// checkOffice, then writeCheckedOffice.
AllBoardsRun checkThenWriteAllBoards(const std::vector<std::string>& labels, const RatesTable& table,
                                     int tableCurrencies, const WriteOptions& options, Journal& journal,
                                     const BackendsFactory& makeBackends, StatusLine& status);

// checkThenWriteAllBoards for the listed boards of the list alone (indices from 0):
// the others are neither written nor journalled, and have no result.
AllBoardsRun checkThenWriteSomeBoards(const std::vector<std::string>& labels, const std::set<int>& boards,
                                      const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                                      Journal& journal, const BackendsFactory& makeBackends, StatusLine& status);

// Sets the clock on every line that a stored board of the list is on: every line's
// port is opened first, then the next second is waited for once, and each line gets
// its clock frame at that boundary. The frame carries no address, so one frame sets
// every board of its line; each of them is reported and journalled.
AllBoardsRun setClockOfAllBoards(const std::vector<std::string>& labels, Journal& journal,
                                 const BackendsFactory& makeBackends, StatusLine& status);

} // namespace pelunar
