// Verify after writing, the one-board write with its checks and journal, all boards at
// once, and the clock wait, over fakes.
#include <gtest/gtest.h>

#include <mutex>

#include "fakes.h"
#include "office_fakes.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_grid.h"
#include "office/all_boards.h"
#include "office/board_clock.h"
#include "office/board_read.h"
#include "office/board_write.h"
#include "office/texts.h"
#include "office/verified_write.h"
#include "protocol/clock_frame.h"
#include "protocol/texts.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// Fixture for one board over the exchange fixture's fake port and link. Each test stores its board
// first, then queues reply bytes before calling. The journal's clock is fixed at kNoon, so every
// journal line starts with the same timestamp.
struct OneBoard : ExchangeFixture {
    TempFolder folder;
    // The clock always returns kNoon, so the expected journal text can spell out the time exactly.
    Journal journal{folder.path(), [] { return kNoon; }};

    // The frame a board at address 1 should receive: the buy and sell texts of row 1, each four
    // positions wide, with no separator between them.
    const Bytes write = frame({0x10, 0x01}, "27.5028.10");
    // The read-back request for address 1 is only a header with no payload and no end code, as
    // sent after a write when verify is on.
    const Bytes request = {0x10, 0x81};
    // A read-back that echoes the written payload exactly. Verify compares this byte for byte with
    // what was sent.
    const Bytes goodReply = frame({0x10, 0x81}, "27.5028.10");

    OneBoard() {
        table.setCell(kNameColumn, 1, "USD");
        table.setCell(kBuyColumn, 1, "27.50");
        table.setCell(kSellColumn, 1, "28.10");
    }
    // Joins the parts and queues every byte for the fake port to return on later reads, after any
    // bytes already queued.
    void replies(std::initializer_list<Bytes> parts) {
        for (const auto& b : cat(parts)) port.toRead.push_back(b);
    }
};

TEST_F(OneBoard, WithoutVerifyTheWriteIsTodaysFrameAndText) {
    // Verify is off in the store, and writeAndVerify is passed false below, so no read-back is
    // asked for.
    storeBoard(store, 0, "ttyS0", 1);
    // The queued reply stays unread. port.written holding only the write frame proves that no
    // request went out.
    replies({goodReply}); // a board that would answer is not asked
    const WriteReport r = shown(writeAndVerify(link, 0, table, false));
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

// The loop resets the store, the sent bytes and the queued replies for each case, so no case sees
// another's state. The fixture's link is reused throughout.
TEST_F(OneBoard, VerifyReadsBackAndComparesThePayloadByteForByte) {
    const Bytes otherRates = frame({0x10, 0x81}, "27.5028.11");
    const Bytes otherBoard = frame({0x10, 0x82}, "27.5028.10");
    const Bytes cut = frame({0x10, 0x81}, "27.50", false);
    const Bytes garbledHeader = frame({0x10, 0x7E}, "27.5028.10");
    const char* verified = "Проверено: курсы записаны в табло.";
    const char* mismatch = "Табло № 1 показывает не то, что записано.";
    const char* noReply = "Табло № 1 не ответило при проверке.";
    // Each case turns verify on in exactly one way: through the stored Verify flag, or through the
    // last argument of writeAndVerify. Any reply that is not a clean echo for address 1 counts as
    // no reply.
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
    // At most two attempts are made. A mismatch on the first read-back leads to a second write and
    // request, and a failed second attempt ends with that failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing all values also removes the previous case's Verify=1, so storeBoard sets the
        // flag afresh.
        store.values.clear();
        storeBoard(store, 0, "ttyS0", 1, c.storedVerify);
        port.written.clear();
        port.toRead.clear();
        for (const auto& r : c.replies) replies({r});
        // When the store has verify off, the caller asks for it, and the reverse. Both routes must
        // give the same bytes and texts.
        const WriteReport r = shown(writeAndVerify(link, 0, table, !c.storedVerify));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.verified, c.outcome == Outcome::Done);
        Bytes expected = cat({write, request});
        // Only two counts occur in the table. One means the first read-back matched; two means the
        // write and request were repeated once.
        if (c.writes == 2) expected = cat({write, request, write, request});
        EXPECT_EQ(port.written, expected);
        EXPECT_EQ(status.last(), w(c.lastText));
        // The port is closed after every outcome, including failed verifies.
        EXPECT_FALSE(link.isPortOpen());
    }
    // Silence and bad replies are verify failures, not link errors, so the fixture's link-error
    // counter stays at zero across all nine cases.
    EXPECT_EQ(linkErrors, 0);
}

