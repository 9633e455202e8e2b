/*
 * Carries out the main window's commands, each click's work passed to runGuarded with the prompts.
 * Table commands first commit the cell being edited, then hand the link, the chosen board and the
 * rates table to an exchange or a rates-file routine; the exchanges report link failures through
 * reportLinkError. Activation fills the shared state and the table, then brings the currency memo
 * and the view up to date.
 */
#include "mainwin/main_presenter.h"

#include "mainwin/error_guard.h"
#include "mainwin/rates_file.h"
#include "platform/file_io.h"
#include "protocol/exchanges.h"
#include "protocol/texts.h"
#include "settings/settings_presenter.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"

namespace pelunar {

MainPresenter::MainPresenter(MainView& view, UserPrompts& prompts, TCOMMEXCH& link, Clock& clock,
                             RatesGrid& table, SettingsPresenter& settings, std::string folder)
    : view_(view), prompts_(prompts), link_(link), clock_(clock), table_(table), settings_(settings),
      folder_(std::move(folder)) {}

// Maps the view's selection through the board list loaded at startup to a board index.
int MainPresenter::chosenBoardIndex() const {
    return pelunar::chosenBoardIndex(state_.boardList, view_.boardSelection());
}

void MainPresenter::FormActivate() {
    runGuarded(prompts_, [this] {
        // The currency list lives in the dialog's memo; the names come from it.
        state_.currencyMemoText = settings_.currencyList();
        // If the startup load throws, the memo still gets the list read so far, the board list,
        // table and heights are not shown, and the error is rethrown.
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
        // Rows 1 to CurrencyCount hold the currencies; with 3 currencies the memo gets three names
        // joined by CRLF.
        for (int row = 1; row <= state_.CurrencyCount; ++row) names.push_back(table_.cell(kNameColumn, row));
        state_.currencyMemoText = joinLinesCrLf(names);
    }
    settings_.setCurrencyList(state_.currencyMemoText, state_.currencyEncoding);
    // A failed load stops here, so the window never shows half-loaded boards or rates.
    if (!complete) return;
    view_.showBoardList(state_.boardList, state_.chosenBoard);
    view_.showTable();
    view_.showHeights(state_.tableHeight, state_.windowHeight);
}

void MainPresenter::reportLinkError() {
    // Passed to the exchanges as their error callback, so the box shows the link's own account of
    // the failure.
    prompts_.showError(texts::kLinkErrorCaption, linkErrorText(link_));
}

void MainPresenter::WriteValClick() {
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        WriteRates(link_, chosenBoardIndex(), table_, [this] { reportLinkError(); });
    });
}

void MainPresenter::Button1Click() {
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const ReadOutcome outcome = ReadRates(link_, chosenBoardIndex(), table_, [this] { reportLinkError(); });
        // The status line already says it; a box makes sure a half-read table is not
        // taken for the board's rates.
        if (outcome.result == ExchangeResult::Done && outcome.end != ReplyEnd::EndMarker)
            showStandardError(prompts_, readReportText(outcome, link_.FBoardIndex));
    });
}

void MainPresenter::Button4Click() {
    runGuarded(prompts_, [this] {
        SetBoardClock(link_, chosenBoardIndex(), clock_, [this] { reportLinkError(); });
    });
}

void MainPresenter::Button2Click() {
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        const auto file = prompts_.chooseFileToOpen();
        // A cancelled dialog leaves the table untouched.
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
            // The path is converted to Windows-1251 to match the literal text around it.
            const std::string question = std::string("Файл "_cp1251) + anyTextToCp1251(*file) +
                                         std::string(" уже существует. Заменить его?"_cp1251);
            // Any answer but Yes keeps the existing file.
            if (prompts_.ask(kApplicationTitle, question, false, Answer::No) != Answer::Yes) return;
        }
        saveRatesFile(*file, state_.Val, table_, state_.CurrencyCount);
    });
}

void MainPresenter::Button3Click() {
    runGuarded(prompts_, [this] {
        // The dialog gets this link and its status line before it is shown, so both windows work
        // on one link.
        settings_.handOver(link_, link_.FStatusBar);
        view_.showSettingsDialog();
    });
}

} // namespace pelunar
