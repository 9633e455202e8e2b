// The head office follower against a fake transport and a fake office: what it
// applies, what it leaves, what it reports, how it ends.
#include <nlohmann/json.hpp>

#include "follower_rig.h"

namespace pelunar::test {
namespace {

using Follower = FollowerRig;

// With once set, one round that brings one document runs the whole apply. The default document's
// rates reach board 1 as one frame, and default.txt gets them one per CRLF line. The record keeps
// the issue time, exactly one status says applied, and the stops are held once while the board is
// written.
TEST_F(Follower, OnceAppliesTheRetainedDocumentToTheBoardsFilesAndStatus) {
    settings.once = true;
    // A round is a connection state, the documents it delivers and a message; here the connection
    // is Up with one document and no message.
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    // The frame is board 1's header followed by each rate filled to the board's field width, so
    // "92.50" is followed by two blanks.
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    EXPECT_EQ(folder.read("default.txt"), "92.50\r\n94.80\r\n");
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T09:00:00+03:00");
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"applied")"), std::string::npos) << transport.statuses()[0];
    ASSERT_EQ(report.boards.size(), 1u);
    EXPECT_EQ(report.boards[0].outcome, Outcome::Done);
    EXPECT_EQ(holds, 1);
}

// Documents are ordered by issue time. The record says 10:00 and the document 09:00, so the
// document is left: no board frame goes out and no status is published for it.
TEST_F(Follower, ADocumentNoNewerThanTheLastAppliedIsLeftAndNoBoardIsWritten) {
    rememberApplied(folder.path(), "2026-12-16T10:00:00+03:00");
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::AlreadyApplied);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(transport.statuses().empty());
    EXPECT_TRUE(report.saidSomething("no newer than those applied"));
}

TEST_F(Follower, ARefusedDocumentChangesNothingAndSaysWhyInItsStatus) {
    settings.once = true;
    // Sell below buy: the checks refuse it for board 1.
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00", "95.00", "94.80")}, {}});

    // The refusal is decided before any board or file is touched, so expectNothingTaken holds and
    // the single status carries the refused result.
    EXPECT_EQ(run(), FollowEnd::Refused);
    expectNothingTaken();
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"refused")"), std::string::npos);
}

TEST_F(Follower, NotADocumentIsRefusedWithItsReason) {
    settings.once = true;
    // A payload that does not parse still earns a refused status instead of being passed over
    // without a word.
    transport.rounds.push_back({ConnectionState::Up, {"not json"}, {}});

    EXPECT_EQ(run(), FollowEnd::Refused);
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"refused")"), std::string::npos);
}

TEST_F(Follower, ABoardThatFailsEndsOnceWithBoardFailed) {
    // Board A's port does not open, so the board's outcome is LinkError and the run ends with
    // BoardFailed, since once does not stay for retries.
    office.lines["/dev/fake-A"].opens = false;
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::BoardFailed);
    ASSERT_EQ(report.boards.size(), 1u);
    EXPECT_EQ(report.boards[0].outcome, Outcome::LinkError);
}

TEST_F(Follower, TheBrokerLostAndBackIsReconnectedWithAGrowingWaitThatStartsOverOnceOnline) {
    // Lost; two attempts fail (1 s, 2 s), the third connects; then lost again: the
    // wait starts from 1 s, and the document after that is applied.
    transport.rounds.push_back({ConnectionState::Lost, {}, "connection reset"});
    // The connects are taken in order. The first succeeds, the two after the loss fail, the fourth
    // succeeds, and the fifth reconnects after the second loss, which makes five connections in
    // all.
    transport.connects = {true, false, false, true, true};
    // Up for over a minute: a connection that held, so the next wait starts over.
    for (int round = 0; round < 310; ++round) transport.rounds.push_back({ConnectionState::Up, {}, {}});
    // The waits run: loss, 1 s, fail, 2 s, fail, 4 s, connect. After the long Up stretch the next
    // loss waits 1 s again, giving 1, 2, 4, 1.
    transport.rounds.push_back({ConnectionState::Lost, {}, "connection reset"});
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    // Stops once every scripted round has been consumed, so the run ends with Stopped rather than
    // running on with nothing left to deliver.
    transport.onService = [this] {
        if (transport.rounds.empty()) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    using std::chrono::seconds;
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(1)}));
    EXPECT_EQ(transport.connections, 5);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    // The loss message carries the transport's reason and the wait before the next attempt.
    EXPECT_TRUE(report.saidSomething("the connection was lost (connection reset); trying again in 1 s"));
    EXPECT_TRUE(report.saidSomething("connected again"));
}

