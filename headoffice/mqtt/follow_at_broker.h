#pragma once
#include <optional>
#include <string>

#include "headoffice/follow_setup.h"

namespace pelunar {

// Follows the office's rates at the broker, as every program that follows does: a
// clean session under the set-up's client id, online 1 while connected and 0 as the
// will, and 0 said on purpose when following ends while connected. None, with the
// reason, when the MQTT client cannot be set up with the set-up's options.
std::optional<FollowEnd> followAtBroker(FollowSetup& setup, FollowReport& report, std::string& problem);

} // namespace pelunar
