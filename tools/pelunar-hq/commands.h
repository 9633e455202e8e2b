#pragma once
#include "command_line.h"

namespace pelunar_hq {

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

// Each returns the exit status; a usage mistake throws UsageError, a record or file
// that cannot be used pelunar::Error.
int serve(const Invocation& inv, const char* programPath);
int userCommand(const Invocation& inv);
int officeCommand(const Invocation& inv);

// --db, or pelunar-hq.db in the working folder.
std::string databasePath(const Invocation& inv);

} // namespace pelunar_hq