// The same rig is run twice. A refused connection and a refused subscription each end following
// with their own end value, without any reconnect.
TEST_F(Follower, ARefusedConnectionOrSubscriptionEndsFollowing) {
    transport.rounds.push_back({ConnectionState::Refused, {}, "the broker refused the connection: not authorised"});
    EXPECT_EQ(run(), FollowEnd::ConnectionRefused);
    EXPECT_TRUE(report.saidSomething("not authorised"));

    transport.rounds.push_back({ConnectionState::SubscriptionRefused, {}, {}});
    EXPECT_EQ(run(), FollowEnd::SubscriptionRefused);
    // The topic named in the message comes from the rig's settings for the office.
    EXPECT_TRUE(report.saidSomething("refused the subscription to pelunar/kyiv-1/rates"));
}

// With once set and no round queued, run gives up with NoDocument after onceWait, here 1 s.
TEST_F(Follower, OnceWithoutADocumentEndsAfterItsWait) {
    settings.once = true;
    settings.onceWait = std::chrono::seconds(1);
    EXPECT_EQ(run(), FollowEnd::NoDocument);
    EXPECT_TRUE(written().empty());
}

TEST_F(Follower, AStopRequestedWhileABoardIsWrittenEndsAfterTheDocumentIsDone) {
    // The request comes while the document is applied (the stops are held then): the
    // board is written whole, the status sent, and following ends before the next one,
    // which came while the first was applied.
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:05:00+03:00", "93.00", "95.00")}, {}});
    where.holdStops = [this] {
        stop = true;
        return std::make_unique<CountingHold>(holds);
    };

    // The first document completes with one hold, one status and its frame. The second, already
    // queued, is never applied.
    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(transport.statuses().size(), 1u);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
}

// ---------------------------------------------------------------- the office's clock

struct Skewed {
    // The issue time placed in the document, with its UTC offset.
    const char* issued;
    // Whether the case is expected to be applied rather than refused.
    bool applied;
    const char* problem; // the status's problem, UTF-8, when refused
};

