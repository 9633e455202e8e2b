// The main window following its office folder: lists that another program (the head
// office link) or the settings dialog rewrites while the window is open, the rates that
// the cashier typed and never saved, and rates saved over the office's lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "presenter_rig.h"
#include "presenters/window_layout.h"

namespace pelunar::test {
namespace {

// The rate cells of rows 1 to n, buy then sell.
TextLines rateCells(const PresenterRig& rig, int rows) {
    // Row 0 is skipped; rows 1 to n hold one currency each, and each row adds its buy cell and
    // then its sell cell.
    TextLines cells;
    for (int row = 1; row <= rows; ++row) {
        cells.push_back(rig.table.cell(kBuyColumn, row));
        cells.push_back(rig.table.cell(kSellColumn, row));
    }
    return cells;
}


TEST(MainPresenterOfficeFiles, NewDefaultRatesAreTakenInAtOnceWhenNothingWasTyped) {
    PresenterRig rig;
    // After goodRates and FormActivate the table shows 92.50/94.80 and 99.10/101.30, as
    // AListThatWentAwayLeavesTheWindowAsItIs checks.
    rig.goodRates();
    rig.main.FormActivate();
    // tableShown counts redraws; taking the new rates in must redraw exactly once.
    const int shown = rig.mainView.tableShown;

    // default.txt is read in pairs, row by row: 93.00/95.00 for row 1 and 100.00/102.00 for row 2.
    rig.folder.write("default.txt", "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
    // The tests call this notification directly after each change to the folder.
    rig.main.officeFilesChanged();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rateCells(rig, 2), (TextLines{"93.00", "95.00", "100.00", "102.00"}));
    // The window's lists change too, not just the cells, so the board write below sends the new
    // rates.
    EXPECT_EQ(rig.main.lists().Val, (TextLines{"93.00", "95.00", "100.00", "102.00"}));
    EXPECT_EQ(rig.mainView.tableShown, shown + 1);
    EXPECT_EQ(rig.status.last(), w("Курсы обновлены из файла default.txt."));

    // "Записать во все табло" now sends the head office's rates, not the old ones.
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    rig.main.WriteValClick();
    // Every byte written to the fake port, as a string for searching.
    const std::string sent(rig.port.written.begin(), rig.port.written.end());
    EXPECT_NE(sent.find("93.00"), std::string::npos);
    EXPECT_EQ(sent.find("92.50"), std::string::npos);
}

TEST(MainPresenterOfficeFiles, ANotificationWithoutAChangeDoesNothing) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.table.setCell(kBuyColumn, 1, "91.00"); // typed
    const int shown = rig.mainView.tableShown;
    // The number of status lines so far; a notification that changes nothing must add none.
    const auto statuses = rig.status.texts.size();

    // journal.csv is not one of the lists the window reads, so there is nothing to take in.
    rig.folder.write("journal.csv", "x"); // the folder changed, the lists did not
    rig.main.officeFilesChanged();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.mainView.tableShown, shown);
    EXPECT_EQ(rig.status.texts.size(), statuses);
    // The typed cell survives because nothing was reloaded.
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "91.00");
}

struct TypedCase {
    const char* name;
    bool showBoards; // "Показать курсы табло", else "Оставить мои"
    TextLines cells; // after the answer
    // The cells marked because the table differs from what the boards were given.
    std::vector<CellPlace> tinted;
    const char* status;
};