// A sell text that is not a number is a problem. Without override the board is refused and
// journalled, and with options {false, true} the same check goes out.
TEST_F(OneBoard, CheckThenWriteRefusesJournalsAndWritesWhenForced) {
    storeBoard(store, 0, "ttyS0", 1);
    table.setCell(kSellColumn, 1, "Val");
    // With default options the problem refuses the write before the port is touched, yet the
    // refusal still gets a journal line.
    const BoardWrite refused = shown(checkThenWriteBoard(link, 0, w("Зал"), table, 1, {}, journal));
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].kind, ProblemKind::NotANumber);
    EXPECT_EQ(refused.result.outcome, Outcome::Refused);
    EXPECT_TRUE(port.written.empty());
    EXPECT_TRUE(refused.journal.appended);

    // The board takes the text as it stands. "Val" fills three of its four positions and a blank
    // pads the fourth, as the expected payload "27.50Val " shows.
    const BoardWrite forced = shown(checkThenWriteBoard(link, 0, w("Зал"), table, 1, {false, true}, journal));
    EXPECT_EQ(forced.result.outcome, Outcome::Done);
    EXPECT_EQ(port.written, frame({0x10, 0x01}, "27.50Val "));
    // Both attempts are in one journal in call order, the refusal first. The rate pair is
    // journalled as given, "27.50/Val".
    EXPECT_EQ(folder.read("journal.csv"),
              journalHeading() + "2026-12-16T12:00:00+03:00;1;Зал;ttyS0;запись;отклонено;USD 27.50/Val\r\n" +
                  "2026-12-16T12:00:00+03:00;1;Зал;ttyS0;запись;выполнено;USD 27.50/Val\r\n");
}

// Covers a board missing from the store, and a journal that cannot be appended because a folder
// sits at its file name. Neither failure stops the other work.
TEST_F(OneBoard, ABoardNeverSetUpIsAProblemAndAJournalThatFailsStopsNothing) {
    // A directory named journal.csv makes every append fail without throwing.
    std::filesystem::create_directory(folder.file("journal.csv"));
    // Board index 4 has no settings in the store yet, so the checks report BoardNotSetUp and no
    // write is attempted.
    const BoardWrite w1 = shown(checkThenWriteBoard(link, 4, "5", table, 1, {}, journal));
    ASSERT_EQ(w1.problems.size(), 1u);
    EXPECT_EQ(w1.problems[0].kind, ProblemKind::BoardNotSetUp);
    // The failed append is reported through the flag, not as an exception.
    EXPECT_FALSE(w1.journal.appended);

    // Once board 4 is stored at address 5, the same call passes its checks and writes, although
    // the journal still cannot be written.
    storeBoard(store, 4, "ttyS0", 5);
    const BoardWrite w2 = shown(checkThenWriteBoard(link, 4, "5", table, 1, {}, journal));
    EXPECT_TRUE(w2.problems.empty());
    EXPECT_EQ(w2.result.outcome, Outcome::Done);
    EXPECT_FALSE(w2.journal.appended);
    // The header carries address 5, so the frame goes to the stored address and not to the board's
    // index.
    EXPECT_EQ(port.written, frame({0x10, 0x05}, "27.5028.10"));
}

