// The dialog as the settings presenter's view: what each control shows, what it holds,
// and the events forwarded to the presenter.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>

#include "gui/qt/comm_form.h"
#include "gui/qt/memo_text.h"
#include "gui/qt/qt_text.h"
#include "gui/qt/up_down.h"
#include "gui/qt/window_metrics.h"

namespace pelunar {

// Each slot only forwards to the presenter. Whatever a control does reaches the widgets through
// the SettingsView overrides below, so widget changes belong there and behaviour changes belong in
// the presenter.
void TPORT_SELECT::FormActivate() { presenter_->FormActivate(); }
void TPORT_SELECT::NUMTABLOChange() { presenter_->NUMTABLOChange(); }
void TPORT_SELECT::Button5Click() { presenter_->Button5Click(); }
void TPORT_SELECT::Button4Click() { presenter_->Button4Click(); }
void TPORT_SELECT::Button7Click() { presenter_->Button7Click(); }
void TPORT_SELECT::Button8Click() { presenter_->Button8Click(); }
void TPORT_SELECT::Button10Click() { presenter_->Button10Click(); }
void TPORT_SELECT::CloseDialogClick() { presenter_->CloseDialogClick(); }

// A close that does not come from closeDialog, such as one from the title bar, goes ahead only if
// the presenter's closeRequested() agrees. An ignored event leaves the dialog open and its exec()
// still running.
void TPORT_SELECT::closeEvent(QCloseEvent* event) {
    if (closing_ || presenter_->closeRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TPORT_SELECT::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The status bar is placed by hand after every resize: full width, with its top at height()
    // minus kDialogStatusBarHeight, so it stays on the bottom edge.
    StatusBar->setGeometry(0, height() - kDialogStatusBarHeight, width(), kDialogStatusBarHeight);
}

void TPORT_SELECT::closeDialog() {
    // closing_ is true only while done() runs, so a close event raised from inside done() is
    // accepted without asking the presenter. Clearing it afterwards sends later closes back to
    // closeRequested().
    closing_ = true;
    done(kOkResult);
    closing_ = false;
}

void TPORT_SELECT::showBoardList(const TextLines& labels) {
    NUMTABLO->clear();
    for (const auto& label : labels) NUMTABLO->addItem(qtText(label));
}

void TPORT_SELECT::chooseBoard(int index) {
    // Set by the program, not typed: no change event.
    const QSignalBlocker quiet(NUMTABLO);
    // An index at or past the end becomes -1, and the edit text follows it. With 3 entries, index
    // 1 shows entry 1's text, while index 5 or -1 clears both the selection and the text.
    NUMTABLO->setCurrentIndex(index < NUMTABLO->count() ? index : -1);
    NUMTABLO->setEditText(index >= 0 && index < NUMTABLO->count() ? NUMTABLO->itemText(index) : QString());
}

BoardSelection TPORT_SELECT::boardSelection() const {
    // Both the index and the text are returned because the selector is editable: the typed text
    // can differ from the entry at currentIndex, and the presenter works out which board it names.
    return {NUMTABLO->currentIndex(), coreText(NUMTABLO->currentText())};
}

void TPORT_SELECT::showSettings(const BoardSettings& settings) {
    // Any mode other than the two named ones shows as MODE_DRXAUTO, and checkedMode reads that
    // back as kModeAdapterByDescription.
    if (settings.mode == kModeAdapterBySerial) {
        MODE_DRXNUM->setChecked(true);
    } else if (settings.mode == kModeNamedPort) {
        MODE_COMM->setChecked(true);
    } else {
        MODE_DRXAUTO->setChecked(true);
    }
    DX_SERNUM->setText(qtText(settings.serial));
    UpAdr->setPosition(settings.address);
    COMMNAME->setText(qtText(settings.port));
    UpVal->setPosition(settings.currencies);
    UpSign->setPosition(settings.positions);
    VERIFY->setChecked(settings.verify);
}

void TPORT_SELECT::showAdapter(const std::string& serial, const std::string& port) {
    DX_SERNUM->setText(qtText(serial));
    COMMNAME->setText(qtText(port));
}

std::int32_t TPORT_SELECT::checkedMode() const {
    if (MODE_DRXNUM->isChecked()) return kModeAdapterBySerial;
    if (MODE_COMM->isChecked()) return kModeNamedPort;
    return kModeAdapterByDescription;
}

BoardSettings TPORT_SELECT::typedSettings() {
    BoardSettings s;
    s.mode = checkedMode();
    s.serial = coreText(DX_SERNUM->text());
    s.address = UpAdr->position();
    s.currencies = UpVal->position();
    s.positions = UpSign->position();
    s.port = coreText(COMMNAME->text());
    s.verify = VERIFY->isChecked();
    return s;
}

void TPORT_SELECT::setCurrencyMemo(const std::string& text) { setMemoText(*ValMemo, text); }
std::string TPORT_SELECT::currencyMemo() const { return memoText(*ValMemo); }
void TPORT_SELECT::setBoardMemo(const std::string& text) { setMemoText(*UseTablo, text); }
std::string TPORT_SELECT::boardMemo() const { return memoText(*UseTablo); }

void TPORT_SELECT::showStatus(const std::string& text) { statusLine_->setText(text); }

} // namespace pelunar
