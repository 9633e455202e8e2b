// The main window's behaviour against a recording view: what each command does, what
// the status line and the boxes say, which files are read and written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "office_fakes.h"
#include "presenter_rig.h"
#include "protocol/texts.h"

namespace pelunar::test {
namespace {

// With no valuts.txt, default.txt or usetablo.txt, the window falls back to the stock board list
// and selects its first entry. Row 1 gets the placeholder name "ValMemo" and the buy placeholder
// "Val". The table and window heights pinned here are the sizes for those two rows. The missing
// files must raise no error box.
TEST(MainPresenter, StartsWithoutListFilesOnTheStockBoardsAndTwoRows) {
    PresenterRig rig;
    rig.main.FormActivate();
    EXPECT_EQ(rig.mainView.boards, stockBoardList());
    EXPECT_EQ(rig.mainView.selection.current, 0);
    EXPECT_EQ(rig.table.cell(kNameColumn, 1), "ValMemo");
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "Val");
    EXPECT_EQ(rig.mainView.tableHeight, 65);
    EXPECT_EQ(rig.mainView.outerHeight, 271);
    // The memo shows the two names the table uses, so saving it keeps two rows rather
    // than making a one-row list of the placeholder.
    EXPECT_EQ(rig.settingsView.currencyText, "ValMemo\r\n\r\n");
    EXPECT_TRUE(rig.prompts.errors.empty());
}

// The three list files are read in turn: valuts.txt fills the currency memo, coming back joined
// with CRLF, and usetablo.txt replaces the stock board list. default.txt fills the rate cells in
// pairs, buy then sell, row by row. So six values make three rows, and the sell cell of row 3
// holds the sixth, "6".
TEST(MainPresenter, StartsWithTheListFilesOfItsFolder) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\nEUR\nGBP");
    rig.folder.write("default.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    rig.folder.write("usetablo.txt", w("Касса\r\nОкно\r\n"));
    rig.main.FormActivate();
    EXPECT_EQ(rig.mainView.boards, (TextLines{w("Касса"), w("Окно")}));
    EXPECT_EQ(rig.table.cell(kSellColumn, 3), "6");
    EXPECT_EQ(rig.settingsView.currencyText, "USD\r\nEUR\r\nGBP");
    EXPECT_EQ(rig.main.lists().CurrencyCount, 3);
}

// Each of the four exchange and save commands must first end any edit still open in the table, so
// a value being typed goes into the exchange. Four clicks give four finished edits.
TEST(MainPresenter, EveryExchangeTakesWhatWasTypedFirst) {
    PresenterRig rig;
    rig.main.FormActivate();
    rig.main.WriteValClick();
    rig.main.Button1Click();
    rig.main.Button2Click();
    rig.main.Button5Click();
    EXPECT_EQ(rig.mainView.editsFinished, 4);
}

// One scripted board reply and what a read must show for it: the status text, written in UTF-8,
// and whether an error box repeats that text.
struct ReadCase {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::string status; // UTF-8
    bool box;
};

// Each case gets a fresh rig with board 0 on a fake line, then runs one read. The status line
// carries the outcome, and every case except the full reply also opens a box titled PELUNAR with
// the same text. The cut reply counts the one value that arrived whole before the cut.
TEST(MainPresenter, AReadSaysWhetherTheBoardAnsweredInFull) {
    const ReadCase cases[] = {
        {"complete", {0x10, 0x81, '1', '2', '3', '4', '5', '6', '7', '8', 0x10, 0xFE}, "Прием завершен. ", false},
        {"silence", {}, "Табло № 1 не ответило.", true},
        {"another board's reply", {0x10, 0x82, '1', 0x10, 0xFE}, "Табло № 1 не ответило.", true},
        {"cut after one value", {0x10, 0x81, '1', '2', '3', '4', '5'}, "Ответ табло № 1 оборван: принято 1 значений.",
         true},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message, since all cases run inside one test.
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 4);
        // The fake port hands back exactly these bytes to the read; an empty reply means the board
        // says nothing at all.
        rig.port.toRead.assign(c.reply.begin(), c.reply.end());
        rig.main.Button1Click();
        EXPECT_EQ(rig.status.last(), w(c.status));
        if (c.box) {
            ASSERT_EQ(rig.prompts.errors.size(), 1u);
            EXPECT_EQ(rig.prompts.errors[0], "PELUNAR|" + w(c.status));
        } else {
            EXPECT_TRUE(rig.prompts.errors.empty());
        }
    }
}

