#include "hq/mqtt_chain_transport.h"

namespace pelunar::hq {

namespace {

MqttSession serviceSession(const LinkOptions& options) {
    MqttSession session;
    // One service for one chain: a second one started by mistake takes the session
    // over, and the broker says so to the first.
    session.clientId = "pelunar-hq";
    session.cleanSession = true;
    session.watch = {options.topicOf("+", "status"), options.topicOf("+", "online")};
    return session;
}

} // namespace

MqttChainTransport::MqttChainTransport(const LinkOptions& options) : mqtt_(options, serviceSession(options)) {}

std::optional<TopicMessage> MqttChainTransport::nextMessage() {
    auto watched = mqtt_.nextWatched();
    if (!watched) return std::nullopt;
    return std::move(watched->message);
}

} // namespace pelunar::hq
