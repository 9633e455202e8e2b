// The head office follower against a fake transport and a fake office: what it
// applies, what it leaves, what it reports, how it ends.
#include <gtest/gtest.h>

#include <deque>

#include "headoffice/follower.h"
#include "office_fakes.h"

namespace pelunar::test {
namespace {

// A broker as the follower sees it: a script of what each service round finds, the
// documents it delivers, and what was published.
class FakeTransport : public HeadOfficeTransport {
public:
    struct Round {
        LinkState state = LinkState::Up;
        std::vector<std::string> deliver;
        std::string reason;
    };
    std::deque<Round> rounds;
    std::deque<bool> connects;          // results of connect(); empty: it connects
    std::vector<std::pair<std::string, std::string>> published;
    int connections = 0;
    bool up = false;
    std::function<void()> onService;    // runs at each round, before its script

    bool connect(std::string& reason) override {
        ++connections;
        bool ok = true;
        if (!connects.empty()) {
            ok = connects.front();
            connects.pop_front();
        }
        if (!ok) reason = "Connection refused";
        up = ok;
        return ok;
    }
    LinkState service(std::chrono::milliseconds, std::string& reason) override {
        if (onService) onService();
        if (rounds.empty()) return LinkState::Up;
        Round round = rounds.front();
        rounds.pop_front();
        for (auto& d : round.deliver) inbox.push_back(d);
        reason = round.reason;
        if (round.state == LinkState::Lost) up = false;
        return round.state;
    }
    bool online() const override { return up; }
    std::optional<std::string> nextMessage() override {
        if (inbox.empty()) return std::nullopt;
        std::string d = inbox.front();
        inbox.pop_front();
        return d;
    }
    bool publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds,
                 std::string&) override {
        published.emplace_back(topic, payload);
        return true;
    }
    void disconnect() override { up = false; }

    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& [topic, payload] : published)
            if (topic == "pelunar/kyiv-1/status") out.push_back(payload);
        return out;
    }

private:
    std::deque<std::string> inbox;
};

class RecordingReport : public FollowReport {
public:
    std::vector<std::string> said;
    std::vector<BoardResult> boards;
    void say(const std::string& utf8) override { said.push_back(utf8); }
    void problem(const std::string& text) override { said.push_back(cp1251::toUtf8(text)); }
    void board(const BoardResult& r) override { boards.push_back(r); }
    bool saidSomething(const std::string& part) const {
        for (const auto& s : said)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
};

std::string doc(const std::string& issued, const std::string& buy = "92.50", const std::string& sell = "94.80") {
    return R"({"issued": ")" + issued + R"(", "rates": [["USD", ")" + buy + R"(", ")" + sell + R"("]]})";
}

struct Follower : ::testing::Test {
    FakeOffice office;
    RecordingStatusLine status;
    TempFolder folder;
    Journal journal{folder.path(), [] { return kNoon; }};
    FakeTransport transport;
    RecordingReport report;
    FollowSettings settings;
    FollowerOffice where;
    bool stop = false;
    std::vector<std::chrono::milliseconds> waits;
    int holds = 0;

    struct CountingHold : StopHold {
        explicit CountingHold(int& n) { ++n; }
    };

    Follower() {
        storeBoardSettings(office.store, 0, "/dev/fake-A", 1, 1, 6);
        folder.write("usetablo.txt", "1\r\n");
        folder.write("valuts.txt", w("USD\r\n"));
        folder.write("default.txt", w("1\r\n2\r\n"));
        settings.ratesTopic = "pelunar/kyiv-1/rates";
        settings.statusTopic = "pelunar/kyiv-1/status";
        settings.brokerName = "mqtt://127.0.0.1:1883";
        settings.onceWait = std::chrono::seconds(10);
        where.folder = folder.path();
        where.makeBackends = office.factory();
        where.status = &status;
        where.stopRequested = [this] { return stop; };
        where.holdStops = [this] { return std::make_unique<CountingHold>(holds); };
        where.now = [] { return std::string("2026-12-16T09:00:05+03:00"); };
        where.wait = [this](std::chrono::milliseconds d) { waits.push_back(d); };
    }
    FollowEnd run() { return followHeadOffice(transport, settings, where, journal, report); }
    const Bytes& written() { return office.lines["/dev/fake-A"].written; }
};

TEST_F(Follower, OnceAppliesTheRetainedDocumentToTheBoardsFilesAndStatus) {
    settings.once = true;
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    EXPECT_EQ(folder.read("default.txt"), "92.50\r\n94.80\r\n");
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T09:00:00+03:00");
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"applied")"), std::string::npos) << transport.statuses()[0];
    ASSERT_EQ(report.boards.size(), 1u);
    EXPECT_EQ(report.boards[0].outcome, Outcome::Done);
    EXPECT_EQ(holds, 1);
}

