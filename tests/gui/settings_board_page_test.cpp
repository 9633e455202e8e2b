// The board parameters page: which board it shows, what it stores, the adapter search
// and the connection check, with the link over fakes and the board store in memory.
#include "settings_rig.h"

using namespace pelunar;
using namespace pelunar::test;

// Each test builds a SettingsRig that holds the dialog, a link, a serial port, a bus and a board
// store, all fakes. It also records status texts and prompts. A board index i maps to store
// section "ZUNDRAL_i", and its status label reads "№ i+1".
class BoardPageTest : public QObject {
    Q_OBJECT
private slots:
    void firstShowingWithoutBoardListShowsBoardOne();
    void threeNameListShowsAndStoresTheThirdBoard();
    void emptyBoardListShowsAndStoresBoardIndexMinusOne();
    void typingIntoTheSelectorShowsABoardAtEveryKeystroke();
    void everyShowingStartsAtTheFirstBoard();
    void shownValues_data();
    void shownValues();
    void typedDeviceAddress_data();
    void typedDeviceAddress();
    void applyStoresEveryControlIntoTheShownBoard();
    void okWithoutApplyStoresNothing();
    void checkOpensThePortTypedOnThePageAndStoresNothing();
    void choosingAnotherBoardAsksAboutTheTypedPage_data();
    void choosingAnotherBoardAsksAboutTheTypedPage();
    void checkThatOpensClosesThePortAgain();
    void failedCheckLeavesThePortToTheNextOpening_data();
    void failedCheckLeavesThePortToTheNextOpening();
    void searchWithoutAdapterShowsTheLinksValues();
    void searchWithAdapterFillsTheEditsButStoresNothing();
    void unreadableBoardListEndsTheActivation();
    void storeErrorEndsTheHandlerBeforeItsStatus();
    void storeThatCannotBeCreatedIsNotReportedAsSaved();
};

// Without usetablo.txt the selector offers the 20 stock labels and picks index 0, so the page
// loads section ZUNDRAL_0 and each stored value appears. Showing the dialog sets the status line
// once.
void BoardPageTest::firstShowingWithoutBoardListShowsBoardOne() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS4"}, {"DevAdr", "9"}});
    rig.showDialog();

    QCOMPARE(rig.dialog.NUMTABLO->count(), 20);
    for (int i = 0; i < 20; ++i) QCOMPARE(rig.dialog.NUMTABLO->itemText(i), QString::number(i + 1));
    QCOMPARE(rig.dialog.NUMTABLO->currentIndex(), 0);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QStringLiteral("1"));
    QCOMPARE(rig.link.FSection, std::string("ZUNDRAL_0"));
    QCOMPARE(rig.shownMode(), 2);
    QCOMPARE(rig.dialog.COMMNAME->text(), QStringLiteral("ttyS4"));
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("9"));
    QCOMPARE(rig.status.texts, std::vector<std::string>{w("Параметры табло № 1")});
    // Without a list file the memo shows the list in use, not its placeholder.
    std::string stock;
    // The expected memo is "1\r\n2\r\n" through "20\r\n", so every line ends with CRLF, the last
    // one too.
    for (int i = 1; i <= 20; ++i) stock += std::to_string(i) + "\r\n";
    QCOMPARE(memoText(*rig.dialog.UseTablo), stock);
}

// The page first shows index 0 (ZUNDRAL_0). Two Down keys move to index 2, which reloads the page
// from ZUNDRAL_2; its status reads "№ 3".
void BoardPageTest::threeNameListShowsAndStoresTheThirdBoard() {
    SettingsRig rig;
    rig.files.write("usetablo.txt", w("Касса\r\nОкно 2\r\nУлица\r\n"));
    rig.storeBoard("ZUNDRAL_2", {{"DevAdr", "33"}, {"ValCnt", "6"}});
    rig.showDialog();

    QCOMPARE(rig.dialog.NUMTABLO->count(), 3);
    QCOMPARE(rig.dialog.NUMTABLO->itemText(0), q("Касса"));
    QCOMPARE(rig.dialog.NUMTABLO->itemText(2), q("Улица"));
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), q("Касса"));
    QCOMPARE(rig.link.FSection, std::string("ZUNDRAL_0"));

    // Picking from the list: the view's click chooses the third entry.
    rig.dialog.NUMTABLO->setFocus();
    QTest::keyClick(rig.dialog.NUMTABLO, Qt::Key_Down);
    QTest::keyClick(rig.dialog.NUMTABLO, Qt::Key_Down);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), q("Улица"));
    QCOMPARE(rig.link.FBoardIndex, 2);
    QCOMPARE(rig.link.FSection, std::string("ZUNDRAL_2"));
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("33"));
    QCOMPARE(rig.dialog.ValCnt->text(), QStringLiteral("6"));
    QCOMPARE(rig.status.last(), w("Параметры табло № 3"));

    // Button5 writes the shown page into the section of the chosen board, here ZUNDRAL_2.
    rig.click(rig.dialog.Button5);
    QCOMPARE(rig.stored("ZUNDRAL_2", "DevAdr"), std::string("33"));
    QCOMPARE(rig.stored("ZUNDRAL_2", "ValCnt"), std::string("6"));
    QCOMPARE(rig.status.last(), w("Сохранены параметры табло № 3"));
}

