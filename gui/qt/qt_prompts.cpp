#include "gui/qt/qt_prompts.h"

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
        if (QDir::currentPath() != path_) QDir::setCurrent(path_);
    }
    WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
    WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

private:
    QString path_;
};

std::optional<QString> askForFile(QWidget* parent, bool forSaving) {
    const WorkingDirectoryKeeper keeper;
    QFileDialog dialog(parent);
    dialog.setObjectName(forSaving ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    setUpRatesFileDialog(dialog, forSaving);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

} // namespace

QStringList ratesFileFilters() {
    return {QStringLiteral("Текстовые файлы *.txt (*.txt)"), QStringLiteral("Все файлы (*.*) (*)")};
}

void setUpRatesFileDialog(QFileDialog& dialog, bool forSaving) {
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, forSaving);
    dialog.setNameFilters(ratesFileFilters());
    dialog.selectNameFilter(ratesFileFilters().first());
    dialog.setDefaultSuffix(QString::fromLatin1(kRatesFileSuffix));
}

void QtPrompts::showError(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QString> QtPrompts::chooseFileToOpen(QWidget* parent) { return askForFile(parent, false); }

std::optional<QString> QtPrompts::chooseFileToSave(QWidget* parent) { return askForFile(parent, true); }

} // namespace pelunar