TEST_F(Follower, ADocumentNoNewerThanTheLastAppliedIsLeftAndNoBoardIsWritten) {
    rememberApplied(folder.path(), "2026-12-16T10:00:00+03:00");
    settings.once = true;
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::AlreadyApplied);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(transport.statuses().empty());
    EXPECT_TRUE(report.saidSomething("no newer than those applied"));
}

TEST_F(Follower, ARefusedDocumentChangesNothingAndSaysWhyInItsStatus) {
    settings.once = true;
    // Sell below buy: the checks refuse it for board 1.
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00", "95.00", "94.80")}, {}});

    EXPECT_EQ(run(), FollowEnd::Refused);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
    EXPECT_EQ(lastAppliedIssued(folder.path()), std::nullopt);
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"refused")"), std::string::npos);
}

TEST_F(Follower, NotADocumentIsRefusedWithItsReason) {
    settings.once = true;
    transport.rounds.push_back({LinkState::Up, {"not json"}, {}});

    EXPECT_EQ(run(), FollowEnd::Refused);
    EXPECT_TRUE(written().empty());
    ASSERT_EQ(transport.statuses().size(), 1u);
    EXPECT_NE(transport.statuses()[0].find(R"("result":"refused")"), std::string::npos);
}

TEST_F(Follower, ABoardThatFailsEndsOnceWithBoardFailed) {
    office.lines["/dev/fake-A"].opens = false;
    settings.once = true;
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::BoardFailed);
    ASSERT_EQ(report.boards.size(), 1u);
    EXPECT_EQ(report.boards[0].outcome, Outcome::LinkError);
}

TEST_F(Follower, TheBrokerLostAndBackIsReconnectedWithAGrowingWaitThatStartsOverOnceOnline) {
    // Lost; two attempts fail (1 s, 2 s), the third connects; then lost again: the
    // wait starts from 1 s, and the document after that is applied.
    transport.rounds.push_back({LinkState::Lost, {}, "connection reset"});
    transport.connects = {true, false, false, true, true};
    transport.rounds.push_back({LinkState::Up, {}, {}});
    transport.rounds.push_back({LinkState::Lost, {}, "connection reset"});
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});
    transport.onService = [this] {
        if (transport.rounds.empty()) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    using std::chrono::seconds;
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(1)}));
    EXPECT_EQ(transport.connections, 5);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    EXPECT_TRUE(report.saidSomething("the connection was lost (connection reset); trying again in 1 s"));
    EXPECT_TRUE(report.saidSomething("connected again"));
}

TEST_F(Follower, ARefusedConnectionOrSubscriptionEndsFollowing) {
    transport.rounds.push_back({LinkState::Refused, {}, "the broker refused the connection: not authorised"});
    EXPECT_EQ(run(), FollowEnd::ConnectionRefused);
    EXPECT_TRUE(report.saidSomething("not authorised"));

    transport.rounds.push_back({LinkState::SubscriptionRefused, {}, {}});
    EXPECT_EQ(run(), FollowEnd::SubscriptionRefused);
    EXPECT_TRUE(report.saidSomething("refused the subscription to pelunar/kyiv-1/rates"));
}

TEST_F(Follower, OnceWithoutADocumentEndsAfterItsWait) {
    settings.once = true;
    settings.onceWait = std::chrono::seconds(1);
    EXPECT_EQ(run(), FollowEnd::NoDocument);
    EXPECT_TRUE(written().empty());
}

TEST_F(Follower, AStopRequestedWhileABoardIsWrittenEndsAfterTheDocumentIsDone) {
    // The request comes while the document is applied (the stops are held then): the
    // board is written whole, the status sent, and following ends before the next one.
    transport.rounds.push_back({LinkState::Up, {doc("2026-12-16T09:00:00+03:00"), doc("2026-12-16T09:05:00+03:00", "93.00", "95.00")}, {}});
    where.holdStops = [this] {
        stop = true;
        return std::make_unique<CountingHold>(holds);
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(transport.statuses().size(), 1u);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
}

} // namespace
} // namespace pelunar::test
