#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "gui/qt/prompts.h"
#include "gui/qt/qt_prompts.h"
#include "gui/qt/qt_status_line.h"
#include "presenters/settings_presenter.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QWidget;

namespace pelunar {

class TCOMMEXCH;
class StatusLine;
class UpDown;

// The connection settings dialog: board parameters and the two list editors, as a view
// of the settings presenter, which decides what each control does. One instance lives
// for the whole run; the main window hands it the link and the status line before
// every showing. Widgets carry the names of the controls as object names.
class TPORT_SELECT : public QDialog, private SettingsView {
    Q_OBJECT
public:
    // `prompts` answers its boxes (none: Qt's own); `folder` is where valuts.txt and
    // usetablo.txt live (empty: the working directory at the moment of use).
    explicit TPORT_SELECT(QWidget* parent = nullptr, Prompts* prompts = nullptr, std::string folder = {});
    ~TPORT_SELECT() override;

    SettingsPresenter& presenter() { return *presenter_; }
    // The link and the main window's status line for the next showing (not owned).
    void handOver(TCOMMEXCH& link, pelunar::StatusLine* mainStatus) { presenter_->handOver(link, mainStatus); }

    // The currency list's memo: the main window's start-up load fills it and takes
    // the currency names from it, through the presenter.
    QPlainTextEdit* ValMemo = nullptr;
    // The dialog's own status bar, below the board page.
    QStatusBar* StatusBar = nullptr;
    QtStatusLine& statusLine() { return *statusLine_; }

    // The controls, by their names.
    QGroupBox* GroupBox5 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* Button8 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* Button10 = nullptr;
    QPlainTextEdit* UseTablo = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* NUMTABLO = nullptr;
    QGroupBox* COMMGRB = nullptr;
    QRadioButton* MODE_DRXAUTO = nullptr;
    QRadioButton* MODE_DRXNUM = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* DX_SERNUM = nullptr;
    QRadioButton* MODE_COMM = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* COMMNAME = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* DevAdr = nullptr;
    UpDown* UpAdr = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* ValCnt = nullptr;
    UpDown* UpVal = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* SignCnt = nullptr;
    UpDown* UpSign = nullptr;
    QCheckBox* VERIFY = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button7 = nullptr;

public slots:
    void FormActivate();
    void NUMTABLOChange();
    void Button5Click();
    void Button4Click();
    void Button7Click();
    void Button8Click();
    void Button10Click();
    void CloseDialogClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildListEditors();
    void buildBoardPage();
    void buildTabOrder();

    // SettingsView
    void showBoardList(const TextLines& labels) override;
    void chooseBoard(int index) override;
    BoardSelection boardSelection() const override;
    void showSettings(const BoardSettings& settings) override;
    void showAdapter(const std::string& serial, const std::string& port) override;
    std::int32_t checkedMode() const override;
    BoardSettings typedSettings() override;
    void setCurrencyMemo(const std::string& text) override;
    std::string currencyMemo() const override;
    void setBoardMemo(const std::string& text) override;
    std::string boardMemo() const override;
    void showStatus(const std::string& text) override;
    void closeDialog() override;

    QtPrompts ownPrompts_;
    QtUserPrompts userPrompts_;
    std::unique_ptr<QtStatusLine> statusLine_;
    std::unique_ptr<SettingsPresenter> presenter_;
    bool shownBefore_ = false;
    // Set while the presenter closes the dialog itself, so the close is not asked about.
    bool closing_ = false;
};

} // namespace pelunar