// An empty list gives index -1. The section name is then "ZUNDRAL_-1" and the status reads "№
// -1+1", that is "№ 0".
void BoardPageTest::emptyBoardListShowsAndStoresBoardIndexMinusOne() {
    SettingsRig rig;
    rig.files.write("usetablo.txt", "");
    rig.showDialog();

    QCOMPARE(rig.dialog.NUMTABLO->count(), 0);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QString());
    QCOMPARE(rig.link.FBoardIndex, -1);
    QCOMPARE(rig.link.FSection, std::string("ZUNDRAL_-1"));
    // No key in the store: the address is the low 8 bits of index + 1.
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("0"));
    QCOMPARE(rig.status.last(), w("Параметры табло № 0"));
    QCOMPARE(memoText(*rig.dialog.UseTablo), std::string());

    // Applying stores into that same section; it is not skipped for index -1.
    rig.click(rig.dialog.Button5);
    QCOMPARE(rig.stored("ZUNDRAL_-1", "DevAdr"), std::string("0"));
    QCOMPARE(rig.status.last(), w("Сохранены параметры табло № 0"));
}

// Each change to the selector's text picks the matching board again. An empty string or "12x"
// matches none and gives index -1. "1" matches index 0 and "12" index 11, so four keystroke steps
// give four statuses.
void BoardPageTest::typingIntoTheSelectorShowsABoardAtEveryKeystroke() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_11", {{"DevAdr", "120"}});
    rig.storeBoard("ZUNDRAL_-1", {{"DevAdr", "99"}});
    rig.showDialog();
    rig.status.texts.clear();

    QLineEdit* text = rig.dialog.NUMTABLO->lineEdit();
    text->setFocus();
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete); // "" selects nothing
    QTest::keyClicks(text, "12");          // "1" is board 1, "12" board 12
    QTest::keyClicks(text, "x");           // "12x" selects nothing
    QCOMPARE(rig.status.texts, (std::vector<std::string>{w("Параметры табло № 0"), w("Параметры табло № 1"),
                                                        w("Параметры табло № 12"),
                                                        w("Параметры табло № 0")}));
    QCOMPARE(rig.link.FBoardIndex, -1);
    // The DevAdr of 99 comes from ZUNDRAL_-1, the section stored for index -1.
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("99"));
    // Typing never adds an entry.
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(rig.dialog.NUMTABLO->count(), 20);
    QVERIFY(rig.dialog.isVisible());

    // Backspace leaves "12", so index 11 and ZUNDRAL_11's address of 120 come back.
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(rig.link.FBoardIndex, 11);
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("120"));
}

// Board index 1 is chosen before OK. Showing the dialog again returns to index 0.
void BoardPageTest::everyShowingStartsAtTheFirstBoard() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_1", {{"DevAdr", "22"}});
    rig.showDialog();
    rig.dialog.NUMTABLO->setFocus();
    QTest::keyClick(rig.dialog.NUMTABLO, Qt::Key_Down);
    QCOMPARE(rig.link.FBoardIndex, 1);
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("22"));
    rig.clickOk();
    QVERIFY(!rig.dialog.isVisible());
    QCOMPARE(rig.dialog.result(), 1);

    rig.status.texts.clear();
    rig.showDialog();
    QCOMPARE(rig.dialog.NUMTABLO->currentIndex(), 0);
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QStringLiteral("1"));
    QCOMPARE(rig.link.FBoardIndex, 0);
    // ZUNDRAL_0 has no stored DevAdr, so the address falls back to index + 1: 0 + 1 = 1.
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("1"));
    // The activation runs once per showing and the first choice is not a change.
    QCOMPARE(rig.status.texts, std::vector<std::string>{w("Параметры табло № 1")});
}

