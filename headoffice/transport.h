#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelunar {

// A message with the topic it came on or goes to; the payload as the broker holds it.
struct TopicMessage {
    std::string topic;
    std::string payload;
    bool operator==(const TopicMessage&) const = default;
};

// What servicing the connection found.
enum class ConnectionState {
    Up,                  // connected, or still waiting for the broker's answer
    Lost,                // the connection is gone; connect() again
    Refused,             // the broker refused the connection (user, password, access)
    SubscriptionRefused, // connected, but the broker will not send the office's rates
    Untrusted,           // the broker's certificate failed verification (TLS): not the broker meant
};

// What one connection to the broker does for the head office and its offices. The MQTT transport
// is the program's; the follower's tests hand in a fake. Every call returns at once or
// within the wait it is given; nothing throws.
class HeadOfficeTransport {
public:
    virtual ~HeadOfficeTransport() = default;

    // Starts a connection, the first one or one after a loss: the network part now,
    // the broker's answer in service(). False with the reason when the broker cannot
    // be reached.
    virtual bool connect(std::string& reason) = 0;
    // One round of network traffic, waiting at most `wait` for it.
    virtual ConnectionState service(std::chrono::milliseconds wait, std::string& reason) = 0;
    // True between the broker's acceptance and the connection's end.
    virtual bool online() const = 0;
    // The next payload that arrived on the subscribed topic, oldest first.
    virtual std::optional<std::string> nextMessage() = 0;
    // Publishes `payload` retained at QoS 1 and services the connection until the
    // broker acknowledges it; false with the reason when it did not within `limit`.
    virtual bool publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds limit,
                         std::string& reason) = 0;
    // Ends the connection on purpose (no will).
    virtual void disconnect() = 0;
};

// What gathering retained messages found, and how the connection stood when it ended:
// Up when the broker went quiet or the time was up, else why it ended sooner.
struct Collected {
    std::vector<TopicMessage> messages; // in the order they came
    ConnectionState end = ConnectionState::Up;
    std::string reason;
    bool subscribed = false; // the broker granted every subscription
};

// The head office's side of a connection: what publish and offices do on it beyond
// what a follower does. Connected (online) before any of these is called.
class HeadOfficeSide : public HeadOfficeTransport {
public:
    // Publishes every message retained at QoS 1, all of them before waiting for any
    // answer, then services the connection until the broker has acknowledged each, the
    // connection ends or `limit` passes. For each message, whether it was acknowledged;
    // `reason` says why one was not.
    virtual std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds limit,
                                         std::string& reason) = 0;
    // Subscribes to the patterns (MQTT wildcards allowed) and gathers what comes: until
    // `quiet` went by without a retained message once the broker granted the
    // subscriptions, and for at most `limit` in all.
    virtual Collected collectRetained(const std::vector<std::string>& patterns, std::chrono::milliseconds quiet,
                                      std::chrono::milliseconds limit) = 0;
    // The messages the broker keeps on these topics (no wildcards), as they are now, in
    // at most `limit`; `subscribed` is false when the broker refused to send a topic.
    virtual Collected retainedNow(const std::vector<std::string>& topics, std::chrono::milliseconds limit) = 0;
};

} // namespace pelunar
