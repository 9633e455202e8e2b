/*
 * The main window: a time box, the rates table, a board-control box, a hidden office bar and a
 * status bar with a busy indicator, all at fixed pixel places. It owns the link built from the
 * platform backends, the settings dialog, the office-file watcher and the MainPresenter. Every
 * click and file change is forwarded to the presenter, which drives the window back through the
 * MainView calls: board list, heights, office bar, pauses, busy cursor, running state and
 * wake-ups. The start-up load runs once, on the first activation. The table's and the window's
 * heights are recomputed whenever the load heights or the bar height change.
 */
#include "gui/qt/main_form.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QComboBox>
#include <QProgressBar>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include "gui/qt/comm_form.h"
#include "gui/qt/office_watcher.h"
#include "gui/qt/program_font.h"
#include "pelunar_version.h"
#include "gui/qt/qt_text.h"
#include "gui/qt/rates_view.h"
#include "presenters/settings_presenter.h"

namespace pelunar {

namespace {

// The button is parented, so it is deleted along with its parent. An empty rectangle leaves it
// unplaced until placeControls sets its geometry.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& place) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}


} // namespace

TMainForm::TMainForm(PlatformBackends backends, Prompts& prompts, std::string workingFolder,
                     BackendsFactory makeBackends, QWidget* parent)
    : QWidget(parent), backends_(std::move(backends)), prompts_(prompts),
      Link(std::make_unique<TCOMMEXCH>(*backends_.serial, *backends_.adapters, *backends_.store)),
      userPrompts_(prompts, this) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    setFont(programFont());
    buildControls();
    // The status line wraps StatusBar, so it can only be made after buildControls. The link writes
    // its messages through a raw pointer to it, and statusLine_ keeps ownership.
    statusLine_ = std::make_unique<QtStatusLine>(StatusBar);
    StatusBar->addPermanentWidget(Progress);
    Link->FStatusBar = statusLine_.get();
    // The window is not shown yet, so placeControls is called directly rather than left to a
    // resize event.
    resize(kClientWidth, kInitialClientHeight);
    placeControls();
    // The dialog gets the same prompts and a copy of the folder. It must exist before the
    // presenter, which takes the dialog's own presenter.
    PORT_SELECT = new TPORT_SELECT(this, &prompts, workingFolder);
    // workingFolder is still intact here. It is moved into the presenter only at the next
    // statement, so that move has to stay the last use.
    watcher_ = new OfficeWatcher(workingFolder, this);
    connect(watcher_, &OfficeWatcher::changed, this, &TMainForm::officeFilesChanged);
    // The static_cast selects the MainView base as the view. The presenter is made last because it
    // needs the link, the store, the clock, the grid and the dialog's presenter, all built above.
    presenter_ = std::make_unique<MainPresenter>(static_cast<MainView&>(*this), userPrompts_, *Link, *backends_.store,
                                                 *backends_.clock, ValGrid->grid(), PORT_SELECT->presenter(),
                                                 std::move(workingFolder), std::move(makeBackends));
}

// Boards still being written finish first: a frame cut off by the program's end would
// leave a board showing half a table.
TMainForm::~TMainForm() {
    // The worker thread wakes this window; it ends while the window is whole.
    presenter_->waitForWorker();
}

