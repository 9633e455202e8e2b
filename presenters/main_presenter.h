#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/board_store.h"
#include "platform/clock.h"
#include "link/comm_ex_ch.h"
#include "presenters/board_choice.h"
#include "presenters/office_files.h"
#include "rates/rates_grid.h"
#include "files/office_lists.h"
#include "presenters/user_prompts.h"
#include "office/all_boards.h"
#include "office/intended_rates.h"
#include "office/journal.h"
#include "office/office_lock.h"
#include "office/rate_checks.h"
#include "presenters/office_bar.h"
#include "presenters/posted_results.h"

namespace pelunar {

class SettingsPresenter;

// A cell of the rates table.
struct CellPlace {
    int column = 0;
    int row = 0;
    bool operator==(const CellPlace&) const = default;
};

// What the main window's presenter asks of a window: its controls' values and states.
// The status line is the link's (StatusLine), the boxes and file dialogs are the
// prompts'. Texts are Windows-1251.
class MainView {
public:
    virtual ~MainView() = default;

    // NUMTABLO's entries, with entry `chosen` (-1: none) chosen.
    virtual void showBoardList(const TextLines& labels, int chosen) = 0;
    virtual BoardSelection boardSelection() const = 0;
    // Takes the text of an open cell editor into the table and closes the editor, so a
    // command sees what was typed and a read is not overwritten by stale text.
    virtual void finishEditing() = 0;
    // Takes the text of an open cell editor into the table and leaves the editor open
    // as it is: the cashier goes on typing, and no keystroke is lost.
    virtual void commitEditing() = 0;
    // The table's rows were laid out anew.
    virtual void showTable() = 0;
    // The table's height and the window's outer height (frame and caption included).
    virtual void showHeights(int tableHeight, int outerHeight) = 0;
    // Shows the settings dialog modally; returns when it has closed.
    virtual void showSettingsDialog() = 0;

    // The busy cursor, while an exchange runs.
    virtual void setBusy(bool busy) = 0;
    // While the presenter's worker thread runs boards, the window stays responsive but
    // starts no command: its command buttons off, a progress indication on.
    virtual void showRunning(bool running) = 0;
    // From the worker thread: asks the window's thread to call the presenter's
    // deliverResults() soon. It carries nothing, so one that is lost only delays them.
    virtual void wakeUp() = 0;
    // Lets the window draw itself for about `wait`, taking no input: a command waits
    // for the boards another program has.
    virtual void pause(std::chrono::milliseconds wait) = 0;
    // The line above the table; an empty text hides it. It never takes the focus.
    virtual void showOfficeBar(const OfficeBar& bar) = 0;
    // The rate cells that differ from what the boards show, tinted; none: no tint.
    virtual void showDifferingCells(const std::vector<CellPlace>& cells) = 0;
};

// The main window's behaviour: the start-up load, the three exchanges with the chosen
// board, the rates files and the settings dialog. Every view calls the same handlers.
class MainPresenter {
public:
    // `folder` is where the list files are read: the folder the program was started
    // in, whatever folder a file dialog visits later.
    // `store` is the one the link reads; `makeBackends` gives each line of an all-boards
    // run a platform of its own.
    MainPresenter(MainView& view, UserPrompts& prompts, TCOMMEXCH& link, BoardStore& store, Clock& clock,
                  RatesGrid& table, SettingsPresenter& settings, std::string folder,
                  BackendsFactory makeBackends);
    ~MainPresenter();
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

    // The start-up load; a view calls it at the window's first activation only.
    void FormActivate();
    void WriteValClick();
    void WriteAllClick(); // "Записать во все табло"
    void Button1Click(); // read
    void Button4Click(); // clock
    void Button2Click(); // load a rates file
    void Button5Click(); // save a rates file
    void Button3Click(); // settings
    // Something in the office folder changed (a view watches it): valuts.txt,
    // default.txt or usetablo.txt are taken in again when they changed, after a
    // question when the table holds rates the cashier typed or read.
    void officeFilesChanged();
    // The office bar's buttons, offered when rates came while the table holds edits:
    // "Показать курсы табло" takes in what the boards now show, "Оставить мои" keeps
    // the table and marks where it differs from the boards.
    void ShowBoardRatesClick();
    void KeepMineClick();
    // The window's close box; true when the window may close. Rates that were never
    // saved to default.txt are asked about first.
    bool closeRequested();
    // The clocks of the waits for the boards and of the bar's times; a test's own.
    void useClocks(std::function<std::chrono::milliseconds()> elapsed, std::function<LocalTimestamp()> now);

