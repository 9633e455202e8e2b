#include "headoffice/mqtt/follow_at_broker.h"

#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/signed_document.h"

namespace pelunar {

namespace {

// The largest message a follower takes: a signed document at its largest, with room for
// the MQTT packet around it (its header, the topic, the properties a broker adds).
constexpr std::size_t kLargestRatesPacket = kMaxSignedDocumentBytes + 64 * 1024;

} // namespace

std::optional<FollowEnd> followAtBroker(FollowSetup& setup, FollowReport& report, std::string& problem) {
    const ConnectionOptions& options = setup.options();
    MqttSession session;
    session.clientId = setup.clientId();
    // The retained document is the whole backlog: after an absence only the newest
    // counts, and a session kept at the broker would hand over the older ones too.
    session.cleanSession = true;
    session.will = {{options.topic("online"), "0"}};
    session.subscribe = options.topic("rates");
    session.announcement = {{options.topic("online"), "1"}};
    session.maximumPacketBytes = kLargestRatesPacket;
    const MqttLibrary library;
    MqttTransport transport(options, session);
    if (!transport.valid()) {
        problem = transport.problem();
        return std::nullopt;
    }
    const FollowEnd end = setup.run(transport, report);
    if (transport.online()) {
        // Going away on purpose: the will is for going away unannounced.
        std::string reason;
        transport.publish(options.topic("online"), "0", std::chrono::seconds(2), reason);
        transport.disconnect();
    }
    return end;
}

} // namespace pelunar