TEST_F(OneBoard, TheSettingsAreReadOnceAndTheBoardIsWrittenWithThem) {
    // Another program saves the board between two readings: four positions and
    // address 7 instead of six positions and address 1. The checks passed "12.655"
    // for six positions; four would cut it.
    ChangingStore changing;
    // The store starts with six positions at address 1 and verify on. The queued changes below
    // alter what later readings of the store would return.
    storeBoardSettings(changing, 0, "ttyS0", 1, 1, 6);
    changing.values[{"ZUNDRAL_0", "Verify"}] = "1";
    // Eight queued changes are available, so a second reading of the settings would see four
    // positions at address 7.
    for (int n = 0; n < 8; ++n)
        changing.changes.push_back([](FakeBoardStore& s) {
            s.values[{"ZUNDRAL_0", "SignCnt"}] = "4";
            s.values[{"ZUNDRAL_0", "DevAdr"}] = "7";
        });
    // A link of its own over the changing store. The fixture's link reads the plain store.
    TCOMMEXCH own{port, bus, changing};
    own.FStatusBar = &status;
    // "12.655" needs six positions. With the four a later reading would give, the checks would not
    // pass it unchanged.
    table.setCell(kBuyColumn, 1, "12.655");
    table.setCell(kSellColumn, 1, "12.700");
    // Six positions per rate: "12.655" fills them all, and "12.700" is padded with one blank.
    const Bytes sent = frame({0x10, 0x01}, "12.655 12.700 ");
    // The first read-back differs, so the board is written and read twice.
    const Bytes other = frame({0x10, 0x81}, "12.655 12.701 ");
    // First a read-back that differs in the last digit, then the matching one. The verify stored
    // in the first reading drives the retry.
    for (const auto& b : cat({other, frame({0x10, 0x81}, "12.655 12.700 ")})) port.toRead.push_back(b);

    const BoardWrite write = shown(checkThenWriteBoard(own, 0, "1", table, 1, {}, journal));
    EXPECT_TRUE(write.problems.empty());
    EXPECT_EQ(write.result.outcome, Outcome::Done);
    // Both writes use address 1 and six positions. The second attempt kept the settings of the
    // first reading and did not read the store again.
    EXPECT_EQ(port.written, cat({sent, request, sent, request}));
    // Exactly one reading of the store for the check, the write and both verifies.
    EXPECT_EQ(changing.openings(), 1);
    EXPECT_NE(folder.read("journal.csv").find(";1;1;ttyS0;запись;выполнено;USD 12.655/12.700\r\n"), std::string::npos)
        << folder.read("journal.csv");
}

// The journal records what the board was sent, after the board's positions cut the texts, not the
// texts of the grid.
TEST_F(OneBoard, TheJournalHasTheTextsTheBoardWasSentAsItsPositionsCutThem) {
    struct Case {
        const char* name;
        int positions;
        const char* buy;
        const char* sell;
        const char* journalled;
    };
    // With four positions, "12.655" keeps "12.65": the point is one of the four characters.
    // "0.19505" becomes "0.195". With five positions the cut falls one character later.
    const Case cases[] = {
        {"cut after the last position", 4, "12.655", "0.19505", "USD 12.65/0.195"},
        {"the point shares its position", 5, "12.655", "0.19505", "USD 12.655/0.1950"},
        {"blanks that fill the positions are not rates", 8, "1.5", "2", "USD 1.5/2"},
        {"an empty rate stays empty", 4, "", "2", "USD /2"},
    };
    // Each case gets a fresh folder and journal, so the expected text is the heading plus exactly
    // one line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        Journal j{own.path(), [] { return kNoon; }};
        storeBoardSettings(store, 0, "ttyS0", 1, 1, c.positions);
        table.setCell(kBuyColumn, 1, c.buy);
        table.setCell(kSellColumn, 1, c.sell);
        // The options {false, true} let the out-of-range texts through, so every case reaches the
        // board and journals the result.
        const BoardWrite write = shown(checkThenWriteBoard(link, 0, "1", table, 1, {false, true}, j));
        EXPECT_NE(write.result.outcome, Outcome::Refused);
        EXPECT_EQ(own.read("journal.csv"),
                  journalHeading() + "2026-12-16T12:00:00+03:00;1;1;ttyS0;запись;выполнено;" + c.journalled + "\r\n");
    }
}

