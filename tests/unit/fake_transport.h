#pragma once
// The broker behind the transport seam, for the follower's and the head office's tests.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headoffice/transport.h"

namespace pelunar::test {
namespace {

// A broker as the follower and the head office see it: a script of what each service
// round finds, the documents it delivers, and what was published; for the head office's
// side, what it keeps retained and which documents it does not acknowledge.
class FakeTransport : public HeadOfficeSide {
public:
    struct Round {
        ConnectionState state = ConnectionState::Up;
        std::vector<std::string> deliver;
        std::string reason;
    };
    std::deque<Round> rounds;
    std::deque<bool> connects;          // results of connect(); empty: it connects
    std::vector<std::pair<std::string, std::string>> published;
    int connections = 0;
    bool up = false;
    std::function<void()> onService;    // runs at each round, before its script
    std::chrono::milliseconds* clock = nullptr; // advanced by each round's wait

    // The broker's side of the head office's commands.
    std::vector<TopicMessage> retained;        // what it keeps
    Collected gathering{{}, ConnectionState::Up, {}, true}; // how gathering them ends; messages from `retained`
    std::set<std::string> unacknowledged;      // topics whose documents it never acknowledges
    std::vector<TopicMessage> sentAll;         // what publishAll() sent
    std::vector<std::string> patterns;         // what collectRetained() subscribed to
    bool answersAtOnce = true;                 // false: connect() leaves the answer to the rounds

    bool connect(std::string& reason) override {
        ++connections;
        bool ok = true;
        if (!connects.empty()) {
            ok = connects.front();
            connects.pop_front();
        }
        if (!ok) reason = "Connection refused";
        up = ok && answersAtOnce;
        return ok;
    }
    ConnectionState service(std::chrono::milliseconds wait, std::string& reason) override {
        if (clock) *clock += wait;
        if (onService) onService();
        if (rounds.empty()) return ConnectionState::Up;
        Round round = rounds.front();
        rounds.pop_front();
        for (auto& d : round.deliver) inbox.push_back(d);
        reason = round.reason;
        if (round.state == ConnectionState::Lost) up = false;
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

    std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds,
                                 std::string& reason) override {
        std::vector<bool> acknowledged;
        for (const auto& m : messages) {
            sentAll.push_back(m);
            acknowledged.push_back(!unacknowledged.contains(m.topic));
            if (!acknowledged.back()) reason = "no acknowledgement in time";
        }
        return acknowledged;
    }
    Collected collectRetained(const std::vector<std::string>& filters, std::chrono::milliseconds,
                              std::chrono::milliseconds) override {
        patterns = filters;
        return gathered(filters);
    }
    Collected retainedNow(const std::vector<std::string>& topics, std::chrono::milliseconds) override {
        return gathered(topics);
    }

    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& [topic, payload] : published)
            if (topic == "pelunar/kyiv-1/status") out.push_back(payload);
        return out;
    }

private:
    std::deque<std::string> inbox;

    // What the broker sends of what it keeps: nothing unless every subscription was granted.
    Collected gathered(const std::vector<std::string>& filters) const {
        Collected collected = gathering;
        if (collected.end != ConnectionState::Up || !collected.subscribed) return collected;
        for (const auto& m : retained)
            for (const auto& filter : filters)
                if (matches(filter, m.topic)) {
                    collected.messages.push_back(m);
                    break;
                }
        return collected;
    }
    // An MQTT filter with '+' for one level.
    static bool matches(const std::string& filter, const std::string& topic) {
        std::size_t f = 0, t = 0;
        while (f < filter.size() && t <= topic.size()) {
            const auto fEnd = std::min(filter.find('/', f), filter.size());
            const auto tEnd = std::min(topic.find('/', t), topic.size());
            const std::string level = filter.substr(f, fEnd - f);
            if (level != "+" && level != topic.substr(t, tEnd - t)) return false;
            f = fEnd + 1;
            t = tEnd + 1;
        }
        return f > filter.size() && t > topic.size();
    }
};

} // namespace
} // namespace pelunar::test
