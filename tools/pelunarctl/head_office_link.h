#pragma once
#include "command_line.h"

namespace pelunarctl {

// The head office link: `publish` and `follow` over MQTT. Where the platform has no
// MQTT client library the commands only say so.

// The texts of `pelunarctl publish --help` / `follow --help`, and the lines the overall
// help gives the two commands.
const char* publishUsage();
const char* followUsage();
const char* officeLinkCommands();

// The exit statuses as for every command; a refused connection is 2.
int runPublish(const Invocation& invocation);
int runFollow(const Invocation& invocation);

} // namespace pelunarctl