TEST(MainPresenter, APortThatDoesNotOpenSaysWhyOnALineOfItsOwn) {
    // Each classified fault adds its own second line under the "Ошибка связи" heading, while an
    // unclassified fault shows the heading alone.
    const std::pair<PortFault, std::string> cases[] = {
        {PortFault::NoDevice, "Ошибка связи\nНет такого устройства."},
        {PortFault::NoPermission, "Ошибка связи\nНет прав на порт: добавьте пользователя в группу dialout."},
        {PortFault::Busy, "Ошибка связи\nПорт занят другой программой."},
        {PortFault::Other, "Ошибка связи"},
    };
    // Three commands in a row each try to open the port, so each shows its own box with the same
    // text. Because opening fails, no byte is ever written.
    for (const auto& [fault, text] : cases) {
        PresenterRig rig;
        // goodRates keeps the checks question out of the way, so the write command goes on to the
        // port.
        rig.goodRates();
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 6);
        // failStep names the step of the fake port that fails, here opening it.
        rig.port.failStep = "open";
        rig.port.fault = fault;
        rig.main.WriteValClick();
        rig.main.Button1Click();
        rig.main.Button4Click();
        ASSERT_EQ(rig.prompts.errors.size(), 3u);
        for (const auto& box : rig.prompts.errors) EXPECT_EQ(box, "Error|" + w(text));
        EXPECT_TRUE(rig.port.written.empty());
    }
}

// The fake port accepts three bytes and refuses the fourth. The write must stop there, close the
// port, show one link-error box and not report the write as done.
TEST(MainPresenter, ALineThatStopsTakingBytesEndsTheWriteAsALinkError) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    rig.port.failWritesAfter = 3;
    rig.main.WriteValClick();
    EXPECT_EQ(rig.port.written.size(), 3u); // nothing after the first byte it refused
    EXPECT_FALSE(rig.link.isPortOpen());
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    EXPECT_EQ(rig.prompts.errors[0], "Error|" + w("Ошибка связи"));
    EXPECT_NE(rig.status.last(), std::string(texts::kWriteDone));
}

// Button5 saves the table to the file the save dialog returns. When that file already exists it
// asks before replacing it, and the question's default is No.
TEST(MainPresenter, SavingOverAFileAsksFirstAndKeepsItOnNo) {
    PresenterRig rig;
    rig.main.FormActivate();
    rig.folder.write("rates.txt", "kept\r\n");
    const std::string file = rig.folder.file("rates.txt");

    // saveAnswers scripts the file name the save dialog hands back.
    rig.prompts.saveAnswers = {file};
    rig.main.Button5Click(); // no answer scripted: "Нет"
    EXPECT_EQ(rig.folder.read("rates.txt"), "kept\r\n");
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0], w("Файл ") + file + w(" уже существует. Заменить его?"));
    EXPECT_EQ(rig.prompts.defaults[0], Answer::No);

    rig.prompts.saveAnswers = {file};
    // answers scripts the replies to questions in order. With Yes the file is replaced by the
    // table's four cells: "Val" and three empty ones, each ended by CRLF.
    rig.prompts.answers = {Answer::Yes};
    rig.main.Button5Click();
    EXPECT_EQ(rig.folder.read("rates.txt"), "Val\r\n\r\n\r\n\r\n");
}

