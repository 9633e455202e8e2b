#include "gui/win32/settings_dialog.h"

#include <commctrl.h>

#include "files/office_lists.h"
#include "text/text_lines.h"

namespace pelunar::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PelunarPortSelect";

// Control identifiers; none is IDOK or IDCANCEL: there is no default button, Enter
// presses the button that has the focus, and Escape closes nothing.
enum : int {
    kBoardChoice = 201, // NUMTABLO
    kPortName,          // COMMNAME
    kModeAuto,          // MODE_DRXAUTO
    kModeSerial,        // MODE_DRXNUM
    kModePort,          // MODE_COMM
    kSerial,            // DX_SERNUM
    kAddress,           // DevAdr
    kAddressArrows,     // UpAdr
    kPositions,         // SignCnt
    kPositionsArrows,   // UpSign
    kCurrencies,        // ValCnt
    kCurrenciesArrows,  // UpVal
    kVerify,            // VERIFY
    kOk,                // Button6
    kApply,             // Button5
    kSearch,            // Button4
    kCheck,             // Button7
    kSaveCurrencies,    // Button8
    kCurrencyMemo,      // ValMemo
    kSaveBoards,        // Button10
    kBoardMemo,         // UseTablo
    kStatusBar,
};

// The window's client size: the classic outer 379 x 461, grown by the status bar, less
// the classic frame (4-pixel borders, a 19-pixel caption). Places are given in pixels
// for an 11-pixel font, as the dialog has always been laid out.
constexpr int kClientWidth = 379 - 2 * 4;
constexpr int kStatusBarHeight = 21;
constexpr int kClientHeight = 461 + kStatusBarHeight - 2 * 4 - 19;
// A group box's client area starts below its caption's text height, inset by its
// two-pixel frame; a list editor's save button stands on a panel of this height there.
constexpr int kCaptionTextHeight = 13;
constexpr int kGroupFrame = 2;
constexpr int kListPanelHeight = 34;

constexpr updown::Range kAddressRange{0, 255};
constexpr updown::Range kCurrencyCountRange{1, 255};
// A board field holds at most 100 positions, whatever an 8-bit count could say.
constexpr updown::Range kPositionsRange{1, 100};

constexpr DWORD kTabStop = WS_TABSTOP | WS_GROUP;

bool isChecked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void check(HWND button, bool checked) {
    ::SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

} // namespace

SettingsDialog::SettingsDialog(HWND owner, HFONT font, std::string folder) : owner_(owner), font_(font) {
    // The ordinary frame of a main window: sizeable, system menu, minimize, maximize.
    window_.reset(
        makeTargetWindow(*this, kClassName, COLOR_BTNFACE, L" Подключение табло", WS_OVERLAPPEDWINDOW, owner, 0));
    prompts_.setOwner(window_.get());
    setClientSize(window_.get(), kClientWidth, kClientHeight);

    // The page first, then the list editors: the tab order follows the creation order.
    buildBoardPage();
    buildListEditors();
    // Below the board page, across the dialog: the page's reports show here too, as
    // the main window's status line is behind the dialog.
    StatusBar = makeStatusBar(window_.get(), kStatusBar, false, font_);
    placeStatusBar(StatusBar, window_.get(), kStatusBarHeight);
    statusLine_ = std::make_unique<StatusBarLine>(StatusBar);
    putGroupBoxesUnder(window_.get());

    presenter_ = std::make_unique<SettingsPresenter>(static_cast<SettingsView&>(*this), prompts_, std::move(folder));
}

SettingsDialog::~SettingsDialog() {
    UpAdr.reset();
    UpVal.reset();
    UpSign.reset();
    stopTargeting(window_.get());
}

