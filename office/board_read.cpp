/*
 * Reads one board's rates into the table and journals the read with whatever values arrived.
 */
#include "office/board_read.h"

namespace pelunar {

BoardRead readAndJournal(TCOMMEXCH& link, int boardIndex, const std::string& label, RatesTable& table,
                         Journal& journal) {
    BoardRead r;
    r.read = ReadRates(link, boardIndex, table);
    if (r.read.result != ExchangeResult::Done) {
        r.outcome = Outcome::LinkError;
    } else if (r.read.end != ReplyEnd::EndMarker) {
        r.outcome = Outcome::NoReply;
    }
    // LinkError or NoReply turns into Interrupted when the link reports a stop request; Done stays
    // Done.
    if (r.outcome != Outcome::Done && link.interrupted()) r.outcome = Outcome::Interrupted;
    r.journal = journal.append({boardIndex, label, link.FPortUsed, JournalAction::Read, r.outcome,
                                receivedRates(table, r.read.valuesStored)});
    return r;
}

} // namespace pelunar
