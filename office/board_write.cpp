#include "office/board_write.h"

#include "office/texts.h"
#include "office/verified_write.h"
#include "text/cp1251_literal.h"

namespace pelunar {

BoardShape shapeOf(const LoadedSettings& s) { return {s.signCnt, s.valCnt, s.stored, s.boardIndex}; }

BoardShape loadBoardShape(TCOMMEX& link, int boardIndex) {
    link.FBoardIndex = boardIndex;
    link.LoadSettings();
    return shapeOf(link.loadedSettings());
}

BoardWrite writeCheckedBoard(TCOMMEXCH& link, const std::string& label, const RatesFrame& frame,
                             const WriteOptions& options, Journal& journal) {
    const int boardIndex = link.FBoardIndex;
    WriteReport report = writeAndVerify(link, frame, options.verify);
    BoardWrite write;
    write.notes = std::move(report.notes);
    BoardResult& result = write.result;
    result = {boardIndex, label, report.outcome, {}};
    if (report.outcome == Outcome::Mismatch) {
        result.detail = texts::verifyMismatch(boardIndex);
        result.cause = std::string("показывает не то, что записано"_cp1251);
    }
    if (report.outcome == Outcome::NoReply) {
        result.detail = texts::verifyNoReply(boardIndex);
        result.cause = std::string("не ответило при проверке"_cp1251);
    }
    if (report.outcome == Outcome::LinkError) {
        result.detail = texts::boardLinkError(boardIndex, label, link.openFault(), link.openFaultWords());
        result.cause = texts::portCause(link.openFault(), link.openFaultWords());
    }
    write.journal = journal.append({boardIndex, label, link.FPortUsed, options.journalAs, report.outcome,
                                    frame.shownRates()});
    return write;
}

namespace {

// The checks, the answer, then `beforeWriting` and the write.
BoardWrite checkThenWrite(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table,
                          int tableCurrencies, const WriteOptions& options, Journal& journal,
                          const ProblemsAnswer& answer, const std::function<void()>& beforeWriting) {
    BoardWrite write;
    const BoardShape shape = loadBoardShape(link, boardIndex);
    // Laid out once: what is checked is what is written, read back and journalled.
    const RatesFrame frame = ratesFrame(link.loadedSettings(), table);
    write.problems = checkRates(table, tableCurrencies, shape, frame);
    if (!write.problems.empty()) {
        const bool goOn = (answer && answer(write.problems)) || options.force;
        if (!goOn) {
            const std::string port = link.FCommMode == kModeNamedPort ? link.FCommName : std::string();
            write.result = {boardIndex, label, Outcome::Refused, write.problems.front().text,
                            write.problems.front().text};
            write.journal = journal.append({boardIndex, label, port, options.journalAs, Outcome::Refused,
                                            frame.shownRates()});
            return write;
        }
    }
    if (beforeWriting) beforeWriting();
    std::vector<RateProblem> problems = std::move(write.problems);
    write = writeCheckedBoard(link, label, frame, options, journal);
    write.problems = std::move(problems);
    return write;
}

} // namespace

BoardWrite checkThenWriteBoard(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table,
                               int tableCurrencies, const WriteOptions& options, Journal& journal,
                               const ProblemsAnswer& answer) {
    return checkThenWrite(link, boardIndex, label, table, tableCurrencies, options, journal, answer, {});
}

BoardWrite writeIntendedBoard(const std::string& folder, const Intent& intent, TCOMMEXCH& link, int boardIndex,
                              const std::string& label, const RatesTable& table, int tableCurrencies,
                              const WriteOptions& options, Journal& journal, const ProblemsAnswer& answer) {
    bool intended = false;
    BoardWrite write = checkThenWrite(link, boardIndex, label, table, tableCurrencies, options, journal, answer, [&] {
                                          intendForBoard(folder, boardIndex, intent, tableRates(table, tableCurrencies));
                                          intended = true;
                                      });
    if (!intended) return write;
    try {
        settleBoards(folder, {write.result});
    } catch (const std::exception& e) {
        write.intentFailure = e.what();
    }
    return write;
}

} // namespace pelunar
