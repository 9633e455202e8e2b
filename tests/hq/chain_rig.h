#pragma once
// The engine over a fake broker: what it publishes is kept, what offices say is put in
// its inbox by the test, and time moves only when the test moves it.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headoffice/signed_document.h"
#include "hq/engine.h"
#include "hq/publisher.h"
#include "hq/registry.h"
#include "record_rig.h"
#include "signing_keys.h"

namespace pelunar::hq::test {

class FakeChain : public ChainTransport {
public:
    bool reachable = true;
    bool up = false;
    std::deque<ConnectionState> rounds; // what each service round finds; empty: Up
    std::deque<TopicMessage> inbox;
    std::vector<TopicMessage> published;
    int connections = 0;

    bool connect(std::string& reason) override {
        ++connections;
        up = reachable;
        if (!reachable) reason = "Connection refused";
        return reachable;
    }
    ConnectionState service(std::chrono::milliseconds, std::string& reason) override {
        if (rounds.empty()) return ConnectionState::Up;
        const ConnectionState state = rounds.front();
        rounds.pop_front();
        if (state != ConnectionState::Up) {
            up = false;
            reason = "the connection was lost";
        }
        return state;
    }
    bool online() const override { return up; }
    std::optional<TopicMessage> nextMessage() override {
        if (inbox.empty()) return std::nullopt;
        TopicMessage m = inbox.front();
        inbox.pop_front();
        return m;
    }
    std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds,
                                 std::string&) override {
        published.insert(published.end(), messages.begin(), messages.end());
        return std::vector<bool>(messages.size(), up);
    }

    // What went to one office's rates topic, in order.
    std::vector<std::string> sentTo(const std::string& office) const {
        std::vector<std::string> payloads;
        for (const auto& m : published)
            if (m.topic == "pelunar/" + office + "/rates") payloads.push_back(m.payload);
        return payloads;
    }
};

// The rates document inside what was sent (signed or not).
inline nlohmann::json documentOf(const std::string& payload) {
    const Unwrapping unwrapped = unwrapDocument(payload);
    return nlohmann::json::parse(unwrapped.document);
}

struct ChainRig : RecordRig {
    Millis now = kMorning;
    PkeyHandle keyPair = pelunar::test::generatedKey("ED25519");
    SigningKey key{[&] {
        EVP_PKEY_up_ref(keyPair.get());
        return PkeyHandle(keyPair.get());
    }(), keyIdOf(*keyPair)};
    FakeChain chain;
    EventHub events;
    std::vector<std::string> logged;
    Publisher publisher{db, &key, [this] { return now; }};
    EngineSettings settings = [] {
        EngineSettings s;
        s.reconcile = {5'000, 30'000};
        s.alerts = {15 * 60'000, 10 * 60'000};
        return s;
    }();
    std::unique_ptr<Engine> engine;

    ChainRig() { startEngine(); }
    // A new engine over the same record: the service started again.
    void startEngine() {
        engine = std::make_unique<Engine>(db, chain, publisher, events, settings, [this] { return now; },
                                          [this](const std::string& line) { logged.push_back(line); });
    }
    void registerOffice(const std::string& id, const std::vector<std::string>& groups = {}) {
        Registry(db).add(id, "", groups, now);
        engine->wake();
    }
    std::int64_t publish(const std::vector<std::string>& offices, std::optional<Millis> effective = std::nullopt,
                         int validHours = 72) {
        const auto id = publisher.publish({"anna", offices, {{"USD", "92.50", "94.80"}}, effective, validHours});
        engine->wake();
        return id;
    }
    void round() { engine->round(); }
    // Time moves on by `ms`, one round every second of it.
    void pass(Millis ms) {
        for (Millis gone = 0; gone < ms;) {
            const Millis step = std::min<Millis>(1000, ms - gone);
            now += step;
            gone += step;
            round();
        }
    }
    void says(const std::string& office, const std::string& leaf, const std::string& payload) {
        chain.inbox.push_back({"pelunar/" + office + "/" + leaf, payload});
    }
    // A follower's status: the document it applied last, what became of it.
    void applied(const std::string& office, const std::string& issued, const std::string& result = "applied") {
        const std::string board = result == "applied" ? "выполнено" : "ошибка связи";
        says(office, "status",
             nlohmann::json{{"issued", issued},
                            {"applied", "2026-12-16T12:00:05+03:00"},
                            {"result", result},
                            {"problems", nlohmann::json::array()},
                            {"boards", {{{"board", 1}, {"label", "1"}, {"result", board}}}}}
                 .dump());
    }
    std::string issuedTo(const std::string& office) {
        const auto sent = chain.sentTo(office);
        return sent.empty() ? std::string() : documentOf(sent.back())["issued"].get<std::string>();
    }
};

} // namespace pelunar::hq::test
