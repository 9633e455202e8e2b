#pragma once
#include <optional>
#include <string>

#include "headoffice/follower.h"
#include "headoffice/link_options.h"

namespace pelunar {

// Follows the office's rates at the broker, as every program that follows does: a
// clean session (client id pelunar-<office>), online 1 while connected and
// 0 as the will, and 0 said on purpose when following ends while connected. The topics
// and the broker's name in `settings` are filled from `options`. None, with the reason,
// when the MQTT client cannot be set up with these options.
std::optional<FollowEnd> followAtBroker(const LinkOptions& options, FollowSettings settings, FollowerOffice& office,
                                        Journal& journal, FollowReport& report, std::string& problem);

} // namespace pelunar
