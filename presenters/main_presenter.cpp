#include "presenters/main_presenter.h"

#include <memory>

#include "text/decimal_text.h"
#include "presenters/error_guard.h"
#include "presenters/window_layout.h"
#include "files/office_paths.h"
#include "files/rates_file.h"
#include "office/board_clock.h"
#include "office/board_read.h"
#include "office/board_write.h"
#include "office/texts.h"
#include "platform/file_io.h"
#include "protocol/exchanges.h"
#include "protocol/texts.h"
#include "presenters/settings_presenter.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

// The busy cursor for as long as an exchange runs, also when it ends in an error.
class BusyWhile {
public:
    explicit BusyWhile(MainView& view) : view_(view) { view_.setBusy(true); }
    ~BusyWhile() { view_.setBusy(false); }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    MainView& view_;
};

// Status texts of an all-boards run come from its lines' threads: each is shown on
// the link's status line once the window's thread takes it in.
class PostedStatus : public StatusLine {
public:
    PostedStatus(PostedResults& results, TCOMMEXCH& link) : results_(results), link_(link) {}
    void setText(const std::string& text) override {
        results_.post([&link = link_, text] { link.showStatus(text); });
    }

private:
    PostedResults& results_;
    TCOMMEXCH& link_;
};

} // namespace

namespace {

std::string problemList(const std::vector<RateProblem>& problems) {
    std::string text;
    for (const auto& problem : problems) text += problem.text + "\n";
    return text;
}

} // namespace

MainPresenter::MainPresenter(MainView& view, UserPrompts& prompts, TCOMMEXCH& link, BoardStore& store,
                             Clock& clock, RatesGrid& table, SettingsPresenter& settings, std::string folder,
                             BackendsFactory makeBackends)
    : view_(view), prompts_(prompts), link_(link), store_(store), clock_(clock), table_(table),
      settings_(settings), folder_(std::move(folder)), makeBackends_(std::move(makeBackends)),
      journal_(folder_), elapsed_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      }) {
    // A list saved in the dialog reaches the window at once, as another program's would.
    settings_.whenListSaved([this] { takeInOfficeFiles(ChangeSource::SettingsDialog); });
}

MainPresenter::~MainPresenter() {
    // Boards still being written finish first: a frame cut off by the program's end
    // would leave a board showing half a table.
    waitForWorker();
    settings_.whenListSaved(nullptr);
}

void MainPresenter::deliverResults() { results_.deliver(); }

void MainPresenter::waitForWorker() {
    if (worker_.joinable()) worker_.join();
}

void MainPresenter::runInBackground(std::function<void()> work, std::function<void()> done) {
    waitForWorker();
    view_.showRunning(true);
    worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
        work();
        results_.post([this, done] {
            waitForWorker();
            view_.showRunning(false);
            done();
        });
    });
}

void MainPresenter::reportJournal(const AppendOutcome& appended) {
    // The exchange has happened, and the status line says how; the bar tells, in full,
    // that its record is missing, until a line gets through again.
    if (appended.appended) {
        journalFault_.clear();
    } else if (appended.heldByOther) {
        journalFault_ = anyTextToCp1251(appended.reason);
    } else {
        journalFault_ = std::string("Журнал не записан: "_cp1251) + anyTextToCp1251(appended.reason);
    }
    refreshBar();
}

void MainPresenter::reportJournalFailures(const std::vector<std::string>& reasons) {
    if (reasons.empty()) {
        reportJournal({true, {}, false});
        return;
    }
    // The waiting file's own words say it all when another program holds the journal.
    const std::string& last = reasons.back();
    const bool held = last.find(kWaitingJournalFile) != std::string::npos;
    reportJournal({false, last, held});
}

void MainPresenter::useClocks(std::function<std::chrono::milliseconds()> elapsed,
                              std::function<LocalTimestamp()> now) {
    elapsed_ = std::move(elapsed);
    now_ = std::move(now);
}

