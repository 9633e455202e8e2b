#pragma once
#include <functional>

#include "link/clock.h"
#include "link/comm_ex_ch.h"
#include "protocol/rates_table.h"
#include "protocol/reply_reader.h"

namespace pelunar {

// Shows the modal "Ошибка связи" box (or prints it): the port of the chosen board
// could not be opened.
using LinkErrorReport = std::function<void()>;

enum class ExchangeResult {
    Done,       // the frame went out (whether a board heard it is not known)
    OpenFailed, // the port did not open; nothing was sent
};

struct ReadOutcome {
    ExchangeResult result = ExchangeResult::OpenFailed;
    ReplyEnd end = ReplyEnd::NoReply;
    int valuesStored = 0;
    int openResult = 0;
};

// The three exchanges with a board, shared by the window and pelunarctl. Each opens
// board `boardIndex` through the link, sends its frame, closes the port and leaves
// its report on the link's status line.
//
// A port that does not open ends every exchange the same way: the error report, no
// frame, no "done" text, and the port released at once if an opening step after the
// device itself failed, so that no other program finds it locked.
ExchangeResult WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table,
                          const LinkErrorReport& reportLinkError);

ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table,
                      const LinkErrorReport& reportLinkError, const ReplyBounds& bounds = {});

ExchangeResult SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock,
                             const LinkErrorReport& reportLinkError);

} // namespace pelunar
