#pragma once
#include "command_line.h"

namespace pelunarctl {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUnreachable = 1;
inline constexpr int kExitUsage = 2;

// Runs the command; returns the exit status. Throws UsageError and pelunar::Error.
int runCommand(const Invocation& invocation);

} // namespace pelunarctl
