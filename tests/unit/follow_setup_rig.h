#pragma once
// A set-up as the programs make it, with the fakes in place of the platform's parts.
#include "follower_rig.h"
#include "headoffice/follow_setup.h"

namespace pelunar::test {
namespace {

// One office folder with one board, followed by a set-up over the fake broker.
struct SetUpOffice {
    FakeOffice office;
    RecordingStatusLine status;
    TempFolder folder;
    FakeTransport transport;
    RecordingReport report;
    std::chrono::milliseconds elapsed{0};
    FollowSetup setup;

    explicit SetUpOffice(const std::string& id, const std::string& prefix = "pelunar")
        : setup(optionsFor(id, prefix), folder.path()) {
        storeBoardSettings(office.store, 0, "/dev/fake-A", 1, 1, 6);
        folder.write("usetablo.txt", "1\r\n");
        folder.write("valuts.txt", w("USD\r\n"));
        folder.write("default.txt", w("1\r\n2\r\n"));
        setup.once();
        // The program's own parts: its report, its stop, its waits; here fakes, and the
        // office's clock at 2026-12-16T12:00:05+03:00.
        FollowerOffice& where = setup.office();
        where.makeBackends = office.factory();
        where.status = &status;
        where.stopRequested = [] { return false; };
        where.clock = [] { return FollowerRig::kOfficeClock; };
        where.wait = [this](std::chrono::milliseconds d) { elapsed += d; };
        where.elapsed = [this] { return elapsed; };
        transport.clock = &elapsed;
    }
    static ConnectionOptions optionsFor(const std::string& id, const std::string& prefix) {
        ConnectionOptions options;
        options.broker = {"broker.example", 8883, true};
        options.office = id;
        options.prefix = prefix;
        return options;
    }
    FollowEnd follow(const std::string& document) {
        transport.rounds.push_back({ConnectionState::Up, {document}, {}});
        return setup.run(transport, report);
    }
    const Bytes& written() { return office.lines["/dev/fake-A"].written; }
    std::vector<std::string> publishedOn(const std::string& topic) const {
        std::vector<std::string> payloads;
        for (const auto& [t, payload] : transport.published)
            if (t == topic) payloads.push_back(payload);
        return payloads;
    }
};

} // namespace
} // namespace pelunar::test
