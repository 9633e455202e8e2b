#pragma once
#include <QDialog>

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
};

} // namespace pelunar