// checkBoard and writeBoard are separate steps. The caller shows the problems, then passes its
// answer as the second option, and only then does anything reach the port.
TEST_F(OneBoard, TheAnswerToTheProblemsDecidesAndOneLineIsJournalled) {
    storeBoard(store, 0, "ttyS0", 1);
    // A comma in place of the point is the one problem found in this row.
    table.setCell(kSellColumn, 1, "28,10");
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        TempFolder own;
        Journal j{own.path(), [] { return kNoon; }};
        port.written.clear();
        // The checks alone never write. They only gather the problems a user is asked about.
        const BoardCheck checked = checkBoard(link, 0, table, 1);
        std::vector<std::string> asked;
        for (const auto& p : checked.problems) asked.push_back(p.text);
        // Nothing has gone to the board while the question is open.
        EXPECT_TRUE(port.written.empty());
        // The answer decides the outcome. No writes Refused and sends nothing, yes writes Done.
        // Either way one journal line is added.
        const BoardWrite write = shown(writeBoard(link, checked, "1", {false, yes}, j));
        EXPECT_EQ(asked, std::vector<std::string>{w("Табло № 1, USD: продажа \"28,10\" с запятой; пишите точку")});
        EXPECT_EQ(write.result.outcome, yes ? Outcome::Done : Outcome::Refused);
        EXPECT_EQ(port.written.empty(), !yes);
        // The journalled sell is "28,10" as entered, comma and all, in both the refused and the
        // done line.
        EXPECT_EQ(own.read("journal.csv"), journalHeading() + "2026-12-16T12:00:00+03:00;1;1;ttyS0;запись;" +
                                               (yes ? "выполнено" : "отклонено") + ";USD 27.50/28,10\r\n");
    }
}

