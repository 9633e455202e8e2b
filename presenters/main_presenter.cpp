#include "presenters/main_presenter.h"

#include <memory>

#include "text/decimal_text.h"
#include "presenters/error_guard.h"
#include "files/office_paths.h"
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

} // namespace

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
      journal_(folder_) {
    // A list saved in the dialog reaches the window at once, as another program's would.
    settings_.whenListSaved([this] { takeInOfficeFiles(ChangeSource::SettingsDialog); });
}

MainPresenter::~MainPresenter() { settings_.whenListSaved(nullptr); }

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
        // Before the load: a file that changes while it runs is taken in once more.
        seen_ = readOfficeFiles(folder_);
        try {
            runStartupLoad(state_, table_, folder_);
        } catch (...) {
            showLoadedState(false);
            throw;
        }
        showLoadedState(true);
        loadedRates_ = ratesLinesFromTable(table_, state_.CurrencyCount);
        loaded_ = true;
    });
}

bool MainPresenter::tableHoldsEdits() const {
    return ratesLinesFromTable(table_, state_.CurrencyCount) != loadedRates_;
}

void MainPresenter::noteDefaultRatesTaken() {
    loadedRates_ = ratesLinesFromTable(table_, state_.CurrencyCount);
    seen_.rates = readOfficeFile(folder_, kDefaultRatesFile);
}

void MainPresenter::officeFilesChanged() { takeInOfficeFiles(ChangeSource::OtherProgram); }

void MainPresenter::takeInOfficeFiles(ChangeSource source) {
    if (!loaded_ || closing_) return;
    if (holding_ > 0) {
        changedMeanwhile_ = true;
        return;
    }
    ++holding_;
    runGuarded(prompts_, [&] {
        do {
            changedMeanwhile_ = false;
            takeInChangedFiles(source);
        } while (changedMeanwhile_);
    });
    --holding_;
}

namespace {

std::string changeQuestion(const OfficeChange& change, bool byDialog) {
    if (change.rates)
        return std::string("Файл default.txt изменён другой программой. Загрузить курсы из файла? "
                           "Исправления в таблице будут потеряны."_cp1251);
    if (byDialog)
        return std::string("Список валют сохранён в valuts.txt. Загрузить его в таблицу? "
                           "Исправления в таблице будут потеряны."_cp1251);
    return std::string("Файл valuts.txt изменён другой программой. Загрузить список валют из файла? "
                       "Исправления в таблице будут потеряны."_cp1251);
}

} // namespace

void MainPresenter::takeInChangedFiles(ChangeSource source) {
    OfficeFiles now = readOfficeFiles(folder_);
    OfficeChange change = changesBetween(seen_, now);
    if (!change.any()) return;
    if (change.table()) {
        // What is being typed counts as typed.
        view_.finishEditing();
        if (tableHoldsEdits()) {
            const Answer answer = prompts_.ask(
                kApplicationTitle, changeQuestion(change, source == ChangeSource::SettingsDialog), false, Answer::Yes);
            // The answer is about the files as they stand now.
            now = readOfficeFiles(folder_);
            change = changesBetween(seen_, now);
            if (answer != Answer::Yes) {
                // The table stays as the cashier left it; this change is not asked about again.
                if (change.currencies) seen_.currencies = now.currencies;
                if (change.rates) seen_.rates = now.rates;
                change.currencies = change.rates = false;
            }
        }
    }
    std::string report;
    if (change.currencies) {
        readCurrencyList(state_, folder_);
        seen_.currencies = now.currencies;
        settings_.setCurrencyList(state_.currencyMemoText, state_.currencyEncoding);
        report = std::string("Список валют обновлён из файла valuts.txt."_cp1251);
    }
    if (change.rates) {
        readDefaultRates(state_, folder_);
        seen_.rates = now.rates;
        report = std::string("Курсы обновлены из файла default.txt."_cp1251);
    }
    if (change.table()) {
        layOutTable(state_, table_);
        view_.showTable();
        view_.showHeights(state_.tableHeight, state_.windowHeight);
        loadedRates_ = ratesLinesFromTable(table_, state_.CurrencyCount);
    }
    if (change.boards) {
        // The board chosen stays chosen while the list still has it: its settings are
        // those of its place in the list, whatever its label now says.
        const int chosen = chosenBoardIndex();
        readBoardList(state_, folder_);
        seen_.boards = now.boards;
        const int count = static_cast<int>(state_.boardList.size());
        state_.chosenBoard = count == 0 ? -1 : chosen >= 0 && chosen < count ? chosen : 0;
        view_.showBoardList(state_.boardList, state_.chosenBoard);
        if (report.empty()) report = std::string("Список табло обновлён из файла usetablo.txt."_cp1251);
    }
    if (!report.empty()) link_.showStatus(report);
}

bool MainPresenter::closeRequested() {
    if (!loaded_) return true;
    const HoldChanges hold(*this);
    bool mayClose = false;
    runGuarded(prompts_, [&] {
        view_.finishEditing();
        if (!tableHoldsEdits()) {
            mayClose = true;
            return;
        }
        // Rates written to a board but never saved would give way to default.txt at the
        // next start.
        switch (prompts_.ask(kApplicationTitle, "Сохранить курсы в default.txt?"_cp1251, true, Answer::Yes)) {
        case Answer::Yes:
            saveRatesFile(officeFilePath(folder_, kDefaultRatesFile), state_.Val, table_, state_.CurrencyCount);
            noteDefaultRatesTaken();
            mayClose = true;
            break;
        case Answer::No: mayClose = true; break;
        case Answer::Cancel: break;
        }
    });
    // A change that comes while the window goes is no longer asked about.
    closing_ = mayClose;
    return mayClose;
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
    const HoldChanges hold(*this);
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
    const HoldChanges hold(*this);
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
    const HoldChanges hold(*this);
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
    const HoldChanges hold(*this);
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
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToOpen();
        if (!file) return;
        loadRatesFile(*file, state_.Val, table_, state_.CurrencyCount);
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
        saveRatesFile(*file, state_.Val, table_, state_.CurrencyCount);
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
