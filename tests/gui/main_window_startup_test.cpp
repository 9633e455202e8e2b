// The start-up load as the window runs it: on the first activation only, from the list
// files of the working folder, into the table, the board selector, the currency memo
// and the heights.
#include <filesystem>

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTest>

#include <unistd.h>

#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

// In the data columns below, a list file is a QVariant. An invalid one means no file at all; a
// QByteArray holds the file's bytes.
Q_DECLARE_METATYPE(QVariant)

namespace {

// A list file's bytes, or no file at all.
QVariant absent() { return QVariant(); }
QVariant file(const std::string& bytes) { return QVariant(QByteArray::fromStdString(bytes)); }

// An invalid variant writes nothing. That keeps "no file" apart from file(""), which writes an
// empty file.
void writeIfPresent(const TempFolder& folder, const char* name, const QVariant& content) {
    if (content.isValid()) folder.write(name, content.toByteArray().toStdString());
}

// The labels "1" to "20", which the board selector holds when usetablo.txt is missing.
QStringList stock() {
    QStringList labels;
    for (int i = 1; i <= 20; ++i) labels << QString::number(i);
    return labels;
}

QStringList entries(const QComboBox* box) {
    QStringList labels;
    for (int i = 0; i < box->count(); ++i) labels << box->itemText(i);
    return labels;
}

} // namespace

class MainWindowStartupTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    // The table's height grows 17 pixels for each row: 31 with no names, 65 for two, 82 for three,
    // 116 for five. The window's height is always 206 more than the table's.
    void loadsTheListFiles_data() {
        QTest::addColumn<QVariant>("valuts");
        QTest::addColumn<QVariant>("defaults");
        QTest::addColumn<QVariant>("usetablo");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("rates"); // buy, sell of row 1, then row 2...
        QTest::addColumn<QStringList>("boards");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<int>("tableHeight");
        QTest::addColumn<int>("windowHeight");

        // Without valuts.txt the memo shows the names the table uses (the placeholder and
        // an empty second one), so saving it keeps both rows.
        QTest::newRow("no list files")
            << absent() << absent() << absent() << QStringList{"ValMemo", ""}
            << QStringList{"Val", "", "", ""} << stock() << 0 << "ValMemo\n\n" << 65 << 271;
        // Five names give five rows. Row 1's buy cell keeps "Val" and the other cells stay empty.
        QTest::newRow("five currencies")
            << file("USD\r\nEUR\r\nGBP\r\nCHF\r\nPLN\r\n") << absent() << absent()
            << QStringList{"USD", "EUR", "GBP", "CHF", "PLN"}
            << QStringList{"Val", "", "", "", "", "", "", "", "", ""} << stock() << 0
            << "USD\nEUR\nGBP\nCHF\nPLN\n" << 116 << 322;
        // With no names the table has only its header row, so default.txt's two values have
        // nowhere to go.
        QTest::newRow("empty valuts.txt")
            << file("") << file("1\r\n2\r\n") << absent() << QStringList{} << QStringList{} << stock() << 0
            << "" << 31 << 237;
        // CR, LF and CRLF all end a line, and the last line counts without a break. Default.txt's
        // four values fill rows 1 and 2; row 3 stays empty.
        QTest::newRow("last name without a break, LF and CR breaks")
            << file("USD\nEUR\rRUB") << file("27.50\n28.10\r36.00\r\n36.90") << absent()
            << QStringList{"USD", "EUR", "RUB"} << QStringList{"27.50", "28.10", "36.00", "36.90", "", ""}
            << stock() << 0 << "USD\nEUR\nRUB" << 82 << 288;
        // Each break ends a name, so "USD\r\n\r\n" holds two names, the second one empty.
        QTest::newRow("two breaks at the end give an empty last name")
            << file("USD\r\n\r\n") << absent() << absent() << QStringList{"USD", ""}
            << QStringList{"Val", "", "", ""} << stock() << 0 << "USD\n\n" << 65 << 271;
        // Default.txt holds a single value, so it replaces the "Val" placeholder and the three
        // other cells stay empty.
        QTest::newRow("Windows-1251 names, short default.txt")
            << file(w("Доллар\r\nЕвро\r\n")) << file("27.50\r\n") << absent()
            << QStringList{"Доллар", "Евро"} << QStringList{"27.50", "", "", ""} << stock() << 0
            << "Доллар\nЕвро\n" << 65 << 271;
        QTest::newRow("UTF-8 names")
            << file("Доллар\r\nЕвро\r\n") << absent() << absent() << QStringList{"Доллар", "Евро"}
            << QStringList{"Val", "", "", ""} << stock() << 0 << "Доллар\nЕвро\n" << 65 << 271;
        QTest::newRow("board labels")
            << absent() << absent() << file(w("Касса 1\r\nКасса 2\r\n")) << QStringList{"ValMemo", ""}
            << QStringList{"Val", "", "", ""} << QStringList{"Касса 1", "Касса 2"} << 0 << "ValMemo\n\n"
            << 65 << 271;
        // An empty list leaves the selector with no entries and no current index (-1).
        QTest::newRow("empty usetablo.txt chooses no board")
            << absent() << absent() << file("") << QStringList{"ValMemo", ""}
            << QStringList{"Val", "", "", ""} << QStringList{} << -1 << "ValMemo\n\n" << 65 << 271;
    }

    // The table has three columns: name, buy, sell. shownCell takes the column first and the row
    // second. Row 0 is the header, so currency n sits in row n.
    void loadsTheListFiles() {
        QFETCH(QVariant, valuts);
        QFETCH(QVariant, defaults);
        QFETCH(QVariant, usetablo);
        QFETCH(QStringList, names);
        QFETCH(QStringList, rates);
        QFETCH(QStringList, boards);
        QFETCH(int, chosen);
        QFETCH(QString, memo);
        QFETCH(int, tableHeight);
        QFETCH(int, windowHeight);

        MainWindowRig rig;
        writeIfPresent(rig.folder, "valuts.txt", valuts);
        writeIfPresent(rig.folder, "default.txt", defaults);
        writeIfPresent(rig.folder, "usetablo.txt", usetablo);
        QVERIFY(rig.start());

        QCOMPARE(rig.form->CurrencyCount(), names.size());
        QCOMPARE(rig.table()->rowCount(), names.size() + 1);
        QCOMPARE(rig.table()->columnCount(), 3);
        QCOMPARE(rig.shownCell(0, 0), QString());
        QCOMPARE(rig.shownCell(1, 0), QString("Покупка"));
        QCOMPARE(rig.shownCell(2, 0), QString("Продажа"));
        // Rates is read in pairs. For row r, the buy value is at 2(r-1) and the sell value at
        // 2(r-1)+1.
        for (int row = 1; row <= names.size(); ++row) {
            QCOMPARE(rig.shownCell(0, row), names[row - 1]);
            QCOMPARE(rig.shownCell(1, row), rates[2 * (row - 1)]);
            QCOMPARE(rig.shownCell(2, row), rates[2 * (row - 1) + 1]);
        }

        const auto* selector = rig.child<QComboBox>("NUMTABLO");
        QCOMPARE(entries(selector), boards);
        QCOMPARE(selector->currentIndex(), chosen);
        QCOMPARE(rig.form->chosenBoardIndex(), chosen);
        QCOMPARE(rig.memoText(), memo);
        QCOMPARE(rig.statusText(), QString());

        QCOMPARE(rig.form->ValGrid->height(), tableHeight);
        QCOMPARE(rig.form->outerHeight(), windowHeight);
        // outerHeight includes the frame; height() is the client area, kClassicFrameHeight less.
        QCOMPARE(rig.form->height(), windowHeight - kClassicFrameHeight);
        QCOMPARE(rig.form->width(), kClientWidth);
        // The table ends where the bottom box begins, the status bar closes the window.
        QCOMPARE(rig.form->ValGrid->geometry().bottom() + 1, rig.child<QGroupBox>("GroupBox1")->y());
        QCOMPARE(rig.form->StatusBar->geometry().bottom() + 1, rig.form->height());
        QVERIFY(rig.prompts.errors.empty());
    }

    // The same name comes in three byte forms. The presenter records which form was read, so the
    // memo can later be saved in it.
    void theMemoKeepsTheEncodingValutsWasReadIn() {
        const std::pair<std::string, TextEncoding> cases[] = {
            {w("Доллар\r\n"), TextEncoding::Cp1251},
            {"Доллар\r\n", TextEncoding::Utf8},
            {"\xEF\xBB\xBFДоллар\r\n", TextEncoding::Utf8WithBom},
        };
        for (const auto& [bytes, encoding] : cases) {
            MainWindowRig rig;
            rig.folder.write("valuts.txt", bytes);
            QVERIFY(rig.start());
            QCOMPARE(rig.form->PORT_SELECT->presenter().currencyListEncoding(), encoding);
            QCOMPARE(rig.shownCell(0, 1), QString("Доллар"));
        }
    }

    // create() builds the window without activating it. Nothing is read: three rows with empty
    // headers, selector on "1", the memo placeholder, and the dialog hidden.
    void nothingIsLoadedBeforeTheFirstActivation() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "USD\r\n");
        rig.create();
        QCOMPARE(rig.table()->rowCount(), 3);
        QCOMPARE(rig.shownCell(1, 0), QString());
        QCOMPARE(rig.child<QComboBox>("NUMTABLO")->currentText(), QString("1"));
        QCOMPARE(rig.memoText(), QString("ValMemo\n"));
        QVERIFY(rig.form->PORT_SELECT->isHidden());
    }

    // After the first load, a rate is edited and the list files are rewritten. Another window then
    // takes the focus and gives it back.
    void theLoadRunsOnceOnly() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "USD\r\nEUR\r\n");
        QVERIFY(rig.start());
        rig.form->rates().setCell(1, 1, "27.50");

        // Lists saved meanwhile (by the settings dialog, by hand) wait for the next run.
        rig.folder.write("valuts.txt", "USD\r\nEUR\r\nGBP\r\nCHF\r\n");
        rig.folder.write("usetablo.txt", "A\r\n");
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        rig.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));

        // The table still has three rows and keeps the edit, the selector keeps 20 stock entries,
        // and the height is still that of two rows.
        QCOMPARE(rig.table()->rowCount(), 3);
        QCOMPARE(rig.shownCell(1, 1), QString("27.50"));
        QCOMPARE(rig.child<QComboBox>("NUMTABLO")->count(), 20);
        QCOMPARE(rig.form->outerHeight(), 271);
    }

    // One error box appears with the program caption and the failing path.
    void anUnreadableListStopsTheLoadWithTheStandardErrorBox() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "USD\r\nEUR\r\nGBP\r\n");
        // Root reads any file whatever its permissions; a file whose read fails does
        // the same for it.
        if (geteuid() == 0) {
            std::filesystem::create_symlink("/proc/self/mem", rig.folder.file("default.txt"));
        } else {
            rig.folder.write("default.txt", "1\r\n");
            // With every permission bit cleared, an ordinary user cannot open the file.
            std::filesystem::permissions(rig.folder.file("default.txt"), std::filesystem::perms::none);
        }
        QVERIFY(rig.start());

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("PELUNAR"));
        QCOMPARE(rig.prompts.errors[0].text,
                 "Cannot open file " + QString::fromStdString(rig.folder.file("default.txt")) + ".");
        // The currency list was read before the failing step; nothing after it ran.
        QCOMPARE(rig.memoText(), QString("USD\nEUR\nGBP\n"));
        // Valuts.txt's names reached the memo, but no rows or headers were built from them.
        QCOMPARE(rig.table()->rowCount(), 3);
        QCOMPARE(rig.shownCell(1, 0), QString());
        QCOMPARE(rig.shownCell(0, 1), QString());
        QCOMPARE(rig.child<QComboBox>("NUMTABLO")->count(), 20);

        // The window goes on: a command still runs.
        rig.setBoard(0, "ttyFAKE", 1, 1, 4);
        // One Yes answer is queued for the question that writing asks.
        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();
        QCOMPARE(rig.statusText(), QString("Передача курсов валюты в табло завершена. "));
    }

    // The window's height is capped at kMaxWindowHeight even for 100000 rows. The table still ends
    // where the bottom box starts.
    void aHugeCurrencyListKeepsTheWindowWithinBounds() {
        MainWindowRig rig;
        std::string names;
        for (int i = 0; i < 100000; ++i) names += "X\r\n";
        rig.folder.write("valuts.txt", names);
        QVERIFY(rig.start());

        QCOMPARE(rig.form->CurrencyCount(), 100000);
        QCOMPARE(rig.table()->rowCount(), 100001);
        QCOMPARE(rig.form->outerHeight(), kMaxWindowHeight);
        QCOMPARE(rig.form->height(), kMaxWindowHeight - kClassicFrameHeight);
        QCOMPARE(rig.form->ValGrid->geometry().bottom() + 1, rig.child<QGroupBox>("GroupBox1")->y());
        // Every row is stored, shown or not.
        QCOMPARE(rig.shownCell(0, 100000), QString("X"));
    }
};

QTEST_MAIN(MainWindowStartupTest)
#include "main_window_startup_test.moc"
