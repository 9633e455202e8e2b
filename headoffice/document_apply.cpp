#include "headoffice/document_apply.h"

#include <algorithm>

#include "platform/error.h"
#include "files/rates_file.h"
#include "files/office_lists.h"
#include "platform/file_io.h"

namespace pelunar {

namespace {

std::string inFolder(const std::string& folder, const char* name) {
    return folder.empty() ? std::string(name) : folder + "/" + name;
}

// The encoding a file was found in; a new file is Windows-1251.
TextEncoding encodingOf(const std::string& path) {
    return fileExists(path) ? readTextFile(path).encoding : TextEncoding::Cp1251;
}

std::vector<std::string> problemTexts(const std::vector<RateProblem>& problems) {
    std::vector<std::string> texts;
    for (const auto& p : problems) texts.push_back(p.text);
    return texts;
}

} // namespace

std::optional<std::string> lastAppliedIssued(const std::string& folder) {
    const std::string path = inFolder(folder, kLastAppliedFile);
    if (!fileExists(path)) return std::nullopt;
    std::string text = readWholeFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void rememberApplied(const std::string& folder, const std::string& issued) {
    writeWholeFile(inFolder(folder, kLastAppliedFile), issued + "\n");
}

bool AppliedDocument::boardsDone() const {
    const auto& boards = status.boards;
    const bool failed = std::any_of(boards.begin(), boards.end(), [](const BoardResult& b) {
        return b.outcome != Outcome::Done && b.outcome != Outcome::Skipped;
    });
    const bool reached =
        std::any_of(boards.begin(), boards.end(), [](const BoardResult& b) { return b.outcome == Outcome::Done; });
    return !status.refused && !failed && reached;
}

DocumentStatus refusedDocument(const std::string& issued, const std::string& appliedAt, const std::string& reason) {
    return {issued, appliedAt, true, {reason}, {}};
}

AppliedDocument applyRatesDocument(const RatesDocument& document, const std::string& folder,
                                   const std::string& appliedAt, Journal& journal,
                                   const BackendsFactory& makeBackends, StatusLine& status) {
    AppliedDocument applied;
    applied.status = {document.issued, appliedAt, false, {}, {}};
    RatesGrid table;
    fillTable(table, document);
    const int currencies = static_cast<int>(document.rates.size());
    MainWindowState state;
    try {
        RatesGrid before;
        runStartupLoad(state, before, folder);
        const std::vector<RateProblem> problems = checkAllBoards(state.boardList, table, currencies, makeBackends);
        if (!problems.empty()) {
            // Nothing is written; the boards' refusals are journalled as a write's are.
            const AllBoardsRun run = checkThenWriteAllBoards(state.boardList, table, currencies,
                                                             {false, false, JournalAction::Document}, journal,
                                                             makeBackends, status);
            applied.status.refused = true;
            applied.status.problems = problemTexts(run.problems);
            applied.status.boards = run.results;
            applied.journalFailures = run.journalFailures;
            return applied;
        }
        TextLines names;
        for (const auto& r : document.rates) names.push_back(r.name);
        const std::string currencyPath = inFolder(folder, kCurrencyListFile);
        const std::string defaultPath = inFolder(folder, kDefaultRatesFile);
        // Both encodings are found before either file changes.
        const TextEncoding defaultEncoding = encodingOf(defaultPath);
        writeTextFile(currencyPath, joinLinesCrLf(names), state.currencyEncoding);
        writeTextFile(defaultPath, joinLinesCrLf(ratesLinesFromTable(table, currencies)), defaultEncoding);
    } catch (const Error& e) {
        applied.status = refusedDocument(document.issued, appliedAt, e.what());
        return applied;
    }
    const AllBoardsRun run = checkThenWriteAllBoards(state.boardList, table, currencies,
                                                     {false, false, JournalAction::Document}, journal, makeBackends,
                                                     status);
    applied.status.boards = run.results;
    applied.journalFailures = run.journalFailures;
    return applied;
}

} // namespace pelunar
