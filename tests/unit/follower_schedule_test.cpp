// Documents the head office scheduled ahead: the office has them at once, holds them
// until their time by its own clock, across a restart too, and a later one replaces a
// held one.
#include "follower_rig.h"
#include "headoffice/follow_state.h"
#include "headoffice/held_document.h"

namespace pelunar::test {
namespace {

// 2026-12-16T09:00:05Z, the office's clock when the follower starts (FollowerRig).
constexpr const char* kStart = "2026-12-16T12:00:05+03:00";

// A document for the rig's office that takes effect at `effective`.
std::string scheduled(const std::string& issued, const std::string& effective, const std::string& buy = "93.00",
                      const std::string& sell = "95.00", const std::string& expires = "2026-12-19T09:00:00+03:00") {
    return R"({"effective": ")" + effective + "\", " + addressed(issued, "kyiv-1", expires, buy, sell).substr(1);
}

struct Schedule : FollowerRig {
    Schedule() {
        // The office's clock moves with the follower's time.
        where.clock = [this] { return kOfficeClock + elapsed.count(); };
    }
    // Runs until `until` of the follower's time has gone by.
    FollowEnd runFor(std::chrono::seconds until) {
        transport.onService = [this, until] {
            if (elapsed >= until) stop = true;
        };
        return run();
    }
    std::string lastStatus() const {
        const auto statuses = transport.statuses();
        return statuses.empty() ? std::string() : statuses.back();
    }
};

TEST_F(Schedule, ADocumentIsHeldUntilItsTimeAndThenApplied) {
    transport.rounds.push_back({ConnectionState::Up, {scheduled("2026-12-16T11:59:00+03:00", "2026-12-16T12:01:05+03:00")}, {}});
    transport.onService = [this] {
        // Half a minute before its time: nothing written, the status says what is held.
        if (elapsed >= std::chrono::seconds(30)) stop = true;
    };
    ASSERT_EQ(run(), FollowEnd::Stopped);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
    EXPECT_NE(lastStatus().find(R"("pending":{"effective":"2026-12-16T12:01:05+03:00","issued":"2026-12-16T11:59:00+03:00"})"),
              std::string::npos)
        << lastStatus();
    EXPECT_NE(lastStatus().find(R"("result":"pending")"), std::string::npos) << "nothing was applied before it";
    EXPECT_TRUE(readHeldDocument(folder.path()));
    // The window's bar learns it from the follower's state.
    ASSERT_TRUE(readFollowState(folder.path()));
    EXPECT_EQ(readFollowState(folder.path())->heldUntil, "2026-12-16T12:01:05+03:00");

    stop = false;
    EXPECT_EQ(runFor(std::chrono::seconds(70)), FollowEnd::Stopped);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "93.00  95.00  "));
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T11:59:00+03:00");
    EXPECT_EQ(lastStatus().find("pending"), std::string::npos) << lastStatus();
    EXPECT_NE(lastStatus().find(R"("result":"applied")"), std::string::npos);
    EXPECT_FALSE(readHeldDocument(folder.path())) << "nothing is held any more";
    EXPECT_EQ(readFollowState(folder.path())->heldUntil, "");
}

TEST_F(Schedule, AHeldDocumentIsAppliedAtItsTimeAfterARestart) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {scheduled("2026-12-16T11:59:00+03:00", "2026-12-16T12:01:05+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::Held);
    EXPECT_EQ(followExitStatus(FollowEnd::Held), 0);
    EXPECT_TRUE(written().empty());

    // Started again after its time, with a broker that hands over nothing.
    settings.once = false;
    stop = false;
    elapsed = std::chrono::minutes(2);
    const auto begun = elapsed;
    transport.onService = [this, begun] {
        if (elapsed - begun >= std::chrono::seconds(5)) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "93.00  95.00  "));
    EXPECT_FALSE(readHeldDocument(folder.path())) << "nothing is held any more";
}

struct Later {
    const char* name;
    std::string document; // what comes after the first one, held until 12:01:05
    Bytes shownAt90s;     // what board 1 shows 90 s on
    friend void PrintTo(const Later& c, std::ostream* os) { *os << c.name; }
};