// The settings window must get the main window's link and status line. whileSettingsShown runs
// during the show, so the check sees the link the settings window holds while it is open.
TEST(MainPresenter, TheSettingsButtonHandsOverTheLinkAndTheStatusLine) {
    PresenterRig rig;
    rig.main.FormActivate();
    TCOMMEXCH* handed = nullptr;
    rig.mainView.whileSettingsShown = [&] { handed = rig.settings.link(); };
    rig.main.Button3Click();
    EXPECT_EQ(rig.mainView.settingsShown, 1);
    EXPECT_EQ(handed, &rig.link);
    EXPECT_EQ(rig.settings.mainStatus(), &rig.status);
}

// chosenBoardIndex takes the labels and the combo state, a current index plus the shown text, and
// returns a board index or -1. The current index counts only when it lies inside the list and its
// label equals the text exactly. Otherwise the first exactly equal label wins. Typed "10" with
// current -1 gives 1, "1" with current 7 gives 0, and "Кас" or "01" give -1.
TEST(BoardChoice, OnlyAWholeLabelNamesABoard) {
    const TextLines labels{"1", "10", w("Касса"), "10"};
    const std::tuple<int, std::string, int> cases[] = {
        {0, "1", 0},       // the chosen entry, as it stands
        {1, "10", 1},
        {3, "10", 3},      // the chosen one of two equal labels
        {-1, "10", 1},     // typed: the first entry with that label
        {0, "", -1},       // emptied
        {0, w("Кас"), -1}, // a prefix chooses nothing
        {0, "01", -1},
        {7, "1", 0},       // an index past the list is no choice
    };
    for (const auto& [current, text, index] : cases)
        EXPECT_EQ(chosenBoardIndex(labels, {current, text}), index) << current << " " << text;
}

} // namespace
} // namespace pelunar::test

namespace pelunar::test {
namespace {

// With no list files, row 1 holds "Val" and empty cells, so the checks find problems and the write
// asks first. With no answer scripted the reply is No, and nothing reaches the port.
TEST(MainPresenterOffice, RatesThatFailTheChecksAreWrittenOnlyAfterYes) {
    PresenterRig rig;
    rig.main.FormActivate(); // the placeholder "Val" and empty cells: not rates
    rig.setBoard(0, "ttyFAKE", 1, 2, 4);

    rig.main.WriteValClick(); // "Нет"
    EXPECT_TRUE(rig.port.written.empty());
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    // The question names the faulty value and ends by asking whether to write anyway.
    EXPECT_NE(rig.prompts.questions[0].find(w("Записать всё равно?")), std::string::npos);
    EXPECT_NE(rig.prompts.questions[0].find("Val"), std::string::npos);
    EXPECT_EQ(rig.prompts.defaults[0], Answer::No);

    // The second write, answered Yes, goes ahead despite the same problems and reports completion
    // on the status line.
    rig.prompts.answers = {Answer::Yes};
    rig.main.WriteValClick();
    EXPECT_FALSE(rig.port.written.empty());
    EXPECT_EQ(rig.status.last(), w("Передача курсов валюты в табло завершена. "));
}

// The decimal comma in "92,50" trips the checks. Each write journals exactly one outcome: a
// refusal after No and a completion after Yes. The busy flag must end cleared.
TEST(MainPresenterOffice, AWriteAfterTheChecksBoxIsJournalledOnceForWhatBecameOfIt) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\r\n");
    rig.folder.write("default.txt", "92,50\r\n94.80\r\n");
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 1, 6);
    // Gathers every refusal first, then every completion, so the result shows how many of each
    // kind the journal holds rather than the order of its lines.
    const auto lines = [&rig] {
        std::vector<std::string> outcomes;
        const std::string journal = rig.folder.read("journal.csv");
        for (const char* word : {";отклонено;", ";выполнено;"})
            for (auto at = journal.find(word); at != std::string::npos; at = journal.find(word, at + 1))
                outcomes.push_back(word);
        return outcomes;
    };

