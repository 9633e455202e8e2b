#include "gui/win32/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "gui/win32/resource.h"
#include "gui/win32/settings_dialog.h"
#include "files/office_lists.h"
#include "presenters/window_layout.h"
#include "pelunar_version.h"

namespace pelunar::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PelunarMainForm";

// Control identifiers; none is IDOK or IDCANCEL, so Enter and Escape press nothing
// that does not have the focus.
enum : int {
    kTimeButton = 101, // Button4
    kTable,
    kBoardChoice, // NUMTABLO
    kWrite,       // WriteVal
    kRead,        // Button1
    kLoad,        // Button2
    kSave,        // Button5
    kSettings,    // Button3
    kStatusBar,
    kWriteAll,    // WriteAll
    kOfficeBar,
    kShowBoardRates,
    kKeepMine,
};

// The first activation's start-up load runs after the activation itself is done, so
// its boxes do not open inside the activation.
constexpr UINT kStartupLoad = WM_APP + 1;
// From the presenter's worker thread: results wait in the presenter, and the message
// only wakes the window to take them in. It carries nothing, so nothing leaks or is lost
// when it cannot be posted: the office timer's next tick takes them in as well.
constexpr UINT kResultsWaiting = WM_APP + 2;
// The timer that looks at the office folder's lists.
constexpr UINT_PTR kOfficeTimer = 1;
constexpr UINT kOfficeLookMs = 1000;

} // namespace

MainWindow::MainWindow(PlatformBackends backends, std::string workingFolder)
    : backends_(std::move(backends)),
      link_(*backends_.serial, *backends_.adapters, *backends_.store),
      font_(makeProgramFont()), officePoll_(workingFolder) {
    window_.reset(makeTargetWindow(*this, kClassName, COLOR_BTNFACE, wide(kMainWindowTitle), WS_OVERLAPPEDWINDOW, nullptr, 0));
    wakeTarget_ = window_.get();
    prompts_.setOwner(window_.get());
    setClientSize(window_.get(), kClientWidth, kInitialClientHeight);
    buildControls();
    tableHeight_ = kInitialTableHeight;
    placeControls();
    statusLine_ = std::make_unique<StatusBarLine>(statusBar_);
    link_.FStatusBar = statusLine_.get();
    settings_ = std::make_unique<SettingsDialog>(window_.get(), font_.get(), workingFolder);
    presenter_ = std::make_unique<MainPresenter>(static_cast<MainView&>(*this), prompts_, link_, *backends_.store,
                                                 *backends_.clock, grid_, settings_->presenter(),
                                                 std::move(workingFolder), makePlatformBackends);
    ::SetTimer(window_.get(), kOfficeTimer, kOfficeLookMs, nullptr);
}

MainWindow::~MainWindow() {
    // Boards still being written finish first: a frame cut off by the program's end
    // would leave a board showing half a table.
    presenter_->waitForWorker();
    if (window_) ::KillTimer(window_.get(), kOfficeTimer);
    // The presenter before the dialog whose presenter it holds; the dialog and the
    // table before the window that holds them.
    presenter_.reset();
    settings_.reset();
    table_.reset();
    stopTargeting(window_.get());
}