void TMainForm::buildControls() {
    // Only the boxes' contents get coordinates here; the two boxes and the status bar are sized by
    // placeControls.
    GroupBox2 = new QGroupBox(QStringLiteral("Время и дата"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    Button4 = makeButton(GroupBox2, "Button4", QStringLiteral("Записать время и дату  из компьютера в табло"),
                         {8, 16, 249, 17});

    ValGrid = new RatesView(this);
    // The table starts directly under the top box. placeTableAndBar moves it down by the office
    // bar's height when the bar is shown.
    ValGrid->setGeometry(0, kTopBoxHeight, kTableWidth, kInitialTableHeight);

    GroupBox1 = new QGroupBox(QStringLiteral("Управление табло"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label2 = new QLabel(QStringLiteral("Используемое табло:"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 20, 110, 13);
    NUMTABLO = new QComboBox(GroupBox1);
    NUMTABLO->setObjectName(QStringLiteral("NUMTABLO"));
    NUMTABLO->setGeometry(120, 16, 137, 21);
    NUMTABLO->setEditable(true);
    // A typed label only chooses among the entries; it never becomes one.
    NUMTABLO->setInsertPolicy(QComboBox::NoInsert);
    // Only a whole label names a board, as in the settings dialog: nothing is completed
    // behind the user's back.
    NUMTABLO->setCompleter(nullptr);
    // The stock labels are only the initial list; showBoardList replaces them once the presenter
    // has loaded its own. On an empty list, index 0 leaves nothing chosen.
    for (const std::string& label : stockBoardList()) NUMTABLO->addItem(qtText(label));
    NUMTABLO->setCurrentIndex(0);
    WriteVal = makeButton(GroupBox1, "WriteVal", QStringLiteral("Записать в табло"), {8, 47, 129, 17});
    WriteAll = makeButton(GroupBox1, "WriteAll", QStringLiteral("Записать во все табло"), {8, 92, 129, 17});
    Button1 = makeButton(GroupBox1, "Button1", QStringLiteral("Получить из табло"), {8, 63, 129, 17});
    Button2 = makeButton(GroupBox1, "Button2", QStringLiteral("Загрузить файл"), {160, 48, 97, 17});
    Button5 = makeButton(GroupBox1, "Button5", QStringLiteral("Сохранить файл"), {160, 64, 97, 17});
    Button3 = makeButton(GroupBox1, "Button3", QStringLiteral("Настройки"), {160, 92, 97, 17});
    Button3->setToolTip(QStringLiteral("Установки конфигурации подключения табло"));

    // The office bar: plain text that wraps, and two buttons that a click presses
    // without taking the keyboard from the table.
    OfficeBar = new QLabel(this);
    OfficeBar->setObjectName(QStringLiteral("OfficeBar"));
    OfficeBar->setTextFormat(Qt::PlainText);
    OfficeBar->setWordWrap(true);
    OfficeBar->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    OfficeBar->setFocusPolicy(Qt::NoFocus);
    OfficeBar->hide();
    // The bar's buttons are placed only when barHeight_ is above 0, in placeControls.
    ShowBoardRates = makeButton(this, "ShowBoardRates", QStringLiteral("Показать курсы табло"), {});
    KeepMine = makeButton(this, "KeepMine", QStringLiteral("Оставить мои"), {});
    for (QPushButton* button : {ShowBoardRates, KeepMine}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
        button->hide();
    }

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    Progress = new QProgressBar(StatusBar);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 0); // busy, with no count to show
    Progress->setMaximumWidth(60);
    // Hidden until showRunning(true) shows it next to the status text.
    Progress->hide();

    // Each handler forwards to the presenter, through the slots at the end of this file.
    connect(WriteVal, &QPushButton::clicked, this, &TMainForm::WriteValClick);
    connect(WriteAll, &QPushButton::clicked, this, &TMainForm::WriteAllClick);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &TMainForm::Button4Click);
    connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
    connect(Button5, &QPushButton::clicked, this, &TMainForm::Button5Click);
    connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    connect(ShowBoardRates, &QPushButton::clicked, this, &TMainForm::ShowBoardRatesClick);
    connect(KeepMine, &QPushButton::clicked, this, &TMainForm::KeepMineClick);
}

// The top box and the bottom box with the status bar under it follow the window's
// width and bottom edge; the table keeps its place and size.
void TMainForm::placeControls() {
    const int w = width();
    const int h = height();
    GroupBox2->setGeometry(0, 0, w, kTopBoxHeight);
    // With barHeight_ at 0, the bar widgets keep their last geometry; showOfficeBar has hidden
    // them then.
    if (barHeight_ > 0) {
        const int textWidth = w - 2 * kBarMargin;
        OfficeBar->setGeometry(kBarMargin, kTopBoxHeight + kBarMargin, textWidth, OfficeBar->heightForWidth(textWidth));
        // The buttons sit on the bar's bottom margin: bar top kTopBoxHeight, plus barHeight_,
        // minus the margin and the button height.
        const int buttonsAt = kTopBoxHeight + barHeight_ - kBarMargin - kBarButtonHeight;
        ShowBoardRates->setGeometry(kBarMargin, buttonsAt, kBarButtonWidth, kBarButtonHeight);
        // KeepMine takes the full button width unless the window is too narrow, in which case it
        // gets only what is left after ShowBoardRates and the gap.
        KeepMine->setGeometry(kBarMargin + kBarButtonWidth + kBarButtonGap, buttonsAt,
                              std::min(kBarButtonWidth, w - 2 * kBarMargin - kBarButtonWidth - kBarButtonGap),
                              kBarButtonHeight);
    }
    // The bottom box sits directly above the status bar, so both follow the bottom edge: y = h -
    // kStatusBarHeight - kBottomBoxHeight.
    GroupBox1->setGeometry(0, h - kStatusBarHeight - kBottomBoxHeight, w, kBottomBoxHeight);
    StatusBar->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
}

RatesGrid& TMainForm::rates() { return ValGrid->grid(); }

// The presenter, not the combo box, turns typed text into a board index.
int TMainForm::chosenBoardIndex() const { return presenter_->chosenBoardIndex(); }

void TMainForm::showBoardList(const TextLines& labels, int chosen) {
    NUMTABLO->clear();
    for (const std::string& label : labels) NUMTABLO->addItem(qtText(label));
    // chosen is taken as given. An index outside the list leaves nothing chosen.
    NUMTABLO->setCurrentIndex(chosen);
}

BoardSelection TMainForm::boardSelection() const {
    return {NUMTABLO->currentIndex(), coreText(NUMTABLO->currentText())};
}

void TMainForm::finishEditing() { ValGrid->finishEditing(); }
void TMainForm::commitEditing() { ValGrid->commitEditing(); }

void TMainForm::showTable() { ValGrid->reload(); }

void TMainForm::showSettingsDialog() {
    // Modal: a nested event loop runs until the dialog closes. The re-activation that follows does
    // not repeat the start-up load, because startupLoadDone_ is already set.
    PORT_SELECT->exec();
}

bool TMainForm::event(QEvent* event) {
    // Qt handles the event first; the load runs afterwards, and the base result is returned
    // unchanged.
    const bool handled = QWidget::event(event);
    // The start-up load belongs to the window's first activation only: coming back
    // from the settings dialog, a box, a file dialog or another program keeps the
    // table as the user left it.
    if (event->type() == QEvent::WindowActivate && !startupLoadDone_) {
        startupLoadDone_ = true;
        FormActivate();
    }
    return handled;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // An ignored event keeps the window and the application's event loop running.
    if (presenter_->closeRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centring happens on the first show only; later shows keep the place the user chose.
    if (centred_) return;
    centred_ = true;
    const QScreen* desktop = screen();
    if (desktop == nullptr) return;
    // The whole window, frame included, as far as the window system has told it.
    QRect outer = frameGeometry();
    outer.moveCenter(desktop->availableGeometry().center());
    // For a top-level window, move() places the frame's top-left corner, which is why the frame
    // rectangle is centred rather than the client area.
    move(outer.topLeft());
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void TMainForm::FormActivate() { presenter_->FormActivate(); }

void TMainForm::showHeights(int tableHeight, int outerHeight) {
    // The load heights are kept so that each later change of the office bar can recompute the
    // layout from them.
    loadTableHeight_ = tableHeight;
    loadOuterHeight_ = outerHeight;
    placeTableAndBar();
}

void TMainForm::placeTableAndBar() {
    // Before the start-up load: the window as it is built.
    const WindowHeights load = loadOuterHeight_ > 0
                                   ? windowHeights(loadTableHeight_, loadOuterHeight_)
                                   : WindowHeights{kInitialClientHeight + kClassicFrameHeight, kInitialClientHeight,
                                                   kInitialTableHeight};
    const WindowHeights h = withOfficeBar(load, barHeight_);
    outerHeight_ = h.outer;
    // The table moves down by the bar height. For example, a bar going from 0 to 40 moves the
    // table's top from kTopBoxHeight to kTopBoxHeight + 40.
    ValGrid->setGeometry(0, kTopBoxHeight + barHeight_, kTableWidth, load.table);
    resize(width(), h.client);
    // resize() sends no event when the height is unchanged, yet the table and bar have moved, so
    // the controls are placed here explicitly.
    placeControls();
}

void TMainForm::showOfficeBar(const pelunar::OfficeBar& bar) {
    OfficeBar->setText(qtText(bar.text));
    OfficeBar->setVisible(!bar.text.empty());
    ShowBoardRates->setVisible(bar.offer);
    KeepMine->setVisible(bar.offer);
    // The text height is measured at the width placeControls will give the label, so the wrapped
    // text fits exactly.
    const int textHeight = bar.text.empty() ? 0 : OfficeBar->heightForWidth(width() - 2 * kBarMargin);
    const int height = officeBarHeight(textHeight, bar.offer);
    // With an unchanged height only the text or the buttons changed, so re-placing the controls is
    // enough and the window keeps its size.
    if (height == barHeight_) {
        placeControls();
        return;
    }
    barHeight_ = height;
    placeTableAndBar();
}

void TMainForm::showDifferingCells(const std::vector<CellPlace>& cells) {
    QSet<QPair<int, int>> tinted;
    // Cells are keyed as (column, row) pairs. Duplicates merge in the set, and an empty list
    // passes an empty set.
    for (const auto& c : cells) tinted.insert({c.column, c.row});
    ValGrid->rates().tint(tinted);
}

void TMainForm::pause(std::chrono::milliseconds wait) {
    // The window draws its status line and its busy cursor meanwhile; clicks and keys
    // wait in the queue for the command to end.
    QEventLoop loop;
    // The timer is tied to this loop, so it ends only this pause. Timers and queued calls,
    // including the one posted by wakeUp, can still run during the wait.
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::setBusy(bool busy) {
    if (busy) {
        // Qt stacks override cursors, so each setBusy(true) needs exactly one setBusy(false) to
        // bring the normal cursor back.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TMainForm::showRunning(bool running) {
    // Only the seven command buttons are disabled; the selector and the office bar's buttons stay
    // usable while a command runs.
    for (QPushButton* button : {WriteVal, WriteAll, Button1, Button2, Button3, Button4, Button5})
        button->setEnabled(!running);
    Progress->setVisible(running);
}

void TMainForm::wakeUp() {
    // A queued call: deliverResults runs later on this window's thread, even when wakeUp is called
    // from that same thread. It is dropped if the window has been destroyed first.
    QMetaObject::invokeMethod(this, [this] { presenter_->deliverResults(); }, Qt::QueuedConnection);
}

void TMainForm::WriteValClick() { presenter_->WriteValClick(); }
void TMainForm::WriteAllClick() { presenter_->WriteAllClick(); }
void TMainForm::Button1Click() { presenter_->Button1Click(); }
void TMainForm::Button4Click() { presenter_->Button4Click(); }
void TMainForm::Button2Click() { presenter_->Button2Click(); }
void TMainForm::Button5Click() { presenter_->Button5Click(); }
void TMainForm::Button3Click() { presenter_->Button3Click(); }
void TMainForm::officeFilesChanged() { presenter_->officeFilesChanged(); }
void TMainForm::ShowBoardRatesClick() { presenter_->ShowBoardRatesClick(); }
void TMainForm::KeepMineClick() { presenter_->KeepMineClick(); }

} // namespace pelunar
