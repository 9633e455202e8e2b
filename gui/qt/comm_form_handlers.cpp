// What the dialog does: the board parameters page works through the link it is
// handed, the list editors write their files. Each handler reports on the status line;
// a file or store error ends it and goes to reportError.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "link/comm_ex_ch.h"
#include "mainwin/startup_load.h"
#include "text/text_lines.h"
#include "text/cp1251_literal.h"
#include "platform/file_io.h"
#include "gui/qt/comm_form.h"
#include "gui/qt/memo_text.h"
#include "settings/status_texts.h"
#include "gui/qt/up_down.h"

namespace pelunar {

template <typename Body>
void TPORT_SELECT::guarded(Body&& body) {
    std::string message;
    try {
        body();
        return;
    } catch (const std::exception& error) {
        message = error.what();
    }
    if (reportError) {
        reportError(message);
    } else {
        QMessageBox::critical(this, QStringLiteral("PELUNAR"), qtText(message));
    }
}

std::string TPORT_SELECT::pathOf(const char* name) const {
    if (folder.empty()) return name;
    return folder + "/" + name;
}

void TPORT_SELECT::showStatus(const std::string& cp1251) {
    if (StatusLine != nullptr) StatusLine->setText(cp1251);
}

int TPORT_SELECT::chosenBoardIndex() const {
    const QString text = NUMTABLO->currentText();
    const int current = NUMTABLO->currentIndex();
    if (current >= 0 && NUMTABLO->itemText(current) == text) return current;
    return NUMTABLO->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void TPORT_SELECT::FormActivate() {
    guarded([this] {
        const std::string boardPath = pathOf(kBoardListFile);
        if (fileExists(boardPath)) {
            const TextFileContent list = readTextFile(boardPath);
            NUMTABLO->clear();
            for (const auto& label : splitLines(list.text)) NUMTABLO->addItem(qtText(label));
            setMemoText(*UseTablo, list.text);
            boardListEncoding = list.encoding;
        }
        // Choosing the first board is not a change of the selector: the board is shown
        // once, below.
        NUMTABLO->setCurrentIndex(NUMTABLO->count() > 0 ? 0 : -1);
        NUMTABLO->setEditText(NUMTABLO->count() > 0 ? NUMTABLO->itemText(0) : QString());
        ShowBoard();
    });
}

void TPORT_SELECT::NUMTABLOChange() {
    guarded([this] { ShowBoard(); });
}

void TPORT_SELECT::ShowBoard() {
    Link->FBoardIndex = chosenBoardIndex();
    Link->LoadSettings();
    FillBoardControls();
    showStatus(std::string(texts::kShowingBoard) + texts::boardNumberText(Link->FBoardIndex));
}

void TPORT_SELECT::FillBoardControls() {
    if (Link->FCommMode == kModeAdapterBySerial) {
        MODE_DRXNUM->setChecked(true);
    } else if (Link->FCommMode == kModeNamedPort) {
        MODE_COMM->setChecked(true);
    } else {
        MODE_DRXAUTO->setChecked(true);
    }
    DX_SERNUM->setText(qtText(Link->FSerNum));
    UpAdr->setPosition(Link->FDevAdr);
    COMMNAME->setText(qtText(Link->FCommName));
    UpVal->setPosition(Link->FValCnt);
    UpSign->setPosition(Link->FSignCnt);
}

void TPORT_SELECT::TakeMode() {
    if (MODE_DRXNUM->isChecked()) {
        Link->FCommMode = kModeAdapterBySerial;
    } else if (MODE_COMM->isChecked()) {
        Link->FCommMode = kModeNamedPort;
    } else {
        Link->FCommMode = kModeAdapterByDescription;
    }
}

void TPORT_SELECT::Button5Click() {
    guarded([this] {
        TakeMode();
        Link->FSerNum = coreText(DX_SERNUM->text());
        // All three ranges fit the link's 8-bit fields.
        Link->FDevAdr = static_cast<std::uint8_t>(UpAdr->position());
        Link->FValCnt = static_cast<std::uint8_t>(UpVal->position());
        Link->FSignCnt = static_cast<std::uint8_t>(UpSign->position());
        Link->FCommName = coreText(COMMNAME->text());
        // A store that cannot even be created has kept nothing: saying the settings
        // were saved would send the user off with a board that is not configured.
        if (!Link->SaveSettings())
            throw StoreError(std::string("Failed to create key ") + kStoreKeyPath);
        showStatus(std::string(texts::kSavedBoard) + texts::boardNumberText(Link->FBoardIndex));
    });
}

void TPORT_SELECT::Button4Click() {
    guarded([this] {
        Link->FindAdapter();
        DX_SERNUM->setText(qtText(Link->FSerNum));
        COMMNAME->setText(qtText(Link->FCommName));
        showStatus(Link->FSearchText);
    });
}

void TPORT_SELECT::Button7Click() {
    guarded([this] {
        showStatus(std::string(texts::kCheckingConnection));
        TakeMode();
        // The port the link holds now, not the name typed into COMMNAME: a typed name
        // is tried only once it has been applied.
        if (Link->OpenPort() == kOpenOk) {
            showStatus(std::string(texts::kCheckPassed));
            Link->Close();
        } else {
            showStatus(std::string(texts::kCheckFailed));
        }
    });
}

void TPORT_SELECT::Button8Click() {
    guarded([this] { writeTextFile(pathOf(kCurrencyListFile), memoText(*ValMemo), currencyListEncoding); });
}

void TPORT_SELECT::Button10Click() {
    guarded([this] { writeTextFile(pathOf(kBoardListFile), memoText(*UseTablo), boardListEncoding); });
}

} // namespace pelunar
