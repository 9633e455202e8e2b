#pragma once
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelunar::e2e {

// A broker that takes one MQTT connection and answers as a test needs, which a real
// broker would not: it holds every acknowledgement back until `expected` messages have
// come, acknowledges all but those on `silentTopics`, then drops the connection. A
// client that waited for each acknowledgement before sending the next message never
// gets one.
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

} // namespace pelunar::e2e
