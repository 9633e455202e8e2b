#pragma once
#include <string>

#include "command_line.h"
#include "link/comm_ex_ch.h"
#include "link/status_line.h"
#include "office/journal.h"
#include "protocol/exchanges.h"
#include "rates/rates_table.h"
#include "text/text_lines.h"

namespace pelunarctl {

// write --board N: the checks, then the write (with verify where set or asked), then
// the journal line. The exit status.
int writeOneBoard(const Invocation& inv, pelunar::TCOMMEXCH& link, int board, const pelunar::TextLines& boards,
                  const pelunar::RatesTable& table, int currencies, pelunar::StatusLine& status);
// write --all.
int writeAllBoards(const Invocation& inv, const pelunar::TextLines& boards, const pelunar::RatesTable& table,
                   int currencies, pelunar::StatusLine& status);
// clock --all.
int clockAllBoards(const pelunar::TextLines& boards, pelunar::StatusLine& status);
// settings --verify on|off.
bool verifyOption(const std::string& text);
// An exchange's notes once it is over: the status texts on `status`, a link error on
// standard error.
void printNotes(const pelunar::ExchangeNotes& notes, pelunar::StatusLine& status);
// A journal line that did not reach the journal, on standard error.
void reportJournal(const pelunar::Journal& journal, const pelunar::AppendOutcome& appended);

} // namespace pelunarctl
