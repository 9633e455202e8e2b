#include "commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "link/comm_ex_ch.h"
#include "office/board_clock.h"
#include "office/board_read.h"
#include "office/journal.h"
#include "office/office_lock.h"
#include "office/texts.h"
#include "text/decimal_text.h"
#include "files/rates_file.h"
#include "rates/rates_grid.h"
#include "files/office_lists.h"
#include "files/text_file.h"
#include "platform/backends.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"
#include "platform/file_io.h"
#include "platform/interruption.h"
#include "protocol/exchanges.h"
#include "protocol/texts.h"
#include "settings/board_settings.h"
#include "settings/status_texts.h"
#include "office_commands.h"
#include "head_office_commands.h"
#include "terminal_status_line.h"

namespace pelunarctl {

using namespace pelunar;

namespace {

void printLine(std::FILE* out, const std::string& cp1251Text) {
    std::fprintf(out, "%s\n", cp1251::toUtf8(cp1251Text).c_str());
}

// Everything a command needs: the platform, the one link with its status line, and the
// office's lists after the start-up load.
struct Session {
    PlatformBackends backends = makePlatformBackends();
    TerminalStatusLine status;
    TCOMMEXCH link{*backends.serial, *backends.adapters, *backends.store};
    OfficeLists lists;
    RatesGrid table;

