// The command buttons: the three exchanges on the chosen board through the window's
// link, their status texts and error boxes, editing the rates, and the settings button.
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::initializer_list<int> values) {
    Bytes bytes;
    for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

void queueReply(FakeSerialPort& port, const Bytes& bytes) { port.toRead.assign(bytes.begin(), bytes.end()); }

Bytes withText(Bytes head, const std::string& text, const Bytes& tail) {
    head.insert(head.end(), text.begin(), text.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const QString kWriteDone = QStringLiteral("Передача курсов валюты в табло завершена. ");
const QString kReadDone = QStringLiteral("Прием завершен. ");
const QString kClockDone = QStringLiteral("Предача времени и даты в табло завершена.");

QPushButton* commandButton(const MainWindowRig& rig, const QString& name) {
    return rig.form->findChild<QPushButton*>(name);
}

// Replaces the text of NUMTABLO's edit as a user would type it.
void typeBoardLabel(MainWindowRig& rig, const QString& text) {
    auto* selector = rig.child<QComboBox>("NUMTABLO");
    selector->lineEdit()->setFocus();
    selector->lineEdit()->selectAll();
    QTest::keyClick(selector->lineEdit(), Qt::Key_Delete);
    typeText(text);
}

} // namespace

Q_DECLARE_METATYPE(Bytes)

class MainWindowCommandsTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    void writeSendsTheTableToTheChosenBoard() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 3, 1, 4);
        rig.form->rates().setCell(1, 1, "27.5");
        rig.form->rates().setCell(2, 1, "28.1");

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();

        QCOMPARE(rig.port->calls.front(), std::string("open ttyFAKE"));
        QCOMPARE(rig.port->written, bytesOf({0x10, 0x03, 0x32, 0x37, 0x2E, 0x35, 0x20, 0x32, 0x38, 0x2E, 0x31,
                                             0x20, 0x10, 0xFE}));
        QCOMPARE(rig.port->calls.back(), std::string("close"));
        QCOMPARE(rig.statusText(), kWriteDone);
        QVERIFY(rig.prompts.errors.empty());
    }

    void readPutsTheRepliedRatesIntoTheTable() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 2, 4);
        // Three rows' worth: the third goes past the two shown rows and is kept there.
        queueReply(*rig.port, withText(bytesOf({0x10, 0x81}), "27.5028.103.25 3.40 10.0011.10", bytesOf({0x10, 0xFE})));

        rig.form->Button1->click();

        QCOMPARE(rig.port->written, bytesOf({0x10, 0x81}));
        QCOMPARE(rig.shownCell(1, 1), QString("27.50"));
        QCOMPARE(rig.shownCell(2, 1), QString("28.10"));
        QCOMPARE(rig.shownCell(1, 2), QString("3.25 "));
        QCOMPARE(rig.shownCell(2, 2), QString("3.40 "));
        QCOMPARE(rig.table()->rowCount(), 3);
        QCOMPARE(rig.form->rates().cell(1, 3), std::string("10.00"));
        QCOMPARE(rig.form->rates().cell(2, 3), std::string("11.10"));
        QCOMPARE(rig.port->calls.back(), std::string("close"));
        QCOMPARE(rig.statusText(), kReadDone);
    }

    void aBoardThatDoesNotAnswerLeavesTheTable() {
        MainWindowRig rig;
        rig.folder.write("default.txt", "1\r\n2\r\n3\r\n4\r\n");
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 2, 4);

        rig.form->Button1->click();

        QCOMPARE(rig.shownCell(1, 1), QString("1"));
        QCOMPARE(rig.shownCell(2, 2), QString("4"));
        // The table still shows the old rates, so the cashier must be told.
        QCOMPARE(rig.statusText(), QString("Табло № 1 не ответило."));
        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text, QString("Табло № 1 не ответило."));
    }

    void clockSendsTheComputersTime() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 5, 2, 4);

        rig.form->Button4->click();

        QCOMPARE(rig.port->written, bytesOf({0x10, 0xF7, 0x30, 0x05, 0x10, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44,
                                             0x10, 0xFE}));
        QCOMPARE(rig.statusText(), kClockDone);
    }

    void everyCommandOpensTheChosenBoard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("typed"); // empty: pick entry 3 from the list
        QTest::addColumn<std::string>("opened");
        for (const char* button : {"WriteVal", "Button1", "Button4"}) {
            QTest::addRow("%s, entry chosen from the list", button) << button << QString() << std::string("open ttyTHREE");
            QTest::addRow("%s, label typed", button) << button << "3" << std::string("open ttyTHREE");
            // No entry chosen: board -1, whose section holds nothing, so the link
            // falls back to looking for the adapter, which is absent here.
            QTest::addRow("%s, text naming no entry", button) << button << "33" << std::string("open ");
        }
    }

    void everyCommandOpensTheChosenBoard() {
        QFETCH(QString, button);
        QFETCH(QString, typed);
        QFETCH(std::string, opened);
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyONE", 1, 1, 4);
        rig.setBoard(2, "ttyTHREE", 3, 1, 4);
        if (typed.isEmpty())
            rig.child<QComboBox>("NUMTABLO")->setCurrentIndex(2);
        else
            typeBoardLabel(rig, typed);

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        commandButton(rig, button)->click();

        QCOMPARE(rig.port->calls.front(), opened);
        const bool chosen = opened != "open ";
        const std::string section = chosen ? "ZUNDRAL_2" : "ZUNDRAL_-1";
        QVERIFY(std::find(rig.store->calls.begin(), rig.store->calls.end(), "read " + section + "/COMMMODE") !=
                rig.store->calls.end());
    }

    void anEmptyBoardListRunsTheCommandsOnBoardMinusOne() {
        MainWindowRig rig;
        rig.folder.write("usetablo.txt", "");
        QVERIFY(rig.start());
        rig.setBoard(-1, "ttyNONE", 9, 1, 4);

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();

        QCOMPARE(rig.port->calls.front(), std::string("open ttyNONE"));
        QCOMPARE(rig.port->written.at(1), std::uint8_t(9));
    }

    void aPortThatDoesNotOpenShowsTheLinkErrorBox_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("write") << "WriteVal";
        QTest::newRow("read") << "Button1";
        QTest::newRow("clock") << "Button4";
    }

    void aPortThatDoesNotOpenShowsTheLinkErrorBox() {
        QFETCH(QString, button);
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyGONE", 1, 1, 4);
        rig.port->failStep = "open";

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        commandButton(rig, button)->click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("Error"));
        QCOMPARE(rig.prompts.errors[0].text, QString("Ошибка связи"));
        QVERIFY(rig.port->written.empty());
        // What the opening reported stays; no "done" text follows.
        QCOMPARE(rig.statusText(), QString("Проверка ttyGONE"));
    }

    void theLinkErrorBoxIsAnErrorBoxWithOneButton() {
        MainWindowRig rig;
        QtPrompts realPrompts;
        QVERIFY(rig.start(&realPrompts));
        rig.setBoard(0, "ttyGONE", 1, 1, 4);
        rig.port->failStep = "apply";

        SeenMessageBox seen;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return modal->close(), void();
            seen = SeenMessageBox::of(*box);
            box->button(QMessageBox::Ok)->click();
        });
        rig.form->Button1->click();

        QVERIFY(answerer.answered());
        QCOMPARE(seen.caption, QString("Error"));
        QCOMPARE(seen.text, QString("Ошибка связи"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
        // A port left half-open is released at once.
        QCOMPARE(rig.port->calls.back(), std::string("close"));
    }

    void aStoreErrorShowsTheStandardErrorBoxAndTheWindowGoesOn() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 1, 4);
        rig.store->notText[{"ZUNDRAL_0", "DevAdr"}] = true;

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text, QString("Invalid data type for 'DevAdr'")); // no stop after a quote
        QVERIFY(rig.port->calls.empty());
        QVERIFY(!rig.store->isOpen);

        rig.store->notText.clear();
        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();
        QCOMPARE(rig.statusText(), kWriteDone);
        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
    }

    void theCellEditorOpensAtOnceOnRateCellsOnly() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        auto* grid = rig.form->ValGrid;
        const auto clickCell = [grid](int column, int row) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, column)).center());
        };

        clickCell(2, 2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor != nullptr);
        QVERIFY(grid->isAncestorOf(editor));
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 2));

        for (const auto& [column, row] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 0}})
            QVERIFY(!(grid->model()->flags(grid->model()->index(row, column)) & Qt::ItemIsEditable));
        clickCell(0, 1);
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 2));
    }

    void typedRatesAreWhatTheBoardGets() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 1, 4);
        auto* grid = rig.form->ValGrid;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(1, 1)).center());
        typeText("2,5");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        typeText("Я9");

        // The sell cell's editor is still open when the button is pressed; "Я9" is no
        // rate, and the cashier writes it all the same.
        rig.prompts.answers.push_back(Answer::Yes);
        rig.form->WriteValClick();
        QCOMPARE(rig.prompts.questions.size(), std::size_t(1));
        QVERIFY(rig.prompts.questions[0].contains("Я9"));

        QCOMPARE(rig.shownCell(1, 1), QString("2,5"));
        QCOMPARE(rig.shownCell(2, 1), QString("Я9"));
        QCOMPARE(rig.port->written, bytesOf({0x10, 0x01, '2', ',', '5', ' ', ' ', 0xDF, '9', ' ', ' ', 0x10, 0xFE}));
    }

    void aReadIsNotUndoneByAnOpenEditor() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        rig.setBoard(0, "ttyFAKE", 1, 1, 4);
        auto* grid = rig.form->ValGrid;
        grid->setFocus();
        QVERIFY(grid->isEditing());
        queueReply(*rig.port, withText(bytesOf({0x10, 0x81}), "27.5028.10", bytesOf({0x10, 0xFE})));

        rig.form->Button1Click();
        grid->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

        QCOMPARE(rig.shownCell(1, 1), QString("27.50"));
        QCOMPARE(rig.shownCell(2, 1), QString("28.10"));
    }

    void allBoardsRunBehindTheWindowAndGiveTheCommandsBack() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        // No board of the list was ever set up in this folder's settings: all skipped.
        rig.form->WriteAll->click();
        QTRY_COMPARE(rig.statusText(), QString("Записано в табло: 0 из 0. "));
        for (const char* name : {"WriteVal", "WriteAll", "Button1", "Button2", "Button3", "Button4", "Button5"})
            QVERIFY2(rig.child<QPushButton>(name)->isEnabled(), name);
        QVERIFY(rig.child<QWidget>("Progress")->isHidden());
        QVERIFY(rig.prompts.errors.empty());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void theSettingsButtonShowsTheOneDialogModally() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "USD\r\nEUR\r\n");
        QVERIFY(rig.start());
        rig.form->rates().setCell(1, 1, "27.50");
        TPORT_SELECT* dialog = rig.form->PORT_SELECT;
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->objectName(), QString("PORT_SELECT"));

        for (int showing = 0; showing < 2; ++showing) {
            // A list saved while the dialog is open reaches the table at the next run.
            rig.folder.write("valuts.txt", "USD\r\nEUR\r\nGBP\r\n");
            bool modal = false;
            TCOMMEXCH* link = nullptr;
            pelunar::StatusLine* status = nullptr;
            ModalAnswerer answerer([&](QWidget* shown) {
                modal = shown == dialog && dialog->isModal();
                link = dialog->presenter().link();
                status = dialog->presenter().mainStatus();
                shown->close();
            });
            rig.form->Button3->click();
            QVERIFY(answerer.answered());
            QVERIFY(modal);
            QCOMPARE(link, rig.form->Link.get());
            QCOMPARE(status, static_cast<pelunar::StatusLine*>(&rig.form->statusLine()));
            QVERIFY(dialog->isHidden());
            QCOMPARE(rig.form->PORT_SELECT, dialog);
        }
        rig.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
        QCOMPARE(rig.table()->rowCount(), 3);
        QCOMPARE(rig.memoText(), QString("USD\nEUR\n"));
        QCOMPARE(rig.shownCell(1, 1), QString("27.50"));
    }

    void theDialogKeepsTheListsWhereTheWindowReadsThemAndReportsAlike() {
        MainWindowRig rig;
        QVERIFY(rig.start());
        TPORT_SELECT* dialog = rig.form->PORT_SELECT;
        QCOMPARE(dialog->presenter().folder(), rig.folder.path());
        // A folder where the list goes: the dialog's save fails into the window's box.
        QVERIFY(QDir().mkdir(QString::fromStdString(rig.folder.file("valuts.txt"))));

        dialog->Button8Click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text,
                 QString::fromStdString("Cannot create file " + rig.folder.file("valuts.txt") + "."));
    }
};

QTEST_MAIN(MainWindowCommandsTest)
#include "main_window_commands_test.moc"
