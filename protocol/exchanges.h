#pragma once
#include <functional>

#include "platform/clock.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_table.h"
#include "protocol/exchange_report.h"
#include "protocol/frames.h"
#include "protocol/reply_reader.h"

namespace pelunar {

enum class ExchangeResult {
    Done,        // the frame went out (whether a board heard it is not known)
    OpenFailed,  // the port did not open; nothing was sent
    WriteFailed, // the line stopped taking bytes; the rest of the frame was not sent
};

// A write or a clock frame: how it ended, and what it has for the user.
struct ExchangeReport {
    ExchangeResult result = ExchangeResult::Done;
    ExchangeNotes notes;
};

struct ReadOutcome {
    ExchangeResult result = ExchangeResult::OpenFailed;
    ReplyEnd end = ReplyEnd::NoReply;
    int valuesStored = 0;
    int openResult = 0;
    ExchangeNotes notes;
};

// "Ошибка связи", with the cause the system gave for the last opening on a line of
// its own.
std::string linkErrorText(const TCOMMEX& link);

// The three exchanges with a board, shared by the window and pelunarctl. Each opens
// board `boardIndex` through the link, sends its frame and closes the port; what it
// has for the user comes back in its notes, for the caller to show afterwards: the
// opening's status texts, then the exchange's own report.
//
// A port that does not open ends every exchange the same way: a link-error note, no
// frame, no "done" text, and the port released at once if an opening step after the
// device itself failed, so that no other program finds it locked. A line that stops
// taking bytes ends it the same way, after the port is closed.
ExchangeReport WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table);

// The same for a frame built already, with the settings the link holds (the ones the
// frame was built from).
ExchangeReport WriteFrame(TCOMMEXCH& link, const RatesFrame& frame);

// The last status text is "Прием завершен. " only for a complete reply; silence or a
// cut reply ends with noReplyText / cutReplyText instead.
ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table, const ReplyBounds& bounds = {});

ExchangeReport SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock);

// The last status text of a read: the done text, or what went wrong.
std::string readReportText(const ReadOutcome& outcome, int boardIndex);

} // namespace pelunar
