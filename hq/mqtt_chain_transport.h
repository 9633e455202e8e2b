#pragma once
#include "headoffice/mqtt/mqtt_transport.h"
#include "hq/chain_transport.h"

namespace pelunar::hq {

// The service's connection over libmosquitto: client id pelunar-hq, a clean session
// that subscribes to <prefix>/+/status and <prefix>/+/online each time it connects.
class MqttChainTransport : public ChainTransport {
public:
    explicit MqttChainTransport(const ConnectionOptions& options);

    bool valid() const { return mqtt_.valid(); }
    const std::string& problem() const { return mqtt_.problem(); }

    bool connect(std::string& reason) override { return mqtt_.connect(reason); }
    ConnectionState service(std::chrono::milliseconds wait, std::string& reason) override;
    bool online() const override { return mqtt_.online(); }
    std::optional<TopicMessage> nextMessage() override;
    std::vector<bool> publishAll(const std::vector<TopicMessage>& messages, std::chrono::milliseconds limit,
                                 std::string& reason) override {
        return mqtt_.publishAll(messages, limit, reason);
    }

private:
    MqttTransport mqtt_;
};

} // namespace pelunar::hq
