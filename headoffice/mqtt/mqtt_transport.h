#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headoffice/connection_options.h"
#include "headoffice/transport.h"

struct mosquitto;

namespace pelunar {

// What a connection sets up each time the broker accepts it.
struct MqttSession {
    std::string clientId;                 // empty: the library makes one
    bool cleanSession = true;
    std::optional<std::pair<std::string, std::string>> will;         // topic, payload; retained
    std::optional<std::string> subscribe;                            // QoS 1
    // Patterns (MQTT wildcards allowed) subscribed at QoS 1 on every connection, as
    // watch() subscribes them once; what comes on them is for nextWatched().
    std::vector<std::string> watch;
    std::optional<std::pair<std::string, std::string>> announcement; // published retained on connect
    // The largest packet this client takes, declared in MQTT 5's CONNECT so that the
    // broker never sends a bigger one: whatever a publisher puts on the topic, the
    // client's memory holds no more than this. None: MQTT 3.1.1, which cannot say it.
    // A broker that refuses MQTT 5 is connected to again with 3.1.1 (the reason says
    // so); it must then keep messages small itself.
    std::optional<std::size_t> maximumPacketBytes;
};

// libmosquitto's global state, for as long as a client may exist.
class MqttLibrary {
public:
    MqttLibrary();
    ~MqttLibrary();
    MqttLibrary(const MqttLibrary&) = delete;
    MqttLibrary& operator=(const MqttLibrary&) = delete;
};

// A message on a watched pattern; `retained`: one the broker kept from before, not one
// sent just now.
struct WatchedMessage {
    TopicMessage message;
    bool retained = false;
};

// The head office connection over MQTT 3.1.1, or MQTT 5 where the session declares the
// largest packet it takes (libmosquitto). The callbacks run inside service(), on the
// caller's thread.
class MqttTransport : public HeadOfficeSide {
public:
    // Fails (valid() false, problem() says why) when the client cannot be made or its
    // user, password, will or TLS settings are refused by the library.
    MqttTransport(const ConnectionOptions& options, MqttSession session);
    ~MqttTransport() override;
    MqttTransport(const MqttTransport&) = delete;
    MqttTransport& operator=(const MqttTransport&) = delete;

    bool valid() const { return static_cast<bool>(handle_) && problem_.empty(); }
    const std::string& problem() const { return problem_; }

    bool connect(std::string& reason) override;
    ConnectionState service(std::chrono::milliseconds wait, std::string& reason) override;
    bool online() const override { return online_; }
    std::optional<std::string> nextMessage() override;
    bool publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds limit,
                 std::string& reason) override;
    void disconnect() override;

    // The head office's side, on a connection that is online.
    // Publishes every message retained at QoS 1, all of them before waiting for any
    // answer, then services the connection until the broker has acknowledged each, the
    // connection ends or `limit` passes. For each message, whether it was acknowledged;
    // `reason` says why one was not.
    std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds limit,
                                 std::string& reason) override;
    // Subscribes to every pattern (MQTT wildcards allowed) at QoS 1; what comes on them
    // is handed over by nextWatched(), each message with its topic (an empty payload is
    // a retained message being cleared: passed over). False with the reason when the
    // request could not be sent.
    bool watch(const std::vector<std::string>& patterns, std::string& reason, int qos = 1);
    // Whether the broker has granted the subscriptions of watch().
    bool watchGranted() const { return watchGranted_; }
    // The next message that came on the watched patterns, oldest first.
    std::optional<WatchedMessage> nextWatched();
    // How many came on them and wait for nextWatched().
    std::size_t watchedWaiting() const { return watched_.size(); }
    // watch(), then gathers what comes: until `quiet` went by without a retained message
    // once the broker granted the subscriptions, and for at most `limit` in all.
    Collected collectRetained(const std::vector<std::string>& patterns, std::chrono::milliseconds quiet,
                              std::chrono::milliseconds limit) override;
    // The messages the broker keeps on these topics (no wildcards), as they are now:
    // subscribes and, once the broker granted it, unsubscribes again. The broker sends
    // what it kept before it answers the unsubscription, so nothing is waited for
    // beyond that answer; at most `limit` in all. `subscribed` is false when the broker
    // refused to send a topic.
    Collected retainedNow(const std::vector<std::string>& topics, std::chrono::milliseconds limit) override;

private:
    struct Destroy {
        void operator()(mosquitto* client) const;
    };
    void connected(int rc);
    // The first connection: MQTT 5 with the largest packet declared, or 3.1.1.
    int firstConnect();
    bool check(int rc, const char* what);
    // Why the broker's certificate failed verification, when it did.
    std::optional<std::string> untrustedCertificate();
    std::string wrongName() const;
    std::string notTrusted(const std::string& detail) const;
    // A TLS failure that is not the certificate's, in words.
    std::string tlsFailure(int rc);

    ConnectionOptions options_;
    MqttSession session_;
    std::unique_ptr<mosquitto, Destroy> handle_;
    std::string problem_;
    bool started_ = false;
    bool online_ = false;
    std::optional<std::string> refusal_;
    std::optional<std::string> untrusted_;
    std::vector<std::string> logged_; // the library's error lines since the last connect
    bool subscriptionRefused_ = false;
    std::set<int> acknowledged_;
    // The newest message on the subscribed topic, not a queue of all that came: a
    // publisher that sends one after the other while boards are written costs the
    // follower one message's memory. Retained messages make the newest the one that
    // counts: it is what the broker would hand over after a reconnection.
    std::optional<std::string> newest_;
    bool mqtt5_ = false;
    bool protocolRefused_ = false;
    // watch()'s subscription and what came on it.
    std::optional<int> watchMid_;
    bool watchGranted_ = false;
    bool watchAnswered_ = false;
    bool watching_ = false;
    std::deque<WatchedMessage> watched_;
    std::optional<int> unwatchMid_;
    bool unwatched_ = false;
};

} // namespace pelunar
