#pragma once
#include "command_line.h"

namespace pelunarctl {

// The head office commands: `publish`, `follow` and `offices` over MQTT. Where the platform has no
// MQTT client library the commands only say so.

// The texts of `pelunarctl publish --help`, `follow --help` and `offices --help`, and the
// lines the overall help gives the three commands.
const char* publishUsage();
const char* followUsage();
const char* officesUsage();
const char* headOfficeCommands();

// The exit statuses as for every command; a refused connection is 2.
int runPublish(const Invocation& invocation);
int runFollow(const Invocation& invocation);
int runOffices(const Invocation& invocation);

} // namespace pelunarctl