void SettingsDialog::buildBoardPage() {
    HWND w = window_.get();
    HFONT f = font_;
    const Place page{8, 128, 353, 289};
    makeGroupBox(w, L"Параметры табло", page, f);
    const Place port = within(page, {8, 48, 337, 121});
    makeGroupBox(w, L"Параметры порта подключения табло", port, f);
    // Each label reaches to the control it names.
    makeLabel(w, L"Используемое табло:", within(page, {16, 20, 120, 13}), f);
    makeLabel(w, L"Серийный №:", within(port, {32, 50, 80, 13}), f);
    makeLabel(w, L"COM порт:", within(port, {32, 90, 80, 13}), f);
    makeLabel(w, L"Физический адрес табло:", within(page, {48, 180, 152, 13}), f);
    makeLabel(w, L"Количество валют в табло:", within(page, {56, 204, 144, 13}), f);
    makeLabel(w, L"Количество знаков в поле валюты:", within(page, {14, 232, 186, 13}), f);

    // Typing picks a board by its label; it never adds an entry.
    NUMTABLO = makeControl(w, WC_COMBOBOXW, L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | kTabStop,
                           kBoardChoice, within(page, {136, 16, 201, 8 * 16 + 23}), f);
    setComboFieldHeight(NUMTABLO, 21);
    for (const auto& label : stockBoardList()) {
        ::SendMessageW(NUMTABLO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(label).c_str()));
    }
    ::SendMessageW(NUMTABLO, CB_SETCURSEL, 0, 0);
    // The positions-per-value edit comes before the currency-count edit although it
    // stands below it: that is the order the dialog has always had, and users tab
    // through it by habit.
    COMMNAME = makeControl(w, WC_EDITW, L"", ES_AUTOHSCROLL | kTabStop, kPortName, within(port, {112, 88, 153, 21}),
                           f, WS_EX_CLIENTEDGE);
    // Only the checked radio button is a tab stop; the arrow keys move within the group.
    MODE_DRXAUTO = makeControl(w, WC_BUTTONW, L"Автоматически искать Drovix адаптер",
                               BS_AUTORADIOBUTTON | kTabStop, kModeAuto, within(port, {8, 16, 225, 17}), f);
    MODE_DRXNUM = makeControl(w, WC_BUTTONW, L"Подключение только через данный Drovix USB адаптер",
                              BS_AUTORADIOBUTTON, kModeSerial, within(port, {8, 32, 313, 17}), f);
    MODE_COMM = makeControl(w, WC_BUTTONW, L"Подключение через COM порт", BS_AUTORADIOBUTTON, kModePort,
                            within(port, {8, 72, 185, 17}), f);
    check(MODE_DRXAUTO, true);
    // Only the adapter search fills it: the user can neither type in it nor focus it.
    DX_SERNUM = makeControl(w, WC_EDITW, L"", ES_AUTOHSCROLL | ES_READONLY | WS_DISABLED | WS_GROUP, kSerial,
                            within(port, {112, 48, 89, 21}), f, WS_EX_CLIENTEDGE);

    const auto number = [&](int editId, int arrowsId, Place place, updown::Range range, int position) {
        HWND edit = makeControl(w, WC_EDITW, L"", ES_AUTOHSCROLL | kTabStop, editId, within(page, place), f,
                                WS_EX_CLIENTEDGE);
        HWND arrows = makeControl(w, UPDOWN_CLASSW, L"", 0, arrowsId,
                                  within(page, {place.x + place.width, place.y, 16, place.height}), f);
        return std::make_unique<UpDown>(edit, arrows, range, position);
    };
    UpAdr = number(kAddress, kAddressArrows, {200, 172, 25, 21}, kAddressRange, 1);
    UpSign = number(kPositions, kPositionsArrows, {200, 228, 25, 21}, kPositionsRange, 4);
    UpVal = number(kCurrencies, kCurrenciesArrows, {200, 200, 25, 21}, kCurrencyCountRange, 2);

    // In the free space right of the up-downs, on two lines: the page is laid out for
    // an 11-pixel font and has no room for one.
    VERIFY = makeControl(w, WC_BUTTONW, L"Проверять\nзапись", BS_AUTOCHECKBOX | BS_MULTILINE | kTabStop, kVerify,
                         within(page, {256, 172, 89, 30}), f);

    makeControl(w, WC_BUTTONW, L"Ok", kTabStop, kOk, within(page, {8, 256, 49, 25}), f);
    makeControl(w, WC_BUTTONW, L"Применить", kTabStop, kApply, within(page, {64, 256, 65, 25}), f);
    makeControl(w, WC_BUTTONW, L"Найти Drovix адаптер", kTabStop, kSearch, within(page, {136, 256, 129, 25}), f);
    makeControl(w, WC_BUTTONW, L"Проверить", kTabStop, kCheck, within(page, {280, 256, 65, 25}), f);
}

