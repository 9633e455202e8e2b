#pragma once
// What the head office's service needs of its one connection to the broker: every
// office's status and online messages, and the documents out, retained. The MQTT
// transport is the program's; the tests hand in a fake.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/transport.h"

namespace pelunar::hq {

class ChainTransport {
public:
    virtual ~ChainTransport() = default;

    // As HeadOfficeTransport's: the network part now, the broker's answer in service().
    virtual bool connect(std::string& reason) = 0;
    virtual ConnectionState service(std::chrono::milliseconds wait, std::string& reason) = 0;
    virtual bool online() const = 0;
    // The next message on an office's status or online topic, oldest first: those the
    // broker kept (handed over on every connection) and those sent since.
    virtual std::optional<TopicMessage> nextMessage() = 0;
    // Publishes every message retained at QoS 1, then services the connection until
    // the broker has acknowledged each or `limit` passes: for each, whether it was.
    virtual std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds limit,
                                         std::string& reason) = 0;
};

} // namespace pelunar::hq