// The interruption check is polled during the exchange. The three cases stop it at different byte
// counts, and each ends Interrupted with the port closed.
TEST_F(OneBoard, AStopRequestBeforeTheBoardOrDuringItsVerifyIsInterrupted) {
    storeBoard(store, 0, "ttyS0", 1, true);
    struct Case {
        const char* name;
        std::size_t stopAfterBytes; // written before the stop comes
        Bytes written;
    };
    // Stops after 0 bytes, after the whole write frame, and after four bytes of that frame. The
    // written bytes show where the exchange broke off.
    const Case cases[] = {
        {"before anything", 0, {}},
        {"after the write, in the read-back", write.size(), write},
        {"in the middle of the frame", 4, Bytes(write.begin(), write.begin() + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.written.clear();
        port.toRead.clear();
        replies({goodReply});
        // The check becomes true once the fake port has taken stopAfterBytes bytes. With zero it
        // is true at the first poll, before any byte goes out.
        link.setInterruptionCheck([&] { return port.written.size() >= c.stopAfterBytes; });
        const WriteReport r = shown(writeAndVerify(link, 0, table, false));
        EXPECT_EQ(r.outcome, Outcome::Interrupted);
        // The read-back request never follows in any case, so an Interrupted verify sends no
        // request.
        EXPECT_EQ(port.written, c.written);
        EXPECT_FALSE(link.isPortOpen());
    }
}

// A read is journalled with the texts as the board sent them, blanks trimmed. Whatever arrived
// before a cut is kept.
TEST_F(OneBoard, AReadIsJournalledWithTheTextsTheBoardSent) {
    board(0, 1, 2, 4);
    rates({{"27.50", "28.10"}, {"36.00", "36.90"}});
    table.setCell(kNameColumn, 1, "USD");
    table.setCell(kNameColumn, 2, "EUR");
    struct Case {
        const char* name;
        Bytes reply;
        bool opens;
        Outcome outcome;
        const char* line; // without the time
    };
    // Four positions per rate, padded with blanks. The journal drops the padding, so "1.5  "
    // appears as 1.5.
    const Case cases[] = {
        {"a complete reply", frame({0x10, 0x81}, "1.5  2   3.1  3.2  "), true, Outcome::Done,
         ";1;Зал;ttyS0;чтение;выполнено;USD 1.5/2, EUR 3.1/3.2\r\n"},
        {"a reply cut in the second row", frame({0x10, 0x81}, "1.5  2   3.1  3", false), true, Outcome::NoReply,
         ";1;Зал;ttyS0;чтение;нет ответа;USD 1.5/2, EUR 3.1/\r\n"},
        {"silence", {}, true, Outcome::NoReply, ";1;Зал;ttyS0;чтение;нет ответа;\r\n"},
        {"a port that does not open", {}, false, Outcome::LinkError, ";1;Зал;ttyS0;чтение;ошибка связи;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        Journal j{own.path(), [] { return kNoon; }};
        // The reply bytes replace anything left from the previous case.
        port.toRead.assign(c.reply.begin(), c.reply.end());
        // "open" makes the fake port fail when opened. An empty string lets it open.
        port.failStep = c.opens ? "" : "open";
        const BoardRead read = readAndJournal(link, 0, w("Зал"), table, j);
        shown(read.read);
        EXPECT_EQ(read.outcome, c.outcome);
        // Every case is journalled, even a port that never opened, so a failed read leaves a
        // trace.
        EXPECT_TRUE(read.journal.appended);
        EXPECT_EQ(own.read("journal.csv"), journalHeading() + "2026-12-16T12:00:00+03:00" + c.line);
    }
}

// Setting the clock on one board sends the clock frame built from the scripted time and date. A
// port that fails to open counts one link error and is journalled.
TEST_F(OneBoard, SettingTheClockSendsItsFrameAndJournalsIt) {
    board(0, 1, 2, 4);
    ScriptedClock clock;
    // The first reading is 1 ms before a second boundary and the next is just past it, so the wait
    // ends after two readings.
    clock.times = {{9, 59, 59, 999}, {10, 0, 0, 1}};
    clock.dates = {{2026, 12, 16, 4}};
    // The expected frame: header, payload bytes, a check byte that is the XOR of 0x55 with the
    // payload bytes, then the end code.
    const Bytes clockFrame = {0x10, 0xF7, 0x00, 0x00, 0x10, 0x10, 0x04, 0x16, 0x12, 0x26,
                              static_cast<std::uint8_t>(0x55 ^ 0x00 ^ 0x00 ^ 0x10 ^ 0x04 ^ 0x16 ^ 0x12 ^ 0x26),
                              0x10, 0xFE};
    struct Case {
        const char* name;
        bool opens;
        Outcome outcome;
        int linkErrors;
        const char* line; // without the time
    };
    const Case cases[] = {
        {"a port that opens", true, Outcome::Done, 0, ";1;Зал;ttyS0;время;выполнено;\r\n"},
        {"a port that does not open", false, Outcome::LinkError, 1, ";1;Зал;ttyS0;время;ошибка связи;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        Journal j{own.path(), [] { return kNoon; }};
        port.written.clear();
        port.failStep = c.opens ? "" : "open";
        // Reset each case, so the second case's count of one comes only from its failed open.
        linkErrors = 0;
        const BoardClockSet set = shown(setClockAndJournal(link, 0, w("Зал"), clock, j));
        EXPECT_EQ(set.outcome, c.outcome);
        // The exchange result alone says whether the frame went out. The journal carries the
        // outcome.
        EXPECT_EQ(set.result == ExchangeResult::Done, c.opens);
        EXPECT_EQ(linkErrors, c.linkErrors);
        EXPECT_EQ(port.written, c.opens ? clockFrame : Bytes{});
        EXPECT_TRUE(set.journal.appended);
        EXPECT_EQ(own.read("journal.csv"), journalHeading() + "2026-12-16T12:00:00+03:00" + c.line);
    }
}

// ---------------------------------------------------------------- all boards

TEST_F(AllBoards, EveryLineInItsOwnThreadItsBoardsInTurnEveryOutcomeReported) {
    // Only board 2 (address 2) has verify, so its read-back is the one reply line A needs.
    for (const auto& b : frame({0x10, 0x82}, "27.5028.10")) office.lines["/dev/fake-A"].replies.push_back(b);
    // Boards 1 and 2 share line A and are written in turn there. Board 4 is on B, board 5 on C,
    // whose port fails, and board 3 was never set up.
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::Done},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::Done},
                                                                  {4, Outcome::LinkError}}));
    // Results are indexed by board and carry the caller's label.
    EXPECT_EQ(run.results[1].label, w("Зал"));
    // A skipped board and a link error make the run not all done.
    EXPECT_FALSE(run.allDone());
    // Board 1, then board 2 and its read-back, on one line; board 4 on its own.
    EXPECT_EQ(office.lines["/dev/fake-A"].written,
              cat({frame({0x10, 0x01}, "27.5028.10"), frame({0x10, 0x02}, "27.5028.10"), {0x10, 0x82}}));
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x09}, "27.5028.10"));
    EXPECT_TRUE(office.lines["/dev/fake-C"].written.empty());
    // The planning platform, then one a line, each made in its line's thread.
    EXPECT_EQ(office.platforms, 4);
    ASSERT_EQ(office.threads.size(), 3u);
    // Only neighbours are compared: each line's platform was made in a thread of its own.
    EXPECT_TRUE(office.threads[0] != office.threads[1]);
    EXPECT_TRUE(office.threads[1] != office.threads[2]);

    // Each status text names its board.
    const auto said = [&](const std::string& utf8) {
        return std::find(status.texts.begin(), status.texts.end(), w(utf8)) != status.texts.end();
    };
    // A label that differs from the board's number appears in parentheses, and board 4's label "4"
    // adds nothing.
    EXPECT_TRUE(said("Табло № 2 (Зал): Проверено: курсы записаны в табло."));
    EXPECT_TRUE(said("Табло № 4: Передача курсов валюты в табло завершена. "));
    EXPECT_TRUE(said("Табло № 5: Ошибка связи"));

    const std::string journalText = folder.read("journal.csv");
    // A skipped board's line has an empty port field and no rates.
    for (const char* line : {";1;1;/dev/fake-A;запись;выполнено;USD 27.50/28.10\r\n",
                             ";2;Зал;/dev/fake-A;запись;выполнено;USD 27.50/28.10\r\n", ";3;3;;запись;пропущено;\r\n",
                             ";4;4;/dev/fake-B;запись;выполнено;USD 27.50/28.10\r\n",
                             ";5;5;/dev/fake-C;запись;ошибка связи;USD 27.50/28.10\r\n"})
        EXPECT_NE(journalText.find(line), std::string::npos) << line << "\n" << journalText;
}