// A list editor: a group whose client area starts below its caption, a save button on
// a panel at its top, the memo filling the rest.
void SettingsDialog::buildListEditors() {
    HWND w = window_.get();
    HFONT f = font_;
    const auto editor = [&](const wchar_t* caption, Place group, int saveId, int buttonLeft, int memoId,
                            const char* initialLine) {
        makeGroupBox(w, caption, group, f);
        const Place inside{group.x + kGroupFrame, group.y + kCaptionTextHeight + kGroupFrame,
                           group.width - 2 * kGroupFrame, group.height - kCaptionTextHeight - 2 * kGroupFrame};
        makeControl(w, WC_BUTTONW, L"Сохранить", kTabStop, saveId, within(inside, {buttonLeft, 8, 73, 17}), f);
        HWND memo = makeControl(w, WC_EDITW, L"",
                                ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | kTabStop, memoId,
                                {inside.x, inside.y + kListPanelHeight, inside.width,
                                 inside.height - kListPanelHeight},
                                f, WS_EX_CLIENTEDGE);
        setText(memo, std::string(initialLine) + "\r\n");
        keepEscapeInMemo(memo);
        return memo;
    };
    ValMemo = editor(L"Список валют", {8, 8, 169, 113}, kSaveCurrencies, 40, kCurrencyMemo, "ValMemo");
    addTooltip(w, ValMemo, L"Редактируйте файл valuts.txt для списка используемых валют");
    UseTablo = editor(L"Используемые табло", {184, 8, 177, 113}, kSaveBoards, 48, kBoardMemo, "UseTablo");
}

void SettingsDialog::showModal() {
    if (!shownBefore_) {
        shownBefore_ = true;
        // Centred on the screen once; later showings open where the user left it.
        centreOnWorkArea(window_.get());
    }
    ended_ = false;
    ::EnableWindow(owner_, FALSE);
    ::ShowWindow(window_.get(), SW_SHOW);
    ::UpdateWindow(window_.get());
    presenter_->FormActivate();
    pumpMessages(&ended_);
    // The owner first, so that it, not another program, is activated when the dialog hides.
    ::EnableWindow(owner_, TRUE);
    ::ShowWindow(window_.get(), SW_HIDE);
    ::SetActiveWindow(owner_);
}

LRESULT SettingsDialog::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT answer = 0; answerAsDialog(window, message, wParam, lParam, answer)) return answer;
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        for (UpDown* upDown : {UpAdr.get(), UpVal.get(), UpSign.get()}) {
            if (upDown != nullptr && upDown->onNotify(header)) return TRUE;
        }
        break;
    }
    case WM_SIZE:
        placeStatusBar(StatusBar, window, kStatusBarHeight);
        return 0;
    case WM_CLOSE:
        if (presenter_->closeRequested()) closeDialog();
        return 0;
    case WM_NCDESTROY:
        window_.release();
        ended_ = true;
        break;
    default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void SettingsDialog::command(int id, int code) {
    if (id == kBoardChoice) {
        // A choice from the list shows in the edit only after this notification: the
        // presenter is to see the chosen label.
        if (code == CBN_SELCHANGE) {
            const LRESULT chosen = ::SendMessageW(NUMTABLO, CB_GETCURSEL, 0, 0);
            if (chosen != CB_ERR) {
                std::wstring label(static_cast<std::size_t>(::SendMessageW(NUMTABLO, CB_GETLBTEXTLEN, chosen, 0)) + 1,
                                   L'\0');
                ::SendMessageW(NUMTABLO, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(label.data()));
                ::SetWindowTextW(NUMTABLO, label.c_str());
            }
            presenter_->NUMTABLOChange();
        } else if (code == CBN_EDITCHANGE) {
            presenter_->NUMTABLOChange();
        }
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
    case kOk: presenter_->CloseDialogClick(); break;
    case kApply: presenter_->Button5Click(); break;
    case kSearch: presenter_->Button4Click(); break;
    case kCheck: presenter_->Button7Click(); break;
    case kSaveCurrencies: presenter_->Button8Click(); break;
    case kSaveBoards: presenter_->Button10Click(); break;
    default: break;
    }
}

