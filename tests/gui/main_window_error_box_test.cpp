// The Qt boxes the presenters ask for: the standard error box and the Yes/No questions,
// shown as plain text with the program's captions.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "gui/qt/qt_prompts.h"
#include "presenters/error_guard.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/modal_answerer.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

// Each slot builds its own QtUserPrompts over a local parent widget and answers the box it opens
// through a ModalAnswerer callback, which records what the box shows while it is still open and
// then closes it with a key, so the blocking call returns and the recorded values can be checked.
class MainWindowErrorBoxTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    // showStandardError blocks until the box closes, so the callback must press Return on it. The
    // expected text shows that a full stop is added after the given message.
    void theBoxHasTheErrorIconAndOneOkButton() {
        QtPrompts prompts;
        QWidget parent;
        QtUserPrompts boxes(prompts, &parent);
        SeenMessageBox seen;
        // Starting from AutoText, not PlainText, means the later check can only pass if the box
        // itself switched to plain text.
        Qt::TextFormat format = Qt::AutoText;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Any other modal window is closed rather than left open, so the blocking call can
            // still return; the comma expression lets the lambda return void in one line.
            if (box == nullptr) return modal->close(), void();
            seen = SeenMessageBox::of(*box);
            format = box->textFormat();
            QTest::keyClick(box, Qt::Key_Return);
        });
        showStandardError(boxes, "Cannot open file <b>x</b>.txt");

        // answered() confirms the callback met a box at all; !timedOut() confirms it did so
        // without the answerer running out of time.
        QVERIFY(answerer.answered());
        QVERIFY(!answerer.timedOut());
        QCOMPARE(seen.caption, QString("PELUNAR"));
        QCOMPARE(seen.text, QString("Cannot open file <b>x</b>.txt."));
        // A file or port name with markup in it is shown as it is spelled.
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        // One button means Return can only mean OK, and the parent check proves the box is owned
        // by the widget given to QtUserPrompts.
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(seen.parent, &parent);
    }

    // Enter follows the chosen default button, and Escape gives Cancel when that button exists.
    // Otherwise Escape gives No even when Yes is the default, as the last row shows.
    void aQuestionHasRussianButtonsAndItsDefault_data() {
        QTest::addColumn<bool>("withCancel");
        QTest::addColumn<int>("byDefault");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("buttons");
        const QStringList yesNo{"Да", "Нет"};
        const QStringList yesNoCancel{"Да", "Нет", "Отмена"};
        QTest::newRow("Enter takes No, the default")
            << false << int(Answer::No) << int(Qt::Key_Return) << int(Answer::No) << yesNo;
        QTest::newRow("Enter takes Yes, the default")
            << true << int(Answer::Yes) << int(Qt::Key_Return) << int(Answer::Yes) << yesNoCancel;
        QTest::newRow("Escape cancels") << true << int(Answer::Yes) << int(Qt::Key_Escape)
                                        << int(Answer::Cancel) << yesNoCancel;
        QTest::newRow("Escape without Cancel says No")
            << false << int(Answer::Yes) << int(Qt::Key_Escape) << int(Answer::No) << yesNo;
    }

    // The data row's key is sent to the box, and ask() must return the answer that key selects.
    // The int columns are cast back to Answer and Qt::Key here.
    void aQuestionHasRussianButtonsAndItsDefault() {
        QFETCH(bool, withCancel);
        QFETCH(int, byDefault);
        QFETCH(int, key);
        QFETCH(int, answer);
        QFETCH(QStringList, buttons);
        QtPrompts prompts;
        QWidget parent;
        QtUserPrompts boxes(prompts, &parent);
        QStringList seenButtons;
        QString seenText;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return modal->close(), void();
            seenText = box->text();
            // Every button's label is collected, so an extra or missing button fails the
            // comparison below.
            for (QAbstractButton* b : box->buttons()) seenButtons << b->text();
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
        // The question goes in through w(), and the box must show it back as the same Unicode text
        // with the sign and digit intact.
        const Answer got = boxes.ask("PELUNAR", w("Сохранить параметры табло № 2?"), withCancel,
                                     static_cast<Answer>(byDefault));
        QVERIFY(answerer.answered());
        QCOMPARE(int(got), answer);
        QCOMPARE(seenText, QString("Сохранить параметры табло № 2?"));
        // Both lists are sorted, so only the set of labels is compared and not the order in which
        // the box lays them out.
        seenButtons.sort();
        buttons.sort();
        QCOMPARE(seenButtons, buttons);
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs every private slot. The
// .moc include is required because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(MainWindowErrorBoxTest)
#include "main_window_error_box_test.moc"
