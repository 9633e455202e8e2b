#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/board_store.h"
#include "link/comm_ex_ch.h"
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
};

// True when board `boardIndex`'s settings were ever saved. Raises StoreError like
// loading the settings does.
bool boardSettingsStored(BoardStore& store, int boardIndex);

// The board's settings as the checks see them; loads them into the link.
BoardShape boardShape(TCOMMEXCH& link, BoardStore& store, int boardIndex);

// A write of one board from the checks to the journal line.
struct BoardWrite {
    std::vector<RateProblem> problems; // found before writing (written anyway when forced)
    BoardResult result;                // Refused when the problems stopped it
    AppendOutcome journal;             // the journal line; a failure is for the caller to report
};

// Checks the rows the board will be sent and, when nothing is wrong or `force` is set,
// writes them (with verify where set or asked) and appends the journal line. A
// refusal is journalled too. `store` is the store the link reads its settings from.
BoardWrite checkThenWriteBoard(TCOMMEXCH& link, BoardStore& store, int boardIndex, const std::string& label,
                               const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                               Journal& journal, const LinkErrorReport& reportLinkError);

// Writes one board whose checks are done, and journals it: the part of a write that
// is the same for one board and for all of them.
BoardResult writeCheckedBoard(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table, const WriteOptions& options, Journal& journal,
                              const LinkErrorReport& reportLinkError, AppendOutcome& journalled);

} // namespace pelunar