std::optional<OfficeLock> MainPresenter::takeBoards() {
    bool told = false;
    OfficeLockWait wait;
    wait.waiting = [this, &told] {
        told = true;
        view_.setBusy(true);
        link_.showStatus(std::string(texts::kBoardsBusy));
    };
    wait.pause = [this](std::chrono::milliseconds ms) { view_.pause(ms); };
    wait.elapsed = elapsed_;
    waitingForBoards_ = true;
    OfficeLock lock = OfficeLock::take(folder_, wait);
    waitingForBoards_ = false;
    if (told) view_.setBusy(false);
    if (lock.held()) return lock;
    const std::string refusal = officeLockRefusal(lock);
    link_.showStatus(refusal);
    showStandardError(prompts_, refusal);
    return std::nullopt;
}

int MainPresenter::chosenBoardIndex() const {
    return pelunar::chosenBoardIndex(lists_.boardList, view_.boardSelection());
}

void MainPresenter::FormActivate() {
    runGuarded(prompts_, [this] {
        // The currency list lives in the dialog's memo; the names come from it.
        lists_.currencyMemoText = settings_.currencyList();
        // Before the load: a file that changes while it runs is taken in once more.
        seen_ = readOfficeFiles(folder_);
        try {
            runStartupLoad(lists_, table_, folder_);
        } catch (...) {
            showLoadedState(false);
            throw;
        }
        showLoadedState(true);
        loadedRates_ = ratesLinesFromTable(table_, lists_.CurrencyCount);
        defaultTaken_ = seen_.rates;
        // What the office's writers set before this start is what the table was
        // loaded beside, not news.
        if (const auto intended = intendedRates()) seenIntent_ = intended->intent;
        loaded_ = true;
        refreshBar();
    });
}

void MainPresenter::showLoadedState(bool complete) {
    if (complete && !lists_.currencyListRead) {
        // Without valuts.txt the memo would still hold its placeholder, and saving it
        // would make a one-row list of it: show the names the table uses instead.
        TextLines names;
        for (int row = 1; row <= lists_.CurrencyCount; ++row) names.push_back(table_.cell(kNameColumn, row));
        lists_.currencyMemoText = joinLinesCrLf(names);
    }
    settings_.setCurrencyList(lists_.currencyMemoText, lists_.currencyEncoding);
    if (!complete) return;
    view_.showBoardList(lists_.boardList, lists_.chosenBoard);
    view_.showTable();
    view_.showHeights(tableHeightFor(lists_.CurrencyCount), windowHeightFor(lists_.CurrencyCount));
}

void MainPresenter::showExchangeNotes(const ExchangeNotes& notes) {
    showNotes(
        notes, [this](const std::string& text) { link_.showStatus(text); },
        [this](const std::string& text) { prompts_.showError(texts::kLinkErrorCaption, text); });
}

bool MainPresenter::confirmProblems(const std::vector<RateProblem>& problems) {
    const std::string question = problemList(problems) + "\n" + std::string("Записать всё равно?"_cp1251);
    return prompts_.ask(kApplicationTitle, question, false, Answer::No) == Answer::Yes;
}

