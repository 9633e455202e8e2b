// The standard error box: its text rule, the core's messages as Unicode, and the box
// itself.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "link/board_store.h"
#include "gui/qt/qt_prompts.h"
#include "gui/qt/standard_error_box.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/modal_answerer.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

class MainWindowErrorBoxTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    void aFullStopFollowsAnyCharacterAboveIt_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letter") << "Cannot open file a.txt" << "Cannot open file a.txt.";
        QTest::newRow("digit") << "Error 5" << "Error 5.";
        QTest::newRow("slash, just above the stop") << "Cannot open file /tmp/" << "Cannot open file /tmp/.";
        QTest::newRow("question mark") << "Why?" << "Why?.";
        QTest::newRow("Cyrillic letter") << "Ошибка связи" << "Ошибка связи.";
        QTest::newRow("full stop itself") << "Done." << "Done.";
        QTest::newRow("hyphen, just below the stop") << "a -" << "a -";
        QTest::newRow("closing quote") << "Invalid data type for 'DevAdr'" << "Invalid data type for 'DevAdr'";
        QTest::newRow("bracket") << "(x)" << "(x)";
        QTest::newRow("exclamation mark") << "Stop!" << "Stop!";
        QTest::newRow("space") << "text " << "text ";
        QTest::newRow("line break") << "text\n" << "text\n";
    }

    void aFullStopFollowsAnyCharacterAboveIt() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(standardErrorText(message), shown);
    }

    void coreMessagesBecomeUnicode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("Cannot open file x") << "Cannot open file x";
        QTest::newRow("Windows-1251 text")
            << QByteArray::fromStdString(w("Ошибка связи")) << "Ошибка связи";
        QTest::newRow("a UTF-8 file name, as Linux spells it")
            << QByteArray("Cannot open file /tmp/Курсы.txt") << "Cannot open file /tmp/Курсы.txt";
    }

    void coreMessagesBecomeUnicode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(coreMessageText(bytes.toStdString()), text);
    }

    void theBoxHasTheErrorIconAndOneOkButton() {
        QtPrompts prompts;
        QWidget parent;
        SeenMessageBox seen;
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return modal->close(), void();
            seen = SeenMessageBox::of(*box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        showStandardErrorBox(prompts, &parent, QStringLiteral("Cannot open file x.txt"));

        QVERIFY(answerer.answered());
        QVERIFY(!answerer.timedOut());
        QCOMPARE(seen.caption, QString("PELUNAR"));
        QCOMPARE(seen.text, QString("Cannot open file x.txt."));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(seen.parent, &parent);
    }

    void aHandlerErrorEndsTheHandlerOnly() {
        struct Recording : Prompts {
            QStringList shown;
            void showError(QWidget*, const QString& caption, const QString& text) override {
                shown << caption + "|" + text;
            }
            std::optional<QString> chooseFileToOpen(QWidget*) override { return std::nullopt; }
            std::optional<QString> chooseFileToSave(QWidget*) override { return std::nullopt; }
        } prompts;
        bool after = false;
        runGuarded(prompts, nullptr, [&] {
            throw Error(w("Нет файла"));
            after = true;
        });
        runGuarded(prompts, nullptr, [] { throw 42; });
        runGuarded(prompts, nullptr, [] {});
        QVERIFY(!after);
        QCOMPARE(prompts.shown, (QStringList{"PELUNAR|Нет файла.", "PELUNAR|"}));
    }
};

QTEST_MAIN(MainWindowErrorBoxTest)
#include "main_window_error_box_test.moc"
