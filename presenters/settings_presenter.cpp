#include "presenters/settings_presenter.h"

#include "presenters/error_guard.h"
#include "files/office_lists.h"
#include "files/text_file.h"
#include "platform/file_io.h"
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
      boardList_(stockBoardList()) {}

void SettingsPresenter::handOver(TCOMMEXCH& link, StatusLine* mainStatus) {
    link_ = &link;
    reports_.main = mainStatus;
}

void SettingsPresenter::setCurrencyList(const std::string& text, TextEncoding encoding) {
    view_.setCurrencyMemo(text);
    currencyEncoding_ = encoding;
}

std::string SettingsPresenter::pathOf(const char* name) const {
    if (folder_.empty()) return name;
    return folder_ + "/" + name;
}

void SettingsPresenter::FormActivate() {
    runGuarded(prompts_, [this] {
        const std::string boardPath = pathOf(kBoardListFile);
        if (fileExists(boardPath)) {
            const TextFileContent list = readTextFile(boardPath);
            boardList_ = splitLines(list.text);
            view_.showBoardList(boardList_);
            view_.setBoardMemo(normalizeLineBreaks(list.text));
            boardEncoding_ = list.encoding;
            boardMemoFilled_ = true;
        } else if (!boardMemoFilled_) {
            // The memo's placeholder saved as it stands would turn twenty boards into
            // one called "UseTablo": show the list in use instead.
            view_.setBoardMemo(joinLinesCrLf(boardList_));
            boardMemoFilled_ = true;
        }
        view_.chooseBoard(boardList_.empty() ? -1 : 0);
        ShowBoard();
    });
}

void SettingsPresenter::NUMTABLOChange() {
    runGuarded(prompts_, [this] { ShowBoard(); });
}

void SettingsPresenter::ShowBoard() {
    BoardSettingsService service(*link_, reports_);
    view_.showSettings(service.show(chosenBoardIndex(boardList_, view_.boardSelection())));
    shown_ = view_.typedSettings();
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
        BoardSettingsService(*link_, reports_).check(view_.checkedMode());
    });
}

void SettingsPresenter::Button8Click() {
    runGuarded(prompts_, [this] {
        writeTextFile(pathOf(kCurrencyListFile), view_.currencyMemo(), currencyEncoding_);
    });
}

void SettingsPresenter::Button10Click() {
    runGuarded(prompts_, [this] {
        writeTextFile(pathOf(kBoardListFile), view_.boardMemo(), boardEncoding_);
    });
}

bool SettingsPresenter::mayClose() {
    if (link_ == nullptr || view_.typedSettings() == shown_) return true;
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

void SettingsPresenter::Button6Click() {
    if (mayClose()) view_.closeDialog();
}

bool SettingsPresenter::closeRequested() { return mayClose(); }

} // namespace pelunar
