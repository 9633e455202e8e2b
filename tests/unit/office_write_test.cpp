// Verify after writing, the one-board write with its checks and journal, all boards at
// once, and the clock wait, over fakes.
#include <gtest/gtest.h>

#include <mutex>

#include "fakes.h"
#include "office_fakes.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_grid.h"
#include "office/all_boards.h"
#include "office/board_write.h"
#include "office/texts.h"
#include "office/verified_write.h"
#include "protocol/clock_frame.h"
#include "protocol/texts.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

struct OneBoard : ExchangeFixture {
    TempFolder folder;
    Journal journal{folder.path(), [] { return kNoon; }};

    const Bytes write = frame({0x10, 0x01}, "27.5028.10");
    const Bytes request = {0x10, 0x81};
    const Bytes goodReply = frame({0x10, 0x81}, "27.5028.10");

    OneBoard() {
        table.setCell(kNameColumn, 1, "USD");
        table.setCell(kBuyColumn, 1, "27.50");
        table.setCell(kSellColumn, 1, "28.10");
    }
    void replies(std::initializer_list<Bytes> parts) {
        for (const auto& b : cat(parts)) port.toRead.push_back(b);
    }
};

TEST_F(OneBoard, WithoutVerifyTheWriteIsTodaysFrameAndText) {
    storeBoard(store, 0, "ttyS0", 1);
    replies({goodReply}); // a board that would answer is not asked
    const WriteReport r = writeAndVerify(link, 0, table, false, report);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(port.written, write);
    EXPECT_EQ(status.last(), std::string(texts::kWriteDone));
}

struct VerifyCase {
    const char* name;
    bool storedVerify;    // Verify=1 in the store, else asked for by the caller
    std::vector<Bytes> replies;
    Outcome outcome;
    int writes;           // write frames sent
    const char* lastText; // UTF-8
};

TEST_F(OneBoard, VerifyReadsBackAndComparesThePayloadByteForByte) {
    const Bytes otherRates = frame({0x10, 0x81}, "27.5028.11");
    const Bytes otherBoard = frame({0x10, 0x82}, "27.5028.10");
    const Bytes cut = frame({0x10, 0x81}, "27.50", false);
    const Bytes garbledHeader = frame({0x10, 0x7E}, "27.5028.10");
    const char* verified = "Проверено: курсы записаны в табло.";
    const char* mismatch = "Табло № 1 показывает не то, что записано.";
    const char* noReply = "Табло № 1 не ответило при проверке.";
    const VerifyCase cases[] = {
        {"equal at once", true, {goodReply}, Outcome::Done, 1, verified},
        {"asked for by the caller", false, {goodReply}, Outcome::Done, 1, verified},
        {"equal at the second try", true, {otherRates, goodReply}, Outcome::Done, 2, verified},
        {"different twice", true, {otherRates, otherRates}, Outcome::Mismatch, 2, mismatch},
        {"silence", true, {}, Outcome::NoReply, 2, noReply},
        {"a cut reply", true, {cut}, Outcome::NoReply, 2, noReply},
        {"another board's reply", true, {otherBoard}, Outcome::NoReply, 2, noReply},
        {"a garbled header", true, {garbledHeader}, Outcome::NoReply, 2, noReply},
        {"a reply without the end code", true, {frame({0x10, 0x81}, "27.5028.10", false)}, Outcome::NoReply, 2, noReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.values.clear();
        storeBoard(store, 0, "ttyS0", 1, c.storedVerify);
        port.written.clear();
        port.toRead.clear();
        for (const auto& r : c.replies) replies({r});
        const WriteReport r = writeAndVerify(link, 0, table, !c.storedVerify, report);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.verified, c.outcome == Outcome::Done);
        Bytes expected = cat({write, request});
        if (c.writes == 2) expected = cat({write, request, write, request});
        EXPECT_EQ(port.written, expected);
        EXPECT_EQ(status.last(), w(c.lastText));
        EXPECT_FALSE(link.isPortOpen());
    }
    EXPECT_EQ(linkErrors, 0);
}