void MainPresenter::WriteValClick() {
    if (running_) return;
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const int board = chosenBoardIndex();
        const std::string label = lineAt(lists_.boardList, board);
        auto boards = takeBoards();
        if (!boards || boardsChangedUnseen()) return;
        // The checks first, with the board's settings; the boards are let go while the
        // cashier thinks about a question, and taken again for the write.
        BoardCheck checked = checkBoard(link_, board, table_, lists_.CurrencyCount);
        WriteOptions options;
        // Another program may change the board's settings while the question is open:
        // the write goes with the settings loaded last, and only once the cashier has
        // said yes to the very problems those settings give.
        std::vector<std::string> accepted;
        while (!checked.problems.empty()) {
            std::vector<std::string> found;
            for (const auto& p : checked.problems) found.push_back(p.text);
            if (found == accepted) break;
            boards->release();
            if (!confirmProblems(checked.problems)) {
                // Journalled as refused; nothing goes to the board.
                const BoardWrite refused = writeBoard(link_, checked, label, {}, journal_);
                reportJournal(refused.journal);
                return;
            }
            accepted = found;
            boards = takeBoards();
            if (!boards || boardsChangedUnseen()) return;
            checked = checkBoard(link_, board, table_, lists_.CurrencyCount);
        }
        options.force = !checked.problems.empty();
        BoardWrite write;
        {
            const BusyWhile busy(view_);
            write = writeIntendedBoard(folder_, intentNow(IntentSource::Window), link_, checked, label, table_,
                                       lists_.CurrencyCount, options, journal_);
        }
        boards->release();
        showExchangeNotes(write.notes);
        reportJournal(write.journal);
        if (!write.intentFailure.empty()) showStandardError(prompts_, write.intentFailure);
        if (write.result.outcome == Outcome::Mismatch || write.result.outcome == Outcome::NoReply)
            showStandardError(prompts_, write.result.detail);
        refreshTint();
    });
}

void MainPresenter::WriteAllClick() {
    if (running_) return;
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        WriteOptions options;
        auto boards = takeBoards();
        if (!boards || boardsChangedUnseen()) return;
        // The checks first, on this thread: a question needs the window. The boards are
        // then written with the settings the checks saw. While the cashier thinks about
        // the problems, the boards are let go, and checked again once taken again.
        auto plan = std::make_shared<OfficePlan>(checkOffice(lists_.boardList, table_, lists_.CurrencyCount, makeBackends_));
        std::vector<std::string> accepted;
        while (!plan->problems.empty()) {
            std::vector<std::string> found;
            for (const auto& p : plan->problems) found.push_back(p.text);
            if (found == accepted) break;
            boards->release();
            if (!confirmProblems(plan->problems)) return;
            accepted = found;
            boards = takeBoards();
            if (!boards || boardsChangedUnseen()) return;
            *plan = checkOffice(lists_.boardList, table_, lists_.CurrencyCount, makeBackends_);
        }
        options.force = !plan->problems.empty();
        running_ = true;
        auto run = std::make_shared<AllBoardsRun>();
        auto failure = std::make_shared<std::string>();
        auto status = std::make_shared<PostedStatus>(results_, link_);
        auto held = std::make_shared<OfficeLock>(std::move(*boards));
        const int currencies = lists_.CurrencyCount;
        // The table is copied: the cashier may go on typing while the boards are written.
        auto rates = std::make_shared<RatesGrid>();
        for (int row = 1; row <= currencies; ++row)
            for (int column = kNameColumn; column <= kSellColumn; ++column)
                rates->setCell(column, row, table_.cell(column, row));
        const Intent intent = intentNow(IntentSource::Window);
        // The window's own rates for every board: not news when the folder tells of them.
        const std::optional<Intent> seenBefore = seenIntent_;
        seenIntent_ = intent;
        view_.setBusy(true);
        runInBackground(
            [this, run, failure, status, plan, rates, options, intent, currencies] {
                try {
                    *run = writeIntendedOffice(folder_, intent, *plan, *rates, currencies, options, journal_,
                                               makeBackends_, *status);
                } catch (const std::exception& e) {
                    // The office's record could not be written: no board was.
                    *failure = e.what();
                }
            },
            [this, run, failure, held, seenBefore] {
                held->release();
                running_ = false;
                view_.setBusy(false);
                if (!failure->empty()) {
                    // Nothing was recorded, nor written: the office means what it meant.
                    seenIntent_ = seenBefore;
                    showStandardError(prompts_, *failure);
                    return;
                }
                reportAllBoards(*run);
            });
    });
}