void MainWindow::buildControls() {
    HWND w = window_.get();
    HFONT f = font_.get();
    // Created in tab order: the clock button, the table, the board selector, then the
    // buttons below it.
    timeBox_ = makeGroupBox(w, L"Время и дата", {}, f);
    boardBox_ = makeGroupBox(w, L"Управление табло", {}, f);
    makeControl(w, WC_BUTTONW, L"Записать время и дату  из компьютера в табло", WS_TABSTOP | WS_GROUP,
                kTimeButton, {8, 16, 249, 17}, f);
    table_ = std::make_unique<RatesTable>(w, kTable, grid_, f);

    const auto inBox = [&](const wchar_t* className, const wchar_t* text, DWORD style, int id, Place place) {
        HWND control = makeControl(w, className, text, style, id, place, f);
        inBoardBox_.push_back({control, place});
        return control;
    };
    const Place label{8, 20, 110, 13};
    inBoardBox_.push_back({makeLabel(w, L"Используемое табло:", label, f), label});
    // Typing picks a board by its label; it never adds an entry.
    boardChoice_ = inBox(WC_COMBOBOXW, L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                         kBoardChoice, {120, 16, 137, 200});
    setComboFieldHeight(boardChoice_, 21);
    for (const std::string& entry : stockBoardList()) {
        ::SendMessageW(boardChoice_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(entry).c_str()));
    }
    ::SendMessageW(boardChoice_, CB_SETCURSEL, 0, 0);
    inBox(WC_BUTTONW, L"Записать в табло", WS_TABSTOP | WS_GROUP, kWrite, {8, 47, 129, 17});
    inBox(WC_BUTTONW, L"Получить из табло", WS_TABSTOP | WS_GROUP, kRead, {8, 63, 129, 17});
    inBox(WC_BUTTONW, L"Загрузить файл", WS_TABSTOP | WS_GROUP, kLoad, {160, 48, 97, 17});
    inBox(WC_BUTTONW, L"Сохранить файл", WS_TABSTOP | WS_GROUP, kSave, {160, 64, 97, 17});
    inBox(WC_BUTTONW, L"Записать во все табло", WS_TABSTOP | WS_GROUP, kWriteAll, {8, 92, 129, 17});
    HWND settings = inBox(WC_BUTTONW, L"Настройки", WS_TABSTOP | WS_GROUP, kSettings, {160, 92, 97, 17});
    addTooltip(w, settings, L"Установки конфигурации подключения табло");

    // The office bar: a plain text that wraps, and the offer's buttons, hidden until
    // there is something to say. None of them takes the focus by showing.
    officeBar_ = makeControl(w, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kOfficeBar, {}, f);
    ::ShowWindow(officeBar_, SW_HIDE);
    showBoardRates_ = makeControl(w, WC_BUTTONW, L"Показать курсы табло", WS_TABSTOP | WS_GROUP, kShowBoardRates, {}, f);
    keepMine_ = makeControl(w, WC_BUTTONW, L"Оставить мои", WS_TABSTOP | WS_GROUP, kKeepMine, {}, f);
    ::ShowWindow(showBoardRates_, SW_HIDE);
    ::ShowWindow(keepMine_, SW_HIDE);

    statusBar_ = makeStatusBar(w, kStatusBar, true, f);
    putGroupBoxesUnder(w);
}

