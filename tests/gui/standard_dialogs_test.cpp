// Qt's own dialogs and buttons speak Russian as the rest of the window does, whatever
// the computer's language: the application, once made, installs Qt's Russian
// translation. Started as the program starts (gui/qt/main.cpp), in an English session.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "gui/qt/application.h"
#include "gui/qt/qt_prompts.h"

namespace {

// A button's text as read aloud: without the mnemonic's ampersand.
QString shown(const QAbstractButton* button) { return button->text().remove(QLatin1Char('&')); }

} // namespace

class StandardDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("Да");
        QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("Нет");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("Отмена");
        QTest::newRow("Close") << int(QMessageBox::Close) << QStringLiteral("Закрыть");
    }
    void messageBoxButtons() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::StandardButtons(button));
        QCOMPARE(shown(box.button(QMessageBox::StandardButton(button))), text);
    }

    // The rates file dialogs of "Загрузить файл" and "Сохранить файл", Qt's own.
    void ratesFileDialog_data() {
        QTest::addColumn<bool>("forSaving");
        QTest::addColumn<QString>("accept");
        QTest::newRow("open") << false << QStringLiteral("Открыть");
        QTest::newRow("save") << true << QStringLiteral("Сохранить");
    }
    void ratesFileDialog() {
        QFETCH(bool, forSaving);
        QFETCH(QString, accept);
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        pelunar::setUpRatesFileDialog(dialog, forSaving);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QStringList texts;
        for (const QAbstractButton* button : buttons->buttons()) texts << shown(button);
        QVERIFY2(texts.contains(accept), qPrintable(texts.join(QStringLiteral(", "))));
        QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(QStringLiteral(", "))));
        const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn != nullptr);
        QCOMPARE_NE(lookIn->text(), QStringLiteral("Look in:"));
    }
};

int main(int argc, char* argv[]) {
    // An English session: the translation must not hang on the computer's language.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qputenv("LANGUAGE", "en");
    pelunar::prepareApplication();
    QApplication app(argc, argv);
    StandardDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "standard_dialogs_test.moc"