// Whatever is typed, the change is never asked about in a box. The bar offers it, and the
// cashier's choice either takes the file's values or keeps the table and marks where it differs.
TEST(MainPresenterOfficeFiles, TypedRatesAreNeverAskedAboutTheBarOffersTheNewOnes) {
    const TypedCase cases[] = {
        {"showing the boards' rates takes the file's", true, {"93.00", "95.00", "100.00", "102.00"}, {},
         "В таблице курсы табло."},
        {"keeping mine keeps the table's and marks where it differs",
         false,
         {"91.00", "94.80", "99.10", "101.30"},
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}},
         "В таблице не те курсы, что в табло"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.goodRates();
        rig.main.FormActivate();
        rig.table.setCell(kBuyColumn, 1, "91.00");
        // Baselines. The check below expects the edit to be committed without the editor being
        // closed.
        const int committed = rig.mainView.editsCommitted;
        const int finished = rig.mainView.editsFinished;

        rig.folder.write("default.txt", "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
        rig.main.officeFilesChanged();

        // No box takes the keyboard from the cashier: the bar says what came.
        EXPECT_TRUE(rig.prompts.questions.empty());
        EXPECT_TRUE(rig.mainView.bar.offer);
        EXPECT_EQ(rig.mainView.bar.text, w("Файл default.txt изменён другой программой. В таблице — ваши исправления."));
        EXPECT_EQ(rig.status.last(), w("Файл default.txt изменён другой программой."));
        // The cell being edited counted before the table was compared, and its editor
        // stayed open for the next keystroke.
        EXPECT_GT(rig.mainView.editsCommitted, committed);
        EXPECT_EQ(rig.mainView.editsFinished, finished);
        // Until the choice, the table still shows 91.00 typed over the old rates.
        EXPECT_EQ(rateCells(rig, 2), (TextLines{"91.00", "94.80", "99.10", "101.30"}));
        // The same change is not offered twice.
        const auto bars = rig.mainView.bars.size();
        rig.main.officeFilesChanged();
        // A second notification with the same files adds no bar.
        EXPECT_EQ(rig.mainView.bars.size(), bars);

        // Keeping mine marks all four cells, because each differs from the file: 91.00 against
        // 93.00, 94.80 against 95.00, 99.10 against 100.00 and 101.30 against 102.00.
        if (c.showBoards) {
            rig.main.ShowBoardRatesClick();
        } else {
            rig.main.KeepMineClick();
        }
        EXPECT_EQ(rateCells(rig, 2), c.cells);
        EXPECT_EQ(rig.mainView.tinted, c.tinted);
        // Either answer removes the offer and empties the bar.
        EXPECT_FALSE(rig.mainView.bar.offer);
        EXPECT_EQ(rig.mainView.bar.text, "");
        EXPECT_EQ(rig.status.last(), w(c.status));
        EXPECT_TRUE(rig.prompts.questions.empty());
    }
}

TEST(MainPresenterOfficeFiles, RatesReadFromABoardCountAsTheTablesOwn) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 4);
    // The reply the fake board gives to the read; the buy cell then shows 1234.
    rig.port.toRead = {0x10, 0x81, '1', '2', '3', '4', '5', '6', '7', '8', 0x10, 0xFE};
    rig.main.Button1Click();

    rig.folder.write("default.txt", "93.00\r\n95.00\r\n");
    // Rates read from a board count as the table's own, like typed ones, so the new file is
    // offered rather than taken in.
    rig.main.officeFilesChanged();
    EXPECT_TRUE(rig.mainView.bar.offer);
    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "1234");
}

TEST(MainPresenterOfficeFiles, ANewCurrencyListLaysTheTableOutAgain) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();

    rig.folder.write("valuts.txt", "USD\r\nEUR\r\nGBP\r\n");
    rig.folder.write("default.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    rig.main.officeFilesChanged();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.main.lists().CurrencyCount, 3);
    EXPECT_EQ(rig.table.cell(kNameColumn, 3), "GBP");
    // Three currencies give four rows; rates start in row 1.
    EXPECT_EQ(rig.table.rowCount(), 4);
    EXPECT_EQ(rateCells(rig, 3), (TextLines{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(rig.mainView.tableHeight, tableHeightFor(3));
    EXPECT_EQ(rig.mainView.outerHeight, windowHeightFor(3));
    // The settings dialog's currency text follows the new list as well.
    EXPECT_EQ(rig.settingsView.currencyText, "USD\r\nEUR\r\nGBP\r\n");
    EXPECT_EQ(rig.status.last(), w("Курсы обновлены из файла default.txt."));

    // The list alone: its own report, and the rates of default.txt by position.
    rig.folder.write("valuts.txt", "CHF\r\n");
    rig.main.officeFilesChanged();
    EXPECT_EQ(rig.main.lists().CurrencyCount, 1);
    EXPECT_EQ(rig.table.cell(kNameColumn, 1), "CHF");
    EXPECT_EQ(rateCells(rig, 1), (TextLines{"1", "2"}));
    EXPECT_EQ(rig.status.last(), w("Список валют обновлён из файла valuts.txt."));
}

TEST(MainPresenterOfficeFiles, ANewBoardListKeepsTheBoardChosen) {
    PresenterRig rig;
    rig.goodRates();
    rig.folder.write("usetablo.txt", w("Зал\r\nОкно\r\nУлица\r\n"));
    rig.main.FormActivate();
    // The chosen board is index 2, named with w(), as the window gets names.
    rig.mainView.selection = {2, w("Улица")};
    rig.table.setCell(kBuyColumn, 1, "91.00"); // the board list does not touch the table

    rig.folder.write("usetablo.txt", w("Зал\r\nОкно\r\nДвор\r\nСклад\r\n"));
    rig.main.officeFilesChanged();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.mainView.boards, (TextLines{w("Зал"), w("Окно"), w("Двор"), w("Склад")}));
    // The choice stays at index 2, now a different board, because the list still reaches that far.
    EXPECT_EQ(rig.mainView.selection.current, 2);
    EXPECT_EQ(rig.main.chosenBoardIndex(), 2);
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "91.00");
    EXPECT_EQ(rig.status.last(), w("Список табло обновлён из файла usetablo.txt."));

    // A list too short for the board chosen: the first one.
    rig.folder.write("usetablo.txt", w("Зал\r\n"));
    rig.main.officeFilesChanged();
    // Index 2 no longer exists in a list of one, so the choice falls back to 0.
    EXPECT_EQ(rig.mainView.selection.current, 0);
}

TEST(MainPresenterOfficeFiles, AListThatWentAwayLeavesTheWindowAsItIs) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    std::filesystem::remove(rig.folder.file("default.txt"));
    std::filesystem::remove(rig.folder.file("valuts.txt"));
    // With both lists gone, the window keeps its table and says nothing.
    rig.main.officeFilesChanged();
    EXPECT_EQ(rateCells(rig, 2), (TextLines{"92.50", "94.80", "99.10", "101.30"}));
    EXPECT_EQ(rig.table.cell(kNameColumn, 2), "EUR");
    EXPECT_TRUE(rig.status.texts.empty());
}

