// The window follows its office folder: lists rewritten on disk by another program reach
// it while it is open, closing it with rates never saved asks about them, and the
// outcome of a verified write fits its status line.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <QCursor>
#include <QLineEdit>
#include <QPushButton>

#include "files/office_lists.h"
#include "head_office_scene.h"
#include "office/office_lock.h"
#include "platform/file_lock.h"
#include "gui/qt/qt_text.h"
#include "office/texts.h"
#include "platform/file_io.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

namespace {

// Long enough for a loaded machine; the window takes a change in well under a second.
constexpr int kChangeTimeoutMs = 10000;

// Valuts.txt gives two currency rows. Default.txt's four values fill them as buy and sell in turn:
// row 1 gets 92.50 and 94.80, row 2 gets 99.10 and 101.30. shownCell(1, 1) is therefore 92.50.
// Every test writes these files before rig.start(), because the window reads them only on its
// first load.
void startWithTwoCurrencies(MainWindowRig& rig) {
    rig.folder.write("valuts.txt", "USD\r\nEUR\r\n");
    rig.folder.write("default.txt", "92.50\r\n94.80\r\n99.10\r\n101.30\r\n");
}

} // namespace

// Each slot builds its own MainWindowRig over a fresh folder. The isolated_ member is built with
// the test object, so it is in place for every slot.
class MainWindowOfficeFolderTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    // Runs once, before any slot. Several tests close the form; with Qt's default, closing the
    // last window would quit the application.
    void initTestCase() {
        // The windows closed here are not the program's end.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Each change on disk is awaited with QTRY_COMPARE_WITH_TIMEOUT, which polls and spins the
    // event loop until the value matches or kChangeTimeoutMs runs out.
    void listsRewrittenOnDiskReachTheOpenWindow() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        QCOMPARE(rig.shownCell(1, 1), QString("92.50"));

        // As the head office link writes: a new file renamed over the old one.
        writeWholeFile(rig.folder.file("default.txt"), "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.shownCell(1, 1), QString("93.00"), kChangeTimeoutMs);
        // Column 2, row 2 is row 2's sell rate, the fourth value of the new file, so the whole
        // file was taken and not only its first line.
        QCOMPARE(rig.shownCell(2, 2), QString("102.00"));
        // The window reports the reload in its status line.
        QCOMPARE(rig.statusText(), QString("Курсы обновлены из файла default.txt."));

        // Once more: the file that replaced the watched one is watched too.
        writeWholeFile(rig.folder.file("default.txt"), "94.00\r\n96.00\r\n");
        // This only passes if the window still watches default.txt after the file was replaced
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(rig.shownCell(1, 1), QString("94.00"), kChangeTimeoutMs);

        // Written in place, and a list that was not there at the start.
        rig.folder.write("default.txt", "95.00\r\n97.00\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.shownCell(1, 1), QString("95.00"), kChangeTimeoutMs);
        // Usetablo.txt was absent at start, so the selector held its stock entries. Three names
        // must replace them once the file appears.
        rig.folder.write("usetablo.txt", "A\r\nB\r\nC\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(rig.form->NUMTABLO->count(), 3, kChangeTimeoutMs);
        QCOMPARE(rig.form->NUMTABLO->currentText(), QString("A"));
        // A reload from disk asks the cashier nothing.
        QVERIFY(rig.prompts.questions.empty());
    }

    // A zero-delay single shot runs only once an event loop turns. Here that loop is the one the
    // Button3 click opens, so the lambda drives PORT_SELECT while it is open.
    void aBoardListSavedInTheDialogReachesTheMainWindowAtOnce() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        int boards = -1;
        QTimer::singleShot(0, rig.form.get(), [&] {
            TPORT_SELECT* dialog = rig.form->PORT_SELECT;
            dialog->UseTablo->setPlainText(QStringLiteral("Зал\nОкно\n"));
            QTest::mouseClick(dialog->Button10, Qt::LeftButton);
            // Boards stays -1 if the lambda never ran. A count of 2 read here, before Button6 ends
            // the dialog, shows the main window took the list when Button10 saved it, not when the
            // dialog closed.
            boards = rig.form->NUMTABLO->count(); // while the dialog is still open
            QTest::mouseClick(dialog->Button6, Qt::LeftButton);
        });
        rig.form->Button3->click();
        QCOMPARE(boards, 2);
        QCOMPARE(rig.form->NUMTABLO->itemText(1), QString("Окно"));
    }

    // Prompt answers are used in order, one for each question.
    void closingWithRatesNeverSavedAsksAndCancelKeepsTheWindow() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        rig.form->rates().setCell(kBuyColumn, 1, "91.00");

        rig.prompts.answers = {Answer::Cancel};
        // With Cancel, close() returns false and the window stays open. The rates are not written.
        QVERIFY(!rig.form->close());
        QVERIFY(rig.form->isVisible());
        QCOMPARE(rig.prompts.questions, std::vector<QString>{"Сохранить курсы в default.txt?"});

        rig.prompts.answers = {Answer::Yes};
        QVERIFY(rig.form->close());
        QVERIFY(!rig.form->isVisible());
        // Only row 1's buy value changed; the other three values and the CRLF breaks are written
        // back as loaded.
        QCOMPARE(rig.folder.read("default.txt"), std::string("91.00\r\n94.80\r\n99.10\r\n101.30\r\n"));
    }

    // The table still holds exactly default.txt's rates, so closing has nothing to ask about.
    void closingWithTheRatesOfDefaultTxtAsksNothing() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        QVERIFY(rig.form->close());
        QVERIFY(rig.prompts.questions.empty());
    }

    // The editor is the line edit that ValGrid opens once it has focus. The test types into it
    // before and after the document arrives.
    void aDocumentThatComesWhileTheCashierTypesIsOfferedAndNoKeystrokeIsLost() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        const int heightBefore = rig.form->height();
        rig.form->ValGrid->setFocus();
        QTRY_VERIFY(rig.form->ValGrid->isEditing());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        editor->clear();
        typeText(QStringLiteral("91"));

        // The document it applies leaves default.txt holding 93.00, 95.00, 100.00 and 102.00, as
        // the final check of this test shows.
        headOfficeApplied(rig.folder, todayAt(9, 0));
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->OfficeBar->isVisible(), kChangeTimeoutMs);
        // The cashier typed on all the while: the editor kept the focus and every key.
        typeText(QStringLiteral(".7"));
        QCOMPARE(QApplication::focusWidget(), editor);
        QCOMPARE(editor->text(), QString("91.7"));
        QVERIFY(rig.prompts.questions.empty());
        QCOMPARE(rig.form->OfficeBar->text(),
                 QString("Курсы головного офиса от 09:00 (подпись проверена): в табло 3 из 3\n"
                         "Пришли курсы головного офиса от 09:00: табло их уже показывают. В таблице — ваши исправления."));
        QVERIFY(rig.form->ShowBoardRates->isVisible());
        QVERIFY(rig.form->KeepMine->isVisible());
        QCOMPARE(rig.statusText(), QString("В табло курсы головного офиса от 09:00."));
        // The bar pushes the table down and the window grows by as much.
        QCOMPARE(rig.form->ValGrid->y(), kTopBoxHeight + (rig.form->height() - heightBefore));
        QVERIFY(rig.form->height() > heightBefore);

        // KeepMine keeps the typed rate. Only the edited buy cell gets a background; the name cell
        // in the same row does not.
        QTest::mouseClick(rig.form->KeepMine, Qt::LeftButton);
        QCOMPARE(rig.statusText(), QString("В таблице не те курсы, что в табло"));
        QVERIFY(!rig.form->KeepMine->isVisible());
        const QModelIndex typed = rig.table()->index(1, kBuyColumn);
        QVERIFY(rig.table()->data(typed, Qt::BackgroundRole).isValid());
        QVERIFY(!rig.table()->data(rig.table()->index(1, kNameColumn), Qt::BackgroundRole).isValid());
        QCOMPARE(rig.shownCell(1, 1), QString("91.7"));

        // Closing would put the cashier's rates over the head office's: not by default.
        rig.prompts.answers = {Answer::No};
        // Answering No still lets the window close, and default.txt keeps the head office's four
        // rates.
        QVERIFY(rig.form->close());
        QCOMPARE(rig.prompts.questions,
                 std::vector<QString>{"В default.txt курсы головного офиса от 09:00; заменить их курсами из таблицы?"});
        QCOMPARE(rig.folder.read("default.txt"), std::string("93.00\r\n95.00\r\n100.00\r\n102.00\r\n"));
    }

    // ShowBoardRates replaces the 91.00 edit with the document's rates. Afterwards the table
    // matches default.txt again, so closing asks nothing.
    void showingTheBoardsRatesTakesTheDocumentIn() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        rig.form->rates().setCell(kBuyColumn, 1, "91.00");
        headOfficeApplied(rig.folder, todayAt(9, 0));
        QTRY_VERIFY_WITH_TIMEOUT(rig.form->ShowBoardRates->isVisible(), kChangeTimeoutMs);
        QTest::mouseClick(rig.form->ShowBoardRates, Qt::LeftButton);
        QCOMPARE(rig.shownCell(1, 1), QString("93.00"));
        QCOMPARE(rig.shownCell(2, 2), QString("102.00"));
        QVERIFY(!rig.form->ShowBoardRates->isVisible());
        QCOMPARE(rig.form->OfficeBar->text(), QString("Курсы головного офиса от 09:00 (подпись проверена): в табло 3 из 3"));
        QVERIFY(rig.form->close());
        QVERIFY(rig.prompts.questions.empty());
    }

    // The FileLock on kOfficeLockFile plays the other program holding the boards.
    void aCommandWaitsForTheBoardsAnotherProgramHas() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 2, 6);
        auto otherProgram = std::make_unique<FileLock>(rig.folder.file(kOfficeLockFile));
        QString during;
        bool busyCursor = false;
        // At 600 ms the lambda samples the status text and the cursor while Button4's command is
        // still waiting. At 1200 ms the lock is released. Both timers can only fire if the command
        // spins an event loop while it waits.
        QTimer::singleShot(600, rig.form.get(), [&] {
            during = rig.statusText();
            busyCursor = QApplication::overrideCursor() != nullptr &&
                         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        QTimer::singleShot(1200, rig.form.get(), [&] { otherProgram.reset(); });
        QTest::mouseClick(rig.form->Button4, Qt::LeftButton);
        QCOMPARE(during, QString("Табло заняты: пишет другая программа"));
        QVERIFY(busyCursor);
        QCOMPARE(rig.statusText(), QString("Предача времени и даты в табло завершена."));
        // The wait cursor is removed once the command ends.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A directory named journal.csv takes the journal's path, so the journal cannot be written as
    // a file.
    void aJournalThatCannotBeWrittenIsToldAboveTheTableNotOverTheWrite() {
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 2, 6);
        QVERIFY(QDir(QString::fromStdString(rig.folder.path())).mkdir(QStringLiteral("journal.csv")));
        QVERIFY(!rig.form->OfficeBar->isVisible());
        QTest::mouseClick(rig.form->WriteVal, Qt::LeftButton);
        // The status line keeps the write's own outcome. The journal failure goes to OfficeBar
        // above the table.
        QCOMPARE(rig.statusText(), QString("Передача курсов валюты в табло завершена. "));
        QVERIFY(rig.form->OfficeBar->isVisible());
        QVERIFY2(rig.form->OfficeBar->text().startsWith(QStringLiteral("Журнал не записан: ")),
                 qPrintable(rig.form->OfficeBar->text()));
    }

    // Each row is one verify report as text bytes: success, and the mismatch and no-reply reports
    // for board 0.
    void theOutcomeOfAVerifyFitsTheStatusLine_data() {
        QTest::addColumn<QByteArray>("report"); // Windows-1251
        QTest::newRow("verified") << QByteArray::fromStdString(std::string(texts::kWriteVerified));
        QTest::newRow("mismatch") << QByteArray::fromStdString(texts::verifyMismatch(0));
        QTest::newRow("no reply") << QByteArray::fromStdString(texts::verifyNoReply(0));
    }

    // The report is set on the status line. The test then compares the pixel width of the label's
    // text with the label's contents width and prints both numbers on failure.
    void theOutcomeOfAVerifyFitsTheStatusLine() {
        QFETCH(QByteArray, report);
        MainWindowRig rig;
        startWithTwoCurrencies(rig);
        QVERIFY(rig.start());
        auto* text = rig.form->StatusBar->findChild<QLabel*>(QStringLiteral("StatusText"));
        QVERIFY(text != nullptr);
        rig.form->statusLine().setText(report.toStdString());
        const int room = text->contentsRect().width();
        const int needed = QFontMetrics(text->font()).horizontalAdvance(text->text());
        QVERIFY2(needed <= room, qPrintable(QString("%1 pixels in %2").arg(needed).arg(room)));
    }
};

// Builds the application object and runs every private slot in declaration order.
QTEST_MAIN(MainWindowOfficeFolderTest)
#include "main_window_office_folder_test.moc"