// The office clock reads 12:00:05+03:00 with five minutes allowed. 12:06:00+03:00 is 5 min 55 s
// ahead, so it is refused and reported as 6 min. 09:05:00Z is 12:05:00+03:00, 4 min 55 s ahead, so
// it is applied.
TEST_F(Follower, ADocumentIssuedAheadOfTheOfficeClockBeyondTheSkewIsRefusedAndChangesNothing) {
    // The office's clock reads 12:00:05+03:00; five minutes ahead are allowed.
    const Skewed cases[] = {
        {"2099-01-01T09:00:00+03:00", false, nullptr},
        {"2026-12-16T12:06:00+03:00", false, "на 6 мин. позже часов этого компьютера"},
        {"2026-12-16T09:05:00Z", true, nullptr},
    };
    settings.once = true;
    // The applied case comes last; otherwise its record would still be there when a later case
    // checks that no record exists.
    for (const auto& c : cases) {
        // Clearing what was published before each case leaves statuses() holding only this case's
        // status.
        transport.published.clear();
        transport.rounds.push_back({ConnectionState::Up, {doc(c.issued)}, {}});
        const FollowEnd end = run();
        ASSERT_EQ(transport.statuses().size(), 1u) << c.issued;
        const std::string status = transport.statuses()[0];
        if (c.applied) {
            EXPECT_EQ(end, FollowEnd::Applied) << c.issued;
            EXPECT_EQ(lastAppliedIssued(folder.path()), c.issued);
            continue;
        }
        EXPECT_EQ(end, FollowEnd::Refused) << c.issued;
        EXPECT_NE(status.find(R"("result":"refused")"), std::string::npos) << status;
        // Every refused status echoes the document's issue time and the clock wording, whichever
        // case refused it.
        EXPECT_NE(status.find(std::string(R"("issued":")") + c.issued), std::string::npos) << status;
        EXPECT_NE(status.find("позже часов этого компьютера"), std::string::npos) << status;
        EXPECT_NE(status.find("проверьте часы обоих"), std::string::npos) << status;
        if (c.problem) {
            EXPECT_NE(status.find(c.problem), std::string::npos) << status;
        }
        EXPECT_TRUE(written().empty()) << c.issued;
        // default.txt still holds what the rig started with, showing the refusal reached no file.
        EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
        EXPECT_EQ(lastAppliedIssued(folder.path()), std::nullopt);
    }
}

// A record dated past the office clock is not used as the lower bound for ordering. The plain
// document is still refused, but the same issue time built with addressed() is applied and
// replaces the record.
TEST_F(Follower, ARecordDatedAheadOfTheOfficeClockHoldsNoLaterDocumentBackNorLetsAnyThrough) {
    // Written by an office that took a document from a wrong clock before it refused such.
    rememberApplied(folder.path(), "2099-01-01T09:00:00+03:00");
    settings.once = true;
    // It tells nothing of what the boards show: a document with no end might be older.
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::Refused);
    EXPECT_TRUE(written().empty());

    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T09:00:00+03:00");
}

// ---------------------------------------------------------------- boards that did not take it

// Board 2 on a line of its own.
void addSecondBoard(FakeOffice& office, TempFolder& folder) {
    // Board 2 gets its own line, /dev/fake-B, and its frames later carry 0x02 after the opening
    // DLE.
    storeBoardSettings(office.store, 1, "/dev/fake-B", 2, 1, 6);
    folder.write("usetablo.txt", "1\r\n2\r\n");
}

// Takes the first "result" value found after the "problems" key, so a status must list problems
// before its overall result. The 10 skipped characters are the key text itself, up to the opening
// quote of the value.
std::string resultOf(const std::string& status) {
    const auto at = status.find(R"("result":")", status.find(R"("problems")"));
    return status.substr(at + 10, status.find('"', at + 10) - at - 10);
}

// The record holds the issue time, then the boards still owed and the boards that took the rates.
// With A taking and B failing it reads "pending 2" and "took 1". With both failing it reads
// "pending 1 2" and an empty took line. Full success leaves only the issue time.
TEST_F(Follower, TheStatusIsAppliedOnlyWhenEveryStoredBoardTookIt) {
    struct Case {
        bool aOpens, bOpens;
        FollowEnd end;
        const char* result;
        const char* record; // .pelunar-applied afterwards
    };
    const Case cases[] = {
        {true, true, FollowEnd::Applied, "applied", "2026-12-16T09:00:00+03:00\n"},
        {true, false, FollowEnd::BoardFailed, "partial", "2026-12-16T09:00:00+03:00\npending 2\ntook 1\n"},
        {false, false, FollowEnd::BoardFailed, "failed", "2026-12-16T09:00:00+03:00\npending 1 2\ntook\n"},
    };
    addSecondBoard(office, folder);
    settings.once = true;
    for (const auto& c : cases) {
        // Each case starts with no record, so a pending line left by the previous case cannot turn
        // this document into a retry.
        std::filesystem::remove(folder.file(".pelunar-applied"));
        transport.published.clear();
        office.lines["/dev/fake-A"].opens = c.aOpens;
        office.lines["/dev/fake-B"].opens = c.bOpens;
        transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

        EXPECT_EQ(run(), c.end) << c.result;
        ASSERT_EQ(transport.statuses().size(), 1u);
        EXPECT_EQ(resultOf(transport.statuses()[0]), c.result) << transport.statuses()[0];
        EXPECT_EQ(folder.read(".pelunar-applied"), c.record) << c.result;
    }
}

// Board 2 fails at the document, then the retries wait 5, 10, 20 and 40 s, doubling each time. The
// fifth opening finds the port, so no 80 s wait is ever announced.
TEST_F(Follower, ABoardThatFailedIsTriedAgainWithAGrowingWaitUntilItTakesTheRates) {
    addSecondBoard(office, folder);
    office.lines["/dev/fake-B"].opens = false;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    // Board 2's port comes back after four failed openings; following ends once the
    // status is sent again.
    transport.onService = [this] {
        {
            const std::lock_guard lock(office.mutex);
            // The lock guards the fake line state, which the board writing also touches while
            // onService runs.
            if (office.lines["/dev/fake-B"].openings >= 4) office.lines["/dev/fake-B"].opens = true;
        }
        // Stops once the second status, the one after the successful retry, has been published.
        if (transport.statuses().size() == 2) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    // 5, 10, 20 s fail; the try after 40 s more finds the port.
    for (const char* wait : {"in 5 s", "in 10 s", "in 20 s", "in 40 s"})
        EXPECT_TRUE(report.saidSomething(std::string("board(s) 2 did not take the rates issued "
                                                     "2026-12-16T09:00:00+03:00: trying again ") + wait))
            << wait;
    EXPECT_FALSE(report.saidSomething("trying again in 80 s"));
    // Board 2 is opened once at the document and then at four retries. Board 1 took the rates the
    // first time and is never reopened.
    EXPECT_EQ(office.lines["/dev/fake-B"].openings, 5);
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 1);
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x02}, "92.50  94.80  "));
    // Sent after the document and after the round that changed something, not between.
    const auto statuses = transport.statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(resultOf(statuses[0]), "partial");
    EXPECT_EQ(resultOf(statuses[1]), "applied");
    // The final status lists both boards, numbered and labelled 1 and 2, each with the board-level
    // done text.
    const auto boards = nlohmann::json::parse(statuses[1])["boards"];
    ASSERT_EQ(boards.size(), 2u) << statuses[1];
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(boards[i]["board"], i + 1) << statuses[1];
        EXPECT_EQ(boards[i]["label"], std::to_string(i + 1)) << statuses[1];
        EXPECT_EQ(boards[i]["result"], "выполнено") << statuses[1];
    }
    // Once every board has taken the rates, the record shrinks back to just the issue time.
    EXPECT_EQ(folder.read(".pelunar-applied"), "2026-12-16T09:00:00+03:00\n");
}