// Columns: the stored strings, what the page shows, and what Button5 writes back. The mode is
// shown as the checked mode button's number.
void BoardPageTest::shownValues_data() {
    QTest::addColumn<QString>("commMode");
    QTest::addColumn<QString>("valCnt");
    QTest::addColumn<QString>("signCnt");
    QTest::addColumn<int>("shownMode");
    QTest::addColumn<QString>("shownValCnt");
    QTest::addColumn<QString>("shownSignCnt");
    QTest::addColumn<QString>("savedMode");
    QTest::addColumn<QString>("savedValCnt");
    QTest::addColumn<QString>("savedSignCnt");

    QTest::newRow("mode 0") << "0" << "2" << "4" << 0 << "2" << "4" << "0" << "2" << "4";
    QTest::newRow("mode 1") << "1" << "3" << "5" << 1 << "3" << "5" << "1" << "3" << "5";
    QTest::newRow("mode 2") << "2" << "255" << "100" << 2 << "255" << "100" << "2" << "255" << "100";
    // Any mode outside 0 to 2 is shown as 0 and saved as 0.
    QTest::newRow("mode 5 shows automatic, saved as 0") << "5" << "2" << "4" << 0 << "2" << "4" << "0" << "2" << "4";
    QTest::newRow("mode -1 shows automatic") << "-1" << "2" << "4" << 0 << "2" << "4" << "0" << "2" << "4";
    // The value count is raised to at least 1 and the positions are capped at 100. Both clamped
    // values are then saved.
    QTest::newRow("count 0 and positions 150 clamp") << "0" << "0" << "150" << 0 << "1" << "100" << "0" << "1" << "100";
    QTest::newRow("positions 255 clamp to 100") << "0" << "9" << "255" << 0 << "9" << "100" << "0" << "9" << "100";
    // The stored 300 loads as 44, its low 8 bits (300 - 256), and 44 is what is saved.
    QTest::newRow("stored 300 loads as 44") << "0" << "300" << "4" << 0 << "44" << "4" << "0" << "44" << "4";
}

void BoardPageTest::shownValues() {
    QFETCH(QString, commMode);
    QFETCH(QString, valCnt);
    QFETCH(QString, signCnt);
    QFETCH(int, shownMode);
    QFETCH(QString, shownValCnt);
    QFETCH(QString, shownSignCnt);
    QFETCH(QString, savedMode);
    QFETCH(QString, savedValCnt);
    QFETCH(QString, savedSignCnt);

    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", commMode.toStdString()},
                                 {"ValCnt", valCnt.toStdString()},
                                 {"SignCnt", signCnt.toStdString()}});
    rig.showDialog();
    QCOMPARE(rig.shownMode(), shownMode);
    QCOMPARE(rig.dialog.ValCnt->text(), shownValCnt);
    QCOMPARE(rig.dialog.SignCnt->text(), shownSignCnt);

    rig.click(rig.dialog.Button5);
    QCOMPARE(rig.stored("ZUNDRAL_0", "COMMMODE"), savedMode.toStdString());
    QCOMPARE(rig.stored("ZUNDRAL_0", "ValCnt"), savedValCnt.toStdString());
    QCOMPARE(rig.stored("ZUNDRAL_0", "SignCnt"), savedSignCnt.toStdString());
}

// ZUNDRAL_0 starts with a DevAdr of 17. Input that is not a number from 0 to 255 leaves the last
// valid address of 17.
void BoardPageTest::typedDeviceAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("valid number counts") << "200" << "200";
    QTest::newRow("zero is a valid address") << "0" << "0";
    QTest::newRow("300 keeps the last valid position") << "300" << "17";
    QTest::newRow("letters keep the last valid position") << "abc" << "17";
    QTest::newRow("empty keeps the last valid position") << "" << "17";
}

