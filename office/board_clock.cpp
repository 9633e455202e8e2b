#include "office/board_clock.h"

namespace pelunar {

BoardClockSet setClockAndJournal(TCOMMEXCH& link, int boardIndex, const std::string& label, Clock& clock,
                                 Journal& journal, const LinkErrorReport& reportLinkError) {
    BoardClockSet r;
    r.result = SetBoardClock(link, boardIndex, clock, reportLinkError);
    if (r.result != ExchangeResult::Done) r.outcome = Outcome::LinkError;
    r.journal = journal.append({boardIndex, label, link.FPortUsed, JournalAction::Clock, r.outcome, {}});
    return r;
}

} // namespace pelunar
