#pragma once
#include <functional>

#include "platform/clock.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_table.h"
#include "protocol/frames.h"
#include "protocol/reply_reader.h"

namespace pelunar {

// Shows the modal "Ошибка связи" box (or prints it): the port of the chosen board
// could not be opened, or stopped taking bytes. linkErrorText(link) is its text.
using LinkErrorReport = std::function<void()>;

enum class ExchangeResult {
    Done,        // the frame went out (whether a board heard it is not known)
    OpenFailed,  // the port did not open; nothing was sent
    WriteFailed, // the line stopped taking bytes; the rest of the frame was not sent
};

// How an exchange opens its board: with the settings loaded from the store then, as
// each command of the window does, or with the settings the link holds already, for a
// run that has checked the board with them.
enum class BoardOpening { LoadSettings, AsLoaded };

struct ReadOutcome {
    ExchangeResult result = ExchangeResult::OpenFailed;
    ReplyEnd end = ReplyEnd::NoReply;
    int valuesStored = 0;
    int openResult = 0;
};

// "Ошибка связи", with the cause the system gave for the last opening on a line of
// its own.
std::string linkErrorText(const TCOMMEX& link);

// The three exchanges with a board, shared by the window and pelunarctl. Each opens
// board `boardIndex` through the link, sends its frame, closes the port and leaves
// its report on the link's status line.
//
// A port that does not open ends every exchange the same way: the error report, no
// frame, no "done" text, and the port released at once if an opening step after the
// device itself failed, so that no other program finds it locked. A line that stops
// taking bytes ends it the same way, after the port is closed. A write opened
// AsLoaded writes the board whose settings the link holds.
ExchangeResult WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table,
                          const LinkErrorReport& reportLinkError,
                          BoardOpening opening = BoardOpening::LoadSettings);

// The same for a frame built already, with the settings the link holds (the ones the
// frame was built from).
ExchangeResult WriteFrame(TCOMMEXCH& link, const RatesFrame& frame, const LinkErrorReport& reportLinkError);

// The status line ends with "Прием завершен. " only for a complete reply; silence or a
// cut reply leaves noReplyText / cutReplyText there instead.
ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table,
                      const LinkErrorReport& reportLinkError, const ReplyBounds& bounds = {});

ExchangeResult SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock,
                             const LinkErrorReport& reportLinkError);

// The report a read leaves on the status line: the done text, or what went wrong.
std::string readReportText(const ReadOutcome& outcome, int boardIndex);

} // namespace pelunar
