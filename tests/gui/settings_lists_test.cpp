// The two list editors: what the memos hold, and what "Сохранить" writes to
// valuts.txt and usetablo.txt.
#include "files/text_file.h"
#include "settings_rig.h"

using namespace pelunar;
using namespace pelunar::test;

// Each slot starts from a fresh SettingsRig with its own files folder. Button8 saves ValMemo to
// valuts.txt and Button10 saves UseTablo to usetablo.txt, and the rig records what each action
// reads, writes and reports.
class ListEditorsTest : public QObject {
    Q_OBJECT
private slots:
    void memosStartWithTheirOwnName();
    void savedCurrencyListBytes_data();
    void savedCurrencyListBytes();
    void savedBoardListBytes_data();
    void savedBoardListBytes();
    void typedLinesAreSavedWithCrLf();
    void savingTouchesNothingElse();
    void unsavedCurrencyEditsSurviveHiding();
    void boardListIsReloadedAtEachShowingWhenTheFileExists();
    void boardListSavedWithoutAFileKeepsTheBoardsInUse();
    void boardListKeepsItsEncoding();
    void failedSaveKeepsTheOldFileAndTheMemo();
    void longLineWrapsButIsOneLine();
};

void ListEditorsTest::memosStartWithTheirOwnName() {
    SettingsRig rig;
    // memoText reads the memo's lines joined with CR LF, and the presenter's currency list holds
    // the same text as the memo.
    QCOMPARE(memoText(*rig.dialog.ValMemo), std::string("ValMemo\r\n"));
    QCOMPARE(memoText(*rig.dialog.UseTablo), std::string("UseTablo\r\n"));
    QCOMPARE(rig.dialog.presenter().currencyList(), std::string("ValMemo\r\n"));
}

// valuts.txt as the main window's start-up load put it into the memo, saved unchanged.
void ListEditorsTest::savedCurrencyListBytes_data() {
    QTest::addColumn<QByteArray>("file");     // valuts.txt at start; empty name: none
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("fileExisted");

    QTest::newRow("no valuts.txt: the memo's own line") << QByteArray() << QByteArray("ValMemo\r\n") << false;
    QTest::newRow("CR LF with a final break") << QByteArray("USD\r\nEUR\r\n") << QByteArray("USD\r\nEUR\r\n") << true;
    QTest::newRow("CR LF without a final break") << QByteArray("USD\r\nEUR") << QByteArray("USD\r\nEUR") << true;
    // For example, "USD\nEUR\n" is saved as "USD\r\nEUR\r\n": only the line breaks change, and a
    // missing final break stays missing.
    QTest::newRow("bare LF becomes CR LF") << QByteArray("USD\nEUR\n") << QByteArray("USD\r\nEUR\r\n") << true;
    QTest::newRow("bare CR becomes CR LF") << QByteArray("USD\rEUR") << QByteArray("USD\r\nEUR") << true;
    QTest::newRow("empty lines and blanks stay") << QByteArray("\r\n  USD \r\n\r\n") << QByteArray("\r\n  USD \r\n\r\n") << true;
    QTest::newRow("Windows-1251 stays Windows-1251")
        << QByteArray::fromStdString(w("Доллар\r\nЕвро\r\n")) << QByteArray::fromStdString(w("Доллар\r\nЕвро\r\n")) << true;
    QTest::newRow("UTF-8 stays UTF-8") << QByteArray("Доллар\nЕвро") << QByteArray("Доллар\r\nЕвро") << true;
    QTest::newRow("UTF-8 with BOM keeps the BOM")
        << QByteArray("\xEF\xBB\xBF" "Фунт\r\n") << QByteArray("\xEF\xBB\xBF" "Фунт\r\n") << true;
    QTest::newRow("no-break space is kept") << QByteArray("A\xA0" "B\r\n") << QByteArray("A\xA0" "B\r\n") << true;
    QTest::newRow("empty file gives an empty file") << QByteArray("") << QByteArray("") << true;
}

// decodeText returns the text together with the detected encoding, and the presenter keeps both.
// Saving writes the text back in that encoding, so the Windows-1251, UTF-8, BOM and no-break-space
// rows get their own bytes back.
void ListEditorsTest::savedCurrencyListBytes() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    QFETCH(bool, fileExisted);
    SettingsRig rig;
    if (fileExisted) {
        // What the start-up load does with valuts.txt.
        const TextFileContent content = decodeText(file.toStdString());
        rig.dialog.presenter().setCurrencyList(content.text, content.encoding);
    }
    rig.showDialog();
    rig.click(rig.dialog.Button8);
    QVERIFY(rig.errors().empty());
    QCOMPARE(QByteArray::fromStdString(rig.files.read("valuts.txt")), saved);
}