TEST_F(OneBoard, CheckThenWriteRefusesJournalsAndWritesWhenForced) {
    storeBoard(store, 0, "ttyS0", 1);
    table.setCell(kSellColumn, 1, "Val");
    const BoardWrite refused = checkThenWriteBoard(link, store, 0, w("Зал"), table, 1, {}, journal, report);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].kind, ProblemKind::NotANumber);
    EXPECT_EQ(refused.result.outcome, Outcome::Refused);
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(refused.journal.appended);

    const BoardWrite forced = checkThenWriteBoard(link, store, 0, w("Зал"), table, 1, {false, true}, journal, report);
    EXPECT_EQ(forced.result.outcome, Outcome::Done);
    EXPECT_EQ(port.written, frame({0x10, 0x01}, "27.50Val "));
    EXPECT_EQ(folder.read("journal.csv"),
              journalHeading() + "2026-12-16T12:00:00+03:00;1;Зал;ttyS0;запись;отклонено;USD 27.50/Val\r\n" +
                  "2026-12-16T12:00:00+03:00;1;Зал;ttyS0;запись;выполнено;USD 27.50/Val\r\n");
}

TEST_F(OneBoard, ABoardNeverSetUpIsAProblemAndAJournalThatFailsStopsNothing) {
    std::filesystem::create_directory(folder.file("journal.csv"));
    const BoardWrite w1 = checkThenWriteBoard(link, store, 4, "5", table, 1, {}, journal, report);
    ASSERT_EQ(w1.problems.size(), 1u);
    EXPECT_EQ(w1.problems[0].kind, ProblemKind::BoardNotSetUp);
    EXPECT_FALSE(w1.journal.appended);

    storeBoard(store, 4, "ttyS0", 5);
    const BoardWrite w2 = checkThenWriteBoard(link, store, 4, "5", table, 1, {}, journal, report);
    EXPECT_TRUE(w2.problems.empty());
    EXPECT_EQ(w2.result.outcome, Outcome::Done);
    EXPECT_FALSE(w2.journal.appended);
    EXPECT_EQ(port.written, frame({0x10, 0x05}, "27.5028.10"));
}

// ---------------------------------------------------------------- all boards

TEST_F(AllBoards, EveryLineInItsOwnThreadItsBoardsInTurnEveryOutcomeReported) {
    for (const auto& b : frame({0x10, 0x82}, "27.5028.10")) office.lines["/dev/fake-A"].replies.push_back(b);
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::Done},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::Done},
                                                                  {4, Outcome::LinkError}}));
    EXPECT_EQ(run.results[1].label, w("Зал"));
    EXPECT_FALSE(run.allDone());
    // Board 1, then board 2 and its read-back, on one line; board 4 on its own.
    EXPECT_EQ(office.lines["/dev/fake-A"].written,
              cat({frame({0x10, 0x01}, "27.5028.10"), frame({0x10, 0x02}, "27.5028.10"), {0x10, 0x82}}));
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x09}, "27.5028.10"));
    EXPECT_TRUE(office.lines["/dev/fake-C"].written.empty());
    // The planning platform, then one a line, each made in its line's thread.
    EXPECT_EQ(office.platforms, 4);
    ASSERT_EQ(office.threads.size(), 3u);
    EXPECT_TRUE(office.threads[0] != office.threads[1]);
    EXPECT_TRUE(office.threads[1] != office.threads[2]);

    // Each status text names its board.
    const auto said = [&](const std::string& utf8) {
        return std::find(status.texts.begin(), status.texts.end(), w(utf8)) != status.texts.end();
    };
    EXPECT_TRUE(said("Табло № 2 (Зал): Проверено: курсы записаны в табло."));
    EXPECT_TRUE(said("Табло № 4: Передача курсов валюты в табло завершена. "));
    EXPECT_TRUE(said("Табло № 5: Ошибка связи"));

    const std::string journalText = folder.read("journal.csv");
    for (const char* line : {";1;1;/dev/fake-A;запись;выполнено;USD 27.50/28.10\r\n",
                             ";2;Зал;/dev/fake-A;запись;выполнено;USD 27.50/28.10\r\n", ";3;3;;запись;пропущено;\r\n",
                             ";4;4;/dev/fake-B;запись;выполнено;USD 27.50/28.10\r\n",
                             ";5;5;/dev/fake-C;запись;ошибка связи;USD 27.50/28.10\r\n"})
        EXPECT_NE(journalText.find(line), std::string::npos) << line << "\n" << journalText;
}

TEST_F(AllBoards, ProblemsOfAnyBoardStopEveryWriteUnlessForced) {
    table.setCell(kSellColumn, 1, "27.00");
    const AllBoardsRun refused = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    ASSERT_EQ(refused.problems.size(), 1u); // the same problem of four boards, once
    EXPECT_EQ(refused.problems[0].kind, ProblemKind::SellBelowBuy);
    EXPECT_EQ(outcomes(refused), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Refused},
                                                                      {1, Outcome::Refused},
                                                                      {2, Outcome::Skipped},
                                                                      {3, Outcome::Refused},
                                                                      {4, Outcome::Refused}}));
    for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;

    const AllBoardsRun forced =
        checkThenWriteAllBoards(labels, table, 1, {false, true}, journal, office.factory(), status);
    EXPECT_EQ(forced.results[3].outcome, Outcome::Done);
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x09}, "27.5027.00"));
}

