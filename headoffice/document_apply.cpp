#include "headoffice/document_apply.h"

#include <algorithm>
#include <string_view>

#include "files/office_lists.h"
#include "files/office_paths.h"
#include "files/rates_file.h"
#include "office/intended_rates.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "protocol/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

// The encoding a file was found in; a new file is Windows-1251.
TextEncoding encodingOf(const std::string& path) {
    return fileExists(path) ? readTextFile(path).encoding : TextEncoding::Cp1251;
}

std::vector<std::string> problemTexts(const std::vector<RateProblem>& problems) {
    std::vector<std::string> texts;
    for (const auto& p : problems) texts.push_back(p.text);
    return texts;
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const WriteOptions kDocumentWrite{false, false, JournalAction::Document};

// The document's rows as the boards are sent them.
struct DocumentRows {
    RatesGrid table;
    int currencies = 0;
};

DocumentRows rowsOf(const RatesDocument& document) {
    DocumentRows rows;
    fillTable(rows.table, document);
    rows.currencies = static_cast<int>(document.rates.size());
    return rows;
}

// What the document needs of the office's lists: the board list, and the encoding
// the currency list is kept in. Raises Error for a list that cannot be read.
OfficeLists officeListsOf(const std::string& folder) {
    OfficeLists lists;
    readCurrencyList(lists, folder);
    readBoardList(lists, folder);
    return lists;
}

// What each board that was sent the rates shows now: the rows of its frame, each value
// in its positions as the write laid it out. A board the read-back found holding other
// rates was sent them all the same; only one whose settings ask for the read-back, and
// that passed it, is verified.
std::map<int, BoardShown> shownOnBoards(const OfficePlan& plan, const std::vector<BoardResult>& results) {
    std::map<int, BoardShown> shown;
    for (const auto& r : results) {
        if (r.outcome != Outcome::Done && r.outcome != Outcome::Mismatch) continue;
        const auto settings = plan.settings.find(r.boardIndex);
        if (settings == plan.settings.end()) continue;
        shown.emplace(r.boardIndex, BoardShown{settings->second.signCnt, plan.frames.at(r.boardIndex).rows,
                                               r.outcome == Outcome::Done && settings->second.verify});
    }
    return shown;
}

} // namespace

std::set<int> AppliedDocument::owedBoards() const {
    std::set<int> owed;
    if (status.refused) return owed;
    for (const auto& b : status.boards)
        if (owesAnotherTry(b.outcome)) owed.insert(b.boardIndex);
    return owed;
}

std::string officeFileProblem(const std::string& what) {
    static constexpr std::string_view kCannotOpen = "Cannot open file ";
    static constexpr std::string_view kCannotCreate = "Cannot create file ";
    if (what.starts_with(kCannotOpen))
        return std::string("Не удалось прочитать файл "_cp1251) + fileNameOf(what.substr(kCannotOpen.size()));
    if (what.starts_with(kCannotCreate))
        return std::string("Не удалось записать файл "_cp1251) + fileNameOf(what.substr(kCannotCreate.size()));
    return what;
}

DocumentStatus refusedDocument(const std::string& issued, const std::string& appliedAt, const std::string& reason) {
    return {issued, appliedAt, true, {reason}, {}};
}

AppliedDocument applyRatesDocument(const RatesDocument& document, const std::string& folder,
                                   const std::string& appliedAt, Journal& journal,
                                   const BackendsFactory& makeBackends, StatusLine& status) {
    AppliedDocument applied;
    applied.status = {document.issued, appliedAt, false, {}, {}};
    const DocumentRows rows = rowsOf(document);
    OfficeLists lists;
    // The office is planned and checked once: every board is written with the settings
    // it was checked against, whatever another program saves meanwhile.
    OfficePlan plan;
    try {
        lists = officeListsOf(folder);
        plan = checkOffice(lists.boardList, rows.table, rows.currencies, makeBackends);
        if (!plan.problems.empty()) {
            // Nothing is written; the boards' refusals are journalled as a write's are.
            const AllBoardsRun run =
                writeCheckedOffice(plan, kDocumentWrite, journal, makeBackends, status);
            applied.status.refused = true;
            applied.status.problems = problemTexts(run.problems);
            applied.status.boards = run.results;
            applied.journalFailures = run.journalFailures;
            return applied;
        }
        TextLines names;
        for (const auto& r : document.rates) names.push_back(r.name);
        const std::string currencyPath = officeFilePath(folder, kCurrencyListFile);
        const std::string defaultPath = officeFilePath(folder, kDefaultRatesFile);
        // What every board is to show from now, whoever wrote them before.
        IntendedRates intended;
        intended.intent = {IntentSource::HeadOffice, appliedAt, document.issued};
        intended.rates = tableRates(rows.table, rows.currencies);
        // Both lists change together or neither does: a currency list without its
        // rates would put one currency's rates beside another's name. The office's
        // intended rates change with them, before any board is written.
        writeWholeFiles({{currencyPath, encodeText(joinLinesCrLf(names), lists.currencyEncoding)},
                         {defaultPath, encodeText(joinLinesCrLf(ratesLinesFromTable(rows.table, rows.currencies)),
                                                  encodingOf(defaultPath))},
                         {officeFilePath(folder, kIntendedRatesFile), intendedRatesText(intended)}});
    } catch (const Error& e) {
        applied.status = refusedDocument(document.issued, appliedAt, officeFileProblem(e.what()));
        applied.filesFailed = true;
        return applied;
    }
    const AllBoardsRun run = writeCheckedOffice(plan, kDocumentWrite, journal, makeBackends, status);
    applied.status.boards = run.results;
    applied.status.shown = shownOnBoards(plan, run.results);
    applied.journalFailures = run.journalFailures;
    try {
        settleBoards(folder, run.results);
    } catch (const Error& e) {
        applied.status.problems.push_back(officeFileProblem(e.what()));
    }
    return applied;
}

