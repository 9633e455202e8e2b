/*
 * Runs the board-writing and clock commands and turns their results into terminal output and exit
 * statuses. writeOneBoard checks a single board, tells the problems, then writes it.
 * writeAllBoards plans the whole office with checkOffice, writes it, and prints one line a board
 * through printRun, as clockAllBoards does too. Windows-1251 texts are converted to UTF-8 before
 * printing. Journal and intended-rates failures are told on standard error but never change the
 * exit status.
 */
#include "office_commands.h"

#include <cstdio>

#include "commands.h"
#include "office/all_boards.h"
#include "office/board_write.h"
#include "office/journal.h"
#include "platform/backends.h"
#include "text/cp1251.h"
#include "text/encoding.h"

namespace pelunarctl {

using namespace pelunar;

namespace {

void reportJournalFailure(const Journal& journal, const std::string& reason) {
    // The system's words, or the journal's own in Windows-1251.
    std::fprintf(stderr, "pelunarctl: %s not written: %s\n", journal.path().c_str(), anyTextToUtf8(reason).c_str());
}

// The boards are written; what the office means them to show could not be kept.
void reportIntentFailure(const std::string& reason) {
    // An empty reason means the intended rates were kept, so nothing is said.
    if (!reason.empty())
        std::fprintf(stderr, "pelunarctl: %s not brought up to date: %s\n", kIntendedRatesFile,
                     anyTextToUtf8(reason).c_str());
}

void reportProblems(const std::vector<RateProblem>& problems, const WriteOptions& options) {
    for (const auto& p : problems) std::fprintf(stderr, "%s\n", cp1251::toUtf8(p.text).c_str());
    // With --force the problems are listed but no closing sentence follows, since writing goes
    // ahead. With no problems there is nothing to add.
    if (problems.empty() || options.force) return;
    if (options.skipRefused) {
        std::fprintf(stderr, "pelunarctl: the checks found problems; the boards they name were not written\n");
    } else {
        std::fprintf(stderr, "pelunarctl: the checks found problems; nothing written (--force writes anyway)\n");
    }
}

// The status of a one-board write: what the window would call an error box.
int exitFor(Outcome outcome) {
    // Done gives 0, Refused gives 2, and every other outcome, Skipped included, gives 1.
    switch (outcome) {
    case Outcome::Done: return kExitDone;
    case Outcome::Refused: return kExitUsage;
    default: return kExitUnreachable;
    }
}

// N<TAB>label<TAB>outcome a board; 0 when none failed and one at least was reached.
// Refused boards are a usage matter (2), unless the others were written meanwhile.
int printRun(const AllBoardsRun& run, bool skipRefused = false) {
    // With only Skipped results, stored stays false: the no-stored-settings message prints and the
    // status is 1. With Done and Skipped, the status depends on run.allDone().
    bool reached = false;
    bool refused = false;
    bool stored = false;
    for (const auto& r : run.results) {
        std::printf("%d\t%s\t%s\n", r.boardIndex + 1, cp1251::toUtf8(r.label).c_str(),
                    cp1251::toUtf8(outcomeWord(r.outcome)).c_str());
        if (!r.detail.empty() && r.outcome != Outcome::Skipped && r.outcome != Outcome::Refused)
            std::fprintf(stderr, "%s\n", cp1251::toUtf8(r.detail).c_str());
        reached = reached || r.outcome == Outcome::Done;
        refused = refused || r.outcome == Outcome::Refused;
        stored = stored || r.outcome != Outcome::Skipped;
    }
    std::fflush(stdout);
    // A refusal decides first and gives 2 even if other boards were written, unless --skip-refused
    // lets the written boards decide.
    if (refused && !skipRefused) return kExitUsage;
    if (!stored) {
        std::fprintf(stderr, "pelunarctl: no board of the board list has stored settings in %s\n",
                     anyTextToUtf8(run.settingsStore).c_str());
    } else if (!reached) {
        std::fprintf(stderr, "pelunarctl: no board with stored settings was reached\n");
    }
    return run.allDone() && reached ? kExitDone : kExitUnreachable;
}

} // namespace

int writeOneBoard(const Invocation& inv, TCOMMEXCH& link, int board, const TextLines& boards,
                  const RatesTable& table, int currencies, StatusLine& status) {
    Journal journal;
    // A single board takes only verify and force. skipRefused keeps its default here.
    const WriteOptions options{inv.flag("verify"), inv.flag("force")};
    // The problems are told before anything goes to the board, as the window asks
    // before writing; --force alone decides.
    const BoardCheck checked = checkBoard(link, board, table, currencies);
    if (!checked.problems.empty()) reportProblems(checked.problems, options);
    const BoardWrite write = writeIntendedBoard({}, intentNow(IntentSource::Command), link, checked,
                                                lineAt(boards, board), table, currencies, options, journal);
    printNotes(write.notes, status);
    reportJournal(journal, write.journal);
    reportIntentFailure(write.intentFailure);
    return exitFor(write.result.outcome);
}

int writeAllBoards(const Invocation& inv, const TextLines& boards, const RatesTable& table, int currencies,
                   StatusLine& status) {
    Journal journal;
    WriteOptions options{inv.flag("verify"), inv.flag("force")};
    options.skipRefused = inv.flag("skip-refused");
    const OfficePlan plan = checkOffice(boards, table, currencies, makePlatformBackends);
    const AllBoardsRun run = writeIntendedOffice({}, intentNow(IntentSource::Command), plan, table, currencies, options,
                                                 journal, makePlatformBackends, status);
    reportProblems(run.problems, options);
    for (const auto& reason : run.journalFailures) reportJournalFailure(journal, reason);
    reportIntentFailure(run.intentFailure);
    return printRun(run, options.skipRefused);
}

// Only a failed append is told; a successful one prints nothing.
void reportJournal(const Journal& journal, const AppendOutcome& appended) {
    if (!appended.appended) reportJournalFailure(journal, appended.reason);
}

int clockAllBoards(const TextLines& boards, StatusLine& status) {
    Journal journal;
    const AllBoardsRun run = setClockOfAllBoards(boards, journal, makePlatformBackends, status);
    for (const auto& reason : run.journalFailures) reportJournalFailure(journal, reason);
    return printRun(run);
}

// Only the exact words on and off are accepted. Anything else, ON for example, is a usage error
// with status 2.
bool verifyOption(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    throw UsageError{"--verify: '" + text + "' is not on or off"};
}

} // namespace pelunarctl
