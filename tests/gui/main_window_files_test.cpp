// Loading and saving rates files from the window: the dialogs answered by the test,
// the lines into and out of the rate cells, and the standard error box for a file that
// cannot be opened or created.
#include <filesystem>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "gui/qt/qt_prompts.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "support/modal_answerer.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

namespace {

// Converts through fromStdString, which reads the bytes as UTF-8, so the Cyrillic paths built by
// the temp folder keep their letters.
QString qpath(const std::string& path) { return QString::fromStdString(path); }

// Reads columns 1 and 2 of every currency row, row by row, giving the cells in file order. With
// three currencies that is six entries: row 1 col 1, row 1 col 2, row 2 col 1, and so on.
QStringList rateCells(const MainWindowRig& rig) {
    QStringList cells;
    for (int row = 1; row <= rig.form->CurrencyCount(); ++row)
        cells << rig.shownCell(1, row) << rig.shownCell(2, row);
    return cells;
}

// Inverse of rateCells: entry i goes to column 1 + i % 2 and row 1 + i / 2, so i = 3 lands in
// column 2, row 2. Writing through rates() skips the cell editor, and core() converts each text
// first.
void setRateCells(MainWindowRig& rig, const QStringList& cells) {
    for (int i = 0; i < cells.size(); ++i) rig.form->rates().setCell(1 + i % 2, 1 + i / 2, core(cells[i]));
}

// Three currencies, default rates on the first two.
void startWithThreeCurrencies(MainWindowRig& rig) {
    // Four default rates for three currencies fill rows 1 and 2 and leave row 3 empty. That is why
    // the saved files later end with two empty CRLF lines.
    rig.folder.write("valuts.txt", "USD\r\nEUR\r\nRUB\r\n");
    rig.folder.write("default.txt", "27.50\r\n28.10\r\n36.00\r\n36.90\r\n");
}

// Answers a file dialog as a user does: goes to a folder, types a name, presses the
// dialog's button. (selectFile() leaves the name alone while its edit has the focus.)
void pickFile(QFileDialog* dialog, const QString& folder, const QString& typedName) {
    // The folder is set first, so the typed bare name is taken relative to it.
    dialog->setDirectory(folder);
    // fileNameEdit exists only in Qt's own widget-based dialog. If it is missing, QVERIFY fails
    // the test and returns from this function at once.
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameEdit != nullptr);
    nameEdit->setText(typedName);
    // QFileDialog declares its accept() override protected, so the call goes through the public
    // QDialog::accept. Virtual dispatch still reaches the file dialog's accept, which reads the
    // typed name.
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace

// Most slots drive the window through MainWindowRig with scripted prompts. Queued openAnswers and
// saveAnswers stand in for the file dialogs, answers stand in for Yes/No questions, and the
// counters and recorded errors show what the window asked or reported.
class MainWindowFilesTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    // Rows cover a full file, a short one, one with surplus lines, and single-byte Cyrillic. The
    // third row also shows that a bare CR ends a line.
    void loadPutsTheLinesIntoTheRateCells_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("a line for every cell")
            << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n") << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("a short file empties the rest")
            << QByteArray("9\n") << QStringList{"9", "", "", "", "", ""};
        QTest::newRow("lines beyond the rows are ignored")
            << QByteArray("1\r2\r3\r4\r5\r6\r7\r8\r") << QStringList{"1", "2", "3", "4", "5", "6"};
        QTest::newRow("Windows-1251 text")
            << QByteArray::fromStdString(w("Курс\r\n\r\n")) << QStringList{"Курс", "", "", "", "", ""};
    }

    // Button2 loads, and the currency column must stay untouched. Val() must hold every line
    // splitLines finds, including lines with no cell to show them (the 7 and 8 of the third row).
    void loadPutsTheLinesIntoTheRateCells() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, cells);
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        rig.folder.write("rates.txt", content.toStdString());
        // The scripted prompts answer the one open dialog with this path; an empty queue would
        // mean no file was chosen.
        rig.prompts.openAnswers = {qpath(rig.folder.file("rates.txt"))};

        rig.form->Button2->click();

        QCOMPARE(rig.prompts.openQuestions, 1);
        QCOMPARE(rateCells(rig), cells);
        QCOMPARE(rig.shownCell(0, 1), QString("USD"));
        QCOMPARE(rig.table()->rowCount(), 4);
        QCOMPARE(rig.form->Val(), splitLines(content.toStdString()));
        QVERIFY(rig.prompts.errors.empty());
    }

    // Saving writes every cell followed by CRLF, including the empty ones, and Cyrillic goes out
    // in the form w() gives it. The 1000-byte old file proves the file is rewritten whole and no
    // old bytes remain after the shorter content.
    void saveWritesTheRateCellsWithCrLf() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        setRateCells(rig, {"27.50", "", "Курс", "36.90", "", ""});
        rig.folder.write("old.txt", std::string(1000, 'x'));
        rig.prompts.saveAnswers = {qpath(rig.folder.file("old.txt"))};
        // Yes answers the program's own "already exists" question, which is asked before the file
        // is replaced.
        rig.prompts.answers = {Answer::Yes};

        rig.form->Button5->click();

        QCOMPARE(rig.prompts.saveQuestions, 1);
        QCOMPARE(rig.prompts.questions,
                 std::vector<QString>{"Файл " + qpath(rig.folder.file("old.txt")) + " уже существует. Заменить его?"});
        QCOMPARE(rig.folder.read("old.txt"), "27.50\r\n\r\n" + w("Курс") + "\r\n36.90\r\n\r\n\r\n");
        QCOMPARE(rig.form->Val(), (TextLines{"27.50", "", w("Курс"), "36.90", "", ""}));
    }

    // Two save answers serve the two clicks. No Yes/No answer is queued, so the replace question
    // gets "Нет" and old.txt keeps its content.
    void saveOverAFileKeepsItUnlessTheUserSaysReplace() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        rig.folder.write("old.txt", "kept\r\n");
        rig.prompts.saveAnswers = {qpath(rig.folder.file("old.txt")), qpath(rig.folder.file("new.txt"))};

        rig.form->Button5->click(); // "Нет"
        QCOMPARE(rig.folder.read("old.txt"), std::string("kept\r\n"));

        // new.txt does not exist yet, so no second question is asked and the question count stays
        // at one.
        rig.form->Button5->click(); // a new file: nothing to ask
        QCOMPARE(rig.prompts.questions.size(), std::size_t(1));
        QVERIFY(QFileInfo::exists(qpath(rig.folder.file("new.txt"))));
    }

    // The cells include an empty one, spaces around a value, a trailing dot and a Cyrillic letter.
    // All must survive save and load unchanged. Filling every cell with "x" in between proves the
    // values really come from the file.
    void aSavedFileLoadsBackExactly() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        const QStringList cells{"", "28.10", "Я", "", " 5 ", "6."};
        setRateCells(rig, cells);
        rig.prompts.saveAnswers = {qpath(rig.folder.file("saved.txt"))};
        rig.form->Button5->click();
        setRateCells(rig, {"x", "x", "x", "x", "x", "x"});

        rig.prompts.openAnswers = {qpath(rig.folder.file("saved.txt"))};
        rig.form->Button2->click();

        QCOMPARE(rateCells(rig), cells);
    }

    // A nullopt answer stands for a cancelled dialog. The cells, Val() and the folder must stay as
    // they were; only the two start-up files remain, so nothing was written.
    void cancellingADialogChangesNothing() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        const QStringList before = rateCells(rig);
        rig.prompts.openAnswers = {std::nullopt};
        rig.prompts.saveAnswers = {std::nullopt};

        rig.form->Button2->click();
        rig.form->Button5->click();

        QCOMPARE(rig.prompts.openQuestions, 1);
        QCOMPARE(rig.prompts.saveQuestions, 1);
        QCOMPARE(rateCells(rig), before);
        QCOMPARE(rig.form->Val(), (TextLines{"27.50", "28.10", "36.00", "36.90"}));
        QCOMPARE(QDir(qpath(rig.folder.path())).entryList(QDir::Files).size(), 2);
    }

    // With an empty currency list there are no rate rows, so the load puts nothing in cell (1, 1).
    // A save still creates the file, with zero bytes.
    void noCurrenciesSavesAnEmptyFileAndLoadsNothing() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "");
        QVERIFY(rig.start());
        rig.folder.write("rates.txt", "1\r\n2\r\n");
        rig.prompts.openAnswers = {qpath(rig.folder.file("rates.txt"))};
        rig.prompts.saveAnswers = {qpath(rig.folder.file("empty.txt"))};

        rig.form->Button2->click();
        QCOMPARE(rig.form->rates().cell(1, 1), std::string());
        rig.form->Button5->click();

        QVERIFY(std::filesystem::exists(rig.folder.file("empty.txt")));
        QCOMPARE(rig.folder.read("empty.txt"), std::string());
    }

    // A missing file, a folder named like a text file, and a Cyrillic name all fail to open, and
    // each must give the same error box.
    void aFileThatCannotBeOpenedShowsTheStandardErrorBox_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "missing.txt";
        QTest::newRow("a folder") << "folder.txt";
        QTest::newRow("Cyrillic name") << "Курсы.txt";
    }

    // The error text is "Cannot open file ", then the full path, then a full stop. The cells and
    // Val() keep the defaults, and a later save still works, writing the four defaults plus two
    // empty lines for row 3.
    void aFileThatCannotBeOpenedShowsTheStandardErrorBox() {
        QFETCH(QString, name);
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        std::filesystem::create_directory(rig.folder.file("folder.txt"));
        const QStringList before = rateCells(rig);
        const QString path = qpath(rig.folder.path()) + "/" + name;
        rig.prompts.openAnswers = {path};

        rig.form->Button2->click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text, "Cannot open file " + path + ".");
        QCOMPARE(rateCells(rig), before);
        QCOMPARE(rig.form->Val(), (TextLines{"27.50", "28.10", "36.00", "36.90"}));

        // The window goes on.
        rig.prompts.saveAnswers = {qpath(rig.folder.file("after.txt"))};
        rig.form->Button5->click();
        QCOMPARE(rig.folder.read("after.txt"), std::string("27.50\r\n28.10\r\n36.00\r\n36.90\r\n\r\n\r\n"));
    }

    // A path inside a folder that does not exist cannot be created, so the error uses "Cannot
    // create file". The cells keep their values.
    void aFileThatCannotBeCreatedShowsTheStandardErrorBox() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QVERIFY(rig.start());
        const QString path = qpath(rig.folder.file("no-such-folder/rates.txt"));
        rig.prompts.saveAnswers = {path};

        rig.form->Button5->click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text, "Cannot create file " + path + ".");
        QCOMPARE(rig.shownCell(1, 1), QString("27.50"));
    }

    // The real QtPrompts is used here, so a real file dialog and a real message box appear. The
    // answerer must meet exactly two modals: the dialog, answered with a missing name, then the
    // box, closed with OK.
    void theStandardErrorBoxIsARealErrorBox() {
        MainWindowRig rig;
        QtPrompts realPrompts;
        QVERIFY(rig.start(&realPrompts));
        const QString missing = qpath(rig.folder.file("missing.txt"));

        SeenMessageBox seen;
        ModalAnswerer answerer([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                pickFile(dialog, qpath(rig.folder.path()), QStringLiteral("missing.txt"));
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen = SeenMessageBox::of(*box);
                box->button(QMessageBox::Ok)->click();
            } else {
                modal->close();
            }
        });
        rig.form->Button2->click();

        QCOMPARE(answerer.answers(), 2);
        QVERIFY(!answerer.timedOut());
        QCOMPARE(seen.caption, QString("PELUNAR"));
        QCOMPARE(seen.text, "Cannot open file " + missing + ".");
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
    }

    // Each data tag is also the object name the matching dialog must carry.
    void theFileDialogsAreSetUpForRatesFiles_data() {
        QTest::addColumn<bool>("saving");
        QTest::newRow("OpenDialog") << false;
        QTest::newRow("SaveDialog") << true;
    }

    // The callback records the dialog's settings and rejects it, so the call returns no path. Both
    // dialogs must offer the text-file filter first, add "txt" as the default suffix and accept
    // any typed name.
    void theFileDialogsAreSetUpForRatesFiles() {
        QFETCH(bool, saving);
        QtPrompts prompts;
        QString name, selectedFilter, suffix;
        QStringList filters;
        QFileDialog::AcceptMode acceptMode{};
        QFileDialog::FileMode fileMode{};
        // Starting at true means only a dialog with DontConfirmOverwrite set gives false. In that
        // case the replace question comes from the program's own Yes/No box, as in the save tests.
        bool confirmsOverwrite = true;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) return modal->close(), void();
            name = dialog->objectName();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            suffix = dialog->defaultSuffix();
            acceptMode = dialog->acceptMode();
            fileMode = dialog->fileMode();
            confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        });
        const auto answer = saving ? prompts.chooseFileToSave(nullptr) : prompts.chooseFileToOpen(nullptr);

        QVERIFY(answerer.answered());
        QVERIFY(!answer.has_value());
        QCOMPARE(name, QString(QTest::currentDataTag()));
        QCOMPARE(filters, (QStringList{"Текстовые файлы *.txt (*.txt)", "Все файлы (*.*) (*)"}));
        QCOMPARE(selectedFilter, QString("Текстовые файлы *.txt (*.txt)"));
        QCOMPARE(suffix, QString("txt"));
        QCOMPARE(acceptMode, saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Opening takes a typed name that does not exist: the load then reports it.
        QCOMPARE(fileMode, QFileDialog::AnyFile);
        if (saving) QCOMPARE(confirmsOverwrite, false);
    }

    // Three modals appear: the open dialog, the save dialog, then the replace box. The typed name
    // has no suffix, so the default suffix turns "rates" into rates.txt both times, which is why
    // the load shows 1 and 2 and the save meets an existing file.
    void aFileDialogLeavesTheWorkingDirectoryAsItWas() {
        MainWindowRig rig;
        startWithThreeCurrencies(rig);
        QtPrompts realPrompts;
        QVERIFY(rig.start(&realPrompts));
        const QString started = QDir::currentPath();
        TempFolder elsewhere;
        elsewhere.write("rates.txt", "1\r\n2\r\n");
        elsewhere.write("usetablo.txt", "not this one\r\n");

        ModalAnswerer answerer([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Saving over the file just loaded: replace it.
                return box->button(QMessageBox::Yes)->click(), void();
            }
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (dialog == nullptr) return modal->close(), void();
            pickFile(dialog, qpath(elsewhere.path()), QStringLiteral("rates")); // no suffix typed
        });
        rig.form->Button2->click();
        rig.form->Button5->click();

        QCOMPARE(answerer.answers(), 3);
        QCOMPARE(rig.shownCell(1, 1), QString("1"));
        QCOMPARE(rig.shownCell(2, 1), QString("2"));
        // The saved file holds the loaded 1 and 2 plus four empty lines for the remaining cells,
        // six CRLF lines in all.
        QCOMPARE(elsewhere.read("rates.txt"), std::string("1\r\n2\r\n\r\n\r\n\r\n\r\n"));
        // The working directory must be unchanged after both dialogs, and valuts.txt must still be
        // found by a relative name.
        QCOMPARE(QDir::currentPath(), started);
        QVERIFY(QFileInfo::exists(QStringLiteral("valuts.txt")));
    }
};

// QTEST_MAIN creates the application and runs the slots; the .moc include builds this Q_OBJECT
// class.
QTEST_MAIN(MainWindowFilesTest)
#include "main_window_files_test.moc"