// The top box and the bottom box with the status bar under it follow the window's
// width and bottom edge; the table keeps its place and size.
void MainWindow::placeControls() {
    RECT client{};
    ::GetClientRect(window_.get(), &client);
    const int w = client.right;
    const int h = client.bottom;
    const Place bottomBox{0, h - kStatusBarHeight - kBottomBoxHeight, w, kBottomBoxHeight};
    movePlace(timeBox_, {0, 0, w, kTopBoxHeight});
    if (barHeight_ > 0) {
        movePlace(officeBar_, {kBarMargin, kTopBoxHeight + kBarMargin, w - 2 * kBarMargin, barTextHeight_});
        const int buttonsAt = kTopBoxHeight + barHeight_ - kBarMargin - kBarButtonHeight;
        movePlace(showBoardRates_, {kBarMargin, buttonsAt, kBarButtonWidth, kBarButtonHeight});
        movePlace(keepMine_, {kBarMargin + kBarButtonWidth + kBarButtonGap, buttonsAt,
                              std::min(kBarButtonWidth, w - 2 * kBarMargin - kBarButtonWidth - kBarButtonGap),
                              kBarButtonHeight});
    }
    movePlace(boardBox_, bottomBox);
    for (const Inside& inside : inBoardBox_) movePlace(inside.control, within(bottomBox, inside.place));
    movePlace(table_->window(), {0, kTopBoxHeight + barHeight_, kTableWidth, tableHeight_});
    placeStatusBar(statusBar_, window_.get(), kStatusBarHeight);
    // The boxes lie under the controls they hold: drawn anew as a whole, each box's
    // frame shows around them wherever they moved.
    ::RedrawWindow(window_.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainWindow::show(int showCommand) {
    centreOnWorkArea(window_.get());
    ::ShowWindow(window_.get(), showCommand);
    ::UpdateWindow(window_.get());
}

LRESULT MainWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT answer = 0; answerAsDialog(window, message, wParam, lParam, answer)) return answer;
    switch (message) {
    case WM_ACTIVATE:
        // The start-up load belongs to the window's first activation only: coming back
        // from the settings dialog, a box, a file dialog or another program keeps the
        // table as the user left it.
        if (LOWORD(wParam) != WA_INACTIVE && !startupLoadDone_) {
            startupLoadDone_ = true;
            ::PostMessageW(window, kStartupLoad, 0, 0);
        }
        break;
    case kStartupLoad:
        presenter_->FormActivate();
        return 0;
    case kResultsWaiting:
        if (presenter_) presenter_->deliverResults();
        return 0;
    case WM_TIMER:
        if (wParam != kOfficeTimer || !presenter_) return 0;
        presenter_->deliverResults();
        if (officePoll_.changed()) presenter_->officeFilesChanged();
        return 0;
    case WM_CLOSE:
        // The presenter may ask about rates never saved; "Отмена" keeps the window.
        if (!presenter_->closeRequested()) return 0;
        break;
    case WM_SETCURSOR:
        if (busy_ > 0) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_SIZE:
        placeControls();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) command(LOWORD(wParam));
        return 0;
    case WM_NCDESTROY:
        window_.release();
        ::PostQuitMessage(0);
        break;
    default: break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void MainWindow::command(int id) {
    switch (id) {
    case kWrite: presenter_->WriteValClick(); break;
    case kWriteAll: presenter_->WriteAllClick(); break;
    case kRead: presenter_->Button1Click(); break;
    case kTimeButton: presenter_->Button4Click(); break;
    case kLoad: presenter_->Button2Click(); break;
    case kSave: presenter_->Button5Click(); break;
    case kSettings: presenter_->Button3Click(); break;
    case kShowBoardRates: presenter_->ShowBoardRatesClick(); break;
    case kKeepMine: presenter_->KeepMineClick(); break;
    default: break;
    }
}

void MainWindow::showBoardList(const TextLines& labels, int chosen) {
    ::SendMessageW(boardChoice_, CB_RESETCONTENT, 0, 0);
    for (const std::string& label : labels) {
        ::SendMessageW(boardChoice_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(label).c_str()));
    }
    ::SendMessageW(boardChoice_, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

BoardSelection MainWindow::boardSelection() const {
    return {static_cast<int>(::SendMessageW(boardChoice_, CB_GETCURSEL, 0, 0)), coreText(boardChoice_)};
}

void MainWindow::finishEditing() { table_->finishEditing(); }
void MainWindow::commitEditing() { table_->commitEditing(); }

void MainWindow::setBusy(bool busy) {
    busy_ += busy ? 1 : -1;
    ::SetCursor(::LoadCursorW(nullptr, busy_ > 0 ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::showRunning(bool running) {
    for (const int id : {kWrite, kWriteAll, kRead, kTimeButton, kLoad, kSave, kSettings})
        ::EnableWindow(::GetDlgItem(window_.get(), id), running ? FALSE : TRUE);
}

void MainWindow::wakeUp() { ::PostMessageW(wakeTarget_, kResultsWaiting, 0, 0); }

void MainWindow::showTable() { table_->reload(); }

void MainWindow::showHeights(int tableHeight, int outerHeight) {
    const WindowHeights h = windowHeights(tableHeight, outerHeight);
    tableHeight_ = h.table;
    loadClientHeight_ = h.client;
    RECT current{};
    ::GetClientRect(window_.get(), &current);
    setClientSize(window_.get(), current.right, withOfficeBar(h, barHeight_).client);
    placeControls();
}

int MainWindow::barTextHeight(const std::wstring& text) const {
    RECT client{};
    ::GetClientRect(window_.get(), &client);
    RECT room{0, 0, client.right - 2 * kBarMargin, 0};
    HDC dc = ::GetDC(officeBar_);
    const HGDIOBJ old = ::SelectObject(dc, font_.get());
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &room, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(officeBar_, dc);
    return room.bottom - room.top;
}

void MainWindow::showOfficeBar(const OfficeBar& bar) {
    const std::wstring text = wide(bar.text);
    ::SetWindowTextW(officeBar_, text.c_str());
    barTextHeight_ = bar.text.empty() ? 0 : barTextHeight(text);
    const int height = officeBarHeight(barTextHeight_, bar.offer);
    ::ShowWindow(officeBar_, bar.text.empty() ? SW_HIDE : SW_SHOWNA);
    ::ShowWindow(showBoardRates_, bar.offer ? SW_SHOWNA : SW_HIDE);
    ::ShowWindow(keepMine_, bar.offer ? SW_SHOWNA : SW_HIDE);
    if (height != barHeight_) {
        barHeight_ = height;
        RECT current{};
        ::GetClientRect(window_.get(), &current);
        const int load = loadClientHeight_ > 0 ? loadClientHeight_ : kInitialClientHeight;
        setClientSize(window_.get(), current.right, std::min(load + barHeight_, kMaxWindowHeight - kClassicFrameHeight));
    }
    placeControls();
}

void MainWindow::showDifferingCells(const std::vector<CellPlace>& cells) {
    std::set<std::pair<int, int>> tinted;
    for (const auto& c : cells) tinted.insert({c.column, c.row});
    table_->tint(tinted);
}

void MainWindow::pause(std::chrono::milliseconds wait) {
    // The window draws its status line and its cursor meanwhile; clicks and keys wait in
    // the queue for the command to end, so no second command starts inside this one.
    const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(wait.count());
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE)) {
            if (message.message == WM_QUIT) {
                // For the outer loop, which ends the program.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now),
                                    QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER);
    }
}

void MainWindow::showSettingsDialog() { settings_->showModal(); }

} // namespace pelunar::win32