void SettingsDialog::closeDialog() { ended_ = true; }

void SettingsDialog::showBoardList(const TextLines& labels) {
    ::SendMessageW(NUMTABLO, CB_RESETCONTENT, 0, 0);
    for (const auto& label : labels) {
        ::SendMessageW(NUMTABLO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(label).c_str()));
    }
}

void SettingsDialog::chooseBoard(int index) {
    // Set by the program, not typed: the control sends no change notification for it.
    const auto count = static_cast<int>(::SendMessageW(NUMTABLO, CB_GETCOUNT, 0, 0));
    const bool inList = index >= 0 && index < count;
    ::SendMessageW(NUMTABLO, CB_SETCURSEL, static_cast<WPARAM>(inList ? index : -1), 0);
    if (!inList) ::SetWindowTextW(NUMTABLO, L"");
}

BoardSelection SettingsDialog::boardSelection() const {
    return {static_cast<int>(::SendMessageW(NUMTABLO, CB_GETCURSEL, 0, 0)), coreText(NUMTABLO)};
}

void SettingsDialog::showSettings(const BoardSettings& settings) {
    check(MODE_DRXAUTO, settings.mode != kModeAdapterBySerial && settings.mode != kModeNamedPort);
    check(MODE_DRXNUM, settings.mode == kModeAdapterBySerial);
    check(MODE_COMM, settings.mode == kModeNamedPort);
    setText(DX_SERNUM, settings.serial);
    UpAdr->setPosition(settings.address);
    setText(COMMNAME, settings.port);
    UpVal->setPosition(settings.currencies);
    UpSign->setPosition(settings.positions);
    check(VERIFY, settings.verify);
}

void SettingsDialog::showAdapter(const std::string& serial, const std::string& port) {
    setText(DX_SERNUM, serial);
    setText(COMMNAME, port);
}

std::int32_t SettingsDialog::checkedMode() const {
    if (isChecked(MODE_DRXNUM)) return kModeAdapterBySerial;
    if (isChecked(MODE_COMM)) return kModeNamedPort;
    return kModeAdapterByDescription;
}

BoardSettings SettingsDialog::typedSettings() {
    BoardSettings s;
    s.mode = checkedMode();
    s.serial = coreText(DX_SERNUM);
    s.address = UpAdr->position();
    s.currencies = UpVal->position();
    s.positions = UpSign->position();
    s.port = coreText(COMMNAME);
    s.verify = isChecked(VERIFY);
    return s;
}

void SettingsDialog::setCurrencyMemo(const std::string& text) { setText(ValMemo, normalizeLineBreaks(text)); }
std::string SettingsDialog::currencyMemo() const { return normalizeLineBreaks(coreText(ValMemo)); }
void SettingsDialog::setBoardMemo(const std::string& text) { setText(UseTablo, normalizeLineBreaks(text)); }
std::string SettingsDialog::boardMemo() const { return normalizeLineBreaks(coreText(UseTablo)); }

void SettingsDialog::showStatus(const std::string& text) { statusLine_->setText(text); }

} // namespace pelunar::win32