    rig.main.WriteValClick(); // "Нет"
    EXPECT_EQ(lines(), std::vector<std::string>{";отклонено;"});
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    // The question names the board, the currency, the column and the value, and says how to write
    // it.
    EXPECT_NE(rig.prompts.questions[0].find(w("Табло № 1, USD: покупка \"92,50\" с запятой; пишите точку")),
              std::string::npos)
        << rig.prompts.questions[0];

    rig.prompts.answers = {Answer::Yes};
    rig.main.WriteValClick();
    EXPECT_EQ(lines(), (std::vector<std::string>{";отклонено;", ";выполнено;"}));
    EXPECT_FALSE(rig.port.written.empty());
    EXPECT_FALSE(rig.mainView.busy.back());
}

// For either answer the question must come before any call to the fake port. A No leaves the port
// untouched and journals a refusal and no completion.
TEST(MainPresenterOffice, TheChecksQuestionComesBeforeThePortAndANoNeverOpensIt) {
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "yes" : "no");
        PresenterRig rig;
        rig.folder.write("valuts.txt", "USD\r\n");
        rig.folder.write("default.txt", "12.655\r\n12.700\r\n");
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 1, 4); // four positions cut "12.655"
        bool portTouched = true;
        // Records whether the port had been touched by the time the question was open, then
        // changes the board's settings behind the window's back.
        rig.prompts.whileAsking = [&rig, &portTouched] {
            portTouched = !rig.port.calls.empty();
            // Another program gives the board six positions while the cashier thinks:
            // the answer is about the rates asked about, not about a check made later.
            rig.setBoard(0, "ttyFAKE", 1, 1, 6);
        };
        // With Yes the frame carries "12.655" uncut, which only the six positions set during the
        // question allow. So the settings are read again after the answer.
        rig.prompts.answers = {answer};
        rig.main.WriteValClick();
        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_FALSE(portTouched);
        const std::string journal = rig.folder.read("journal.csv");
        if (answer == Answer::No) {
            EXPECT_TRUE(rig.port.calls.empty());
            EXPECT_TRUE(rig.port.written.empty());
            EXPECT_NE(journal.find(";отклонено;"), std::string::npos) << journal;
            EXPECT_EQ(journal.find(";выполнено;"), std::string::npos) << journal;
        } else {
            // Written with the settings loaded after the boards were taken again.
            EXPECT_EQ(rig.port.written, frame({0x10, 0x01}, "12.655 12.700 "));
        }
    }
}

// After a Yes the checks run again on freshly read settings. A problem that was not in the first
// question, three positions instead of four, asks a second question, and a No to it writes nothing
// and journals no completion.
TEST(MainPresenterOffice, SettingsThatGiveOtherProblemsWhileTheQuestionIsOpenAreAskedAboutAgain) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\r\n");
    rig.folder.write("default.txt", "12.655\r\n12.700\r\n");
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 1, 4); // four positions cut "12.655"
    // Counts the questions so the board changes only while the first one is open.
    int asked = 0;
    rig.prompts.whileAsking = [&rig, &asked] {
        // Another program gives the board three positions while the first question is
        // open: a "yes" to four positions is no "yes" to three.
        if (asked++ == 0) rig.setBoard(0, "ttyFAKE", 1, 1, 3);
    };
    rig.prompts.answers = {Answer::Yes, Answer::No};
    rig.main.WriteValClick();
    ASSERT_EQ(rig.prompts.questions.size(), 2u);
    EXPECT_NE(rig.prompts.questions[0].find(w("4 позиций")), std::string::npos) << rig.prompts.questions[0];
    EXPECT_NE(rig.prompts.questions[1].find(w("3 позиций")), std::string::npos) << rig.prompts.questions[1];
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_EQ(rig.folder.read("journal.csv").find(";выполнено;"), std::string::npos);
}