// One problem on any board refuses every board unless the override is given. Identical problems of
// several boards merge into one text naming them all.
TEST_F(AllBoards, ProblemsOfAnyBoardStopEveryWriteUnlessForced) {
    table.setCell(kSellColumn, 1, "27.00");
    const AllBoardsRun refused = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    // Boards 1, 2, 4 and 5 all show row 1, so their identical problem is reported once.
    ASSERT_EQ(refused.problems.size(), 1u); // the same problem of four boards, once
    EXPECT_EQ(refused.problems[0].kind, ProblemKind::SellBelowBuy);
    EXPECT_EQ(refused.problems[0].text, w("Табло № 1, № 2, № 4 и № 5, USD: продажа \"27.00\" ниже покупки \"27.50\""));
    EXPECT_EQ(outcomes(refused), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Refused},
                                                                      {1, Outcome::Refused},
                                                                      {2, Outcome::Skipped},
                                                                      {3, Outcome::Refused},
                                                                      {4, Outcome::Refused}}));
    // The refusal happens before any line is opened for writing, so no line has a byte written.
    for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;

    const AllBoardsRun forced =
        checkThenWriteAllBoards(labels, table, 1, {false, true}, journal, office.factory(), status);
    EXPECT_EQ(forced.results[3].outcome, Outcome::Done);
    // Board 4 alone on line B, at address 9, is written with the failing sell text as given.
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x09}, "27.5027.00"));
}

// A save by another program after planning must not change a running write. Each line writes with
// the settings read while planning.
TEST_F(AllBoards, EachBoardIsWrittenWithTheSettingsItWasCheckedWith) {
    // Board 4 saved anew while the run plans: address 5, two positions, which would
    // cut every rate. The run read its settings before and reads them no more.
    office.savedMeanwhile = [](FakeBoardStore& s) {
        s.values[{"ZUNDRAL_3", "DevAdr"}] = "5";
        s.values[{"ZUNDRAL_3", "SignCnt"}] = "2";
    };
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_TRUE(run.problems.empty());
    EXPECT_EQ(run.results[3].outcome, Outcome::Done);
    // Address 9 and four positions are still used, not address 5 and two positions.
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x09}, "27.5028.10"));
    // The lines' stores were never opened, so every setting came from the planning reading.
    EXPECT_EQ(office.lineStoreOpenings.load(), 0);
}

// Two boards on one port at one address are refused as a clash. The problem lists both board
// indexes.
TEST_F(AllBoards, TwoBoardsWithOneLineAndOneAddressAreAProblem) {
    // Board 2's settings copied from board 1: one physical board would take both.
    storeBoard(office.store, 1, "/dev/fake-A", 1);
    // Without the override the clash refuses every board, and no line is written.
    const AllBoardsRun refused = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].kind, ProblemKind::SharedAddress);
    EXPECT_EQ(refused.problems[0].text, w("Табло № 1 и № 2: один порт и один адрес."));
    EXPECT_EQ(refused.problems[0].boards, (std::vector<int>{0, 1}));
    for (const auto& r : refused.results) EXPECT_NE(r.outcome, Outcome::Done) << r.boardIndex;
    for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;

    // The same address on another line is another board.
    storeBoard(office.store, 1, "/dev/fake-B", 1);
    EXPECT_TRUE(checkOffice(labels, table, 1, office.factory()).problems.empty());
}

