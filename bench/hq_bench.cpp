// The head office's service with a chain of N offices, all on this machine: one
// publication to every office through the API, and the time until every office's
// status is in the record. The offices are one program of this benchmark that answers
// as N followers would (a status for each document, retained, on each office's topic):
// N real followers with their boards do not fit two cores (see the chain benchmark).
// Prints figures, asserts nothing.
//
//   hq_bench [--offices 1000] [--runs 5]
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/signed_document.h"
#include "hq/database.h"
#include "hq/registry.h"
#include "hq/schema.h"
#include "hq/users.h"
#include "processes.h"
#include "temp_folder.h"

using namespace pelunar;
using namespace pelunar::e2e;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr const char* kOpenssl = "/usr/bin/openssl";
// The topic prefix the service publishes under and the answering offices watch.
constexpr const char* kPrefix = "bench";

// Thrown, not exited with: the broker and the service end with their owners.
struct Failure {
    std::string what;
};
// Throws rather than exits, so main can catch it.
[[noreturn]] void fail(const std::string& what) { throw Failure{what}; }

// Returns seconds on the steady clock since start.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// N followers in one: every document that comes on <prefix>/+/rates is answered, as a
// follower answers once its boards took it, with an applied status on that office's
// status topic.
class Answering {
public:
    // Watches every office's rates topic, then waits up to 100 × 50 ms = 5 s for the watch to be
    // granted. It publishes an online flag "1" for each of O0 to O<offices-1> in one batch, then
    // starts the answering thread.
    Answering(const std::string& port, int offices) {
        ConnectionOptions options;
        options.broker.host = "127.0.0.1";
        options.broker.port = std::stoi(port);
        options.prefix = kPrefix;
        MqttSession session;
        session.watch = {std::string(kPrefix) + "/+/rates"};
        transport_ = std::make_unique<MqttTransport>(options, session);
        std::string reason;
        if (!transport_->connect(reason)) fail("the answering offices: " + reason);
        for (int i = 0; i < 100 && !transport_->watchGranted(); ++i) transport_->service(std::chrono::milliseconds(50), reason);
        std::vector<TopicMessage> online;
        for (int i = 0; i < offices; ++i) online.push_back({std::string(kPrefix) + "/O" + std::to_string(i) + "/online", "1"});
        transport_->publishAll(online, std::chrono::seconds(10), reason);
        thread_ = std::thread([this] { run(); });
    }
    // Sets stop_ and joins. The thread sees stop_ after its current 10 ms service round and any
    // publish it is in.
    ~Answering() {
        stop_ = true;
        thread_.join();
    }
    // Counts the documents answered so far; measure compares it with the count from before its
    // publish.
    int received() const { return received_; }

private:
    void run() {
        std::string reason;
        while (!stop_) {
            transport_->service(std::chrono::milliseconds(10), reason);
            std::vector<TopicMessage> statuses;
            while (auto m = transport_->nextWatched()) {
                // Retained messages are skipped.
                if (m->retained) continue; // a document of a run before
                // Unwraps the document, then parses it with exceptions turned off. Text that is
                // not JSON gives a discarded value, which fails the object check and is skipped.
                const Unwrapping unwrapped = unwrapDocument(m->message.payload);
                const json document = json::parse(unwrapped.document, nullptr, false);
                if (!document.is_object()) continue;
                // The office comes from the document's "office" field, and is empty when the field
                // is absent.
                const std::string office = document.value("office", "");
                // The status copies the document's issued time into both issued and applied,
                // reports one board, and carries the key ID the unwrapping found.
                statuses.push_back({std::string(kPrefix) + "/" + office + "/status",
                                    json{{"issued", document["issued"]},
                                         {"applied", document["issued"]},
                                         {"result", "applied"},
                                         {"problems", json::array()},
                                         {"boards", {{{"board", 1}, {"label", "1"}, {"result", "выполнено"}}}},
                                         {"key", unwrapped.keyId},
                                         {"verified", true}}
                                        .dump()});
                // A document is counted only once its status has been queued.
                ++received_;
            }
            // All statuses from one round go out in a single publishAll.
            if (!statuses.empty()) transport_->publishAll(statuses, std::chrono::seconds(10), reason);
        }
    }
    std::unique_ptr<MqttTransport> transport_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
};

struct Options {
    int offices = 1000;
    int runs = 5;
};

// Reads name–value pairs. An unknown name fails, a lone trailing argument is ignored, and an
// office or run count below 1 fails.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--offices") o.offices = std::atoi(argv[i + 1]);
        else if (name == "--runs") o.runs = std::atoi(argv[i + 1]);
        else fail("usage: hq_bench [--offices N] [--runs N]");
    }
    if (o.offices < 1 || o.runs < 1) fail("usage: hq_bench [--offices N] [--runs N]");
    return o;
}

} // namespace

// Declared ahead so that main, which catches its failures, can come first.
int measure(const Options& o);

int main(int argc, char** argv) {
    // A Failure is printed with status 1, after the objects in measure have been destroyed by the
    // unwinding.
    try {
        return measure(parse(argc, argv));
    } catch (const Failure& f) {
        std::fprintf(stderr, "hq_bench: %s\n", f.what.c_str());
        return 1;
    }
}