class ALaterDocument : public Schedule, public ::testing::WithParamInterface<Later> {};

TEST_P(ALaterDocument, ReplacesTheHeldOne) {
    transport.rounds.push_back({ConnectionState::Up, {scheduled("2026-12-16T11:59:00+03:00", "2026-12-16T12:01:05+03:00")}, {}});
    transport.rounds.push_back({ConnectionState::Up, {GetParam().document}, {}});
    EXPECT_EQ(runFor(std::chrono::seconds(90)), FollowEnd::Stopped);
    EXPECT_EQ(written(), GetParam().shownAt90s) << "the first one never takes effect";
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, ALaterDocument,
    ::testing::Values(Later{"at_once", addressed("2026-12-16T11:59:30+03:00", "kyiv-1", "2026-12-19T09:00:00+03:00", "92.00", "94.00"),
                            frame({0x10, 0x01}, "92.00  94.00  ")},
                      Later{"later_still",
                            scheduled("2026-12-16T11:59:30+03:00", "2026-12-16T12:03:05+03:00", "91.00", "93.00"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Schedule, AHeldDocumentWhoseEndCameBeforeItsTimeIsRefusedThen) {
    // Valid until 12:00:35, to take effect at 12:01:05: it never can.
    transport.rounds.push_back(
        {ConnectionState::Up,
         {scheduled("2026-12-16T11:59:00+03:00", "2026-12-16T12:01:05+03:00", "93.00", "95.00", "2026-12-16T12:00:35+03:00")},
         {}});
    EXPECT_EQ(runFor(std::chrono::seconds(90)), FollowEnd::Stopped);
    EXPECT_TRUE(written().empty());
    EXPECT_NE(lastStatus().find(R"("refused":{)"), std::string::npos) << lastStatus();
    EXPECT_EQ(lastStatus().find("pending"), std::string::npos) << lastStatus();
}

TEST_F(Schedule, AnOlderDocumentThanTheHeldOneIsPassedOver) {
    transport.rounds.push_back({ConnectionState::Up, {scheduled("2026-12-16T11:59:00+03:00", "2026-12-16T12:01:05+03:00")}, {}});
    transport.rounds.push_back(
        {ConnectionState::Up, {addressed("2026-12-16T11:58:00+03:00", "kyiv-1", "2026-12-19T09:00:00+03:00", "90.00", "91.00")}, {}});
    EXPECT_EQ(runFor(std::chrono::seconds(90)), FollowEnd::Stopped);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "93.00  95.00  "));
    EXPECT_TRUE(report.saidSomething("passed over for those held until"));
}

TEST_F(Schedule, ADocumentWhoseTimeHasComeIsAppliedAtOnce) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {scheduled("2026-12-16T11:59:00+03:00", kStart)}, {}});
    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "93.00  95.00  "));
}

TEST_F(Schedule, WhileADocumentIsHeldTheStatusStillTellsWhatTheBoardsShow) {
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T11:00:00+03:00")}, {}});
    transport.rounds.push_back({ConnectionState::Up, {}, {}});
    transport.rounds.push_back({ConnectionState::Up, {}, {}});
    // For a month on: the boards are written on a thread of their own, and the fake
    // broker's rounds move the follower's time on fast meanwhile, until the second one
    // is held.
    transport.rounds.push_back({ConnectionState::Up,
                                {scheduled("2026-12-16T11:59:00+03:00", "2027-01-16T09:00:00+03:00", "93.00", "95.00",
                                           "2027-02-01T09:00:00+03:00")},
                                {}});
    int roundsAfter = 0;
    transport.onService = [this, &roundsAfter] {
        if (report.saidSomething("held until then") || (!transport.statuses().empty() && ++roundsAfter > 1000))
            stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    const std::string status = lastStatus();
    EXPECT_NE(status.find(R"("issued":"2026-12-16T11:00:00+03:00")"), std::string::npos) << status;
    EXPECT_NE(status.find(R"("result":"applied")"), std::string::npos) << status;
    EXPECT_NE(status.find(R"("pending":{)"), std::string::npos) << status;
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
}

} // namespace
} // namespace pelunar::test
