// One writer at a time per office, and the office's record of what its boards are
// meant to show.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "office/all_boards.h"
#include "office/board_write.h"
#include "office/intended_rates.h"
#include "office/office_lock.h"
#include "office/texts.h"
#include "office_fakes.h"
#include "platform/error.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- the office lock

// A wait whose time passes only when it pauses: two minutes in no time.
struct FakeWait {
    std::chrono::milliseconds now{0};
    int told = 0;
    int pauses = 0;
    std::function<void()> atEachPause;
    bool stop = false;

    OfficeLockWait wait() {
        OfficeLockWait w;
        w.waiting = [this] { ++told; };
        w.pause = [this](std::chrono::milliseconds ms) {
            now += ms;
            ++pauses;
            if (atEachPause) atEachPause();
        };
        w.elapsed = [this] { return now; };
        w.stopRequested = [this] { return stop; };
        return w;
    }
};

TEST(OfficeLock, OneProgramHasTheBoardsTheNextOnceTheyAreFree) {
    TempFolder folder;
    FakeWait fake;
    OfficeLock first = OfficeLock::take(folder.path(), fake.wait());
    ASSERT_TRUE(first.held()) << first.problem();
    EXPECT_EQ(fake.told, 0); // nothing to wait for, nothing said

    // Another program (here another open of the lock file) finds it taken and waits;
    // the boards come free in the middle of its wait.
    fake.atEachPause = [&] {
        if (fake.pauses == 3) first.release();
    };
    const OfficeLock second = OfficeLock::take(folder.path(), fake.wait());
    EXPECT_TRUE(second.held());
    EXPECT_EQ(fake.told, 1);
    EXPECT_EQ(fake.pauses, 3);
    EXPECT_EQ(officeLockRefusal(second), "");
}

TEST(OfficeLock, AWaiterGivesUpAfterTwoMinutesSayingWhyOnce) {
    TempFolder folder;
    const FileLock otherProgram(folder.file(kOfficeLockFile));
    ASSERT_EQ(otherProgram.state(), FileLock::State::Held);
    FakeWait fake;
    const OfficeLock lock = OfficeLock::take(folder.path(), fake.wait());
    EXPECT_EQ(lock.state(), OfficeLock::State::Busy);
    EXPECT_EQ(fake.told, 1);
    EXPECT_EQ(fake.now, 2min);
    EXPECT_EQ(officeLockRefusal(lock), w("Табло заняты другой программой дольше 2 мин.: ничего не сделано."));
    EXPECT_EQ(texts::kBoardsBusy, w("Табло заняты: пишет другая программа"));
}

TEST(OfficeLock, AStopRequestEndsTheWaitAndAFolderThatIsNotThereSaysSo) {
    TempFolder folder;
    const FileLock otherProgram(folder.file(kOfficeLockFile));
    FakeWait fake;
    fake.atEachPause = [&] { fake.stop = fake.pauses == 2; };
    EXPECT_EQ(OfficeLock::take(folder.path(), fake.wait()).state(), OfficeLock::State::Stopped);
    EXPECT_EQ(fake.pauses, 2);

    const OfficeLock nowhere = OfficeLock::take(folder.file("gone"), FakeWait().wait());
    EXPECT_EQ(nowhere.state(), OfficeLock::State::Unavailable);
    EXPECT_NE(officeLockRefusal(nowhere).find(kOfficeLockFile), std::string::npos);
}

// ---------------------------------------------------------------- the intended rates

IntendedRates sampleRecord() {
    IntendedRates record;
    record.intent = {IntentSource::HeadOffice, "2026-12-16T09:00:05+03:00", "2026-12-16T09:00:00+03:00"};
    record.rates = {{w("Доллар США"), "92.50", "94.80"}, {"EUR", "99.10", "101.30"}};
    // Texts a cell may hold, the file's own separators among them.
    record.boards[2] = {{IntentSource::Window, "2026-12-16T10:42:00+03:00", ""},
                        {{"a\tb\\c", "1\r\n2", ""}, {"", "", "x"}}};
    record.owed = {1, 2};
    return record;
}

