// The settings dialog's behaviour against a recording view, and the settings service
// that pelunarctl shares with it.
#include <gtest/gtest.h>

#include "presenter_rig.h"

namespace pelunar::test {
namespace {

TEST(SettingsPresenter, ReportsGoToTheMainStatusLineAndTheDialogsOwn) {
    // Each report goes both to the main status line and to the dialog's own list, so the two lists
    // stay equal after the board is shown and after a check.
    PresenterRig rig;
    rig.showSettings();
    EXPECT_EQ(rig.status.texts, std::vector<std::string>{w("Параметры табло № 1")});
    EXPECT_EQ(rig.settingsView.statuses, rig.status.texts);
    rig.settings.Button7Click();
    EXPECT_EQ(rig.settingsView.statuses, rig.status.texts);
    EXPECT_GE(rig.settingsView.statuses.size(), 3u);
}

TEST(SettingsPresenter, OkClosesAtOnceWhenNothingChanged) {
    PresenterRig rig;
    // Ok compares the page with what was last shown rather than with what is stored. Values
    // changed only by showing them do not count as typing, so no question is asked.
    rig.setBoard(0, "ttyS1", 5, 150, 0); // shown as 100 and 1: not a change
    // Every unscripted answer would be No, so an empty question list proves Ok did not ask at all.
    rig.store.values[{"ZUNDRAL_0", "COMMMODE"}] = "7"; // shown as the automatic search
    rig.showSettings();
    rig.settings.CloseDialogClick();
    EXPECT_EQ(rig.settingsView.closes, 1);
    EXPECT_TRUE(rig.prompts.questions.empty());
}

struct OkCase {
    const char* name;
    Answer answer;
    bool closes;
    bool stored;
};

TEST(SettingsPresenter, OkAsksBeforeDroppingWhatWasTyped) {
    const OkCase cases[] = {
        {"yes saves and closes", Answer::Yes, true, true},
        {"no closes without saving", Answer::No, true, false},
        {"cancel stays", Answer::Cancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.setBoard(1, "ttyS1", 5, 2, 4);
        rig.showSettings();
        rig.settingsView.selection = {1, "2"};
        // The switch happens before anything is typed, so it asks nothing, and the one question
        // comes from Ok.
        rig.settings.NUMTABLOChange();
        rig.settingsView.page.address = 9;
        rig.prompts.answers = {c.answer};

        rig.settings.CloseDialogClick();

        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_EQ(rig.prompts.questions[0], w("Сохранить параметры табло № 2?"));
        EXPECT_EQ(rig.prompts.defaults[0], Answer::Yes);
        EXPECT_EQ(rig.settingsView.closes, c.closes ? 1 : 0);
        // Yes stores the typed address 9 for board 2 and closes. No closes and leaves 5 stored.
        // Cancel keeps the dialog open and stores nothing.
        EXPECT_EQ(rig.stored(1, "DevAdr"), c.stored ? "9" : "5");
    }
}

TEST(SettingsPresenter, TheCloseBoxAsksTheSame) {
    PresenterRig rig;
    rig.showSettings();
    rig.settingsView.page.port = "ttyUSB3";
    // closeRequested returns whether the window may close: false after Cancel, true after No.
    // Nothing is stored either way.
    rig.prompts.answers = {Answer::Cancel, Answer::No};
    EXPECT_FALSE(rig.settings.closeRequested());
    EXPECT_TRUE(rig.settings.closeRequested());
    EXPECT_EQ(rig.stored(0, "COMMNAME"), "<none>");
}

TEST(SettingsPresenter, AnAdapterFoundButNotAppliedCountsAsAChange) {
    PresenterRig rig;
    rig.bus.present = true;
    rig.showSettings();
    // The search finds an adapter that is never applied, so the page counts as changed. Ok asks,
    // gets No because nothing is scripted, and closes without storing the serial number.
    rig.settings.Button4Click();
    rig.settings.CloseDialogClick(); // "Нет"
    EXPECT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.settingsView.closes, 1);
    EXPECT_EQ(rig.stored(0, "DX_SERNUM"), "<none>");
}

TEST(SettingsPresenter, AStoreThatKeptNothingKeepsTheDialogOpenAfterYes) {
    PresenterRig rig;
    // With the key neither present nor creatable, Yes fails to store. The failure is reported in
    // one error box, and the dialog stays open.
    rig.store.canCreate = false;
    rig.showSettings();
    rig.settingsView.page.address = 9;
    rig.prompts.answers = {Answer::Yes};
    rig.settings.CloseDialogClick();
    EXPECT_EQ(rig.settingsView.closes, 0);
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    EXPECT_EQ(rig.prompts.errors[0], "PELUNAR|Failed to create key \\Software\\ORVENTA\\ZUNDRAL.");
}

TEST(SettingsPresenter, TheBoardMemoShowsTheListInUse) {
    PresenterRig rig;
    rig.showSettings();
    std::string stock;
    // With no board file the memo shows the stock list "1".."20", each entry ending in CR LF.
    for (int i = 1; i <= 20; ++i) stock += std::to_string(i) + "\r\n";
    EXPECT_EQ(rig.settingsView.boardText, stock);

    rig.folder.write("usetablo.txt", "A\nB");
    rig.showSettings();
    // A file's list is shown with CR LF breaks and no trailing break, and it also becomes the
    // selector's entries.
    EXPECT_EQ(rig.settingsView.boardText, "A\r\nB");
    EXPECT_EQ(rig.settingsView.boards, (TextLines{"A", "B"}));

    // The file gone again: the memo keeps the last list, as typed.
    rig.settingsView.boardText = "A\r\nB\r\nC\r\n";
    std::remove(rig.folder.file("usetablo.txt").c_str());
    rig.showSettings();
    // When the file is missing, the memo is not reset to the stock list.
    EXPECT_EQ(rig.settingsView.boardText, "A\r\nB\r\nC\r\n");
}

TEST(SettingsPresenter, AFailedCheckSaysWhyTheSystemRefused) {
    PresenterRig rig;
    rig.setBoard(0, "ttyS9", 1, 2, 4);
    rig.showSettings();
    // The port fails at its open step with a busy fault, and the status line reports that the port
    // is held by another program.
    rig.port.failStep = "open";
    rig.port.fault = PortFault::Busy;
    rig.settings.Button7Click();
    EXPECT_EQ(rig.status.last(), w("Ошибка подключения. Порт занят другой программой."));
}

struct BoardChangeCase {
    const char* name;
    Answer answer;
    const char* storedAddress; // board 1's, afterwards
    int selected;              // the selector's entry afterwards
    int shownAddress;          // the page's address afterwards
};

TEST(SettingsPresenter, ChoosingAnotherBoardAsksAboutWhatWasTyped) {
    const BoardChangeCase cases[] = {
        {"yes stores board 1, then shows board 2", Answer::Yes, "9", 1, 6},
        {"no shows board 2 without storing", Answer::No, "5", 1, 6},
        {"cancel puts the selector back and keeps the typing", Answer::Cancel, "5", 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.setBoard(0, "ttyS1", 5, 2, 4);
        rig.setBoard(1, "ttyS2", 6, 2, 4);
        rig.showSettings();
        rig.settingsView.page.address = 9;
        rig.settingsView.page.currencies = 3;
        rig.prompts.answers = {c.answer};

        rig.settingsView.selection = {1, "2"};
        rig.settings.NUMTABLOChange();

        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_EQ(rig.prompts.questions[0], w("Сохранить параметры табло № 1?"));
        EXPECT_EQ(rig.prompts.defaults[0], Answer::Yes);
        EXPECT_EQ(rig.stored(0, "DevAdr"), c.storedAddress);
        EXPECT_EQ(rig.settingsView.selection.current, c.selected);
        EXPECT_EQ(rig.settingsView.page.address, c.shownAddress);
        EXPECT_EQ(rig.stored(1, "DevAdr"), "6");
    }
}

TEST(SettingsPresenter, TheSameBoardChosenAgainKeepsWhatWasTyped) {
    PresenterRig rig;
    rig.setBoard(0, "ttyS1", 5, 2, 4);
    rig.showSettings();
    rig.settingsView.page.address = 9;
    // Choosing the entry that is already shown asks nothing and leaves the typed address in place.
    rig.settings.NUMTABLOChange(); // the entry chosen again
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.settingsView.page.address, 9);

    // Nothing typed: every change of the selector shows its board again.
    rig.settingsView.page.address = 5;
    // Index -1 with the text "2" is resolved by its label to board 2. Because the address again
    // matches what was shown, nothing counts as typed, and the board is shown without a question.
    rig.settingsView.selection = {-1, "2"}; // typed: the label of the second entry
    rig.settings.NUMTABLOChange();
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.status.last(), w("Параметры табло № 2"));
}

struct ListCase {
    const char* name;
    bool currencies;
    Answer answer;
    bool closes;
    bool saved;
};

TEST(SettingsPresenter, OkAsksAboutAnEditedList) {
    const ListCase cases[] = {
        {"currencies, yes", true, Answer::Yes, true, true},
        {"currencies, no", true, Answer::No, true, false},
        {"currencies, cancel", true, Answer::Cancel, false, false},
        {"boards, yes", false, Answer::Yes, true, true},
        {"boards, no", false, Answer::No, true, false},
        {"boards, cancel", false, Answer::Cancel, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.folder.write("valuts.txt", "USD\r\n");
        rig.folder.write("usetablo.txt", "A\r\n");
        // FormActivate runs the start-up load, so both memos hold the file text before the
        // settings are shown.
        rig.main.FormActivate();
        rig.showSettings();
        (c.currencies ? rig.settingsView.currencyText : rig.settingsView.boardText) += "NEW\r\n";
        rig.prompts.answers = {c.answer};

        rig.settings.CloseDialogClick();

        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_EQ(rig.prompts.questions[0], c.currencies ? w("Сохранить список валют в valuts.txt?")
                                                         : w("Сохранить список табло в usetablo.txt?"));
        EXPECT_EQ(rig.prompts.defaults[0], Answer::Yes);
        EXPECT_EQ(rig.settingsView.closes, c.closes ? 1 : 0);
        const std::string file = rig.folder.read(c.currencies ? "valuts.txt" : "usetablo.txt");
        // Yes writes the memo text to the file and closes. No closes and leaves the file as it
        // was. Cancel keeps the dialog open and writes nothing.
        EXPECT_EQ(file, std::string(c.currencies ? "USD" : "A") + "\r\n" + (c.saved ? "NEW\r\n" : ""));
    }
}

TEST(SettingsPresenter, AListTakenInAgainLeavesTheMemosTypingAlone) {
    PresenterRig rig;
    rig.settings.setCurrencyList("USD\r\n", TextEncoding::Cp1251);
    // A new list replaces the memo text only while the memo still holds the list set last time.
    rig.settings.setCurrencyList("EUR\r\n", TextEncoding::Cp1251);
    EXPECT_EQ(rig.settingsView.currencyText, "EUR\r\n");

    rig.settingsView.currencyText = "EUR\r\nGBP\r\n"; // typed
    // The memo no longer matches "EUR\r\n", so the typing is kept and the new list does not
    // replace it.
    rig.settings.setCurrencyList("CHF\r\n", TextEncoding::Cp1251);
    EXPECT_EQ(rig.settingsView.currencyText, "EUR\r\nGBP\r\n");
}

TEST(SettingsPresenter, CheckTriesThePageAsTypedAndStoresNothing) {
    PresenterRig rig;
    rig.setBoard(0, "ttyS1", 5, 2, 4);
    rig.showSettings();
    rig.settingsView.page.mode = kModeNamedPort;
    rig.settingsView.page.port = "ttyTYPED";
    const auto before = rig.store.values;

    // The check opens the typed port name, not the stored ttyS1, and writes nothing to the store.
    rig.settings.Button7Click();

    ASSERT_FALSE(rig.port.calls.empty());
    EXPECT_EQ(rig.port.calls.front(), "open ttyTYPED");
    EXPECT_EQ(rig.status.last(), w("Тест доступа а порту проиден успешно."));
    EXPECT_EQ(rig.store.values, before);
    // Still not stored: "Ok" asks.
    rig.settings.CloseDialogClick();
    // After a check the page still differs from what was shown, so Ok still asks.
    EXPECT_EQ(rig.prompts.questions.size(), 1u);
}

TEST(SettingsPresenter, ABoardWithNoStoredSettingsShowsTheStoresDefaultsAndOkClosesAfterApply) {
    for (const bool keyExists : {false, true}) {
        SCOPED_TRACE(keyExists ? "another board stored" : "a fresh install");
        PresenterRig rig;
        // Board 3 (index 2) never has stored settings. Its address is the store's default: 3 on a
        // fresh install, 1 once another board's key exists.
        if (keyExists) rig.setBoard(0, "ttyS1", 5, 1, 9);
        rig.showSettings();
        // Counts the link comes to hold without storing them: a page checked as typed.
        rig.settingsView.page.currencies = 1;
        rig.settingsView.page.positions = 9;
        rig.settings.Button7Click();
        // No drops the typing on board 1, so the counts 1 and 9 never reach board 3. Board 3 shows
        // currency count 2 and position count 4.
        rig.prompts.answers = {Answer::No};
        rig.settingsView.selection = {2, "3"};
        rig.settings.NUMTABLOChange();

        EXPECT_EQ(rig.settingsView.page.currencies, 2);
        EXPECT_EQ(rig.settingsView.page.positions, 4);
        EXPECT_EQ(rig.settingsView.page.address, keyExists ? 1 : 3);

        // What "Применить" stores is what the page showed, and "Ok" then closes at once.
        rig.settings.Button5Click();
        EXPECT_EQ(rig.stored(2, "ValCnt"), "2");
        EXPECT_EQ(rig.stored(2, "SignCnt"), "4");
        const auto asked = rig.prompts.questions.size();
        rig.settings.CloseDialogClick();
        EXPECT_EQ(rig.settingsView.closes, 1);
        EXPECT_EQ(rig.prompts.questions.size(), asked);
    }
}

TEST(BoardSettingsService, TheAdapterSearchEndsInAValue) {
    struct Case {
        const char* name;
        bool present;
        std::optional<std::string> port;
        bool deviceInfo;
        AdapterSearch outcome;
    };
    const Case cases[] = {
        {"found", true, "COM7", true, AdapterSearch::Found},
        {"absent", false, "COM7", true, AdapterSearch::NotFound},
        {"no port", true, std::nullopt, true, AdapterSearch::NoComPort},
        {"no device info", true, "COM7", false, AdapterSearch::NoDeviceInfo},
    };
    // Each flag the adapter search depends on is turned off in turn, and each gives its own
    // outcome value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.bus.present = c.present;
        rig.bus.port = c.port;
        rig.bus.deviceInfoWorks = c.deviceInfo;
        BoardSettingsService service(rig.link, rig.status);
        EXPECT_EQ(service.searchAdapter(), c.outcome);
        // The status line shows the link's search text after every outcome.
        EXPECT_EQ(rig.status.last(), rig.link.FSearchText);
    }
}

TEST(BoardSettingsService, ApplyStoresTheBoardLastShownOrRaises) {
    PresenterRig rig;
    BoardSettingsService service(rig.link, rig.status);
    // show takes a 0-based index, while the status line numbers boards from 1: index 2 is reported
    // as board 3.
    BoardSettings s = service.show(2);
    s.mode = kModeNamedPort;
    s.port = "ttyUSB1";
    s.address = 7;
    service.apply(s);
    EXPECT_EQ(rig.stored(2, "COMMNAME"), "ttyUSB1");
    EXPECT_EQ(rig.stored(2, "DevAdr"), "7");
    EXPECT_EQ(rig.status.last(), w("Сохранены параметры табло № 3"));

    rig.store.keyExists = false;
    rig.store.canCreate = false;
    // When the key is missing and cannot be created, apply throws SettingsNotStored.
    EXPECT_THROW(service.apply(s), SettingsNotStored);
}

} // namespace
} // namespace pelunar::test