// The first run leaves board 2 pending in the record. The second run, with no document at all,
// reads the pending board from the record and writes it without reopening board 1.
TEST_F(Follower, AFollowerStartedAgainGoesOnWritingTheBoardsThatOweTheDocument) {
    addSecondBoard(office, folder);
    office.lines["/dev/fake-B"].opens = false;
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    ASSERT_EQ(run(), FollowEnd::BoardFailed);
    EXPECT_TRUE(office.lines["/dev/fake-B"].written.empty());

    // Started again with the board back, and no document coming at all.
    office.lines["/dev/fake-B"].opens = true;
    settings.once = false;
    transport.published.clear();
    transport.onService = [this] {
        // Stops after the first status, which the resumed write publishes.
        if (!transport.statuses().empty()) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x02}, "92.50  94.80  "));
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 1);
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_EQ(resultOf(transport.statuses()[0]), "applied") << transport.statuses()[0];
    EXPECT_EQ(folder.read(".pelunar-applied"), "2026-12-16T09:00:00+03:00\n");
}

TEST_F(Follower, ANewerDocumentTakesTheRetriesOver) {
    office.lines["/dev/fake-A"].opens = false;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    // After the first retry the board comes back and a newer document arrives; the
    // follower goes on long enough for any retry of the older one to fall due.
    bool sent = false;
    std::optional<std::chrono::milliseconds> newerSeen;
    transport.onService = [&] {
        {
            const std::lock_guard lock(office.mutex);
            // Acts only once, at board A's second opening, which is its first retry. It lets the
            // port open from then on and queues a newer document.
            if (!sent && office.lines["/dev/fake-A"].openings >= 2) {
                sent = true;
                office.lines["/dev/fake-A"].opens = true;
                transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:05:00+03:00", "93.00", "95.00")}, {}});
            }
        }
        for (const auto& status : transport.statuses())
            if (!newerSeen && status.find("09:05:00") != std::string::npos) newerSeen = elapsed;
        // Ten minutes past that point is beyond any retry wait seen so far, so a leftover retry of
        // the older document would have fallen due.
        if (newerSeen && elapsed > *newerSeen + std::chrono::minutes(10)) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    // The board takes the newer rates, and the older ones are never tried again.
    EXPECT_EQ(office.lines["/dev/fake-A"].written, frame({0x10, 0x01}, "93.00  95.00  "));
    // Three openings: the failed first write, the failed retry, and the write of the newer
    // document.
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 3);
    EXPECT_EQ(folder.read(".pelunar-applied"), "2026-12-16T09:05:00+03:00\n");
}

