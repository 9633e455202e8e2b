// The main window's behaviour against a recording view: what each command does, what
// the status line and the boxes say, which files are read and written.
#include <gtest/gtest.h>

#include "presenter_rig.h"
#include "protocol/texts.h"

namespace pelunar::test {
namespace {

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

TEST(MainPresenter, StartsWithTheListFilesOfItsFolder) {
    PresenterRig rig;
    rig.folder.write("valuts.txt", "USD\nEUR\nGBP");
    rig.folder.write("default.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    rig.folder.write("usetablo.txt", w("Касса\r\nОкно\r\n"));
    rig.main.FormActivate();
    EXPECT_EQ(rig.mainView.boards, (TextLines{w("Касса"), w("Окно")}));
    EXPECT_EQ(rig.table.cell(kSellColumn, 3), "6");
    EXPECT_EQ(rig.settingsView.currencyText, "USD\r\nEUR\r\nGBP");
    EXPECT_EQ(rig.main.state().CurrencyCount, 3);
}

TEST(MainPresenter, EveryExchangeTakesWhatWasTypedFirst) {
    PresenterRig rig;
    rig.main.FormActivate();
    rig.main.WriteValClick();
    rig.main.Button1Click();
    rig.main.Button2Click();
    rig.main.Button5Click();
    EXPECT_EQ(rig.mainView.editsFinished, 4);
}

struct ReadCase {
    const char* name;
    std::vector<std::uint8_t> reply;
    std::string status; // UTF-8
    bool box;
};

TEST(MainPresenter, AReadSaysWhetherTheBoardAnsweredInFull) {
    const ReadCase cases[] = {
        {"complete", {0x10, 0x81, '1', '2', '3', '4', '5', '6', '7', '8', 0x10, 0xFE}, "Прием завершен. ", false},
        {"silence", {}, "Табло № 1 не ответило.", true},
        {"another board's reply", {0x10, 0x82, '1', 0x10, 0xFE}, "Табло № 1 не ответило.", true},
        {"cut after one value", {0x10, 0x81, '1', '2', '3', '4', '5'}, "Ответ табло № 1 оборван: принято 1 значений.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 4);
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
    const std::pair<PortFault, std::string> cases[] = {
        {PortFault::NoDevice, "Ошибка связи\nНет такого устройства."},
        {PortFault::NoPermission, "Ошибка связи\nНет прав на порт: добавьте пользователя в группу dialout."},
        {PortFault::Busy, "Ошибка связи\nПорт занят другой программой."},
        {PortFault::Other, "Ошибка связи"},
    };
    for (const auto& [fault, text] : cases) {
        PresenterRig rig;
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 4);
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

TEST(MainPresenter, ALineThatStopsTakingBytesEndsTheWriteAsALinkError) {
    PresenterRig rig;
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 4);
    rig.port.failWritesAfter = 3;
    rig.main.WriteValClick();
    EXPECT_EQ(rig.port.written.size(), 3u); // nothing after the first byte it refused
    EXPECT_FALSE(rig.link.isPortOpen());
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    EXPECT_EQ(rig.prompts.errors[0], "Error|" + w("Ошибка связи"));
    EXPECT_NE(rig.status.last(), std::string(texts::kWriteDone));
}

TEST(MainPresenter, SavingOverAFileAsksFirstAndKeepsItOnNo) {
    PresenterRig rig;
    rig.main.FormActivate();
    rig.folder.write("rates.txt", "kept\r\n");
    const std::string file = rig.folder.file("rates.txt");

    rig.prompts.saveAnswers = {file};
    rig.main.Button5Click(); // no answer scripted: "Нет"
    EXPECT_EQ(rig.folder.read("rates.txt"), "kept\r\n");
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0], w("Файл ") + file + w(" уже существует. Заменить его?"));
    EXPECT_EQ(rig.prompts.defaults[0], Answer::No);

    rig.prompts.saveAnswers = {file};
    rig.prompts.answers = {Answer::Yes};
    rig.main.Button5Click();
    EXPECT_EQ(rig.folder.read("rates.txt"), "Val\r\n\r\n\r\n\r\n");
}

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