TEST(IntendedRates, TheRecordComesBackAsItWasWrittenWhateverItsTextsHold) {
    const IntendedRates record = sampleRecord();
    const auto back = parseIntendedRates(intendedRatesText(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    EXPECT_EQ(back->ratesFor(2), record.boards.at(2).rates);
    EXPECT_EQ(back->ratesFor(0), record.rates);
    EXPECT_EQ(back->intentFor(2).by, IntentSource::Window);
}

TEST(IntendedRates, ADamagedRecordGivesWhatCanBeTrustedOfItAndNothingElse) {
    const std::string good = intendedRatesText(sampleRecord());
    EXPECT_FALSE(parseIntendedRates(""));
    EXPECT_FALSE(parseIntendedRates("something else\nrate\tUSD\t1\t2\n"));
    // Board numbers that no list has, rates of a board never named, unknown lines and
    // a source nobody writes are passed over.
    const auto odd = parseIntendedRates(
        "PELUNAR intended rates 1\nowed\t0\t-4\t99999999999\t7\nboard-rate\t9\tUSD\t1\t2\nwhat\tis\tthis\n"
        "intent\tsomebody\tnow\t\nboard\t5\tnobody\tx\ty\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->owed, std::set<int>{6});
    EXPECT_TRUE(odd->boards.empty());
    EXPECT_EQ(odd->intent, Intent{});
    // A record cut short keeps the lines it has.
    const auto cut = parseIntendedRates(good.substr(0, good.find("rate\tEUR")));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rates.size(), 1u);
}

TEST(IntendedRates, AllBoardsWipeEveryBoardsOwnRatesOneBoardKeepsTheOthers) {
    TempFolder folder;
    EXPECT_FALSE(readIntendedRates(folder.path()));
    writeIntendedRates(folder.path(), sampleRecord());

    const Intent window{IntentSource::Window, "2026-12-16T11:00:00+03:00", ""};
    intendForBoard(folder.path(), 0, window, {{"USD", "1", "2"}});
    IntendedRates record = *readIntendedRates(folder.path());
    EXPECT_EQ(record.ratesFor(0), (std::vector<RateText>{{"USD", "1", "2"}}));
    EXPECT_EQ(record.boards.size(), 2u);
    EXPECT_EQ(record.owed, (std::set<int>{1, 2})); // another board's write owes nothing new

    // Board 1 took its rates, board 2 failed again, board 4 stopped before it was
    // reached, board 5 is no longer set up; a refused board stays as it was.
    record.owed.insert(4);
    writeIntendedRates(folder.path(), record);
    settleBoards(folder.path(), {{0, "1", Outcome::Done, {}},
                                 {1, "2", Outcome::Refused, {}},
                                 {2, "3", Outcome::LinkError, {}},
                                 {3, "4", Outcome::Interrupted, {}},
                                 {4, "5", Outcome::Skipped, {}}});
    record = *readIntendedRates(folder.path());
    EXPECT_EQ(record.owed, (std::set<int>{1, 2, 3}));

    const Intent command{IntentSource::Command, "2026-12-16T12:00:00+03:00", ""};
    intendForAllBoards(folder.path(), command, {{"USD", "3", "4"}});
    record = *readIntendedRates(folder.path());
    EXPECT_EQ(record.intent, command);
    EXPECT_TRUE(record.boards.empty());
    EXPECT_TRUE(record.owed.empty());
    EXPECT_EQ(record.ratesFor(2), (std::vector<RateText>{{"USD", "3", "4"}}));
}

TEST(IntendedRates, ARecordThatCannotBeWrittenIsAnErrorAndLeavesTheOldOne) {
    TempFolder folder;
    writeIntendedRates(folder.path(), sampleRecord());
    // A folder in the way of the temporary file's rename target.
    EXPECT_THROW(writeIntendedRates(folder.file("no-such-folder"), sampleRecord()), Error);
    EXPECT_EQ(*readIntendedRates(folder.path()), sampleRecord());
}

// ---------------------------------------------------------------- writers record it

struct IntendedWrites : AllBoards {
    const Intent intent{IntentSource::Window, "2026-12-16T11:00:00+03:00", ""};
    IntendedWrites() {
        // Board 2 reads its rates back.
        for (const auto& b : frame({0x10, 0x82}, "27.5028.10")) office.lines["/dev/fake-A"].replies.push_back(b);
    }
};

TEST_F(IntendedWrites, AllBoardsRecordTheirRatesBeforeWritingAndTheBoardsThatOweThem) {
    writeIntendedRates(folder.path(), sampleRecord());
    std::optional<IntendedRates> whileWriting;
    office.lines["/dev/fake-B"].afterWrite = [&](const Bytes& written) {
        if (written.size() == 1) whileWriting = readIntendedRates(folder.path());
    };
    const OfficePlan plan = checkOffice(labels, table, 1, office.factory());
    const AllBoardsRun run =
        writeIntendedOffice(folder.path(), intent, plan, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(run.intentFailure, "");
    ASSERT_TRUE(whileWriting);
    EXPECT_EQ(whileWriting->intent, intent);
    EXPECT_EQ(whileWriting->rates, (std::vector<RateText>{{"USD", "27.50", "28.10"}}));
    EXPECT_TRUE(whileWriting->boards.empty());
    // Board 5's port did not open: it owes the rates, and only it.
    EXPECT_EQ(readIntendedRates(folder.path())->owed, std::set<int>{4});
}

TEST_F(IntendedWrites, RatesTheChecksStopLeaveTheRecordAsItWas) {
    writeIntendedRates(folder.path(), sampleRecord());
    table.setCell(kSellColumn, 1, "27.00");
    const OfficePlan plan = checkOffice(labels, table, 1, office.factory());
    writeIntendedOffice(folder.path(), intent, plan, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(*readIntendedRates(folder.path()), sampleRecord());
}

TEST_F(IntendedWrites, ARecordThatCannotBeWrittenWritesNoBoard) {
    const OfficePlan plan = checkOffice(labels, table, 1, office.factory());
    EXPECT_THROW(
        writeIntendedOffice(folder.file("gone"), intent, plan, table, 1, {}, journal, office.factory(), status),
        Error);
    for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;
}

TEST_F(IntendedWrites, OneBoardRecordsItsOwnRatesAndWhetherItTookThem) {
    writeIntendedRates(folder.path(), sampleRecord());
    PlatformBackends b = office.make();
    TCOMMEXCH link(*b.serial, *b.adapters, *b.store);
    // Board 5 does not open: it owes its own rates.
    BoardWrite write = writeIntendedBoard(folder.path(), intent, link, checkBoard(link, 4, table, 1), "5", table, 1, {}, journal);
    EXPECT_EQ(write.result.outcome, Outcome::LinkError);
    IntendedRates record = *readIntendedRates(folder.path());
    EXPECT_EQ(record.ratesFor(4), (std::vector<RateText>{{"USD", "27.50", "28.10"}}));
    EXPECT_EQ(record.intentFor(4), intent);
    EXPECT_EQ(record.owed, (std::set<int>{1, 2, 4}));

    // Board 2 owed the head office's rates and takes the table's: it owes nothing now.
    write = writeIntendedBoard(folder.path(), intent, link, checkBoard(link, 1, table, 1), "2", table, 1, {}, journal);
    EXPECT_EQ(write.result.outcome, Outcome::Done);
    record = *readIntendedRates(folder.path());
    EXPECT_EQ(record.owed, (std::set<int>{2, 4}));
    EXPECT_EQ(record.rates, sampleRecord().rates); // the other boards' rates stay

    // Refused by its checks: nothing recorded.
    table.setCell(kSellColumn, 1, "27.00");
    write = writeIntendedBoard(folder.path(), intent, link, checkBoard(link, 3, table, 1), "4", table, 1, {}, journal);
    EXPECT_EQ(write.result.outcome, Outcome::Refused);
    EXPECT_EQ(readIntendedRates(folder.path())->boards.count(3), 0u);
}

} // namespace
} // namespace pelunar::test
