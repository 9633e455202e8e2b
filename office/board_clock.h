#pragma once
#include <string>

#include "link/comm_ex_ch.h"
#include "office/journal.h"
#include "office/outcome.h"
#include "platform/clock.h"
#include "protocol/exchanges.h"

namespace pelunar {

// Setting one board's clock and its journal line.
struct BoardClockSet {
    ExchangeResult result = ExchangeResult::Done;
    Outcome outcome = Outcome::Done; // as journalled
    AppendOutcome journal;           // a failure is for the caller to report
    ExchangeNotes notes;             // what the exchange has for the user
};

// Writes `clock`'s time and date to the board as the window's "Записать время и дату"
// does, and journals it ("время"): выполнено once the frame went out, ошибка связи when
// the port did not open. The window and pelunarctl both set a board's clock through here.
BoardClockSet setClockAndJournal(TCOMMEXCH& link, int boardIndex, const std::string& label, Clock& clock,
                                 Journal& journal);

} // namespace pelunar