    // On the window's thread, when woken (a view may also call it at any time): what
    // the worker thread finished is taken in, and the window shows it.
    void deliverResults();
    // Waits for the worker thread to end, delivering nothing: a view's end calls it
    // before its controls go, and a test before it looks.
    void waitForWorker();

    // The Board index of the commands: the entry NUMTABLO stands for, -1 for none.
    int chosenBoardIndex() const;
    const OfficeLists& lists() const { return lists_; }

private:
    enum class ChangeSource { OtherProgram, SettingsDialog };

    void showLoadedState(bool complete);
    void takeInOfficeFiles(ChangeSource source);
    void takeInChangedFiles(ChangeSource source);
    // The table's rates differ from what was last loaded from or saved to default.txt.
    bool tableHoldsEdits() const;
    // default.txt was just loaded into or saved from the table.
    void noteDefaultRatesTaken();
    // An exchange's notes, once it is over: the texts on the status line, a link error
    // in the "Ошибка связи" box.
    void showExchangeNotes(const ExchangeNotes& notes);
    void reportJournal(const AppendOutcome& appended);
    void reportJournalFailures(const std::vector<std::string>& reasons);
    bool confirmProblems(const std::vector<RateProblem>& problems);
    void reportAllBoards(const AllBoardsRun& run);
    // Runs `work` on the worker thread with the window's commands off, then `done` on
    // the window's thread once it is delivered.
    void runInBackground(std::function<void()> work, std::function<void()> done);

    // The office's boards for a command, waited for while another program has them
    // (the status line says so, the cursor is busy). None when the command is to do
    // nothing: the reason is on the status line and in a box.
    std::optional<OfficeLock> takeBoards();
    // Another writer has set every board's rates since the window last looked: the
    // window takes that in before it writes anything (true: the command stops).
    bool boardsChangedUnseen();
    std::optional<IntendedRates> intendedRates() const;
    // What the boards show, as rows of the table (the office's record, or default.txt
    // as the window loaded it when nobody recorded anything yet).
    std::vector<RateText> boardRates() const;
    void refreshBar();
    void refreshTint();
    void offerBoardRates(const OfficeChange& change, const std::optional<IntendedRates>& intended, bool foreign);
    void takeInBoardRates(const std::vector<RateText>& rates);
    std::string lossQuestion(const std::string& defaultNow) const;

    MainView& view_;
    UserPrompts& prompts_;
    TCOMMEXCH& link_;
    BoardStore& store_;
    Clock& clock_;
    RatesGrid& table_;
    SettingsPresenter& settings_;
    std::string folder_;
    BackendsFactory makeBackends_;
    Journal journal_;
    OfficeLists lists_;
    bool running_ = false; // an all-boards run is under way
    bool loaded_ = false;  // the start-up load has run to its end
    bool closing_ = false; // the window was allowed to close
    // The lists as last taken in, and the rate cells as default.txt last gave them.
    OfficeFiles seen_;
    TextLines loadedRates_;
    // default.txt's bytes as the table last took them or saved them: closing never puts
    // older rates over ones another program saved since.
    std::optional<std::string> defaultTaken_;
    // Every board's intent in the office's record, as the window last took it in.
    std::optional<Intent> seenIntent_;
    // Rates that came while the table held edits: the bar offers them.
    std::string offer_;
    std::optional<std::vector<RateText>> offeredRates_;
    bool offeredLists_ = false; // valuts.txt or default.txt changed with them
    // The cashier kept the table's rates: the cells that differ from the boards are marked.
    bool keepingMine_ = false;
    std::string journalFault_;
    bool waitingForBoards_ = false;
    std::function<std::chrono::milliseconds()> elapsed_;
    std::function<LocalTimestamp()> now_ = localTimestampNow;
    // While a handler runs (its boxes open, its exchange under way) or changed files are
    // being taken in, a change of the office files waits for its end: the table does
    // not change under a write, a save or a question about it.
    class HoldChanges;
    int holding_ = 0;
    bool changedMeanwhile_ = false;
    // What the worker thread finished, waiting for the window's thread; and the thread,
    // joined (by the destructor at the latest) before anything it uses goes.
    PostedResults results_{[this] { view_.wakeUp(); }};
    std::thread worker_;
};

// While it lives, a change of the office files waits for its end.
class MainPresenter::HoldChanges {
public:
    explicit HoldChanges(MainPresenter& presenter) : presenter_(presenter) { ++presenter_.holding_; }
    ~HoldChanges() {
        if (--presenter_.holding_ == 0 && presenter_.changedMeanwhile_) presenter_.officeFilesChanged();
    }
    HoldChanges(const HoldChanges&) = delete;
    HoldChanges& operator=(const HoldChanges&) = delete;

private:
    MainPresenter& presenter_;
};

} // namespace pelunar