// With skipRefused, boards whose own checks passed are written, and only the board with problems
// is refused with them as its detail.
TEST_F(AllBoards, SkipRefusedWritesTheBoardsTheChecksFoundNothingWrongWith) {
    // Board 4 has three positions: "27.50" does not fit.
    storeBoardSettings(office.store, 3, "/dev/fake-B", 9, 1, 3);
    WriteOptions options;
    options.skipRefused = true;
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, options, journal, office.factory(), status);
    ASSERT_EQ(run.problems.size(), 2u);
    EXPECT_EQ(run.problems[0].text, w("Табло № 4, USD: покупка \"27.50\" не помещается в 3 позиций табло"));
    // Board 2 has verify but no reply is queued in this fixture, so it ends NoReply. Board 5's
    // port still does not open.
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::NoReply},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::Refused},
                                                                  {4, Outcome::LinkError}}));
    EXPECT_EQ(run.results[3].detail, run.problems[0].text);
    EXPECT_TRUE(office.lines["/dev/fake-B"].written.empty());
    EXPECT_FALSE(office.lines["/dev/fake-A"].written.empty());
    const std::string journalText = folder.read("journal.csv");
    // The journal shows the refused board's texts cut to three positions, "27.5/28.1", and an
    // empty port field.
    EXPECT_NE(journalText.find(";4;4;;запись;отклонено;USD 27.5/28.1\r\n"), std::string::npos) << journalText;

    // Without it, every board is refused.
    const AllBoardsRun all = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(all.results[0].outcome, Outcome::Refused);
    EXPECT_EQ(all.results[0].detail, all.problems[0].text);
}

// The port's lastFault is turned into a cause appended to the link-error text. For
// PortFault::Other nothing follows the full stop.
TEST_F(AllBoards, APortThatDoesNotOpenIsReportedWithTheSystemsCause) {
    const struct {
        PortFault fault;
        const char* detail;
    } cases[] = {
        {PortFault::NoDevice, "Табло № 5: Ошибка связи. Нет такого устройства."},
        {PortFault::Busy, "Табло № 5: Ошибка связи. Порт занят другой программой."},
        {PortFault::Other, "Табло № 5: Ошибка связи."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        // Only the fault changes between cases. The port still fails to open each time.
        office.lines["/dev/fake-C"].fault = c.fault;
        const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
        EXPECT_EQ(run.results[4].outcome, Outcome::LinkError);
        EXPECT_EQ(run.results[4].detail, w(c.detail));
    }
}

// A stop stops the whole run. The board being written is Interrupted, and so is every board after
// it on the line that was never tried.
TEST_F(AllBoards, AStopEndsTheRunAndTheBoardsItKeptFromOrCutAreInterrupted) {
    // Three boards on one line, the second with verify. The stop comes the moment the
    // second board's frame has gone out: its verify is cut, the third is never tried.
    office.store.values.clear();
    storeBoard(office.store, 0, "/dev/fake-A", 1);
    storeBoard(office.store, 1, "/dev/fake-A", 2, true);
    storeBoard(office.store, 2, "/dev/fake-A", 3);
    const Bytes first = frame({0x10, 0x01}, "27.5028.10");
    const Bytes second = frame({0x10, 0x02}, "27.5028.10");
    std::atomic<bool> stop{false};
    // The stop is raised from inside the fake port's write, at the byte that completes the second
    // frame.
    office.lines["/dev/fake-A"].afterWrite = [&](const Bytes& written) {
        if (written == cat({first, second})) stop = true;
    };
    WriteOptions options;
    options.interruption = [&stop] { return stop.load(); };
    const AllBoardsRun run = checkThenWriteAllBoards({"1", "2", "3"}, table, 1, options, journal, office.factory(), status);
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{
                                 {0, Outcome::Done}, {1, Outcome::Interrupted}, {2, Outcome::Interrupted}}));
    // Board 2's read-back request never went out, and board 3 got no bytes.
    EXPECT_EQ(office.lines["/dev/fake-A"].written, cat({first, second}));
    EXPECT_FALSE(run.allDone());
    const std::string journalText = folder.read("journal.csv");
    // Boards cut or never tried are journalled as interrupted with the rates they were to receive.
    for (const char* line : {";1;1;/dev/fake-A;запись;выполнено;USD 27.50/28.10\r\n",
                             ";2;2;/dev/fake-A;запись;прервано;USD 27.50/28.10\r\n",
                             ";3;3;;запись;прервано;USD 27.50/28.10\r\n"})
        EXPECT_NE(journalText.find(line), std::string::npos) << line << "\n" << journalText;
}