    Session() { link.FStatusBar = &status; }
};

// The office's boards for this command, from reading the lists to the last exchange:
// while another program has them, the wait is told on the status line. Empty when the
// command is to end without touching a board, with `status` holding its exit status
// and the reason said on standard error.
std::optional<OfficeLock> takeBoards(StatusLine& line, int& status) {
    OfficeLockWait wait;
    wait.waiting = [&line] { line.setText(std::string(texts::kBoardsBusy)); };
    wait.pause = waitUnlessInterrupted;
    wait.stopRequested = interruptRequested;
    OfficeLock lock = OfficeLock::take({}, wait);
    if (lock.held()) return lock;
    printLine(stderr, "pelunarctl: " + officeLockRefusal(lock));
    // The boards busy for too long are boards not reached; a lock file that cannot be
    // made is a file error. A stop request ends the program as such.
    status = lock.state() == OfficeLock::State::Unavailable ? kExitUsage : kExitUnreachable;
    return std::nullopt;
}

} // namespace

// An exchange's notes once it is over: the status texts on the terminal's status line,
// the window's "Ошибка связи" box as its text, the system's cause on a line of its own.
void printNotes(const ExchangeNotes& notes, StatusLine& status) {
    showNotes(notes, status, [](const std::string& text) { printLine(stderr, text); });
}

namespace {

// The board list as the dialog reads it: usetablo.txt when it exists, else "1".."20".
TextLines boardList() {
    if (fileExists(kBoardListFile)) return splitLines(readTextFile(kBoardListFile).text);
    return stockBoardList();
}

// --board N is the number the window shows: index N - 1 in the board list.
int chosenBoardIndex(const Invocation& inv, const TextLines& boards) {
    const auto text = inv.value("board");
    if (!text) {
        if (boards.empty()) throw UsageError{"the board list (usetablo.txt) is empty: no board to choose"};
        return 0;
    }
    const auto n = parseInt32(*text);
    if (!n) throw UsageError{"--board: '" + *text + "' is not a board number"};
    if (*n < 1 || static_cast<std::size_t>(*n) > boards.size())
        throw UsageError{"--board: there is no board " + *text + "; the board list has " +
                         std::to_string(boards.size()) + (boards.size() == 1 ? " entry" : " entries")};
    return *n - 1;
}

// --board N and --all name the boards two ways; one of them at most.
void noBoardWithAll(const Invocation& inv) {
    if (inv.flag("all") && inv.value("board"))
        throw UsageError{"--board and --all cannot be given together (see pelunarctl " +
                         std::string(inv.command->name) + " --help)"};
}

int runWrite(const Invocation& inv) {
    noBoardWithAll(inv);
    if (inv.flag("skip-refused") && inv.flag("force"))
        throw UsageError{"--force and --skip-refused cannot be given together (see pelunarctl write --help)"};
    if (inv.flag("skip-refused") && !inv.flag("all"))
        throw UsageError{"--skip-refused goes with --all (see pelunarctl write --help)"};
    Session s;
    int status = kExitDone;
    const auto boards = takeBoards(s.status, status);
    if (!boards) return status;
    runStartupLoad(s.lists, s.table);
    const int board = inv.flag("all") ? 0 : chosenBoardIndex(inv, s.lists.boardList);
    if (const auto file = inv.value("rates")) loadRatesFile(*file, s.lists.Val, s.table, s.lists.CurrencyCount);
    if (inv.flag("all")) return writeAllBoards(inv, s.lists.boardList, s.table, s.lists.CurrencyCount, s.status);
    return writeOneBoard(inv, s.link, board, s.lists.boardList, s.table, s.lists.CurrencyCount, s.status);
}

const char* endText(ReplyEnd end) {
    switch (end) {
    case ReplyEnd::NoReply: return "no reply";
    case ReplyEnd::TimedOut: return "the reply broke off (time-out)";
    case ReplyEnd::TooLong: return "the reply went on too long and was cut";
    case ReplyEnd::EndMarker: return "complete";
    }
    return "";
}

int runRead(const Invocation& inv) {
    Session s;
    // A read-back never interleaves another program's write.
    int status = kExitDone;
    const auto boards = takeBoards(s.status, status);
    if (!boards) return status;
    runStartupLoad(s.lists, s.table);
    const int board = chosenBoardIndex(inv, s.lists.boardList);
    Journal journal;
    const BoardRead read =
        readAndJournal(s.link, board, lineAt(s.lists.boardList, board), s.table, journal);
    printNotes(read.read.notes, s.status);
    reportJournal(journal, read.journal);
    const ReadOutcome& outcome = read.read;
    if (outcome.result != ExchangeResult::Done) return kExitUnreachable;

    // The rows the reply reached; a sell value that did not come stays blank rather
    // than showing what the table held before.
    const int values = outcome.valuesStored;
    for (int row = 1; 2 * (row - 1) < values; ++row) {
        std::string line = s.table.cell(kNameColumn, row) + "\t" + s.table.cell(kBuyColumn, row) + "\t";
        if (2 * row <= values) line += s.table.cell(kSellColumn, row);
        printLine(stdout, line);
    }
    std::fflush(stdout);

    if (outcome.end != ReplyEnd::EndMarker) {
        // A rates file must never hold half a reply mixed with the defaults, so a
        // script's saved file is only ever a complete read.
        std::fprintf(stderr, "pelunarctl: board %s: %s, %d values received%s\n", texts::boardNumberText(s.link.FBoardIndex).c_str(),
                     endText(outcome.end), values, inv.value("save") ? "; nothing saved" : "");
        return kExitUnreachable;
    }
    if (const auto file = inv.value("save")) {
        // A board that shows fewer currencies than the table is a normal set-up: its
        // complete reply carries its own count of values, and the table's other rows
        // are saved as they were. A reply short of that count lost values on the way.
        const int own = 2 * s.link.FValCnt;
        const std::string number = texts::boardNumberText(s.link.FBoardIndex);
        if (values == 0) {
            std::fprintf(stderr, "pelunarctl: board %s sent no values; nothing saved\n", number.c_str());
            return kExitUnreachable;
        }
        if (values < own) {
            std::fprintf(stderr, "pelunarctl: board %s sent %d of its %d values; nothing saved\n", number.c_str(),
                         values, own);
            return kExitUnreachable;
        }
        saveRatesFile(*file, s.lists.Val, s.table, s.lists.CurrencyCount);
    }
    return kExitDone;
}

int runClock(const Invocation& inv) {
    noBoardWithAll(inv);
    Session s;
    int status = kExitDone;
    const auto held = takeBoards(s.status, status);
    if (!held) return status;
    const TextLines boards = boardList();
    if (inv.flag("all")) return clockAllBoards(boards, s.status);
    const int board = chosenBoardIndex(inv, boards);
    Journal journal;
    const BoardClockSet set =
        setClockAndJournal(s.link, board, lineAt(boards, board), *s.backends.clock, journal);
    printNotes(set.notes, s.status);
    reportJournal(journal, set.journal);
    return set.result == ExchangeResult::Done ? kExitDone : kExitUnreachable;
}

const char* modeName(std::int32_t mode) {
    switch (mode) {
    case kModeAdapterByDescription: return "auto";
    case kModeAdapterBySerial: return "serial";
    case kModeNamedPort: return "port";
    default: return nullptr;
    }
}

int parseMode(const std::string& text) {
    if (text == "auto") return kModeAdapterByDescription;
    if (text == "serial") return kModeAdapterBySerial;
    if (text == "port") return kModeNamedPort;
    const auto n = parseInt32(text);
    if (!n) throw UsageError{"--mode: '" + text + "' is not auto, serial, port or a number"};
    return *n;
}

int runSettings(const Invocation& inv) {
    const int board = chosenBoardIndex(inv, boardList());
    // Every value is checked before anything is loaded or saved.
    SettingsChange change;
    if (const auto v = inv.value("mode")) change.mode = parseMode(*v);
    if (const auto v = inv.value("address")) change.address = numberOption("address", *v, 0, 255);
    if (const auto v = inv.value("currencies")) change.currencies = numberOption("currencies", *v, 1, 255);
    if (const auto v = inv.value("positions")) change.positions = numberOption("positions", *v, 1, 100);
    if (const auto v = inv.value("serial")) change.serial = cp1251::fromUtf8(*v);
    if (const auto v = inv.value("port")) change.port = cp1251::fromUtf8(*v);
    // --verify on|off (the board's "Verify" value)
    if (const auto v = inv.value("verify")) change.verify = verifyOption(*v);

    Session s;
    BoardSettingsService service(s.link, s.status);
    if (!change.any()) {
        const BoardSettings settings = service.show(board);
        const char* name = modeName(settings.mode);
        std::printf("mode=%s\n", name ? name : decimalText(settings.mode).c_str());
        printLine(stdout, "port=" + settings.port);
        printLine(stdout, "serial=" + settings.serial);
        std::printf("address=%d\ncurrencies=%d\npositions=%d\n", settings.address, settings.currencies,
                    settings.positions);
        std::printf("verify=%s\n", settings.verify ? "on" : "off");
        return kExitDone;
    }
    try {
        // Loaded again and saved under one hold of the store: another program changing
        // another setting of this board at the same moment keeps its change. A stored
        // value of the wrong type is replaced when it is one of those given.
        service.update(board, change);
    } catch (const SettingsNotStored& e) {
        // The store kept nothing: the board is not set up, whatever was asked.
        printLine(stderr, std::string("pelunarctl: ") + anyTextToCp1251(e.what()));
        return kExitUnreachable;
    }
    return kExitDone;
}

int runFindAdapter(const Invocation&) {
    Session s;
    if (BoardSettingsService(s.link, s.status).searchAdapter() != AdapterSearch::Found) return kExitUnreachable;
    printLine(stdout, "port=" + s.link.FCommName);
    printLine(stdout, "serial=" + s.link.FSerNum);
    return kExitDone;
}

int runCheck(const Invocation& inv) {
    const int board = chosenBoardIndex(inv, boardList());
    Session s;
    BoardSettingsService service(s.link, s.status);
    const BoardSettings settings = service.show(board);
    return service.check(settings.mode) == kOpenOk ? kExitDone : kExitUnreachable;
}

} // namespace

bool stopEndsCleanly(const Invocation& inv) { return inv.command != nullptr && std::string(inv.command->name) == "follow"; }

int runCommand(const Invocation& inv) {
    const std::string name = inv.command->name;
    if (name == "write") return runWrite(inv);
    if (name == "read") return runRead(inv);
    if (name == "clock") return runClock(inv);
    if (name == "settings") return runSettings(inv);
    if (name == "find-adapter") return runFindAdapter(inv);
    if (name == "publish") return runPublish(inv);
    if (name == "follow") return runFollow(inv);
    if (name == "offices") return runOffices(inv);
    return runCheck(inv);
}

} // namespace pelunarctl
