#pragma once
#include <QStringList>

#include "gui/qt/prompts.h"

class QFileDialog;

namespace pelunar {

// The rates file dialogs' two entries. The labels are the program's own; the patterns
// are in Qt's form: "(*.*)" would hide every file without a dot outside Windows, so
// "all files" is "*".
QStringList ratesFileFilters();
inline constexpr const char* kRatesFileSuffix = "txt";

// Sets up a rates file dialog for opening (the file need not exist: a name typed by
// hand is tried and may fail) or for saving (the dialog does not ask about replacing a
// file: the presenter asks, the same way in every view).
void setUpRatesFileDialog(QFileDialog& dialog, bool forSaving);

// Qt's message box and file dialogs. A file dialog never leaves the process in another
// working directory: the lists and settings are read where the program was started.
class QtPrompts : public Prompts {
public:
    void showError(QWidget* parent, const QString& caption, const QString& text) override;
    Answer ask(QWidget* parent, const QString& caption, const QString& question, bool withCancel,
               Answer byDefault) override;
    std::optional<QString> chooseFileToOpen(QWidget* parent) override;
    std::optional<QString> chooseFileToSave(QWidget* parent) override;
};

} // namespace pelunar