// Setting the clock on all boards waits once for a second boundary on the planning clock, then
// sends one frame per line. The frame has no address, so it sets every board on that line.
TEST_F(AllBoards, TheClockGoesToEveryLineAtTheOneSecondBoundary) {
    // Two readings at .400, one sleep of 1000 - 400 - 2 = 598 ms, then a reading at .999 and one
    // at 10:00:00.001, which crosses the boundary.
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
    // Line A carries two boards but is opened once for the one frame.
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 1);
    const std::string journalText = folder.read("journal.csv");
    // Board 2 is journalled as done, although its line got a single frame shared with board 1.
    EXPECT_NE(journalText.find(";2;Зал;/dev/fake-A;время;выполнено;\r\n"), std::string::npos) << journalText;
    EXPECT_NE(journalText.find(";5;5;/dev/fake-C;время;ошибка связи;\r\n"), std::string::npos) << journalText;
}

// One board's unreadable setting gives that board a link error that names the value. The other
// boards go ahead.
TEST_F(AllBoards, OneBoardsDamagedSettingsFailThatBoardAlone) {
    // Board 4's mode is not text, as a hand-edited registry value can be.
    office.store.notText[{"ZUNDRAL_3", "COMMMODE"}] = true;
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    // Board 2 ends NoReply only because its verify has no queued reply here.
    EXPECT_EQ(outcomes(run), (std::vector<std::pair<int, Outcome>>{{0, Outcome::Done},
                                                                  {1, Outcome::NoReply},
                                                                  {2, Outcome::Skipped},
                                                                  {3, Outcome::LinkError},
                                                                  {4, Outcome::LinkError}}));
    EXPECT_NE(run.results[3].detail.find("COMMMODE"), std::string::npos) << run.results[3].detail;
    EXPECT_TRUE(office.lines["/dev/fake-B"].written.empty());
    EXPECT_FALSE(office.lines["/dev/fake-A"].written.empty());
}

// With no board stored, every board is skipped before any exchange: no clock reading and no port
// opened.
TEST_F(AllBoards, NoBoardSetUpIsNoExchangeAtAll) {
    office.store.values.clear();
    const AllBoardsRun run = setClockOfAllBoards(labels, journal, office.factory(), status);
    // Results still hold one entry per label, each Skipped.
    EXPECT_EQ(run.results.size(), labels.size());
    for (const auto& r : run.results) EXPECT_EQ(r.outcome, Outcome::Skipped);
    EXPECT_EQ(office.clock.timeReads, 0u);
    for (auto& [name, line] : office.lines) EXPECT_EQ(line.openings, 0) << name;
}

// ---------------------------------------------------------------- the clock wait

TEST(ClockWait, SleepsUntilJustBeforeTheBoundaryAndSurvivesAClockSetBack) {
    // waitForNextSecond reads the clock, sleeps until 2 ms before the next second, then polls
    // until the second changes. Each sleep is recorded with the number of readings made so far.
    struct Case {
        const char* name;
        std::vector<TimeOfDay> times;
        std::vector<std::pair<std::size_t, int>> sleeps;
        int second; // of the reading returned
    };
    // The first case sleeps 1000 - 100 - 2 = 898 ms after two readings. In the second case a sleep
    // ends at .500, so it sleeps again for 1000 - 500 - 2 = 498 ms.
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
        // Every scripted reading is consumed, so each case's list is exactly the number of
        // readings the wait makes.
        EXPECT_EQ(clock.timeReads, c.times.size());
        EXPECT_EQ(clock.sleeps, c.sleeps);
    }
}

} // namespace
} // namespace pelunar::test