TEST(MainPresenterOfficeFiles, ListsSavedInTheDialogReachTheWindowAtOnce) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.showSettings();

    rig.settingsView.boardText = "A\r\nB\r\n";
    // Saving the board list in the dialog updates the window without a folder notification.
    rig.settings.Button10Click();
    EXPECT_EQ(rig.mainView.boards, (TextLines{"A", "B"}));
    EXPECT_EQ(rig.status.last(), w("Список табло обновлён из файла usetablo.txt."));

    // With rates typed: asked in the words of the dialog's own save.
    rig.table.setCell(kSellColumn, 2, "102.00");
    rig.settingsView.currencyText = "USD\r\nEUR\r\nGBP\r\n";
    rig.prompts.answers = {Answer::Yes};
    // Saving the currency list while rates are typed asks first. The answer Yes loads the list and
    // drops the typed 102.00, so row 2's sell returns to 101.30.
    rig.settings.Button8Click();
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0], w("Список валют сохранён в valuts.txt. Загрузить его в таблицу? "
                                          "Исправления в таблице будут потеряны."));
    EXPECT_EQ(rig.table.cell(kNameColumn, 3), "GBP");
    EXPECT_EQ(rig.table.cell(kSellColumn, 2), "101.30");
}

TEST(MainPresenterOfficeFiles, AChangeDuringAnotherQuestionWaitsForItsEnd) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.folder.write("rates.txt", "old\r\n");
    // Button5Click saves the table to a chosen file. rates.txt already exists, so the replace
    // question comes, and the answer Yes is ready for it.
    rig.prompts.saveAnswers = {rig.folder.file("rates.txt")};
    rig.prompts.answers = {Answer::Yes};
    // Under "Заменить его?" the head office's rates arrive.
    rig.prompts.whileAsking = [&] {
        rig.folder.write("default.txt", "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
        rig.main.officeFilesChanged();
        // While the question is open, the notification must leave the table alone.
        EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "92.50");
    };

    rig.main.Button5Click();

    // The file got the table the cashier saw when saving; then the new rates came in.
    EXPECT_EQ(rig.folder.read("rates.txt"), "92.50\r\n94.80\r\n99.10\r\n101.30\r\n");
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "93.00");
}

struct CloseCase {
    const char* name;
    Answer answer;
    bool closes;
    std::string defaultTxt; // afterwards
};

