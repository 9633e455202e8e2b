#pragma once
#include <QDialog>

#include "mainwin/text_file.h"

class QPlainTextEdit;

namespace pelunar {

class TCOMMEXCH;
class StatusLine;

// The connection settings dialog: board parameters and the two list editors. One
// instance lives for the whole run; the main window hands it the link and the status
// line before every showing.
class TPORT_SELECT : public QDialog {
    Q_OBJECT
public:
    explicit TPORT_SELECT(QWidget* parent = nullptr);
    ~TPORT_SELECT() override;

    // Not owned; set by the main window before each showing.
    TCOMMEXCH* Link = nullptr;
    pelunar::StatusLine* StatusLine = nullptr;

    // The currency list's memo: the main window's start-up load fills it and takes
    // the currency names from it.
    QPlainTextEdit* ValMemo = nullptr;
    // The encoding valuts.txt was read in, so that saving the memo writes it back the
    // same way (set by the start-up load together with the memo's text).
    TextEncoding currencyListEncoding = TextEncoding::Cp1251;
};

} // namespace pelunar
