// The follower as one of the office's writers: it waits for the boards another program
// has, gives a board that owes a write what the office means it to show now, tries the
// boards another writer left owing, and tells the office's own programs what it knows.
#include "follower_rig.h"

#include <thread>

#include "headoffice/follow_state.h"
#include "office/intended_rates.h"
#include "office/office_lock.h"

namespace pelunar::test {
namespace {

using namespace std::chrono_literals;

struct FollowerOffice : FollowerRig {
    FollowerOffice() {
        // Board 2 on a line of its own.
        storeBoardSettings(office.store, 1, "/dev/fake-B", 2, 1, 6);
        folder.write("usetablo.txt", "1\r\n2\r\n");
    }
    const Bytes& writtenB() { return office.lines["/dev/fake-B"].written; }
    void portB(bool opens) {
        const std::lock_guard lock(office.mutex);
        office.lines["/dev/fake-B"].opens = opens;
    }
    std::vector<std::string> journalLines() const {
        std::vector<std::string> lines;
        const std::string text = folder.read("journal.csv");
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;) {
            const auto next = text.find("\r\n", at + 2);
            if (next == std::string::npos) break;
            lines.push_back(text.substr(at + 2, next - at - 2));
            at = next;
        }
        return lines;
    }
};

// ---------------------------------------------------------------- one writer at a time

TEST_F(FollowerOffice, ADocumentWaitsForTheBoardsAnotherProgramHas) {
    settings.once = true;
    auto window = std::make_unique<FileLock>(folder.file(kOfficeLockFile));
    ASSERT_EQ(window->state(), FileLock::State::Held);
    bool writtenWhileHeld = false;
    int rounds = 0;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    transport.onService = [&] {
        // The other program lets the boards go a few rounds after the document came.
        if (window && ++rounds == 4) {
            writtenWhileHeld = !written().empty() || folder.read("default.txt") != w("1\r\n2\r\n");
            window.reset();
        }
    };

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_FALSE(writtenWhileHeld) << "a file or a board was written while another program had the boards";
    EXPECT_EQ(rounds, 4);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    EXPECT_EQ(status.texts.front(), w("Табло заняты: пишет другая программа"));
}

TEST_F(FollowerOffice, BoardsBusyForTheWholeWaitLeaveTheDocumentToBeTriedAgain) {
    settings.boardsPatience = 300ms;
    auto window = std::make_unique<FileLock>(folder.file(kOfficeLockFile));
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    transport.onService = [&] {
        if (window && report.saidSomething("wait:")) window.reset();
        if (transport.statuses().size() == 1) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_TRUE(report.saidSomething("the rates issued 2026-12-16T09:00:00+03:00 wait: Табло заняты другой "
                                     "программой дольше 2 мин.: ничего не сделано. Trying again in 5 s"));
    // No refusal was told for it: the one status is the document applied.
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"applied")"), std::string::npos) << transport.statuses()[0];
}

// ---------------------------------------------------------------- what the office means now

TEST_F(FollowerOffice, ABoardThatOwesTheDocumentGetsTheRatesTheOfficeMeansNow) {
    portB(false);
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    bool cashierWrote = false;
    transport.onService = [&] {
        if (transport.statuses().size() == 1 && !cashierWrote) {
            cashierWrote = true;
            // The applied document is the office's intent, board 2 owing it.
            const auto intended = readIntendedRates(folder.path());
            EXPECT_TRUE(intended && intended->intent.by == IntentSource::HeadOffice);
            EXPECT_TRUE(intended && intended->intent.document == "2026-12-16T09:00:00+03:00");
            EXPECT_TRUE(intended && intended->owed == std::set<int>{1});
            // Then the cashier writes newer rates to every board; board 2 is still away.
            intendForAllBoards(folder.path(), {IntentSource::Window, "2026-12-16T11:00:00+03:00", ""},
                               {{"USD", "93.10", "95.20"}});
            settleBoards(folder.path(), {{0, "1", Outcome::Done, {}}, {1, "2", Outcome::LinkError, {}}});
            portB(true);
        }
        if (transport.statuses().size() == 2) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    // The follower's retry gave board 2 the cashier's rates, not the older document's.
    EXPECT_EQ(writtenB(), frame({0x10, 0x02}, "93.10  95.20  "));
    EXPECT_EQ(readIntendedRates(folder.path())->owed, std::set<int>{});
    const auto lines = journalLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(";2;2;/dev/fake-B;запись;выполнено;USD 93.10/95.20"), std::string::npos)
        << lines.back();
}

TEST_F(FollowerOffice, ABoardAnotherWriterReachedMeanwhileIsNotWrittenAgain) {
    portB(false);
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    bool cashierWrote = false;
    transport.onService = [&] {
        if (transport.statuses().size() == 1 && !cashierWrote) {
            cashierWrote = true;
            intendForAllBoards(folder.path(), {IntentSource::Window, "2026-12-16T11:00:00+03:00", ""},
                               {{"USD", "93.10", "95.20"}});
            settleBoards(folder.path(), {{0, "1", Outcome::Done, {}}, {1, "2", Outcome::Done, {}}});
            portB(true);
        }
        if (transport.statuses().size() == 2) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_TRUE(writtenB().empty());
    EXPECT_EQ(office.lines["/dev/fake-B"].openings, 1);
}

TEST_F(FollowerOffice, BoardsAnotherWritersRunLeftOwingAreTriedWithTheFollowersWaits) {
    // The window wrote every board; board 2 was away.
    intendForAllBoards(folder.path(), {IntentSource::Window, "2026-12-16T11:00:00+03:00", ""},
                       {{"USD", "93.10", "95.20"}});
    settleBoards(folder.path(), {{0, "1", Outcome::Done, {}}, {1, "2", Outcome::LinkError, {}}});
    portB(false);
    transport.onService = [&] {
        {
            const std::lock_guard lock(office.mutex);
            if (office.lines["/dev/fake-B"].openings >= 2) office.lines["/dev/fake-B"].opens = true;
        }
        if (!writtenB().empty()) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_EQ(writtenB(), frame({0x10, 0x02}, "93.10  95.20  "));
    EXPECT_TRUE(written().empty()) << "board 1 took its rates and owes nothing";
    EXPECT_TRUE(report.saidSomething("board(s) 2 owe the office's rates: trying again in 5 s"));
    EXPECT_EQ(readIntendedRates(folder.path())->owed, std::set<int>{});
    // Nothing of it is the head office's business.
    EXPECT_TRUE(transport.statuses().empty());
}

// ---------------------------------------------------------------- refusals and clocks

TEST_F(FollowerOffice, ARefusedDocumentIsJournalledOnceHoweverOftenItComes) {
    // Ten minutes ahead of the office's clock.
    const std::string ahead = addressed("2026-12-16T12:10:05+03:00");
    for (int round = 0; round < 3; ++round) transport.rounds.push_back({ConnectionState::Up, {ahead}, {}});
    transport.onService = [&] {
        if (transport.rounds.empty()) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    // A follower started again, and the same document handed over once more.
    transport.rounds.push_back({ConnectionState::Up, {ahead}, {}});
    stop = false;
    EXPECT_EQ(run(), FollowEnd::Stopped);

    EXPECT_EQ(journalLines(),
              std::vector<std::string>{"2026-12-16T12:00:00+03:00;;;;документ;отклонено;USD 92.50/94.80"});
    EXPECT_EQ(transport.statuses().size(), 4u);
    EXPECT_TRUE(written().empty());
}

TEST_F(FollowerOffice, TheDocumentTheBoardsShowIsNotRefusedWhenTheClockDriftsBehind) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T12:00:00+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::Applied);
    // The office's clock goes ten minutes back; the broker hands the same document over.
    where.clock = [] { return kOfficeClock - 10 * 60'000; };
    transport.published.clear();
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T12:00:00+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::AlreadyApplied);
    EXPECT_TRUE(transport.statuses().empty()) << transport.statuses().front();
    EXPECT_EQ(readFollowState(folder.path())->refusal, "");
}

// ---------------------------------------------------------------- the window's view

TEST_F(FollowerOffice, TheStateTellsTheOfficesProgramsWhatWasAppliedRefusedAndTheLink) {
    portB(false);
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T12:10:05+03:00")}, {}});
    transport.rounds.push_back({ConnectionState::Lost, {}, "connection reset"});
    transport.connects = {true, false, true};
    std::vector<FollowState> seen;
    transport.onService = [&] {
        if (const auto s = readFollowState(folder.path()); s && (seen.empty() || !(seen.back() == *s)))
            seen.push_back(*s);
        if (seen.size() == 4 || transport.connections > 3) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);

    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].applied, "2026-12-16T09:00:00+03:00");
    EXPECT_EQ(seen[0].boardsTook, 1);
    EXPECT_EQ(seen[0].boardsSetUp, 2);
    EXPECT_EQ(seen[0].refusal, "");
    EXPECT_NE(cp1251::toUtf8(seen[1].refusal).find("проверьте часы обоих"), std::string::npos);
    EXPECT_EQ(seen[1].refused, "2026-12-16T12:10:05+03:00");
    EXPECT_EQ(seen[1].applied, "2026-12-16T09:00:00+03:00");
    EXPECT_EQ(seen[2].offlineSince, "2026-12-16T09:00:05+03:00");
    EXPECT_EQ(seen[3].offlineSince, "");
}

} // namespace
} // namespace pelunar::test
