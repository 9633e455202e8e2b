#include "hq/mqtt_chain_transport.h"

#include "hq/office_status.h"

namespace pelunar::hq {

namespace {

constexpr int kMostReadsARound = 5000;

MqttSession serviceSession(const ConnectionOptions& options) {
    MqttSession session;
    // One service for one chain: a second one started by mistake takes the session
    // over, and the broker says so to the first.
    session.clientId = "pelunar-hq";
    session.cleanSession = true;
    session.watch = {options.topicOf("+", "status"), options.topicOf("+", "online")};
    // No status of an office comes near this (a status larger than kMaxStatusBytes is
    // not read anyway): a broker of MQTT 5 hands nothing bigger to the service.
    session.maximumPacketBytes = 4 * kMaxStatusBytes;
    return session;
}

} // namespace

MqttChainTransport::MqttChainTransport(const ConnectionOptions& options) : mqtt_(options, serviceSession(options)) {}

ConnectionState MqttChainTransport::service(std::chrono::milliseconds wait, std::string& reason) {
    ConnectionState state = mqtt_.service(wait, reason);
    // The library reads one packet a round when it has nothing of its own waiting, and a
    // chain's statuses come by the hundred after a publication: it goes on reading while
    // they come, so they are recorded together, not one a round.
    for (int round = 0; round < kMostReadsARound && state == ConnectionState::Up; ++round) {
        const std::size_t before = mqtt_.watchedWaiting();
        state = mqtt_.service(std::chrono::milliseconds(0), reason);
        if (mqtt_.watchedWaiting() == before) break;
    }
    return state;
}

std::optional<TopicMessage> MqttChainTransport::nextMessage() {
    auto watched = mqtt_.nextWatched();
    if (!watched) return std::nullopt;
    return std::move(watched->message);
}

} // namespace pelunar::hq
