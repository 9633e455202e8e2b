#include "protocol/exchanges.h"

#include "protocol/cell_collector.h"
#include "protocol/clock_frame.h"
#include "protocol/frames.h"
#include "protocol/texts.h"
#include "link/wire.h"

namespace pelunar {

namespace {

// Opens the chosen board; on failure releases what the opening held and reports.
int openChosenBoard(TCOMMEXCH& link, int boardIndex, const LinkErrorReport& reportLinkError,
                    BoardOpening opening = BoardOpening::LoadSettings) {
    int result;
    if (opening == BoardOpening::AsLoaded) {
        result = link.OpenPort();
    } else {
        link.FBoardIndex = boardIndex;
        result = link.OpenBoard();
    }
    if (result != kOpenOk) {
        link.Close();
        if (reportLinkError) reportLinkError();
    }
    return result;
}

// The frame's bytes as they are to go on the line, one link call a byte.
void send(TCOMMEX& link, std::string_view bytes) {
    for (const char c : bytes) link.PutByte(static_cast<std::uint8_t>(c));
}

// Closes the port after a frame; false (and the error report) when the line stopped
// taking bytes on the way.
bool closeAfterFrame(TCOMMEXCH& link, const LinkErrorReport& reportLinkError) {
    const bool sent = !link.writeFailed();
    link.Close();
    if (!sent && reportLinkError) reportLinkError();
    return sent;
}

} // namespace

std::string linkErrorText(const TCOMMEX& link) {
    return texts::withCause(texts::kLinkErrorText, link.openFault(), '\n', link.openFaultWords());
}

namespace {

// Sends a write frame on the line the link has open.
ExchangeResult sendWrite(TCOMMEXCH& link, const RatesFrame& frame, const LinkErrorReport& reportLinkError) {
    send(link, frame.bytes);
    if (!closeAfterFrame(link, reportLinkError)) return ExchangeResult::WriteFailed;
    link.showStatus(std::string(texts::kWriteDone));
    return ExchangeResult::Done;
}

} // namespace

ExchangeResult WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table,
                          const LinkErrorReport& reportLinkError, BoardOpening opening) {
    if (openChosenBoard(link, boardIndex, reportLinkError, opening) != kOpenOk) return ExchangeResult::OpenFailed;
    return sendWrite(link, ratesFrame(link.loadedSettings(), table), reportLinkError);
}

ExchangeResult WriteFrame(TCOMMEXCH& link, const RatesFrame& frame, const LinkErrorReport& reportLinkError) {
    if (openChosenBoard(link, link.FBoardIndex, reportLinkError, BoardOpening::AsLoaded) != kOpenOk)
        return ExchangeResult::OpenFailed;
    return sendWrite(link, frame, reportLinkError);
}

std::string readReportText(const ReadOutcome& outcome, int boardIndex) {
    switch (outcome.end) {
    case ReplyEnd::EndMarker: return std::string(texts::kReadDone);
    case ReplyEnd::NoReply: return texts::noReplyText(boardIndex);
    case ReplyEnd::TimedOut:
    case ReplyEnd::TooLong: break;
    }
    return texts::cutReplyText(boardIndex, outcome.valuesStored);
}

ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table,
                      const LinkErrorReport& reportLinkError, const ReplyBounds& bounds) {
    ReadOutcome outcome;
    outcome.openResult = openChosenBoard(link, boardIndex, reportLinkError);
    if (outcome.openResult != kOpenOk) return outcome;

    const int positions = link.FSignCnt;
    const int expectedHeader = wire::readHeader(link.FDevAdr);
    send(link, readRequestBytes(link.FDevAdr));
    if (link.writeFailed()) {
        closeAfterFrame(link, reportLinkError);
        outcome.result = ExchangeResult::WriteFailed;
        return outcome;
    }
    outcome.result = ExchangeResult::Done;

    CellCollector collector(table, positions);
    const ByteSource next = [&link]() -> std::optional<std::uint8_t> {
        if (!link.GetByte()) return std::nullopt;
        return link.FLastByte;
    };
    outcome.end = readReply(next, expectedHeader, [&collector](std::uint8_t b) { collector.take(b); },
                            bounds);
    outcome.valuesStored = collector.valuesStored();
    link.Close();
    link.showStatus(readReportText(outcome, link.FBoardIndex));
    return outcome;
}

ExchangeResult SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock,
                             const LinkErrorReport& reportLinkError) {
    if (openChosenBoard(link, boardIndex, reportLinkError) != kOpenOk) return ExchangeResult::OpenFailed;
    const TimeOfDay time = waitForNextSecond(clock);
    const CalendarDate date = clock.date();
    const ClockPayload payload = clockPayload(time, date);
    send(link, clockFrameBytes(payload));
    if (!closeAfterFrame(link, reportLinkError)) return ExchangeResult::WriteFailed;
    link.showStatus(std::string(texts::kClockDone));
    return ExchangeResult::Done;
}

} // namespace pelunar
