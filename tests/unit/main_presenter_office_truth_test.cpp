// The main window as one of the office's writers: it waits for the boards another
// program has, records what it means the boards to show, stops before writing over
// rates it has not seen, and tells the head office's news on its bar without a box.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "office/office_lock.h"
#include "head_office_scene.h"
#include "presenter_rig.h"

namespace pelunar::test {
namespace {

using namespace std::chrono_literals;

// The port's written bytes as a string, for substring checks.
std::string sent(const FakeSerialPort& port) { return std::string(port.written.begin(), port.written.end()); }

// ---------------------------------------------------------------- one writer at a time

struct Command {
    const char* name;
    // A pointer to a member function, so each test can run all the board commands through one
    // loop.
    void (MainPresenter::*click)();
};

// The four commands that touch the boards; each test below runs every one of them.
const Command kCommands[] = {
    {"write", &MainPresenter::WriteValClick},
    {"write all", &MainPresenter::WriteAllClick},
    {"read", &MainPresenter::Button1Click},
    {"clock", &MainPresenter::Button4Click},
};

TEST(MainPresenterBoards, EveryCommandWaitsForTheBoardsAnotherProgramHasThenGoesOn) {
    for (const auto& c : kCommands) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.goodRates();
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 6);
        // Holds the office lock as another program would. It is kept in a unique_ptr so that
        // reset() can release it in the middle of the wait.
        auto otherProgram = std::make_unique<FileLock>(rig.folder.file(kOfficeLockFile));
        bool sentWhileHeld = false;
        // Called on each pause of the wait. It notes any port call made while the lock is held,
        // and lets the lock go once five seconds have passed.
        rig.mainView.whilePausing = [&] {
            sentWhileHeld = sentWhileHeld || !rig.port.calls.empty();
            // The other program lets the boards go after a few seconds.
            if (rig.mainView.paused >= 5s) otherProgram.reset();
        };

        (rig.main.*c.click)();
        rig.settle();

        EXPECT_FALSE(sentWhileHeld);
        // The command waited at least until the release, and went on after it.
        EXPECT_GE(rig.mainView.paused, 5s);
        EXPECT_EQ(rig.status.texts.front(), w("Табло заняты: пишет другая программа"));
        // The busy cursor while waiting, and not after.
        ASSERT_FALSE(rig.mainView.busy.empty());
        EXPECT_TRUE(rig.mainView.busy.front());
        EXPECT_FALSE(rig.mainView.busy.back());
        for (const auto& e : rig.prompts.errors) EXPECT_EQ(e.find(w("дольше 2 мин.")), std::string::npos) << e;
        // Once the lock was free, the command ran far enough to write the journal.
        EXPECT_NE(rig.folder.read("journal.csv"), "");
    }
}

TEST(MainPresenterBoards, AfterTwoMinutesACommandGivesUpWithNothingDone) {
    for (const auto& c : kCommands) {
        SCOPED_TRACE(c.name);
        PresenterRig rig;
        rig.goodRates();
        rig.main.FormActivate();
        rig.setBoard(0, "ttyFAKE", 1, 2, 6);
        const FileLock otherProgram(rig.folder.file(kOfficeLockFile));
        // If a port were opened it would fail; the command must not get that far.
        rig.preparePort = [&](FakeSerialPort& p) { p.failStep = "never opened"; };

        (rig.main.*c.click)();
        rig.settle();

        // The wait stops at exactly two minutes.
        EXPECT_EQ(rig.mainView.paused, 2min);
        const std::string refusal = w("Табло заняты другой программой дольше 2 мин.: ничего не сделано.");
        EXPECT_EQ(rig.status.last(), refusal);
        EXPECT_EQ(rig.prompts.errors, std::vector<std::string>{"PELUNAR|" + refusal});
        EXPECT_TRUE(rig.port.calls.empty());
        EXPECT_FALSE(std::filesystem::exists(rig.folder.file("journal.csv")));
        // Giving up leaves neither the journal nor the record of intended rates behind.
        EXPECT_FALSE(std::filesystem::exists(rig.folder.file(kIntendedRatesFile)));
        EXPECT_FALSE(rig.mainView.busy.back());
        // The window may not close while a command waits; it may once it gave up.
        EXPECT_TRUE(rig.main.closeRequested());
    }
}