// Unlike the currency list, the board list is read from usetablo.txt by showDialog itself, so the
// file is written before the showing.
void ListEditorsTest::savedBoardListBytes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("CR LF with a final break") << QByteArray("1\r\n2\r\n") << QByteArray("1\r\n2\r\n");
    QTest::newRow("CR LF without a final break") << QByteArray("1\r\n2") << QByteArray("1\r\n2");
    QTest::newRow("bare LF becomes CR LF") << QByteArray("1\n2\n") << QByteArray("1\r\n2\r\n");
    // "1\n\n" is the line "1" followed by an empty line, and each of the two keeps its break:
    // "1\r\n\r\n".
    QTest::newRow("two final breaks: an empty last line") << QByteArray("1\n\n") << QByteArray("1\r\n\r\n");
    QTest::newRow("empty stays empty") << QByteArray("") << QByteArray("");
}

void ListEditorsTest::savedBoardListBytes() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    SettingsRig rig;
    rig.files.write("usetablo.txt", file.toStdString());
    rig.showDialog();
    rig.click(rig.dialog.Button10);
    QVERIFY(rig.errors().empty());
    QCOMPARE(QByteArray::fromStdString(rig.files.read("usetablo.txt")), saved);
}

// Typed Return starts a new line, and no break is typed after EUR, so no final break is saved.
// Emptying the memo and saving it then leaves a zero-byte file that still exists, not a removed
// one.
void ListEditorsTest::typedLinesAreSavedWithCrLf() {
    SettingsRig rig;
    rig.showDialog();
    QPlainTextEdit* memo = rig.dialog.ValMemo;
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, "USD");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "EUR");
    rig.click(rig.dialog.Button8);
    QCOMPARE(rig.files.read("valuts.txt"), std::string("USD\r\nEUR"));

    // Emptied and saved: an empty file.
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    rig.click(rig.dialog.Button8);
    QVERIFY(rig.files.read("valuts.txt").empty());
    QVERIFY(std::filesystem::exists(rig.files.file("valuts.txt")));
}

// Saving either list touches only its own file: the status texts, the store calls, the link's
// board index and the port stay as they were.
void ListEditorsTest::savingTouchesNothingElse() {
    SettingsRig rig;
    rig.showDialog();
    const auto statusBefore = rig.status.texts;
    const auto storeBefore = rig.store.calls;
    const auto linkBoard = rig.link.FBoardIndex;
    rig.dialog.UseTablo->setPlainText(QStringLiteral("A\nB\n"));
    rig.click(rig.dialog.Button8);
    rig.click(rig.dialog.Button10);
    QCOMPARE(rig.status.texts, statusBefore);
    QCOMPARE(rig.store.calls, storeBefore);
    QCOMPARE(rig.link.FBoardIndex, linkBoard);
    QVERIFY(rig.port.calls.empty());
    QCOMPARE(rig.dialog.NUMTABLO->count(), 20);   // the selector waits for the next showing
    QCOMPARE(rig.files.read("usetablo.txt"), std::string("A\r\nB\r\n"));
}

// Ok only hides the dialog, so the next showing still has the typed GBP after the existing USD
// line. The file keeps its old content because only Button8 writes it.
void ListEditorsTest::unsavedCurrencyEditsSurviveHiding() {
    SettingsRig rig;
    rig.files.write("valuts.txt", "USD\r\n"); // the dialog itself never reads it
    rig.dialog.presenter().setCurrencyList("USD\r\n", TextEncoding::Cp1251);
    rig.showDialog();
    rig.dialog.ValMemo->moveCursor(QTextCursor::End);
    rig.dialog.ValMemo->setFocus();
    QTest::keyClicks(rig.dialog.ValMemo, "GBP");
    rig.clickOk();
    rig.showDialog();
    QCOMPARE(rig.dialog.presenter().currencyList(), std::string("USD\r\nGBP"));
    QCOMPARE(rig.files.read("valuts.txt"), std::string("USD\r\n"));
}