// With good rates the write, the clock command and the read run without any question, and each
// journals its action and outcome. The read gets no reply because nothing is scripted for the
// port, so it journals "нет ответа".
TEST(MainPresenterOffice, GoodRatesRaiseNoQuestionAndEveryExchangeIsJournalled) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);

    rig.main.WriteValClick();
    rig.main.Button4Click();
    rig.main.Button1Click();

    EXPECT_TRUE(rig.prompts.questions.empty());
    const std::string journal = rig.folder.read("journal.csv");
    // The journal must begin with the UTF-8 byte order mark.
    EXPECT_EQ(journal.rfind("\xEF\xBB\xBF", 0), 0u);
    for (const char* action : {";запись;выполнено;", ";время;выполнено;", ";чтение;нет ответа;"})
        EXPECT_NE(journal.find(action), std::string::npos) << action << "\n" << journal;
    // Busy while each exchange ran, and no longer.
    ASSERT_FALSE(rig.mainView.busy.empty());
    EXPECT_FALSE(rig.mainView.busy.back());
}

// A directory named journal.csv leaves no way to append a line, yet the write still goes to the
// port.
TEST(MainPresenterOffice, AJournalThatCannotBeWrittenDoesNotStopTheWrite) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\r\n");
    rig.folder.write("default.txt", "92.50\r\n94.80\r\n");
    std::filesystem::create_directory(rig.folder.file("journal.csv"));
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 1, 6);
    rig.main.WriteValClick();
    EXPECT_FALSE(rig.port.written.empty());
    // The write's own result stays on the status line; the bar says what the journal lacks.
    EXPECT_EQ(rig.status.last(), w("Передача курсов валюты в табло завершена. "));
    EXPECT_EQ(rig.mainView.bar.text.rfind(w("Журнал не записан: "), 0), 0u) << rig.mainView.bar.text;

    // A line that gets through again takes the fault off the bar.
    std::filesystem::remove(rig.folder.file("journal.csv"));
    // Once the directory is gone, the next write journals again and clears the journal text from
    // the bar.
    rig.main.WriteValClick();
    EXPECT_EQ(rig.mainView.bar.text, "");
}

// Boards 1 and 2 share ttyA, board 3's line ttyGONE does not exist, and board 4 has no settings,
// so it is left out of the count: 2 of 3. One box names only board 3, with its label, and not the
// unset board's label.
TEST(MainPresenterOffice, AllBoardsReportsHowManyWereWrittenAndWhichFailed) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\r\n");
    rig.folder.write("default.txt", "92.50\r\n94.80\r\n");
    rig.folder.write("usetablo.txt", w("Зал\r\nОкно\r\nУлица\r\nСклад\r\n"));
    rig.main.FormActivate();
    rig.setBoard(0, "ttyA", 1, 1, 6);
    rig.setBoard(1, "ttyA", 2, 1, 6);
    rig.setBoard(2, "ttyGONE", 3, 1, 6); // the fourth board was never set up
    // preparePort adjusts the fake port; missingName makes ttyGONE a line that does not exist.
    rig.preparePort = [](FakeSerialPort& p) { p.missingName = "ttyGONE"; };

    rig.main.WriteAllClick();
    rig.settle();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.status.last(), w("Записано в табло: 2 из 3. "));
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    EXPECT_NE(rig.prompts.errors[0].find(w("Табло № 3 (Улица): ошибка связи")), std::string::npos)
        << rig.prompts.errors[0];
    EXPECT_EQ(rig.prompts.errors[0].find(w("Склад")), std::string::npos);
    // The lines' own status texts came from the worker thread, woke the window, and were
    // shown on its thread before the count.
    EXPECT_GT(rig.mainView.wakeUps.load(), 0);
    // Looks for a status text from the first board's own line, which starts with its number and
    // label.
    const auto lineText = std::find_if(rig.status.texts.begin(), rig.status.texts.end(), [](const std::string& t) {
        return t.rfind(w("Табло № 1 (Зал): "), 0) == 0;
    });
    EXPECT_NE(lineText, rig.status.texts.end());
    // When the run is over, the commands are on again and the busy flag is cleared.
    EXPECT_FALSE(rig.mainView.commandsOff);
    EXPECT_FALSE(rig.mainView.busy.back());
}

} // namespace
} // namespace pelunar::test
