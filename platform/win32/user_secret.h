#pragma once
#include <optional>
#include <string>

namespace pelunar::win32 {

// A secret kept for the Windows user who runs the program (DPAPI, the user's scope):
// the bytes stored can be turned back only by that user on that computer, and only
// with the same `purpose`, so that what was kept for one use cannot be read out
// through another. None when the system refuses.
std::optional<std::string> protectForUser(const std::string& secret, const std::string& purpose);
std::optional<std::string> unprotectForUser(const std::string& stored, const std::string& purpose);

} // namespace pelunar::win32
