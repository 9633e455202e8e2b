#include "office/verified_write.h"

#include "office/texts.h"
#include "protocol/frames.h"
#include "protocol/texts.h"
#include "link/wire.h"

namespace pelunar {

namespace {

enum class ReadBack { Equal, Different, Incomplete, NotOpened };

// Asks the board for its rates and compares the payload of its reply with `expected`.
ReadBack readBack(TCOMMEXCH& link, const std::string& expected, const ReplyBounds& bounds, ExchangeNotes& notes) {
    // The settings the write had: the board is compared with what it was sent.
    LineOpening opened = link.openLine();
    for (auto& text : opened.statusTexts) notes.push_back(statusNote(std::move(text)));
    if (opened.result != kOpenOk) {
        link.Close();
        return ReadBack::NotOpened;
    }
    const int header = wire::readHeader(link.FDevAdr);
    for (const char c : readRequestBytes(link.FDevAdr)) link.PutByte(static_cast<std::uint8_t>(c));
    std::string received;
    const ByteSource next = [&link]() -> std::optional<std::uint8_t> {
        if (!link.GetByte()) return std::nullopt;
        return link.FLastByte;
    };
    const ReplyEnd end = readReply(next, header, [&received](std::uint8_t b) { received.push_back(static_cast<char>(b)); },
                                   bounds);
    link.Close();
    if (end != ReplyEnd::EndMarker) return ReadBack::Incomplete;
    // The end code comes as the last delivered byte; it is no part of the rates.
    received.pop_back();
    return received == expected ? ReadBack::Equal : ReadBack::Different;
}

} // namespace

WriteReport writeAndVerify(TCOMMEXCH& link, int boardIndex, const RatesTable& table, bool forceVerify,
                           const ReplyBounds& bounds) {
    if (link.interrupted()) return {Outcome::Interrupted, false, {}};
    link.FBoardIndex = boardIndex;
    link.LoadSettings();
    return writeAndVerify(link, ratesFrame(link.loadedSettings(), table), forceVerify, bounds);
}

WriteReport writeAndVerify(TCOMMEXCH& link, const RatesFrame& frame, bool forceVerify, const ReplyBounds& bounds) {
    const int boardIndex = link.FBoardIndex;
    WriteReport report;
    // A failure that a stop request caused is no fault of the board or its line.
    const auto failed = [&link, &report](Outcome outcome) {
        report.outcome = link.interrupted() ? Outcome::Interrupted : outcome;
        return report;
    };
    if (link.interrupted()) return failed(Outcome::Interrupted);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExchangeReport written = WriteFrame(link, frame);
        report.notes.insert(report.notes.end(), written.notes.begin(), written.notes.end());
        if (written.result != ExchangeResult::Done) return failed(Outcome::LinkError);
        // The write's settings say whether to verify; the board has to give back what it was sent.
        if (!forceVerify && !link.FVerify) return report;
        switch (readBack(link, frame.payload, bounds, report.notes)) {
        case ReadBack::Equal:
            report.outcome = Outcome::Done;
            report.verified = true;
            report.notes.push_back(statusNote(std::string(texts::kWriteVerified)));
            return report;
        case ReadBack::NotOpened:
            report.notes.push_back(linkErrorNote(linkErrorText(link)));
            return failed(Outcome::LinkError);
        case ReadBack::Different: report.outcome = Outcome::Mismatch; break;
        case ReadBack::Incomplete:
            if (link.interrupted()) return failed(Outcome::Interrupted);
            report.outcome = Outcome::NoReply;
            break;
        }
    }
    report.notes.push_back(statusNote(report.outcome == Outcome::Mismatch ? texts::verifyMismatch(boardIndex)
                                                                          : texts::verifyNoReply(boardIndex)));
    return report;
}

} // namespace pelunar