void BoardPageTest::typedDeviceAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"DevAdr", "17"}});
    rig.showDialog();
    SettingsRig::retype(rig.dialog.DevAdr, typed.toLatin1().constData());
    rig.click(rig.dialog.Button5);
    QCOMPARE(rig.stored("ZUNDRAL_0", "DevAdr"), saved.toStdString());
    // The link's FDevAdr gets the same byte that is stored.
    QCOMPARE(rig.link.FDevAdr, static_cast<std::uint8_t>(saved.toInt()));
}

// Three Down keys reach index 3, so the section is ZUNDRAL_3 and the status reads "№ 4".
void BoardPageTest::applyStoresEveryControlIntoTheShownBoard() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_3", {{"DX_SERNUM", "DX77"}});
    rig.showDialog();
    rig.dialog.NUMTABLO->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(rig.dialog.NUMTABLO, Qt::Key_Down);
    QCOMPARE(rig.dialog.DX_SERNUM->text(), QStringLiteral("DX77"));

    QTest::mouseClick(rig.dialog.MODE_COMM, Qt::LeftButton);
    SettingsRig::retype(rig.dialog.COMMNAME, " /dev/ttyUSB1 "); // stored as typed
    SettingsRig::retype(rig.dialog.DevAdr, "42");
    SettingsRig::retype(rig.dialog.ValCnt, "5");
    SettingsRig::retype(rig.dialog.SignCnt, "7");
    // Clearing the call log before Apply leaves writes() with only Apply's own writes.
    rig.store.calls.clear();
    rig.click(rig.dialog.Button5);

    // Apply writes seven keys in a fixed order. Clicking MODE_COMM is saved as mode 2, and Verify
    // is written as 0 along with the rest.
    QCOMPARE(rig.writes(), (std::vector<std::string>{
                               "write ZUNDRAL_3/COMMMODE=2", "write ZUNDRAL_3/DevAdr=42",
                               "write ZUNDRAL_3/COMMNAME= /dev/ttyUSB1 ", "write ZUNDRAL_3/DX_SERNUM=DX77",
                               "write ZUNDRAL_3/ValCnt=5", "write ZUNDRAL_3/SignCnt=7",
                               "write ZUNDRAL_3/Verify=0"}));
    QCOMPARE(rig.status.last(), w("Сохранены параметры табло № 4"));
    // Apply stores without closing the dialog.
    QVERIFY(rig.dialog.isVisible());
}

// OK closes with result 1 but writes nothing. The page edits are lost, and the next showing
// reloads ZUNDRAL_0's stored values.
void BoardPageTest::okWithoutApplyStoresNothing() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "0"}, {"DevAdr", "5"}, {"COMMNAME", "ttyS0"}});
    rig.showDialog();
    QTest::mouseClick(rig.dialog.MODE_COMM, Qt::LeftButton);
    SettingsRig::retype(rig.dialog.COMMNAME, "ttyS9");
    SettingsRig::retype(rig.dialog.DevAdr, "77");
    const auto before = rig.store.values;
    rig.clickOk();
    QCOMPARE(rig.dialog.result(), 1);
    QVERIFY(rig.writes().empty());
    QVERIFY(rig.store.values == before);

    rig.showDialog();
    QCOMPARE(rig.shownMode(), 0);
    QCOMPARE(rig.dialog.COMMNAME->text(), QStringLiteral("ttyS0"));
    QCOMPARE(rig.dialog.DevAdr->text(), QStringLiteral("5"));
}

// Button7 tries the port with the mode and name on the page. Here opening COM7 fails, so it is the
// only port call.
void BoardPageTest::checkOpensThePortTypedOnThePageAndStoresNothing() {
    SettingsRig rig;
    rig.showDialog(); // no store key: the link holds an empty port name
    QTest::mouseClick(rig.dialog.MODE_COMM, Qt::LeftButton);
    SettingsRig::retype(rig.dialog.COMMNAME, "COM7");
    rig.port.failStep = "open";
    rig.status.texts.clear();
    rig.click(rig.dialog.Button7);

    // What the page shows is what is tried, before "Применить".
    QCOMPARE(rig.port.calls, std::vector<std::string>{"open COM7"});
    // Only tried: the link still holds the board as shown.
    QCOMPARE(rig.link.FCommMode, 0);
    QCOMPARE(rig.link.FCommName, std::string());
    QCOMPARE(rig.status.texts, (std::vector<std::string>{w("Проверка подключения."), w("Проверка COM7"),
                                                        w("Ошибка подключения.")}));
    QVERIFY(rig.writes().empty());
    // A failed check neither writes any value nor creates the store key.
    QVERIFY(!rig.store.keyExists);
}

