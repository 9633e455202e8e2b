#include "protocol/exchanges.h"

#include "protocol/cell_collector.h"
#include "protocol/clock_frame.h"
#include "protocol/frames.h"
#include "protocol/texts.h"
#include "link/wire.h"

namespace pelunar {

namespace {

// How an exchange opens its board: with the settings loaded from the store then, as
// each command of the window does, or with the settings the link holds already, for a
// frame built from them.
enum class BoardOpening { LoadSettings, AsLoaded };

// Opens the chosen board; on failure releases what the opening held and notes the
// link error after the opening's own texts.
int openChosenBoard(TCOMMEXCH& link, int boardIndex, ExchangeNotes& notes,
                    BoardOpening opening = BoardOpening::LoadSettings) {
    if (opening == BoardOpening::LoadSettings) {
        link.FBoardIndex = boardIndex;
        link.LoadSettings();
    }
    LineOpening opened = link.openLine();
    for (auto& text : opened.statusTexts) notes.push_back(statusNote(std::move(text)));
    if (opened.result != kOpenOk) {
        link.Close();
        notes.push_back(linkErrorNote(linkErrorText(link)));
    }
    return opened.result;
}

// The frame's bytes as they are to go on the line, one link call a byte.
void send(TCOMMEX& link, std::string_view bytes) {
    for (const char c : bytes) link.PutByte(static_cast<std::uint8_t>(c));
}

// Closes the port after a frame; false (and a link-error note) when the line stopped
// taking bytes on the way.
bool closeAfterFrame(TCOMMEXCH& link, ExchangeNotes& notes) {
    const bool sent = !link.writeFailed();
    link.Close();
    if (!sent) notes.push_back(linkErrorNote(linkErrorText(link)));
    return sent;
}

} // namespace

std::string linkErrorText(const TCOMMEX& link) {
    return texts::withCause(texts::kLinkErrorText, link.openFault(), '\n', link.openFaultWords());
}

namespace {

// Sends a write frame on the line the link has open.
ExchangeReport sendWrite(TCOMMEXCH& link, const RatesFrame& frame, ExchangeReport report) {
    send(link, frame.bytes);
    if (!closeAfterFrame(link, report.notes)) {
        report.result = ExchangeResult::WriteFailed;
        return report;
    }
    report.notes.push_back(statusNote(std::string(texts::kWriteDone)));
    report.result = ExchangeResult::Done;
    return report;
}

} // namespace

ExchangeReport WriteRates(TCOMMEXCH& link, int boardIndex, const RatesTable& table) {
    link.FBoardIndex = boardIndex;
    link.LoadSettings();
    return WriteFrame(link, ratesFrame(link.loadedSettings(), table));
}

ExchangeReport WriteFrame(TCOMMEXCH& link, const RatesFrame& frame) {
    ExchangeReport report;
    if (openChosenBoard(link, link.FBoardIndex, report.notes, BoardOpening::AsLoaded) != kOpenOk) {
        report.result = ExchangeResult::OpenFailed;
        return report;
    }
    return sendWrite(link, frame, std::move(report));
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

ReadOutcome ReadRates(TCOMMEXCH& link, int boardIndex, RatesTable& table, const ReplyBounds& bounds) {
    ReadOutcome outcome;
    outcome.openResult = openChosenBoard(link, boardIndex, outcome.notes);
    if (outcome.openResult != kOpenOk) return outcome;

    const int positions = link.FSignCnt;
    const int expectedHeader = wire::readHeader(link.FDevAdr);
    send(link, readRequestBytes(link.FDevAdr));
    if (link.writeFailed()) {
        closeAfterFrame(link, outcome.notes);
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
    outcome.notes.push_back(statusNote(readReportText(outcome, link.FBoardIndex)));
    return outcome;
}

ExchangeReport SetBoardClock(TCOMMEXCH& link, int boardIndex, Clock& clock) {
    ExchangeReport report;
    if (openChosenBoard(link, boardIndex, report.notes) != kOpenOk) {
        report.result = ExchangeResult::OpenFailed;
        return report;
    }
    const TimeOfDay time = waitForNextSecond(clock);
    const CalendarDate date = clock.date();
    const ClockPayload payload = clockPayload(time, date);
    send(link, clockFrameBytes(payload));
    if (!closeAfterFrame(link, report.notes)) {
        report.result = ExchangeResult::WriteFailed;
        return report;
    }
    report.notes.push_back(statusNote(std::string(texts::kClockDone)));
    return report;
}

} // namespace pelunar