// ---------------------------------------------------------------- several documents waiting

TEST_F(Follower, OfTheDocumentsWaitingTogetherOnlyTheNewestIsWritten) {
    // The same two documents in both orders within one round, so the arrival order cannot be what
    // decides which is written.
    const std::vector<std::vector<std::string>> orders = {
        {doc("2026-12-16T09:00:00+03:00"), doc("2026-12-16T09:05:00+03:00", "93.00", "95.00")},
        {doc("2026-12-16T09:05:00+03:00", "93.00", "95.00"), doc("2026-12-16T09:00:00+03:00")},
    };
    settings.once = true;
    for (const auto& order : orders) {
        // The record and the fake line are reset between orders so the second run starts from
        // nothing.
        std::filesystem::remove(folder.file(".pelunar-applied"));
        office.lines["/dev/fake-A"].written.clear();
        transport.rounds.push_back({ConnectionState::Up, order, {}});

        EXPECT_EQ(run(), FollowEnd::Applied);
        EXPECT_EQ(written(), frame({0x10, 0x01}, "93.00  95.00  "));
        EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T09:05:00+03:00");
        // The older document is reported as passed over, neither applied nor refused.
        EXPECT_TRUE(report.saidSomething("the rates issued 2026-12-16T09:00:00+03:00 are passed over for newer ones"));
    }
}

// ---------------------------------------------------------------- the connection while boards are written

TEST_F(Follower, TheConnectionIsServicedWhileTheBoardsAreWritten) {
    // onService marks boardStatus serviced only while a LiveHold exists, that is while a stop hold
    // is taken around the write. A true serviced at the end therefore shows the connection was
    // serviced during the write.
    HeldUntilServiced boardStatus;
    where.status = &boardStatus;
    std::atomic<int> live{0};
    where.holdStops = [&live] { return std::make_unique<LiveHold>(live); };
    transport.onService = [&] {
        if (live > 0) boardStatus.servicedNow();
    };
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_TRUE(boardStatus.serviced);
    // Every hold has been released by the end of the run.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
}

// ---------------------------------------------------------------- one follower, one session

TEST_F(Follower, ASecondFollowerForTheOfficeFolderEndsAtOnce) {
    // Holding the follower lock file first makes this run the second follower for the folder, and
    // it must end before connecting at all.
    const FileLock first(folder.file(kFollowLockFile));
    ASSERT_EQ(first.state(), FileLock::State::Held);
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::FolderInUse);
    EXPECT_EQ(transport.connections, 0);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(report.saidSomething("another follower"));
}

TEST_F(Follower, ABrokerThatDropsTheOfficeRightAfterAcceptingItIsATakeOverAndTheWaitsGrow) {
    settings.clientId = "pelunar-kyiv-1";
    // Four times the broker accepts the office and then drops it. No connection holds, so the
    // waits keep doubling: 1, 2, 4, 8 s.
    for (int i = 0; i < 4; ++i) {
        transport.rounds.push_back({ConnectionState::Up, {}, {}});
        transport.rounds.push_back({ConnectionState::Lost, {}, "connection reset"});
    }
    transport.onService = [this] {
        if (transport.rounds.empty()) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    using std::chrono::seconds;
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8)}));
    // The take-over is named only at the third drop in a row, not at the second, and it names the
    // client id from settings.
    EXPECT_TRUE(report.saidSomething("3 times in a row soon after the broker accepted it: another client with the "
                                     "client id pelunar-kyiv-1 takes this office's session over"));
    EXPECT_FALSE(report.saidSomething("2 times in a row"));
}

TEST_F(Follower, ACertificateThatFailsEndsFollowingAndNothingIsSaidConnected) {
    // An untrusted certificate ends following. The message carries the broker's address, and no
    // following or connected line is reported.
    transport.rounds.push_back({ConnectionState::Untrusted, {}, "the broker's certificate is not trusted"});

    EXPECT_EQ(run(), FollowEnd::Untrusted);
    EXPECT_TRUE(report.saidSomething("mqtt://127.0.0.1:1883: the broker's certificate is not trusted"));
    EXPECT_FALSE(report.saidSomething("following"));
    EXPECT_FALSE(report.saidSomething("connected"));
}

} // namespace
} // namespace pelunar::test
