#pragma once
// The follower's test rig: a fake transport, a fake office and a recording report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "fake_transport.h"
#include "headoffice/applied_record.h"
#include "headoffice/follower.h"
#include "office_fakes.h"
#include "platform/file_lock.h"

namespace pelunar::test {
namespace {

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

// A document as head offices send it now: for an office, with an end. The rig's office
// is kyiv-1; its clock reads 2026-12-16T12:00:05+03:00.
std::string addressed(const std::string& issued, const std::string& office = "kyiv-1",
                      const std::string& expires = "2026-12-19T09:00:00+03:00", const std::string& buy = "92.50",
                      const std::string& sell = "94.80") {
    std::string text = "{";
    if (!office.empty()) text += R"("office": ")" + office + R"(", )";
    if (!expires.empty()) text += R"("expires": ")" + expires + R"(", )";
    return text + doc(issued, buy, sell).substr(1);
}

// Holds a board's exchange (its first status text) until the follower has looked after
// the connection while the boards are being written, or gives up after a few seconds.
class HeldUntilServiced : public StatusLine {
public:
    void setText(const std::string&) override {
        std::unique_lock lock(mutex);
        seen.wait_for(lock, std::chrono::seconds(3), [this] { return serviced; });
    }
    void servicedNow() {
        const std::lock_guard lock(mutex);
        serviced = true;
        seen.notify_all();
    }
    std::mutex mutex;
    std::condition_variable seen;
    bool serviced = false;
};

// Counts the stop holds alive: more than none while the boards are being written.
struct LiveHold : StopHold {
    explicit LiveHold(std::atomic<int>& n) : n_(n) { ++n_; }
    ~LiveHold() override { --n_; }
    std::atomic<int>& n_;
};

struct FollowerRig : ::testing::Test {
    FakeOffice office;
    RecordingStatusLine status;
    TempFolder folder;
    Journal journal{folder.path(), [] { return kNoon; }};
    FakeTransport transport;
    RecordingReport report;
    FollowSettings settings;
    FollowerOffice where;
    std::atomic<bool> stop{false}; // read by the boards' thread too, while it waits for them
    std::vector<std::chrono::milliseconds> waits;
    int holds = 0;
    // The follower's steady time: the transport's rounds and the waits move it on.
    std::chrono::milliseconds elapsed{0};

    struct CountingHold : StopHold {
        explicit CountingHold(int& n) { ++n; }
    };

    FollowerRig() {
        storeBoardSettings(office.store, 0, "/dev/fake-A", 1, 1, 6);
        folder.write("usetablo.txt", "1\r\n");
        folder.write("valuts.txt", w("USD\r\n"));
        folder.write("default.txt", w("1\r\n2\r\n"));
        settings.office = "kyiv-1";
        settings.ratesTopic = "pelunar/kyiv-1/rates";
        settings.statusTopic = "pelunar/kyiv-1/status";
        settings.brokerName = "mqtt://127.0.0.1:1883";
        settings.onceWait = std::chrono::seconds(10);
        where.folder = folder.path();
        where.makeBackends = office.factory();
        where.status = &status;
        where.stopRequested = [this] { return stop.load(); };
        where.holdStops = [this] { return std::make_unique<CountingHold>(holds); };
        where.now = [] { return std::string("2026-12-16T09:00:05+03:00"); };
        where.clock = [] { return kOfficeClock; };
        where.wait = [this](std::chrono::milliseconds d) {
            waits.push_back(d);
            elapsed += d;
        };
        where.elapsed = [this] { return elapsed; };
        transport.clock = &elapsed;
    }
    // 2026-12-16T12:00:05+03:00, the office's clock in every test.
    static constexpr std::int64_t kOfficeClock = 1797411605000;
    FollowEnd run() { return followHeadOffice(transport, settings, where, journal, report); }
    const Bytes& written() { return office.lines["/dev/fake-A"].written; }
    // A refused document leaves the board, the office's rates and the record untouched.
    void expectNothingTaken() {
        EXPECT_TRUE(written().empty());
        EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
        EXPECT_EQ(lastAppliedIssued(folder.path()), std::nullopt);
    }
};

} // namespace
} // namespace pelunar::test