// Storedaddress is ZUNDRAL_0's stored DevAdr afterwards. Board is the index chosen afterwards.
// Shownaddress is the page's DevAdr afterwards.
void BoardPageTest::choosingAnotherBoardAsksAboutTheTypedPage_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("storedAddress"); // board 1's, afterwards
    QTest::addColumn<int>("board");             // chosen afterwards
    QTest::addColumn<QString>("shownAddress");
    // Yes stores the typed 77 in board 1 (index 0), then shows index 1 with its address of 22. No
    // moves on without storing, so 5 stays.
    QTest::newRow("Да") << int(Answer::Yes) << "77" << 1 << "22";
    QTest::newRow("Нет") << int(Answer::No) << "5" << 1 << "22";
    // Cancel keeps index 0 and the typed 77 on the page; nothing is stored.
    QTest::newRow("Отмена") << int(Answer::Cancel) << "5" << 0 << "77";
}

// Retyping DevAdr makes the page differ from the store. Moving off it then asks once whether to
// save board № 1.
void BoardPageTest::choosingAnotherBoardAsksAboutTheTypedPage() {
    QFETCH(int, answer);
    QFETCH(QString, storedAddress);
    QFETCH(int, board);
    QFETCH(QString, shownAddress);
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"DevAdr", "5"}});
    rig.storeBoard("ZUNDRAL_1", {{"DevAdr", "22"}});
    rig.showDialog();
    SettingsRig::retype(rig.dialog.DevAdr, "77");
    rig.prompts.answers = {static_cast<Answer>(answer)};

    rig.dialog.NUMTABLO->setFocus();
    QTest::keyClick(rig.dialog.NUMTABLO, Qt::Key_Down);

    QCOMPARE(rig.prompts.questions, std::vector<QString>{"Сохранить параметры табло № 1?"});
    QCOMPARE(QString::fromStdString(rig.stored("ZUNDRAL_0", "DevAdr")), storedAddress);
    QCOMPARE(rig.dialog.NUMTABLO->currentIndex(), board);
    // The stock labels run from "1", so index board shows as board + 1.
    QCOMPARE(rig.dialog.NUMTABLO->currentText(), QString::number(board + 1));
    QCOMPARE(rig.link.FBoardIndex, board);
    QCOMPARE(rig.dialog.DevAdr->text(), shownAddress);
}

// A successful check opens the port, reads and applies its line settings, sets the event mask and
// timeouts, and then closes it.
void BoardPageTest::checkThatOpensClosesThePortAgain() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS1"}});
    rig.showDialog();
    rig.status.texts.clear();
    rig.click(rig.dialog.Button7);
    QCOMPARE(rig.port.calls, (std::vector<std::string>{"open ttyS1", "read", "apply", "mask", "timeouts", "close"}));
    QVERIFY(!rig.link.isPortOpen());
    QCOMPARE(rig.status.texts, (std::vector<std::string>{w("Проверка подключения."), w("Проверка ttyS1"),
                                                        w("Тест доступа а порту проиден успешно.")}));
    // The check reads nothing from the store.
    QVERIFY(rig.writes().empty());
}

// Porthelds tells whether the link still holds the port after the check fails at that step.
void BoardPageTest::failedCheckLeavesThePortToTheNextOpening_data() {
    QTest::addColumn<QString>("failStep");
    QTest::addColumn<bool>("portHeld");
    QTest::newRow("device does not open") << "open" << false;
    QTest::newRow("line settings not read (5)") << "read" << true;
    QTest::newRow("line settings not applied (2)") << "apply" << true;
    QTest::newRow("event mask not set (3)") << "mask" << true;
}

// A failed check never closes the port. If opening itself succeeded, the port stays open in the
// link.
void BoardPageTest::failedCheckLeavesThePortToTheNextOpening() {
    QFETCH(QString, failStep);
    QFETCH(bool, portHeld);
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS1"}});
    rig.showDialog();
    rig.port.failStep = failStep.toStdString();
    rig.click(rig.dialog.Button7);
    QCOMPARE(rig.status.last(), w("Ошибка подключения."));
    QCOMPARE(rig.port.closes, 0);
    QCOMPARE(rig.link.isPortOpen(), portHeld);
}

