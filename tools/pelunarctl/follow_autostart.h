#pragma once
#include <functional>

#include "command_line.h"
#include "headoffice/connection_options.h"

namespace pelunarctl {

// `pelunarctl follow --autostart on|off [--all]`: following the working directory's
// office folder from every logon of this user, or no longer (Windows; Linux has the
// follow service). `connectionOptions` reads and checks the MQTT options, for on.
int followAutostart(const Invocation& invocation, const std::function<pelunar::ConnectionOptions()>& connectionOptions);

} // namespace pelunarctl
