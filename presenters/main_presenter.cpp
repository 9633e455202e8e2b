#include "presenters/main_presenter.h"

#include <memory>

#include "text/decimal_text.h"
#include "presenters/error_guard.h"
#include "files/rates_file.h"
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

// Status texts of an all-boards run come from its lines' threads.
class PostedStatus : public StatusLine {
public:
    explicit PostedStatus(MainView& view) : view_(view) {}
    void setText(const std::string& text) override { view_.postStatus(text); }

private:
    MainView& view_;
};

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
      journal_(folder_) {}

void MainPresenter::journal(int boardIndex, JournalAction action, Outcome outcome) {
    const AppendOutcome appended =
        journal_.append({boardIndex, lineAt(state_.boardList, boardIndex), link_.FPortUsed, action, outcome, {}});
    reportJournal(appended);
}

void MainPresenter::reportJournal(const AppendOutcome& appended) {
    // The exchange has happened; the office is told its record is missing.
    if (!appended.appended)
        link_.showStatus(std::string("Журнал не записан: "_cp1251) + anyTextToCp1251(appended.reason));
}

int MainPresenter::chosenBoardIndex() const {
    return pelunar::chosenBoardIndex(state_.boardList, view_.boardSelection());
}

void MainPresenter::FormActivate() {
    runGuarded(prompts_, [this] {
        // The currency list lives in the dialog's memo; the names come from it.
        state_.currencyMemoText = settings_.currencyList();
        try {
            runStartupLoad(state_, table_, folder_);
        } catch (...) {
            showLoadedState(false);
            throw;
        }
        showLoadedState(true);
    });
}

void MainPresenter::showLoadedState(bool complete) {
    if (complete && !state_.currencyListRead) {
        // Without valuts.txt the memo would still hold its placeholder, and saving it
        // would make a one-row list of it: show the names the table uses instead.
        TextLines names;
        for (int row = 1; row <= state_.CurrencyCount; ++row) names.push_back(table_.cell(kNameColumn, row));
        state_.currencyMemoText = joinLinesCrLf(names);
    }
    settings_.setCurrencyList(state_.currencyMemoText, state_.currencyEncoding);
    if (!complete) return;
    view_.showBoardList(state_.boardList, state_.chosenBoard);
    view_.showTable();
    view_.showHeights(state_.tableHeight, state_.windowHeight);
}

void MainPresenter::reportLinkError() {
    prompts_.showError(texts::kLinkErrorCaption, linkErrorText(link_));
}

bool MainPresenter::confirmProblems(const std::vector<RateProblem>& problems) {
    const std::string question = problemList(problems) + "\n" + std::string("Записать всё равно?"_cp1251);
    return prompts_.ask(kApplicationTitle, question, false, Answer::No) == Answer::Yes;
}

void MainPresenter::WriteValClick() {
    if (running_) return;
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const int board = chosenBoardIndex();
        const auto report = [this] { reportLinkError(); };
        // Nothing is written until the cashier has answered; the board is written with
        // the settings its problems were found with.
        const auto answer = [this](const std::vector<RateProblem>& problems) {
            view_.setBusy(false);
            const bool yes = confirmProblems(problems);
            view_.setBusy(true);
            return yes;
        };
        BoardWrite write;
        {
            const BusyWhile busy(view_);
            write = checkThenWriteBoard(link_, board, lineAt(state_.boardList, board), table_, state_.CurrencyCount,
                                        {}, journal_, report, answer);
        }
        reportJournal(write.journal);
        if (write.result.outcome == Outcome::Mismatch || write.result.outcome == Outcome::NoReply)
            showStandardError(prompts_, write.result.detail);
    });
}

void MainPresenter::WriteAllClick() {
    if (running_) return;
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        WriteOptions options;
        // The checks first, on this thread: a question needs the window. The boards are
        // then written with the settings the checks saw.
        auto plan = std::make_shared<OfficePlan>(checkOffice(state_.boardList, table_, state_.CurrencyCount, makeBackends_));
        if (!plan->problems.empty()) {
            if (!confirmProblems(plan->problems)) return;
            options.force = true;
        }
        running_ = true;
        auto run = std::make_shared<AllBoardsRun>();
        auto status = std::make_shared<PostedStatus>(view_);
        const int currencies = state_.CurrencyCount;
        // The table is copied: the cashier may go on typing while the boards are written.
        auto rates = std::make_shared<RatesGrid>();
        for (int row = 1; row <= currencies; ++row)
            for (int column = kNameColumn; column <= kSellColumn; ++column)
                rates->setCell(column, row, table_.cell(column, row));
        view_.setBusy(true);
        view_.runInBackground(
            [this, run, status, plan, rates, options] {
                *run = writeCheckedOffice(*plan, *rates, options, journal_, makeBackends_, *status);
            },
            [this, run] {
                running_ = false;
                view_.setBusy(false);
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
            failed += texts::boardName(r.boardIndex, r.label) + ": " + std::string(outcomeWord(r.outcome));
            if (!r.detail.empty()) failed += ". " + r.detail;
            failed += "\n";
        }
    }
    link_.showStatus(std::string("Записано в табло: "_cp1251) + decimalText(done) + std::string(" из "_cp1251) +
                     decimalText(tried) + ". ");
    for (const auto& reason : run.journalFailures) reportJournal({false, reason});
    if (!failed.empty()) prompts_.showError(kApplicationTitle, failed);
}

void MainPresenter::Button1Click() {
    if (running_) return;
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const int board = chosenBoardIndex();
        BoardRead read;
        {
            const BusyWhile busy(view_);
            read = readAndJournal(link_, board, lineAt(state_.boardList, board), table_, journal_,
                                  [this] { reportLinkError(); });
        }
        reportJournal(read.journal);
        const ReadOutcome& outcome = read.read;
        // The status line already says it; a box makes sure a half-read table is not
        // taken for the board's rates.
        if (outcome.result == ExchangeResult::Done && outcome.end != ReplyEnd::EndMarker)
            showStandardError(prompts_, readReportText(outcome, link_.FBoardIndex));
    });
}

void MainPresenter::Button4Click() {
    if (running_) return;
    runGuarded(prompts_, [this] {
        const int board = chosenBoardIndex();
        ExchangeResult result;
        {
            const BusyWhile busy(view_);
            result = SetBoardClock(link_, board, clock_, [this] { reportLinkError(); });
        }
        journal(board, JournalAction::Clock, result == ExchangeResult::Done ? Outcome::Done : Outcome::LinkError);
    });
}

void MainPresenter::Button2Click() {
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToOpen();
        if (!file) return;
        loadRatesFile(*file, state_.Val, table_, state_.CurrencyCount);
    });
}

void MainPresenter::Button5Click() {
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToSave();
        if (!file) return;
        if (fileExists(*file)) {
            const std::string question = std::string("Файл "_cp1251) + anyTextToCp1251(*file) +
                                         std::string(" уже существует. Заменить его?"_cp1251);
            if (prompts_.ask(kApplicationTitle, question, false, Answer::No) != Answer::Yes) return;
        }
        saveRatesFile(*file, state_.Val, table_, state_.CurrencyCount);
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
