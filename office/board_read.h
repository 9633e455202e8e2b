#pragma once
#include <string>

#include "link/comm_ex_ch.h"
#include "office/journal.h"
#include "office/outcome.h"
#include "protocol/exchanges.h"
#include "rates/rates_table.h"

namespace pelunar {

// A read of one board and its journal line.
struct BoardRead {
    ReadOutcome read;
    Outcome outcome = Outcome::Done; // as journalled
    AppendOutcome journal;           // a failure is for the caller to report
};

// Reads the board's rates into the table as the window's "Получить из табло" does, and
// journals the read ("чтение") with the texts the board sent: выполнено for a complete
// reply, нет ответа for silence or a cut one (with the values that came), ошибка
// связи when the port did not open, прервано when a stop request cut it short. The
// window and pelunarctl both read through here; the read's notes are for the caller
// to show.
BoardRead readAndJournal(TCOMMEXCH& link, int boardIndex, const std::string& label, RatesTable& table,
                         Journal& journal);

} // namespace pelunar
