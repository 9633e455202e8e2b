#include "presenters/settings_presenter.h"

#include "files/office_lists.h"
#include "files/office_paths.h"
#include "files/text_file.h"
#include "platform/file_io.h"
#include "presenters/error_guard.h"
#include "protocol/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar {

void SettingsPresenter::Reports::setText(const std::string& text) {
    if (main != nullptr) main->setText(text);
    view_.showStatus(text);
}

namespace {

// While a handler of the page runs, what the link itself reports (the port it tries,
// the adapter lookup) goes to the dialog's status bar as well.
class LinkReportsTo {
public:
    LinkReportsTo(TCOMMEX& link, StatusLine& reports) : link_(link), before_(link.FStatusBar) {
        link_.FStatusBar = &reports;
    }
    ~LinkReportsTo() { link_.FStatusBar = before_; }
    LinkReportsTo(const LinkReportsTo&) = delete;
    LinkReportsTo& operator=(const LinkReportsTo&) = delete;

private:
    TCOMMEX& link_;
    StatusLine* before_;
};

} // namespace

SettingsPresenter::SettingsPresenter(SettingsView& view, UserPrompts& prompts, std::string folder)
    : view_(view), prompts_(prompts), folder_(std::move(folder)), reports_(view),
      boardList_(stockBoardList()), currencySaved_(view.currencyMemo()), boardSaved_(view.boardMemo()) {}

void SettingsPresenter::handOver(TCOMMEXCH& link, StatusLine* mainStatus) {
    link_ = &link;
    reports_.main = mainStatus;
}

void SettingsPresenter::setCurrencyList(const std::string& text, TextEncoding encoding) {
    currencyEncoding_ = encoding;
    if (view_.currencyMemo() != currencySaved_) {
        // Typed and not yet saved: "Ok" asks whether it replaces the new list.
        currencySaved_ = text;
        return;
    }
    view_.setCurrencyMemo(text);
    currencySaved_ = view_.currencyMemo();
}

std::string SettingsPresenter::pathOf(const char* name) const { return officeFilePath(folder_, name); }

void SettingsPresenter::FormActivate() {
    runGuarded(prompts_, [this] {
        const std::string boardPath = pathOf(kBoardListFile);
        if (fileExists(boardPath)) {
            const TextFileContent list = readTextFile(boardPath);
            boardList_ = splitLines(list.text);
            view_.showBoardList(boardList_);
            view_.setBoardMemo(normalizeLineBreaks(list.text));
            boardSaved_ = view_.boardMemo();
            boardEncoding_ = list.encoding;
            boardMemoFilled_ = true;
        } else if (!boardMemoFilled_) {
            // The memo's placeholder saved as it stands would turn twenty boards into
            // one called "UseTablo": show the list in use instead.
            view_.setBoardMemo(joinLinesCrLf(boardList_));
            boardSaved_ = view_.boardMemo();
            boardMemoFilled_ = true;
        }
        view_.chooseBoard(boardList_.empty() ? -1 : 0);
        ShowBoard();
    });
}

void SettingsPresenter::NUMTABLOChange() {
    runGuarded(prompts_, [this] {
        if (shownBoard_ && pageEdited()) {
            // Still the board shown (a label retyped, the entry chosen again): what was
            // typed for it stays on the page.
            if (chosenBoardIndex(boardList_, view_.boardSelection()) == *shownBoard_) return;
            if (!settlePage()) {
                view_.chooseBoard(*shownBoard_);
                return;
            }
        }
        ShowBoard();
    });
}

void SettingsPresenter::ShowBoard() {
    BoardSettingsService service(*link_, reports_);
    view_.showSettings(service.show(chosenBoardIndex(boardList_, view_.boardSelection())));
    shown_ = view_.typedSettings();
    shownBoard_ = link_->FBoardIndex;
}

void SettingsPresenter::apply() {
    const BoardSettings typed = view_.typedSettings();
    BoardSettingsService(*link_, reports_).apply(typed);
    shown_ = typed;
}

void SettingsPresenter::Button5Click() {
    runGuarded(prompts_, [this] { apply(); });
}

void SettingsPresenter::Button4Click() {
    runGuarded(prompts_, [this] {
        BoardSettingsService(*link_, reports_).searchAdapter();
        view_.showAdapter(link_->FSerNum, link_->FCommName);
    });
}

void SettingsPresenter::Button7Click() {
    runGuarded(prompts_, [this] {
        const LinkReportsTo tee(*link_, reports_);
        // What the page shows is what is tried: a port typed a moment ago, before it is
        // kept with "Применить".
        BoardSettingsService(*link_, reports_).check(view_.typedSettings());
    });
}

void SettingsPresenter::saveList(bool currencies) {
    if (currencies) {
        writeTextFile(pathOf(kCurrencyListFile), view_.currencyMemo(), currencyEncoding_);
        currencySaved_ = view_.currencyMemo();
    } else {
        writeTextFile(pathOf(kBoardListFile), view_.boardMemo(), boardEncoding_);
        boardSaved_ = view_.boardMemo();
    }
    if (listSaved_) listSaved_();
}

void SettingsPresenter::Button8Click() {
    runGuarded(prompts_, [this] { saveList(true); });
}

void SettingsPresenter::Button10Click() {
    runGuarded(prompts_, [this] { saveList(false); });
}

bool SettingsPresenter::settlePage() {
    if (!pageEdited()) return true;
    // Tab from the last field lands on "Ok", and Enter there used to drop what was typed.
    const std::string question = std::string("Сохранить параметры табло № "_cp1251) +
                                 texts::boardNumberText(link_->FBoardIndex) + "?";
    switch (prompts_.ask(kApplicationTitle, question, true, Answer::Yes)) {
    case Answer::Yes: {
        bool saved = false;
        runGuarded(prompts_, [&] {
            apply();
            saved = true;
        });
        return saved;
    }
    case Answer::No: return true;
    case Answer::Cancel: break;
    }
    return false;
}

bool SettingsPresenter::settleList(bool currencies) {
    const std::string memo = currencies ? view_.currencyMemo() : view_.boardMemo();
    if (memo == (currencies ? currencySaved_ : boardSaved_)) return true;
    const std::string question = currencies ? std::string("Сохранить список валют в valuts.txt?"_cp1251)
                                            : std::string("Сохранить список табло в usetablo.txt?"_cp1251);
    switch (prompts_.ask(kApplicationTitle, question, true, Answer::Yes)) {
    case Answer::Yes: {
        bool saved = false;
        runGuarded(prompts_, [&] {
            saveList(currencies);
            saved = true;
        });
        return saved;
    }
    // The memo keeps what was typed, unsaved, as it always has.
    case Answer::No: return true;
    case Answer::Cancel: break;
    }
    return false;
}

bool SettingsPresenter::mayClose() { return settlePage() && settleList(true) && settleList(false); }

void SettingsPresenter::CloseDialogClick() {
    if (mayClose()) view_.closeDialog();
}

bool SettingsPresenter::closeRequested() { return mayClose(); }

} // namespace pelunar