// Each showing reloads the memo and the selector from usetablo.txt while the file exists. Once it
// is removed, the memo keeps its edited text and the selector keeps its three earlier entries with
// "A" current.
void ListEditorsTest::boardListIsReloadedAtEachShowingWhenTheFileExists() {
    SettingsRig rig;
    rig.files.write("usetablo.txt", "A\r\nB\r\n");
    rig.showDialog();
    QCOMPARE(rig.dialog.NUMTABLO->count(), 2);

    // Edited and saved: the next showing's selector has the new entries.
    rig.dialog.UseTablo->setPlainText(QStringLiteral("A\nB\nC\n"));
    rig.click(rig.dialog.Button10);
    rig.clickOk();
    rig.showDialog();
    QCOMPARE(rig.dialog.NUMTABLO->count(), 3);
    QCOMPARE(rig.dialog.NUMTABLO->itemText(2), QStringLiteral("C"));

    // Edited, not saved: the file's content comes back.
    rig.dialog.UseTablo->setPlainText(QStringLiteral("X\n"));
    rig.clickOk();
    rig.showDialog();
    QCOMPARE(memoText(*rig.dialog.UseTablo), std::string("A\r\nB\r\nC\r\n"));

    // Without the file the edit stays, and so does the selector.
    rig.dialog.UseTablo->setPlainText(QStringLiteral("X\n"));
    rig.clickOk();
    std::filesystem::remove(rig.files.file("usetablo.txt"));
    rig.showDialog();
    QCOMPARE(memoText(*rig.dialog.UseTablo), std::string("X\r\n"));
    QCOMPARE(rig.dialog.NUMTABLO->count(), 3);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QStringLiteral("A"));
}

// With no usetablo.txt the memo holds only its own name, yet Button10 writes the stock entries.
// The loop builds the expected bytes "1\r\n2\r\n" through "20\r\n".
void ListEditorsTest::boardListSavedWithoutAFileKeepsTheBoardsInUse() {
    SettingsRig rig;
    rig.showDialog();
    rig.click(rig.dialog.Button10);
    // Twenty boards stay twenty boards, not one called "UseTablo".
    std::string stock;
    for (int i = 1; i <= 20; ++i) stock += std::to_string(i) + "\r\n";
    QCOMPARE(rig.files.read("usetablo.txt"), stock);
    rig.clickOk();
    rig.showDialog();
    QCOMPARE(rig.dialog.NUMTABLO->count(), 20);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QStringLiteral("1"));
    QCOMPARE(rig.link.FBoardIndex, 0);
}

void ListEditorsTest::boardListKeepsItsEncoding() {
    SettingsRig rig;
    // The literal is written as UTF-8 bytes, so it is detected as Utf8, shown as Cyrillic in the
    // selector, and saved back as UTF-8 with only the line breaks changed to CR LF.
    rig.files.write("usetablo.txt", "Касса\nОкно\n");
    rig.showDialog();
    QCOMPARE(rig.dialog.NUMTABLO->itemText(0), q("Касса"));
    QCOMPARE(rig.dialog.presenter().boardListEncoding(), TextEncoding::Utf8);
    rig.click(rig.dialog.Button10);
    QCOMPARE(rig.files.read("usetablo.txt"), std::string("Касса\r\nОкно\r\n"));
}

void ListEditorsTest::failedSaveKeepsTheOldFileAndTheMemo() {
    SettingsRig rig;
    rig.files.write("valuts.txt", "OLD\r\n");
    rig.dialog.presenter().setCurrencyList("NEW\r\n", TextEncoding::Cp1251);
    // A plain file occupies the path that the second dialog is given as its folder, so creating
    // valuts.txt inside it fails. Because that dialog shares the rig's prompts, the error lands in
    // rig.errors().
    rig.files.write("no-such-folder", "a file where the folder would be");
    TPORT_SELECT elsewhere(nullptr, &rig.prompts, rig.files.file("no-such-folder"));
    elsewhere.presenter().setCurrencyList("NEW\r\n", TextEncoding::Cp1251);
    elsewhere.handOver(rig.link, &rig.status);
    elsewhere.show();
    rig.click(elsewhere.Button8);
    QCOMPARE(rig.errors(), std::vector<std::string>{"Cannot create file " + rig.files.file("no-such-folder") +
                                                  "/valuts.txt."});
    QCOMPARE(elsewhere.presenter().currencyList(), std::string("NEW\r\n"));
    // The rig's own dialog was never asked to save; it keeps the NEW text set earlier, and its
    // valuts.txt stays OLD.
    QCOMPARE(rig.dialog.presenter().currencyList(), std::string("NEW\r\n"));
    QCOMPARE(rig.files.read("valuts.txt"), std::string("OLD\r\n"));
    QVERIFY(elsewhere.isVisible());
}

// A 400-character name wraps at the widget's width on screen but stays one block. Three blocks are
// the two lines plus the empty one after the final break, and the saved bytes equal the input.
void ListEditorsTest::longLineWrapsButIsOneLine() {
    SettingsRig rig;
    const std::string name(400, 'W');
    rig.dialog.presenter().setCurrencyList(name + "\r\nUSD\r\n", TextEncoding::Cp1251);
    rig.showDialog();
    QCOMPARE(rig.dialog.ValMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(rig.dialog.ValMemo->document()->blockCount(), 3); // two lines and the empty end
    rig.click(rig.dialog.Button8);
    QCOMPARE(rig.files.read("valuts.txt"), name + "\r\nUSD\r\n");
}

QTEST_MAIN(ListEditorsTest)
#include "settings_lists_test.moc"