namespace {

// The boards to be written again and what each is to show: by the office's record of
// its intended rates when there is one, else the document's rows.
struct OwedGroup {
    std::vector<RateText> rates;
    JournalAction action = JournalAction::Document;
    std::set<int> boards;
};

std::vector<OwedGroup> owedGroups(const RatesDocument& document, const std::set<int>& boards,
                                  const std::optional<IntendedRates>& intended, std::set<int>& takenMeanwhile) {
    const DocumentRows rows = rowsOf(document);
    std::vector<OwedGroup> groups;
    for (const int board : boards) {
        OwedGroup wanted{tableRates(rows.table, rows.currencies), JournalAction::Document, {}};
        if (intended) {
            if (intended->owed.count(board) == 0) {
                // Another writer reached it since with what the office means now.
                takenMeanwhile.insert(board);
                continue;
            }
            wanted.rates = intended->ratesFor(board);
            const Intent& intent = intended->intentFor(board);
            wanted.action = intent.by == IntentSource::HeadOffice ? JournalAction::Document : JournalAction::Write;
        }
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const OwedGroup& g) {
            return g.rates == wanted.rates && g.action == wanted.action;
        });
        if (same != groups.end()) {
            same->boards.insert(board);
        } else {
            wanted.boards.insert(board);
            groups.push_back(std::move(wanted));
        }
    }
    return groups;
}

} // namespace

AppliedDocument writeOwedBoards(const RatesDocument& document, const std::set<int>& boards,
                                const std::string& folder, const std::string& appliedAt, Journal& journal,
                                const BackendsFactory& makeBackends, StatusLine& status) {
    AppliedDocument applied;
    applied.status = {document.issued, appliedAt, false, {}, {}};
    OfficeLists lists;
    std::optional<IntendedRates> intended;
    try {
        lists = officeListsOf(folder);
        intended = readIntendedRates(folder);
    } catch (const Error& e) {
        for (const int board : boards)
            applied.status.boards.push_back({board, texts::boardNumberText(board), Outcome::LinkError,
                                             officeFileProblem(e.what())});
        return applied;
    }
    std::set<int> takenMeanwhile;
    std::vector<BoardResult> results;
    for (const OwedGroup& group : owedGroups(document, boards, intended, takenMeanwhile)) {
        RatesGrid table;
        putRates(table, group.rates);
        WriteOptions options = kDocumentWrite;
        options.journalAs = group.action;
        // Planned here rather than through checkThenWriteSomeBoards: the status tells
        // what each board was sent, which takes the settings it was written with.
        const OfficePlan plan = checkOffice(lists.boardList, table, static_cast<int>(group.rates.size()),
                                            makeBackends, &group.boards);
        AllBoardsRun run = writeCheckedOffice(plan, options, journal, makeBackends, status);
        std::erase_if(run.results, [&](const BoardResult& r) { return group.boards.count(r.boardIndex) == 0; });
        applied.status.shown.merge(shownOnBoards(plan, run.results));
        for (const auto& p : problemTexts(run.problems)) applied.status.problems.push_back(p);
        results.insert(results.end(), run.results.begin(), run.results.end());
        applied.journalFailures.insert(applied.journalFailures.end(), run.journalFailures.begin(),
                                       run.journalFailures.end());
    }
    for (const int board : takenMeanwhile)
        results.push_back({board, lineAt(lists.boardList, board), Outcome::Done, {}});
    // A board the list no longer has is no board to write.
    for (const int board : boards)
        if (board >= static_cast<int>(lists.boardList.size()) && takenMeanwhile.count(board) == 0)
            results.push_back({board, texts::boardNumberText(board), Outcome::Skipped, {}});
    std::sort(results.begin(), results.end(),
              [](const BoardResult& a, const BoardResult& b) { return a.boardIndex < b.boardIndex; });
    applied.status.boards = results;
    try {
        settleBoards(folder, results);
    } catch (const Error& e) {
        applied.status.problems.push_back(officeFileProblem(e.what()));
    }
    return applied;
}

} // namespace pelunar