void MainPresenter::reportAllBoards(const AllBoardsRun& run) {
    int done = 0;
    int tried = 0;
    std::string failed;
    for (const auto& r : run.results) {
        if (r.outcome == Outcome::Skipped) continue;
        ++tried;
        if (r.outcome == Outcome::Done) {
            ++done;
        } else {
            failed += texts::boardFailure(r) + "\n";
        }
    }
    link_.showStatus(std::string("Записано в табло: "_cp1251) + decimalText(done) + std::string(" из "_cp1251) +
                     decimalText(tried) + ". ");
    // The rates the cashier kept are on the boards now.
    if (done > 0) keepingMine_ = false;
    reportJournalFailures(run.journalFailures);
    refreshTint();
    if (!run.intentFailure.empty()) failed += anyTextToCp1251(run.intentFailure) + "\n";
    if (!failed.empty()) prompts_.showError(kApplicationTitle, failed);
}

void MainPresenter::Button1Click() {
    if (running_) return;
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const int board = chosenBoardIndex();
        // A read-back never interleaves another program's write.
        const auto boards = takeBoards();
        if (!boards) return;
        BoardRead read;
        {
            const BusyWhile busy(view_);
            read = readAndJournal(link_, board, lineAt(lists_.boardList, board), table_, journal_);
        }
        showExchangeNotes(read.read.notes);
        reportJournal(read.journal);
        refreshTint();
        const ReadOutcome& outcome = read.read;
        // The status line already says it; a box makes sure a half-read table is not
        // taken for the board's rates.
        if (outcome.result == ExchangeResult::Done && outcome.end != ReplyEnd::EndMarker)
            showStandardError(prompts_, readReportText(outcome, link_.FBoardIndex));
    });
}

void MainPresenter::Button4Click() {
    if (running_) return;
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        const int board = chosenBoardIndex();
        const auto boards = takeBoards();
        if (!boards) return;
        BoardClockSet set;
        {
            const BusyWhile busy(view_);
            set = setClockAndJournal(link_, board, lineAt(lists_.boardList, board), clock_, journal_);
        }
        showExchangeNotes(set.notes);
        reportJournal(set.journal);
    });
}

void MainPresenter::Button2Click() {
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToOpen();
        if (!file) return;
        loadRatesFile(*file, lists_.Val, table_, lists_.CurrencyCount);
        if (isOfficeFile(*file, folder_, kDefaultRatesFile)) noteDefaultRatesTaken();
    });
}

void MainPresenter::Button5Click() {
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToSave();
        if (!file) return;
        // Rates saved over a list would turn the office's currencies or boards into
        // numbers at the next start.
        if (isOfficeFile(*file, folder_, kCurrencyListFile)) {
            prompts_.showError(kApplicationTitle,
                               "Файл valuts.txt — список валют офиса, а не файл курсов. Выберите другое имя."_cp1251);
            return;
        }
        if (isOfficeFile(*file, folder_, kBoardListFile)) {
            prompts_.showError(kApplicationTitle,
                               "Файл usetablo.txt — список табло офиса, а не файл курсов. Выберите другое имя."_cp1251);
            return;
        }
        if (fileExists(*file)) {
            const std::string question = std::string("Файл "_cp1251) + anyTextToCp1251(*file) +
                                         std::string(" уже существует. Заменить его?"_cp1251);
            if (prompts_.ask(kApplicationTitle, question, false, Answer::No) != Answer::Yes) return;
        }
        saveRatesFile(*file, lists_.Val, table_, lists_.CurrencyCount);
        if (isOfficeFile(*file, folder_, kDefaultRatesFile)) noteDefaultRatesTaken();
    });
}

void MainPresenter::Button3Click() {
    if (running_) return;
    runGuarded(prompts_, [this] {
        settings_.handOver(link_, link_.FStatusBar);
        view_.showSettingsDialog();
    });
}

} // namespace pelunar
