#include "office/board_write.h"

#include "text/decimal_text.h"
#include "office/texts.h"
#include "office/verified_write.h"

namespace pelunar {

namespace {

// Releases the store key on every path, also when a read raises.
struct KeyGuard {
    BoardStore& store;
    ~KeyGuard() { store.closeKey(); }
};

} // namespace

bool boardSettingsStored(BoardStore& store, int boardIndex) {
    if (!store.openKey(false)) return false;
    KeyGuard guard{store};
    // Saving always writes the connection mode first: a section without it was never
    // saved by any version of the program.
    return store.readText(kSectionPrefix + decimalText(boardIndex), "COMMMODE").has_value();
}

BoardShape boardShape(TCOMMEXCH& link, BoardStore& store, int boardIndex) {
    link.FBoardIndex = boardIndex;
    link.LoadSettings();
    return {link.FSignCnt, link.FValCnt, boardSettingsStored(store, boardIndex), boardIndex};
}

BoardResult writeCheckedBoard(TCOMMEXCH& link, int boardIndex, const std::string& label, const RatesTable& table, const WriteOptions& options, Journal& journal,
                              const LinkErrorReport& reportLinkError, AppendOutcome& journalled) {
    const WriteReport report = writeAndVerify(link, boardIndex, table, options.verify, reportLinkError);
    BoardResult result{boardIndex, label, report.outcome, {}};
    if (report.outcome == Outcome::Mismatch) result.detail = texts::verifyMismatch(boardIndex);
    if (report.outcome == Outcome::NoReply) result.detail = texts::verifyNoReply(boardIndex);
    journalled = journal.append({boardIndex, label, link.FPortUsed, options.journalAs, report.outcome,
                                 journalRates(table, link.FValCnt)});
    return result;
}

BoardWrite checkThenWriteBoard(TCOMMEXCH& link, BoardStore& store, int boardIndex, const std::string& label,
                               const RatesTable& table, int tableCurrencies, const WriteOptions& options,
                               Journal& journal, const LinkErrorReport& reportLinkError) {
    BoardWrite write;
    write.problems = checkRates(table, tableCurrencies, boardShape(link, store, boardIndex));
    const std::string port = link.FCommMode == kModeNamedPort ? link.FCommName : std::string();
    if (!write.problems.empty() && !options.force) {
        write.result = {boardIndex, label, Outcome::Refused, write.problems.front().text};
        write.journal = journal.append({boardIndex, label, port, options.journalAs, Outcome::Refused,
                                        journalRates(table, link.FValCnt)});
        return write;
    }
    write.result = writeCheckedBoard(link, boardIndex, label, table, options, journal, reportLinkError,
                                     write.journal);
    return write;
}

} // namespace pelunar
