/*
 * Sets one board's clock over the link and appends one journal line for the attempt, whatever its
 * result.
 */
#include "office/board_clock.h"

namespace pelunar {

BoardClockSet setClockAndJournal(TCOMMEXCH& link, int boardIndex, const std::string& label, Clock& clock,
                                 Journal& journal) {
    BoardClockSet r;
    ExchangeReport sent = SetBoardClock(link, boardIndex, clock);
    r.result = sent.result;
    r.notes = std::move(sent.notes);
    // Any result other than Done is journalled as LinkError; otherwise the outcome keeps its Done
    // default.
    if (r.result != ExchangeResult::Done) r.outcome = Outcome::LinkError;
    r.journal = journal.append({boardIndex, label, link.FPortUsed, JournalAction::Clock, r.outcome, {}});
    return r;
}

} // namespace pelunar