TEST(MainPresenterOfficeFiles, ClosingWithRatesNeverSavedAsksToSaveThem) {
    const std::string before = "92.50\r\n94.80\r\n99.10\r\n101.30\r\n";
    const CloseCase cases[] = {
        {"yes saves and closes", Answer::Yes, true, "91.00\r\n94.80\r\n99.10\r\n101.30\r\n"},
        {"no closes", Answer::No, true, before},
        {"cancel stays", Answer::Cancel, false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.goodRates();
        rig.main.FormActivate();
        rig.table.setCell(kBuyColumn, 1, "91.00");
        rig.prompts.answers = {c.answer};

        // closeRequested returns whether the window may close: Yes writes the table to default.txt
        // and closes, No closes without writing, and Cancel keeps the window open.
        EXPECT_EQ(rig.main.closeRequested(), c.closes);

        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_EQ(rig.prompts.questions[0], w("Сохранить курсы в default.txt?"));
        // Saving is the default answer here. That differs from the cases where another program
        // wrote default.txt.
        EXPECT_EQ(rig.prompts.defaults[0], Answer::Yes);
        EXPECT_EQ(rig.folder.read("default.txt"), c.defaultTxt);
    }
}

TEST(MainPresenterOfficeFiles, ClosingAsksNothingWhenTheTableIsWhatDefaultTxtGave) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    // Typed and typed back; then new rates taken in from the file.
    rig.table.setCell(kBuyColumn, 1, "91.00");
    // Typing the original value back leaves nothing unsaved; then the new file is taken in, and
    // the table again matches default.txt.
    rig.table.setCell(kBuyColumn, 1, "92.50");
    rig.folder.write("default.txt", "93.00\r\n95.00\r\n");
    rig.main.officeFilesChanged();
    EXPECT_TRUE(rig.main.closeRequested());

    // Saved to default.txt with "Сохранить файл": nothing left to ask about either.
    PresenterRig saved;
    saved.goodRates();
    saved.main.FormActivate();
    saved.table.setCell(kBuyColumn, 1, "91.00");
    saved.prompts.saveAnswers = {saved.folder.file("default.txt")};
    saved.prompts.answers = {Answer::Yes}; // "Заменить его?"
    saved.main.Button5Click();
    saved.main.officeFilesChanged();
    // A save made with Button5Click to default.txt counts as saved, and the notification it causes
    // does not turn into a close question.
    EXPECT_TRUE(saved.main.closeRequested());
    // The only question was Button5Click's replace question.
    EXPECT_EQ(saved.prompts.questions.size(), 1u);
    EXPECT_TRUE(saved.prompts.errors.empty());
}

struct ListNameCase {
    const char* name;
    std::string file; // relative to the rig's folder; "" names the folder itself
    const char* box;  // UTF-8; none: saved
};

// Button5Click refuses to save over valuts.txt or usetablo.txt in the office folder. The name is
// compared without regard to case, and the path after resolving "..". Same-named files in another
// folder, and longer names, are saved normally.
TEST(MainPresenterOfficeFiles, RatesAreNeverSavedOverTheOfficesLists) {
    const char* currencies = "Файл valuts.txt — список валют офиса, а не файл курсов. Выберите другое имя.";
    const char* boards = "Файл usetablo.txt — список табло офиса, а не файл курсов. Выберите другое имя.";
    const ListNameCase cases[] = {
        {"the currency list", "valuts.txt", currencies},
        {"the board list", "usetablo.txt", boards},
        {"in capitals", "VALUTS.TXT", currencies},
        {"the folder spelt another way", "sub/../usetablo.txt", boards},
        {"another folder's list", "sub/valuts.txt", nullptr},
        {"a name that only starts alike", "valuts.txt.bak", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.goodRates();
        rig.folder.write("usetablo.txt", "1\r\n2\r\n");
        std::filesystem::create_directory(rig.folder.file("sub"));
        rig.main.FormActivate();
        // Joined with "/", so "sub/../usetablo.txt" leads back to the office's own board list.
        const std::string path = rig.folder.path() + "/" + c.file;
        const bool existed = std::filesystem::exists(path);
        const std::string old = rig.folder.read(c.file);
        rig.prompts.saveAnswers = {path};
        rig.prompts.answers = {Answer::Yes}; // "Заменить его?", should it come

        rig.main.Button5Click();

        if (c.box != nullptr) {
            ASSERT_EQ(rig.prompts.errors.size(), 1u);
            EXPECT_EQ(rig.prompts.errors[0], "PELUNAR|" + w(c.box));
            EXPECT_TRUE(rig.prompts.questions.empty());
            // A refused save leaves the list's content exactly as it was.
            EXPECT_EQ(rig.folder.read(c.file), old);
        } else {
            EXPECT_TRUE(rig.prompts.errors.empty());
            // The replace question comes only when the chosen file already existed.
            EXPECT_EQ(rig.prompts.questions.size(), existed ? 1u : 0u);
            EXPECT_EQ(rig.folder.read(c.file), "92.50\r\n94.80\r\n99.10\r\n101.30\r\n");
        }
    }
}

} // namespace
} // namespace pelunar::test