TEST_F(AllBoards, TheClockGoesToEveryLineAtTheOneSecondBoundary) {
    office.clock.times = {{9, 59, 59, 400}, {9, 59, 59, 400}, {9, 59, 59, 999}, {10, 0, 0, 1}};
    office.clock.dates = {{2026, 12, 16, 4}};
    const AllBoardsRun run = setClockOfAllBoards(labels, journal, office.factory(), status);
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::Done},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::Done},
                                                                  {4, Outcome::LinkError}}));
    // One wait for all lines: the readings of one boundary, one sleep before it.
    EXPECT_EQ(office.clock.timeReads, 4u);
    EXPECT_EQ(office.clock.sleeps, (std::vector<std::pair<std::size_t, int>>{{2, 598}}));
    // The frame has no address: one a line sets all its boards, with the same time.
    const Bytes clockFrame = {0x10, 0xF7, 0x00, 0x00, 0x10, 0x10, 0x04, 0x16, 0x12, 0x26,
                              static_cast<std::uint8_t>(0x55 ^ 0x00 ^ 0x00 ^ 0x10 ^ 0x04 ^ 0x16 ^ 0x12 ^ 0x26),
                              0x10, 0xFE};
    EXPECT_EQ(office.lines["/dev/fake-A"].written, clockFrame);
    EXPECT_EQ(office.lines["/dev/fake-B"].written, clockFrame);
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 1);
    const std::string journalText = folder.read("journal.csv");
    EXPECT_NE(journalText.find(";2;Зал;/dev/fake-A;время;выполнено;\r\n"), std::string::npos) << journalText;
    EXPECT_NE(journalText.find(";5;5;/dev/fake-C;время;ошибка связи;\r\n"), std::string::npos) << journalText;
}

TEST_F(AllBoards, OneBoardsDamagedSettingsFailThatBoardAlone) {
    // Board 4's mode is not text, as a hand-edited registry value can be.
    office.store.notText[{"ZUNDRAL_3", "COMMMODE"}] = true;
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::NoReply},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::LinkError},
                                                                  {4, Outcome::LinkError}}));
    EXPECT_NE(run.results[3].detail.find("COMMMODE"), std::string::npos) << run.results[3].detail;
    EXPECT_TRUE(office.lines["/dev/fake-B"].written.empty());
    EXPECT_FALSE(office.lines["/dev/fake-A"].written.empty());
}

TEST_F(AllBoards, NoBoardSetUpIsNoExchangeAtAll) {
    office.store.values.clear();
    const AllBoardsRun run = setClockOfAllBoards(labels, journal, office.factory(), status);
    EXPECT_EQ(run.results.size(), labels.size());
    for (const auto& r : run.results) EXPECT_EQ(r.outcome, Outcome::Skipped);
    EXPECT_EQ(office.clock.timeReads, 0u);
    for (auto& [name, line] : office.lines) EXPECT_EQ(line.openings, 0) << name;
}

// ---------------------------------------------------------------- the clock wait

TEST(ClockWait, SleepsUntilJustBeforeTheBoundaryAndSurvivesAClockSetBack) {
    struct Case {
        const char* name;
        std::vector<TimeOfDay> times;
        std::vector<std::pair<std::size_t, int>> sleeps;
        int second; // of the reading returned
    };
    const Case cases[] = {
        {"one long sleep, then polling", {{10, 0, 0, 100}, {10, 0, 0, 100}, {10, 0, 0, 999}, {10, 0, 1, 0}},
         {{2, 898}}, 1},
        {"a sleep that ends early sleeps again", {{10, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 0, 500}, {10, 0, 0, 998}, {10, 0, 1, 3}},
         {{2, 998}, {3, 498}}, 1},
        {"the clock set back within the second", {{10, 0, 5, 900}, {10, 0, 5, 900}, {10, 0, 5, 200}, {10, 0, 6, 0}},
         {{2, 98}, {3, 798}}, 6},
        {"the clock set back by minutes ends the wait at once", {{10, 0, 5, 900}, {9, 58, 0, 300}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClock clock;
        clock.times = c.times;
        const TimeOfDay t = waitForNextSecond(clock);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(clock.timeReads, c.times.size());
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
}

} // namespace
} // namespace pelunar::test
