#include "protocol/exchanges.h"

#include "protocol/cell_collector.h"
#include "protocol/clock_frame.h"
#include "protocol/frame_sender.h"
#include "protocol/rate_layout.h"
#include "protocol/texts.h"
#include "protocol/wire.h"

namespace pelunar {

namespace {

// Opens the chosen board; on failure releases what the opening held and reports.
int openChosenBoard(TCOMMEXCH& link, int boardIndex, const LinkErrorReport& reportLinkError) {
    link.FBoardIndex = boardIndex;
    const int result = link.OpenBoard();
    if (result != kOpenOk) {
        link.Close();
        if (reportLinkError) reportLinkError();
    }
    return result;
}

} // namespace

ExchangeResult WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table,
                          const LinkErrorReport& reportLinkError) {
    if (openChosenBoard(link, boardIndex, reportLinkError) != kOpenOk) return ExchangeResult::OpenFailed;
    const int positions = link.FSignCnt;
    const int currencies = link.FValCnt;
    sendFrameStart(link, link.FDevAdr);
    const std::string text = buildPayloadText(table, currencies, positions);
    sendPayload(link, payloadBytes(text, positions * currencies * 2));
    sendFrameEnd(link);
    link.Close();
    link.showStatus(std::string(texts::kWriteDone));
    return ExchangeResult::Done;
}

ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table,
                      const LinkErrorReport& reportLinkError, const ReplyBounds& bounds) {
    ReadOutcome outcome;
    outcome.openResult = openChosenBoard(link, boardIndex, reportLinkError);
    if (outcome.openResult != kOpenOk) return outcome;
    outcome.result = ExchangeResult::Done;

    const int positions = link.FSignCnt;
    const int expectedHeader = wire::readHeader(link.FDevAdr);
    sendFrameStart(link, static_cast<std::uint8_t>(expectedHeader));

    CellCollector collector(table, positions);
    const ByteSource next = [&link]() -> std::optional<std::uint8_t> {
        if (!link.GetByte()) return std::nullopt;
        return link.FLastByte;
    };
    outcome.end = readReply(next, expectedHeader, [&collector](std::uint8_t b) { collector.take(b); },
                            bounds);
    outcome.valuesStored = collector.valuesStored();
    link.Close();
    link.showStatus(std::string(texts::kReadDone));
    return outcome;
}

ExchangeResult SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock,
                             const LinkErrorReport& reportLinkError) {
    if (openChosenBoard(link, boardIndex, reportLinkError) != kOpenOk) return ExchangeResult::OpenFailed;
    const TimeOfDay time = waitForNextSecond(clock);
    const CalendarDate date = clock.date();
    const ClockPayload payload = clockPayload(time, date);
    sendFrameStart(link, wire::kClockCommand);
    for (const std::uint8_t b : payload) link.PutData(b);
    sendFrameEnd(link);
    link.Close();
    link.showStatus(std::string(texts::kClockDone));
    return ExchangeResult::Done;
}

} // namespace pelunar
