#pragma once
#include "command_line.h"

namespace pelunarctl {

inline constexpr int kExitDone = 0;
inline constexpr int kExitUnreachable = 1;
inline constexpr int kExitUsage = 2;

// Runs the command; returns the exit status. Throws UsageError and pelunar::Error.
int runCommand(const Invocation& invocation);

// True for a command whose work a stop request ends as planned (follow, which runs
// until stopped), so its exit status stays 0 rather than telling of the signal.
bool stopEndsCleanly(const Invocation& invocation);

} // namespace pelunarctl