// With no adapter on the bus, the search puts the link's own port and serial number back on the
// page and drops the typed name.
void BoardPageTest::searchWithoutAdapterShowsTheLinksValues() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS3"}, {"DX_SERNUM", "OLD1"}});
    rig.showDialog();
    SettingsRig::retype(rig.dialog.COMMNAME, "typed");
    rig.bus.present = false;
    rig.click(rig.dialog.Button4);

    QCOMPARE(rig.dialog.COMMNAME->text(), QStringLiteral("ttyS3"));
    QCOMPARE(rig.dialog.DX_SERNUM->text(), QStringLiteral("OLD1"));
    QCOMPARE(rig.status.last(), w("Drovix адаптер не найден."));
    QCOMPARE(rig.shownMode(), 2);
}

// A found adapter fills COMMNAME and DX_SERNUM from the bus, and the bus is closed last. Nothing
// reaches the store until Apply.
void BoardPageTest::searchWithAdapterFillsTheEditsButStoresNothing() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "2"}, {"COMMNAME", "ttyS3"}, {"DX_SERNUM", "OLD1"}});
    rig.showDialog();
    rig.bus.present = true;
    rig.bus.serial = "DX555";
    rig.bus.port = "/dev/ttyUSB0";
    rig.click(rig.dialog.Button4);

    QCOMPARE(rig.dialog.COMMNAME->text(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(rig.dialog.DX_SERNUM->text(), QStringLiteral("DX555"));
    QCOMPARE(rig.status.last(), w("Найдено устройство Drovix № DX555"));
    QCOMPARE(rig.bus.calls.back(), std::string("close"));
    QCOMPARE(rig.shownMode(), 2);

    // OK after the search writes nothing, so the old port and serial number stay stored.
    rig.clickOk();
    QCOMPARE(rig.stored("ZUNDRAL_0", "COMMNAME"), std::string("ttyS3"));
    QCOMPARE(rig.stored("ZUNDRAL_0", "DX_SERNUM"), std::string("OLD1"));
}

// Makeunreadable may fail here, and then the test is skipped.
void BoardPageTest::unreadableBoardListEndsTheActivation() {
    SettingsRig rig;
    if (!makeUnreadable(rig.files, "usetablo.txt")) QSKIP("no unreadable file can be made here");
    rig.showDialog();

    // The failed list read reports a single error and stops the activation. The memo keeps its
    // initial text.
    QCOMPARE(rig.errors(), std::vector<std::string>{"Cannot open file " + rig.files.file("usetablo.txt") + "."});
    // Nothing of the activation after the failed read: the stock list and the initial
    // values stay, no board is shown.
    QCOMPARE(rig.dialog.NUMTABLO->count(), 20);
    QVERIFY(rig.status.texts.empty());
    QVERIFY(rig.store.calls.empty());
    QCOMPARE(memoText(*rig.dialog.UseTablo), std::string("UseTablo\r\n"));
}

// Reading COMMNAME as text fails, so the activation reports one error naming that key. It stops
// before the status is set, and the dialog stays open.
void BoardPageTest::storeErrorEndsTheHandlerBeforeItsStatus() {
    SettingsRig rig;
    rig.storeBoard("ZUNDRAL_0", {{"DevAdr", "3"}});
    rig.store.notText[{"ZUNDRAL_0", "COMMNAME"}] = true;
    rig.showDialog();
    QCOMPARE(rig.errors().size(), std::size_t(1));
    QVERIFY(rig.errors()[0].find("COMMNAME") != std::string::npos);
    QVERIFY(rig.status.texts.empty());
    QVERIFY(rig.dialog.isVisible());
}

// When the store key cannot be created, Apply writes nothing and reports the failure. The status
// keeps the showing's "№ 1" text, not the "Сохранены" message.
void BoardPageTest::storeThatCannotBeCreatedIsNotReportedAsSaved() {
    SettingsRig rig;
    rig.store.canCreate = false;
    rig.showDialog();
    rig.click(rig.dialog.Button5);
    QVERIFY(rig.writes().empty());
    QCOMPARE(rig.errors(), std::vector<std::string>{"Failed to create key \\Software\\ORVENTA\\ZUNDRAL."});
    QCOMPARE(rig.status.last(), w("Параметры табло № 1"));
}

// Builds the application object and runs every private slot in declaration order.
QTEST_MAIN(BoardPageTest)
#include "settings_board_page_test.moc"
