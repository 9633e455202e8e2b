/*
 * Checks and writes single boards, and journals each attempt. checkBoard loads a board's settings
 * into the link once, lays out the frame from them and checks its rows. writeBoard reuses those
 * same settings: it either refuses, when problems remain without force, or hands over to
 * writeCheckedBoard, which writes, verifies where asked and journals. writeIntendedBoard wraps
 * writeBoard with the office record, recording the intent before the write and settling it after.
 */
#include "office/board_write.h"

#include "office/texts.h"
#include "office/verified_write.h"
#include "text/cp1251_literal.h"

namespace pelunar {

BoardShape shapeOf(const LoadedSettings& s) { return {s.signCnt, s.valCnt, s.stored, s.boardIndex}; }

BoardShape loadBoardShape(TCOMMEX& link, int boardIndex) {
    // The index is set before LoadSettings so that the load reads this board's settings and not
    // the one the link held before.
    link.FBoardIndex = boardIndex;
    link.LoadSettings();
    return shapeOf(link.loadedSettings());
}

BoardWrite writeCheckedBoard(TCOMMEXCH& link, const std::string& label, const RatesFrame& frame,
                             const WriteOptions& options, Journal& journal) {
    // Taken from the link, so the result and the journal name the board whose settings the link
    // holds.
    const int boardIndex = link.FBoardIndex;
    WriteReport report = writeAndVerify(link, frame, options.verify);
    BoardWrite write;
    write.notes = std::move(report.notes);
    BoardResult& result = write.result;
    // Detail and cause stay empty for other outcomes; only Mismatch, NoReply and LinkError fill
    // them in.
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

BoardCheck checkBoard(TCOMMEX& link, int boardIndex, const RatesTable& table, int tableCurrencies) {
    BoardCheck checked;
    const BoardShape shape = loadBoardShape(link, boardIndex);
    // A copy of what this one load found, so the frame, the checks and the later write all rest on
    // the same settings.
    checked.settings = link.loadedSettings();
    checked.frame = ratesFrame(checked.settings, table);
    checked.problems = checkRates(table, tableCurrencies, shape, checked.frame);
    return checked;
}

namespace {

// True only when there is at least one problem, so a caller that stops can always read
// problems.front().
bool stopped(const BoardCheck& checked, const WriteOptions& options) {
    return !checked.problems.empty() && !options.force;
}

} // namespace

BoardWrite writeBoard(TCOMMEXCH& link, const BoardCheck& checked, const std::string& label,
                      const WriteOptions& options, Journal& journal) {
    // Puts the checked settings back into the link rather than reloading them, so the write
    // matches what was checked.
    link.useSettings(checked.settings);
    const int boardIndex = checked.settings.boardIndex;
    if (stopped(checked, options)) {
        BoardWrite write;
        write.problems = checked.problems;
        // A refusal never opens the port, so a port name is journalled only for a named-port
        // board.
        const std::string port = checked.settings.commMode == kModeNamedPort ? checked.settings.commName : std::string();
        write.result = {boardIndex, label, Outcome::Refused, checked.problems.front().text, checked.problems.front().text};
        write.journal = journal.append({boardIndex, label, port, options.journalAs, Outcome::Refused,
                                        checked.frame.shownRates()});
        return write;
    }
    BoardWrite write = writeCheckedBoard(link, label, checked.frame, options, journal);
    write.problems = checked.problems;
    return write;
}

BoardWrite checkThenWriteBoard(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table,
                               int tableCurrencies, const WriteOptions& options, Journal& journal) {
    return writeBoard(link, checkBoard(link, boardIndex, table, tableCurrencies), label, options, journal);
}

BoardWrite writeIntendedBoard(const std::string& folder, const Intent& intent, TCOMMEXCH& link,
                              const BoardCheck& checked, const std::string& label, const RatesTable& table,
                              int tableCurrencies, const WriteOptions& options, Journal& journal) {
    // A stopped write records no intent and is refused and journalled by writeBoard.
    if (stopped(checked, options)) return writeBoard(link, checked, label, options, journal);
    // The intent is stored before the write, so if this throws, the board is never written.
    intendForBoard(folder, checked.settings.boardIndex, intent, tableRates(table, tableCurrencies));
    BoardWrite write = writeBoard(link, checked, label, options, journal);
    // The board has already been written here, so a failed settle is reported through
    // intentFailure instead of being raised.
    try {
        settleBoards(folder, {write.result});
    } catch (const std::exception& e) {
        write.intentFailure = e.what();
    }
    return write;
}

} // namespace pelunar
