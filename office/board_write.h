#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_ex_ch.h"
#include "office/intended_rates.h"
#include "office/journal.h"
#include "office/outcome.h"
#include "office/rate_checks.h"
#include "protocol/exchanges.h"

namespace pelunar {

struct WriteOptions {
    bool verify = false; // read back even where the board's settings do not ask for it
    bool force = false;  // write although the checks found problems
    // How the journal names the exchange: a write asked for here, or a document from
    // the head office that the follower applies.
    JournalAction journalAs = JournalAction::Write;
    // All boards: write the boards the checks found nothing wrong with and refuse the
    // others, instead of refusing every board.
    bool skipRefused = false;
    // All boards: whether a stop has been asked for, for the links of the lines; the
    // platform's stop requests when empty.
    TCOMMEX::InterruptionCheck interruption = {};
};

// Loads board `boardIndex`'s settings into the link, once for the whole write, and
// gives them as the checks see them.
BoardShape loadBoardShape(TCOMMEX& link, int boardIndex);
// The settings the link holds, as the checks see them.
BoardShape shapeOf(const LoadedSettings& settings);

// A write of one board from the checks to the journal line.
struct BoardWrite {
    std::vector<RateProblem> problems; // found before writing (written anyway when forced)
    BoardResult result;                // Refused when the problems stopped it
    AppendOutcome journal;             // the journal line; a failure is for the caller to report
    // The office's record of the intended rates could not be brought up to date after
    // the write (the system's words).
    std::string intentFailure;
    ExchangeNotes notes; // what the exchanges have for the user, for the caller to show
};

// A board checked for a write: its settings as one loading found them, the frame
// laid out from them (what is checked is what is written, read back and journalled),
// and what the checks found.
struct BoardCheck {
    LoadedSettings settings;
    RatesFrame frame;
    std::vector<RateProblem> problems;
};

// Loads board `boardIndex`'s settings once and checks the rows the board will be sent.
// Nothing is written: a caller with a question about the problems asks it now, before
// the write starts (a window asks, a command prints them).
BoardCheck checkBoard(TCOMMEX& link, int boardIndex, const RatesTable& table, int tableCurrencies);

// Writes a checked board with the settings it was checked with (with verify where set
// or asked) when the checks found nothing or `force` is set, and appends the one
// journal line of the outcome. A refusal is journalled too.
BoardWrite writeBoard(TCOMMEXCH& link, const BoardCheck& checked, const std::string& label,
                      const WriteOptions& options, Journal& journal);

// checkBoard, then writeBoard.
BoardWrite checkThenWriteBoard(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table,
                               int tableCurrencies, const WriteOptions& options, Journal& journal);

// writeBoard as the office's intent for that board alone (the window's "Записать в
// табло", write --board N): unless the checks stop the write, the table's rows
// 1..tableCurrencies are recorded as that board's own before it is written, and
// afterwards whether it took them. The caller holds the office lock. Raises Error when
// the record cannot be written: then the board is not written.
BoardWrite writeIntendedBoard(const std::string& folder, const Intent& intent, TCOMMEXCH& link,
                              const BoardCheck& checked, const std::string& label, const RatesTable& table,
                              int tableCurrencies, const WriteOptions& options, Journal& journal);

// Writes one board whose checks are done, its frame built from the settings the link
// holds, and journals it: the part of a write that is the same for one board and for
// all of them. The result has no problems: the checks are the caller's.
BoardWrite writeCheckedBoard(TCOMMEXCH& link, const std::string& label, const RatesFrame& frame,
                             const WriteOptions& options, Journal& journal);

} // namespace pelunar
