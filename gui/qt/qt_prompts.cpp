/*
 * Answers the program's modal questions with Qt's message boxes and file dialogs, and adapts them
 * to the presenters' interface. Both file choices go through one dialog routine that sets up the
 * rates filters and puts the working directory back afterwards. The boxes show their texts as
 * plain text, with the program's own button labels. QtUserPrompts converts the core's Windows-1251
 * texts to QString on the way in, and turns a chosen file into the system's path encoding on the
 * way out.
 */
#include "gui/qt/qt_prompts.h"

#include "gui/qt/qt_text.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace pelunar {

namespace {

// Some platforms' native file dialogs move the process into the folder the user
// browsed to; bare list file names would then resolve there.
class WorkingDirectoryKeeper {
public:
    WorkingDirectoryKeeper() : path_(QDir::currentPath()) {}
    ~WorkingDirectoryKeeper() {
        // Runs on every way out of the scope, including the early returns on cancel.
        if (QDir::currentPath() != path_) QDir::setCurrent(path_);
    }
    WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
    WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

private:
    QString path_;
};

std::optional<QString> askForFile(QWidget* parent, bool forSaving) {
    // Made before the dialog, so it is destroyed after it, whichever return is taken.
    const WorkingDirectoryKeeper keeper;
    QFileDialog dialog(parent);
    dialog.setObjectName(forSaving ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    setUpRatesFileDialog(dialog, forSaving);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with nothing selected still counts as cancelled; when several files come
    // back, only the first is used.
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

} // namespace

QStringList ratesFileFilters() {
    return {QStringLiteral("Текстовые файлы *.txt (*.txt)"), QStringLiteral("Все файлы (*.*) (*)")};
}

void setUpRatesFileDialog(QFileDialog& dialog, bool forSaving) {
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile in both modes, so a name typed by hand is returned even when no such file exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(ratesFileFilters());
    // The text filter starts out selected, and the default suffix adds .txt to a name typed
    // without a suffix.
    dialog.selectNameFilter(ratesFileFilters().first());
    dialog.setDefaultSuffix(QString::fromLatin1(kRatesFileSuffix));
}

void QtPrompts::showError(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    // A port or file name is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Answer QtPrompts::ask(QWidget* parent, const QString& caption, const QString& question,
                      bool withCancel, Answer byDefault) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, caption, question, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setButtonText(QMessageBox::Yes, QStringLiteral("Да"));
    box.setButtonText(QMessageBox::No, QStringLiteral("Нет"));
    if (withCancel) box.setButtonText(QMessageBox::Cancel, QStringLiteral("Отмена"));
    // The default answer becomes the button that Enter presses.
    box.setDefaultButton(byDefault == Answer::Yes  ? QMessageBox::Yes
                         : byDefault == Answer::No ? QMessageBox::No
                                                   : QMessageBox::Cancel);
    // Escape gives Cancel when Cancel is offered, and No otherwise.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Any other result counts as Cancel when Cancel is offered, and as No otherwise, so a
    // two-button box never answers Cancel.
    default: return withCancel ? Answer::Cancel : Answer::No;
    }
}

std::optional<QString> QtPrompts::chooseFileToOpen(QWidget* parent) { return askForFile(parent, false); }

std::optional<QString> QtPrompts::chooseFileToSave(QWidget* parent) { return askForFile(parent, true); }

} // namespace pelunar

namespace pelunar {

void QtUserPrompts::showError(std::string_view caption, std::string_view text) {
    prompts_.showError(parent_, qtText(caption), qtText(text));
}

Answer QtUserPrompts::ask(std::string_view caption, std::string_view question, bool withCancel,
                          Answer byDefault) {
    return prompts_.ask(parent_, qtText(caption), qtText(question), withCancel, byDefault);
}

std::optional<std::string> QtUserPrompts::chooseFileToOpen() {
    const auto file = prompts_.chooseFileToOpen(parent_);
    if (!file) return std::nullopt;
    // The path in the system's file-name encoding, which is the form the core's file functions
    // open.
    return nativePath(*file);
}

std::optional<std::string> QtUserPrompts::chooseFileToSave() {
    const auto file = prompts_.chooseFileToSave(parent_);
    if (!file) return std::nullopt;
    return nativePath(*file);
}

} // namespace pelunar