TEST(MainPresenterBoards, AQuestionAboutTheRatesLetsTheBoardsGo) {
    PresenterRig rig;
    // Without goodRates the rates fail the checks, so a question is asked before the write.
    rig.main.FormActivate(); // "Val": rates the checks refuse
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    bool freeWhileAsking = false;
    rig.prompts.whileAsking = [&] {
        // A new lock on the same file can be taken only if the window released its own lock for
        // the duration of the question.
        freeWhileAsking = FileLock(rig.folder.file(kOfficeLockFile)).state() == FileLock::State::Held;
    };
    rig.prompts.answers = {Answer::Yes};
    rig.main.WriteValClick();
    EXPECT_TRUE(freeWhileAsking);
    EXPECT_FALSE(rig.port.written.empty());
}

// ---------------------------------------------------------------- the office's record

TEST(MainPresenterBoards, WritesRecordWhatTheBoardsAreMeantToShow) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    rig.setBoard(1, "ttyGONE", 1, 2, 6);
    // The second board's port does not exist, so that write fails while the first succeeds.
    rig.preparePort = [](FakeSerialPort& p) { p.missingName = "ttyGONE"; };

    rig.main.WriteAllClick();
    rig.settle();
    auto record = readIntendedRates(rig.folder.path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->intent.by, IntentSource::Window);
    EXPECT_EQ(record->rates, (std::vector<RateText>{{"USD", "92.50", "94.80"}, {"EUR", "99.10", "101.30"}}));
    // owed holds the failed board's 0-based index, 1; the bar names it as board № 2.
    EXPECT_EQ(record->owed, std::set<int>{1});
    // The board that owes its rates is on the bar.
    EXPECT_EQ(rig.mainView.bar.text, w("Табло № 2 ждёт записи"));

    rig.table.setCell(kBuyColumn, 1, "92.60");
    // This command writes only the chosen board, 0. The record changes for that board alone, and
    // board 1 keeps 92.50.
    rig.main.WriteValClick();
    record = readIntendedRates(rig.folder.path());
    EXPECT_EQ(record->ratesFor(0).front().buy, "92.60");
    EXPECT_EQ(record->ratesFor(1).front().buy, "92.50");
}

TEST(MainPresenterBoards, ARecordThatCannotBeWrittenWritesNoBoard) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    // A directory in place of the record file makes the record impossible to write.
    std::filesystem::create_directory(rig.folder.file(kIntendedRatesFile));
    CallLog calls;
    rig.preparePort = [&calls](FakeSerialPort& p) { p.log = &calls; };

    rig.main.WriteAllClick();
    rig.settle();
    // The record is written before any board; when it fails, no port is touched.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    EXPECT_NE(rig.prompts.errors[0].find(kIntendedRatesFile), std::string::npos) << rig.prompts.errors[0];

    // Once the record can be written, the boards are.
    std::filesystem::remove(rig.folder.file(kIntendedRatesFile));
    rig.main.WriteAllClick();
    rig.settle();
    EXPECT_FALSE(calls.empty());
    // With only board 0 set up, the count is 1 of 1.
    EXPECT_EQ(rig.status.last(), w("Записано в табло: 1 из 1. "));
}

TEST(MainPresenterBoards, RatesAnotherProgramWroteMeanwhileStopTheWriteAndComeIntoTheTable) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    // A cron job's write --all a moment ago; the window has not been told yet.
    intendForAllBoards(rig.folder.path(), {IntentSource::Command, todayAt(10, 42), ""},
                       {{"USD", "93.10", "95.20"}, {"EUR", "99.10", "101.30"}});

    rig.main.WriteAllClick();
    rig.settle();

    // The write stops before sending anything; the other writer's rates come into the table
    // instead.
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "93.10");
    EXPECT_EQ(rig.status.last(), w("В табло курсы pelunarctl от 10:42; они в таблице."));
    // Two status lines in order: the stop and its reason, then what the table now holds.
    EXPECT_EQ(rig.status.texts[rig.status.texts.size() - 2],
              w("Табло только что записаны: в них курсы pelunarctl от 10:42. Проверьте таблицу и запишите снова."));
    // Seen now: the next write goes on.
    rig.main.WriteValClick();
    // The rates are seen now, so the next write sends them.
    EXPECT_NE(sent(rig.port).find("93.10"), std::string::npos);
}

// ---------------------------------------------------------------- the head office on the bar

