#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "mainwin/text_file.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace pelunar {

class TCOMMEXCH;
class StatusLine;
class UpDown;

// The connection settings dialog: board parameters and the two list editors. One
// instance lives for the whole run; the main window hands it the link and the status
// line before every showing. Widgets carry the names of the controls as object names.
class TPORT_SELECT : public QDialog {
    Q_OBJECT
public:
    explicit TPORT_SELECT(QWidget* parent = nullptr);
    ~TPORT_SELECT() override;

    // Not owned; set by the main window before each showing.
    TCOMMEXCH* Link = nullptr;
    pelunar::StatusLine* StatusLine = nullptr;

    // The currency list's memo: the main window's start-up load fills it and takes
    // the currency names from it. setCurrencyList/currencyList do that with the
    // memo's CR LF text (memo_text.h); the memo is also used directly.
    QPlainTextEdit* ValMemo = nullptr;
    // The encoding valuts.txt was read in, so that saving the memo writes it back the
    // same way (set by the start-up load together with the memo's text).
    TextEncoding currencyListEncoding = TextEncoding::Cp1251;
    // Likewise for usetablo.txt, set each time the dialog loads it.
    TextEncoding boardListEncoding = TextEncoding::Cp1251;

    // Where valuts.txt and usetablo.txt live; empty: the working directory at the
    // moment of use (the main window's file dialogs may change it).
    std::string folder;

    // Receives the message of a file or store error that ended a handler (Windows-1251
    // bytes, as the core raises it). The main window shows it in its standard error
    // box; Qt does not let an exception leave a slot, so the handlers catch it here.
    // Unset, the dialog shows a plain error box of its own.
    std::function<void(const std::string&)> reportError;

    void setCurrencyList(const std::string& cp1251Text, TextEncoding encoding);
    std::string currencyList() const;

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
    QPushButton* Button6 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button7 = nullptr;

    // The board whose entry the selector's text chooses: the chosen entry while the
    // text is its label, else the first entry with exactly that label, else -1.
    int chosenBoardIndex() const;

public slots:
    void FormActivate();
    void NUMTABLOChange();
    void Button5Click();
    void Button4Click();
    void Button7Click();
    void Button8Click();
    void Button10Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildListEditors();
    void buildBoardPage();
    void buildTabOrder();

    void ShowBoard();
    void FillBoardControls();
    void TakeMode();
    void showStatus(const std::string& cp1251);
    std::string pathOf(const char* name) const;
    // Runs a handler's body; a file or store error ends it and goes to reportError.
    template <typename Body>
    void guarded(Body&& body);

    bool shownBefore_ = false;
};

} // namespace pelunar
