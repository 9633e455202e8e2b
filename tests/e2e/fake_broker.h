#pragma once
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelunar::e2e {

// A broker that takes one MQTT connection and answers as a test needs, which a real
// broker would not: it holds every acknowledgement back until `expected` messages have
// come, acknowledges all but those on `silentTopics`, then drops the connection. A
// client that waited for each acknowledgement before sending the next message never
// gets one. Subscriptions are granted at once, with nothing retained to send.
class WithholdingBroker {
public:
    WithholdingBroker(std::size_t expected, std::set<std::string> silentTopics);
    ~WithholdingBroker();
    WithholdingBroker(const WithholdingBroker&) = delete;
    WithholdingBroker& operator=(const WithholdingBroker&) = delete;

    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // The topics of the messages received, in order; once the connection has ended.
    std::vector<std::string> received();

private:
    void serve();

    std::size_t expected_;
    std::set<std::string> silent_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::string> topics_;
    std::thread thread_;
};

// A broker of MQTT 3.1.1 alone, as older and smaller brokers are: it refuses an MQTT 5
// connection as such a broker does (the 3.1.1 answer "unacceptable protocol version")
// and takes a 3.1.1 one, hands `retained` over on every subscription, acknowledges
// what is published. One connection after the other, until it goes.
class OldBroker {
public:
    explicit OldBroker(std::string retained);
    ~OldBroker();
    OldBroker(const OldBroker&) = delete;
    OldBroker& operator=(const OldBroker&) = delete;

    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // The protocol levels of the connections so far, in order (4: 3.1.1, 5: MQTT 5).
    std::vector<int> levels();

private:
    void serve();
    void converse(int fd);

    std::string retained_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> levels_;
    std::thread thread_;
};

} // namespace pelunar::e2e