TEST(MainPresenterBoards, ADocumentThatComesWhileTheCashierTypesIsOfferedNotAsked) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.setBoard(0, "ttyFAKE", 1, 2, 6);
    rig.main.WriteAllClick();
    rig.settle();
    EXPECT_EQ(rig.status.last(), w("Записано в табло: 1 из 1. "));
    // A typed edit, so the document that comes next cannot simply replace the table.
    rig.table.setCell(kBuyColumn, 2, "99.20"); // typing

    // The follower applied the head office's document to three of three boards; default.txt now
    // holds 93.00/95.00 and 100.00/102.00.
    headOfficeApplied(rig.folder, todayAt(9, 0));
    rig.main.officeFilesChanged();

    EXPECT_TRUE(rig.prompts.questions.empty());
    EXPECT_EQ(rig.table.cell(kBuyColumn, 2), "99.20");
    EXPECT_TRUE(rig.mainView.bar.offer);
    // The first line comes from the follower's state and the second is the offer, joined by a
    // newline.
    EXPECT_EQ(rig.mainView.bar.text,
              w("Курсы головного офиса от 09:00 (подпись проверена): в табло 3 из 3\n"
                "Пришли курсы головного офиса от 09:00: табло их уже показывают. В таблице — ваши исправления."));
    // The cashier's last write is no longer what the status line tells.
    EXPECT_EQ(rig.status.last(), w("В табло курсы головного офиса от 09:00."));

    rig.main.KeepMineClick();
    EXPECT_EQ(rig.status.last(), w("В таблице не те курсы, что в табло"));
    // All four cells differ from the document: 92.50, 94.80, 99.20 and 101.30 against 93.00,
    // 95.00, 100.00 and 102.00.
    EXPECT_EQ(rig.mainView.tinted, (std::vector<CellPlace>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    // After the choice only the follower's line remains on the bar.
    EXPECT_EQ(rig.mainView.bar.text, w("Курсы головного офиса от 09:00 (подпись проверена): в табло 3 из 3"));

    // Closing: default.txt holds the head office's rates now; replacing them is not the default.
    rig.prompts.answers = {Answer::No};
    EXPECT_TRUE(rig.main.closeRequested());
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    EXPECT_EQ(rig.prompts.questions[0],
              w("В default.txt курсы головного офиса от 09:00; заменить их курсами из таблицы?"));
    // When default.txt holds the head office's rates, the default answer is No, and the answer No
    // leaves the file unchanged.
    EXPECT_EQ(rig.prompts.defaults[0], Answer::No);
    EXPECT_EQ(rig.folder.read("default.txt"), "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
}

TEST(MainPresenterBoards, ADocumentThatComesToAnUntouchedTableIsTakenInAndTheBarFollowsTheFollower) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    // With no follower state in the folder, the bar stays empty.
    EXPECT_EQ(rig.mainView.bar.text, ""); // no follower: no bar

    headOfficeApplied(rig.folder, todayAt(9, 0), 2, 3);
    rig.main.officeFilesChanged();
    EXPECT_TRUE(rig.prompts.questions.empty());
    // No edits in the table, so the document's rates are taken in without an offer.
    EXPECT_EQ(rig.table.cell(kBuyColumn, 1), "93.00");
    EXPECT_FALSE(rig.mainView.bar.offer);
    EXPECT_EQ(rig.mainView.bar.text, w("Курсы головного офиса от 09:00 (подпись проверена): в табло 2 из 3"));

    // The state is rewritten by hand and the notification makes the window read it again; each
    // part joins the bar after "; ".
    FollowState state = *readFollowState(rig.folder.path());
    state.refusal = w("Документ головного офиса выпущен в 09:10 по его часам, на 10 мин. позже часов этого "
                      "компьютера (09:00): проверьте часы обоих");
    state.offlineSince = todayAt(10, 42);
    writeFollowState(rig.folder.path(), state);
    IntendedRates record = *readIntendedRates(rig.folder.path());
    // Index 2 is shown as board № 3.
    record.owed = {2};
    writeIntendedRates(rig.folder.path(), record);
    rig.main.officeFilesChanged();
    EXPECT_EQ(rig.mainView.bar.text,
              w("Курсы головного офиса от 09:00 (подпись проверена): в табло 2 из 3; документ отклонён: Документ "
                "головного офиса выпущен в 09:10 по его часам, на 10 мин. позже часов этого компьютера (09:00): "
                "проверьте часы обоих; табло № 3 ждёт записи; нет связи с головным офисом с 10:42"));

    // A document the head office scheduled ahead: the cashier learns when it comes in.
    state.refusal.clear();
    state.offlineSince.clear();
    state.heldUntil = todayAt(11, 0);
    writeFollowState(rig.folder.path(), state);
    rig.main.officeFilesChanged();
    // With heldUntil set, the bar says when the scheduled document takes effect, and the cleared
    // refusal and offline parts disappear.
    EXPECT_EQ(rig.mainView.bar.text,
              w("Курсы головного офиса от 09:00 (подпись проверена): в табло 2 из 3; в 11:00 вступят курсы головного "
                "офиса; табло № 3 ждёт записи"));
}

TEST(MainPresenterBoards, ClosingOverRatesAnotherProgramSavedNamesThemAndDefaultsToNo) {
    PresenterRig rig;
    rig.goodRates();
    rig.main.FormActivate();
    rig.table.setCell(kBuyColumn, 1, "91.00");
    // Another program changes default.txt after the table was loaded. Keeping mine leaves the
    // table's 91.00 unsaved against a file that differs.
    rig.folder.write("default.txt", "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
    rig.main.officeFilesChanged();
    rig.main.KeepMineClick();
    rig.prompts.answers = {Answer::Yes};
    EXPECT_TRUE(rig.main.closeRequested());
    EXPECT_EQ(rig.prompts.questions.back(), w("В default.txt другие курсы: файл изменён другой программой после "
                                              "загрузки таблицы; заменить их курсами из таблицы?"));
    // The question names the other program's change and defaults to No; the answer Yes still
    // writes the table.
    EXPECT_EQ(rig.prompts.defaults.back(), Answer::No);
    // Asked and answered: the cashier's rates.
    EXPECT_EQ(rig.folder.read("default.txt"), "91.00\r\n94.80\r\n99.10\r\n101.30\r\n");
}

TEST(MainPresenterBoards, TheErrorBoxNamesEachBoardsFailureOnceWithTheSystemsWords) {
    PresenterRig rig;
    rig.goodRates();
    rig.folder.write("usetablo.txt", w("Зал\r\nОкно\r\nУлица\r\n"));
    rig.main.FormActivate();
    rig.setBoard(0, "ttyA", 1, 2, 6);
    rig.setBoard(1, "ttyB", 1, 2, 6);
    rig.setBoard(2, "ttyC", 1, 2, 6);
    // Every port opened in this command fails with the same fault.
    rig.preparePort = [](FakeSerialPort& p) {
        p.failStep = "open";
        p.fault = PortFault::NoDevice;
    };
    rig.main.WriteAllClick();
    rig.settle();
    ASSERT_EQ(rig.prompts.errors.size(), 1u);
    // One box lists each board's failure once, with the name from usetablo.txt after its number.
    EXPECT_EQ(rig.prompts.errors[0], w("PELUNAR|Табло № 1 (Зал): ошибка связи: нет такого устройства.\n"
                                       "Табло № 2 (Окно): ошибка связи: нет такого устройства.\n"
                                       "Табло № 3 (Улица): ошибка связи: нет такого устройства.\n"));

    // A cause that is none of ours is said in the system's words.
    PresenterRig other;
    other.goodRates();
    other.main.FormActivate();
    other.setBoard(0, "COM3", 1, 2, 6);
    other.preparePort = [](FakeSerialPort& p) {
        p.failStep = "open";
        // A fault with no kind of its own, only the system's text.
        p.faultWords = w("Неверный дескриптор (6)");
    };
    other.main.WriteAllClick();
    other.settle();
    ASSERT_EQ(other.prompts.errors.size(), 1u);
    // No board list was written here, so the line has the number alone; in this box the system
    // text begins with a lower-case letter and ends with a period.
    EXPECT_EQ(other.prompts.errors[0], w("PELUNAR|Табло № 1: ошибка связи: неверный дескриптор (6).\n"));
    // Set on the rig's port directly this time, not through preparePort.
    other.port.failStep = "open";
    other.port.faultWords = w("Неверный дескриптор (6)");
    other.main.WriteValClick();
    // Writing a single board gives a different box, in which the system text keeps its capital
    // letter.
    EXPECT_EQ(other.prompts.errors.back(), w("Error|Ошибка связи\nНеверный дескриптор (6)."));
}

} // namespace
} // namespace pelunar::test
