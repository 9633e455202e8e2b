/*
 * Fills the follower's settings once from the connection options: the topics, the broker's name
 * and a client id derived from the office. It gives the office side the folder, the platform's
 * backends and the local clock, so run() only hands them to followHeadOffice.
 */
#include "headoffice/follow_setup.h"

#include "platform/local_timestamp.h"

namespace pelunar {

FollowSetup::FollowSetup(const ConnectionOptions& options, const std::string& folder)
    : options_(options), journal_(folder) {
    settings_.office = options.office;
    settings_.ratesTopic = options.topic("rates");
    settings_.statusTopic = options.topic("status");
    settings_.brokerName = options.broker.name();
    settings_.clientId = "pelunar-" + options.office;
    office_.folder = folder;
    office_.makeBackends = makePlatformBackends;
    office_.now = [] { return iso8601(localTimestampNow()); };
}

std::optional<std::string> FollowSetup::trust(const std::string& file) {
    // Loading a new file replaces any earlier one; if it has no usable key, both the TrustFile and
    // the settings' pointer are cleared, so no earlier trust lingers.
    trust_.emplace(file);
    if (const TrustListLoading& loaded = trust_->current(); !loaded.keys) {
        std::string refusal = loaded.refusal;
        trust_.reset();
        settings_.trust = nullptr;
        return refusal;
    }
    // The settings point into trust_, valid only while trust_ keeps this value.
    settings_.trust = &*trust_;
    return std::nullopt;
}

FollowEnd FollowSetup::run(HeadOfficeTransport& transport, FollowReport& report) {
    return followHeadOffice(transport, settings_, office_, journal_, report);
}

} // namespace pelunar