// Starts the broker, creates the signing key, writes the registry and a publisher user straight
// into the database, starts the answering offices and the service, and logs in. Each run then
// publishes once and polls until every status is recorded. The service and broker are stopped at
// the end.
int measure(const Options& o) {
    test::TempFolder folder;
    const int brokerPort = freePort(), httpPort = freePort();
    // Uses the same loopback-only, anonymous broker configuration as the chain benchmark.
    folder.write("mosquitto.conf", "user root\nlistener " + std::to_string(brokerPort) +
                                       " 127.0.0.1\nallow_anonymous true\npersistence false\nmax_queued_messages 0\n"
                                       "log_dest stderr\nlog_type error\n");
    RunningProgram broker({kMosquitto, "-c", folder.file("mosquitto.conf")}, folder.path(), {});
    // Waits at most 5 s for the broker's port to accept connections.
    for (int tries = 0; tries < 100 && !accepting(brokerPort); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (runProgram({kOpenssl, "genpkey", "-algorithm", "ed25519", "-out", "head.key"}, folder.path(), {}).status != 0)
        fail("openssl genpkey");
    ::chmod(folder.file("head.key").c_str(), 0600);
    {
        // The registry, written straight into the record before the service starts.
        hq::Database db(folder.file("hq.db"));
        // Migrates the schema before any rows are added. All offices are added inside one
        // transaction that commits together; the user is added after the commit. The block closes
        // this database handle before the service opens the same file.
        hq::migrate(db);
        hq::Transaction transaction(db);
        for (int i = 0; i < o.offices; ++i)
            hq::Registry(db).add("O" + std::to_string(i), "Office " + std::to_string(i), {"all"}, hq::systemMillis());
        transaction.commit();
        hq::Users(db).add("anna", hq::Role::Publisher, "anna-password", hq::systemMillis());
    }
    // The MqttLibrary is created before the answering offices' transport.
    const MqttLibrary library;
    Answering offices(std::to_string(brokerPort), o.offices);

    // Its log goes to a file: nobody has to keep reading it while it runs.
    RunningProgram service({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>hq.log", PELUNAR_HQ_PATH, "serve", "--broker", "mqtt://127.0.0.1:" + std::to_string(brokerPort),
                            "--prefix", kPrefix, "--sign-key", "head.key", "--db", "hq.db", "--listen",
                            "127.0.0.1:" + std::to_string(httpPort)},
                           folder.path(), {});
    // Waits up to 200 × 50 ms = 10 s for the service's HTTP port.
    for (int tries = 0; tries < 200 && !accepting(httpPort); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    httplib::Client api("127.0.0.1", httpPort);
    // The 30 s read time-out gives publish to many offices time to answer.
    api.set_read_timeout(std::chrono::seconds(30));
    const auto login = api.Post("/api/login", json{{"user", "anna"}, {"password", "anna-password"}}.dump(),
                                "application/json");
    if (!login || login->status != 200) fail("no login");
    // Only the cookie's name=value part, up to the first ';', is sent back. The CSRF token comes
    // from the login answer's body.
    const std::string cookie = login->get_header_value("Set-Cookie");
    const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))},
                                   {"X-CSRF-Token", json::parse(login->body)["csrf"].get<std::string>()}};
    // The online flags in the record before the first publication.
    for (int i = 0; i < 200; ++i) {
        // Polls until the last office in the list shows online, at most 200 × 50 ms = 10 s. After
        // that it carries on either way.
        const auto rows = api.Get("/api/offices", headers);
        if (rows && json::parse(rows->body).back()["online"] == true) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The first value is printed as VmRSS.
    const auto idle = memoryOf(service.pid());
    std::printf("%d offices registered, the service's VmRSS idle %ld KiB; load average %s", o.offices, idle.first,
                readFile("/proc/loadavg").c_str());

    const json rates = json::parse(R"([["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "99.90"],
        ["Фунт", "115.20", "117.80"], ["Юань", "12.10", "12.90"], ["Франк", "101.00", "103.50"]])");
    for (int run = 1; run <= o.runs; ++run) {
        // Taking received() before publishing means only this run's documents count toward
        // allSent.
        const int before = offices.received();
        const auto start = Clock::now();
        const auto published = api.Post("/api/publish", headers, json{{"rates", rates}}.dump(), "application/json");
        // Times how long the HTTP answer took.
        const double answered = since(start);
        // Any answer other than 201 ends the benchmark with the response body.
        if (!published || published->status != 201) fail("publish: " + (published ? published->body : "no answer"));
        const auto id = json::parse(published->body)["publication"].get<long long>();
        double allSent = 0;
        double recorded = 0;
        for (;;) {
            // Set once, the first time the answering offices have taken every document of this
            // run.
            if (allSent == 0 && offices.received() - before >= o.offices) allSent = since(start);
            const auto view = api.Get("/api/publications/" + std::to_string(id), headers);
            // The run is complete when the publication's applied count equals the number of
            // offices.
            if (view && json::parse(view->body)["counts"]["applied"] == o.offices) {
                recorded = since(start);
                break;
            }
            if (since(start) > 120) fail("not every status was recorded in 2 minutes");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto memory = memoryOf(service.pid());
        std::printf("run %d: publish answered %.0f ms, every document at the offices %.0f ms, every status in the record "
                    "%.0f ms; VmRSS %ld KiB, VmHWM %ld KiB; load average %s",
                    run, answered * 1000, allSent * 1000, recorded * 1000, memory.first, memory.second,
                    readFile("/proc/loadavg").c_str());
        // Pauses half a second before the next run.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Stops the service and waits for it before the database file's size is read.
    service.signal(SIGTERM);
    service.finish(std::chrono::seconds(20));
    // The error_code overload of file_size does not throw.
    std::error_code ignored;
    std::printf("the record after %d publications to %d offices: %.1f MiB\n", o.runs, o.offices,
                static_cast<double>(std::filesystem::file_size(folder.file("hq.db"), ignored)) / 1048576.0);
    // The broker is stopped last, after the service has ended.
    broker.signal(SIGTERM);
    broker.finish(std::chrono::seconds(5));
    return 0;
}
