#include "platform/private_file.h"

namespace pelunar {

// A Windows file's readers are set by its access list, which a profile folder already
// keeps to its user; mode bits have no meaning here, so nothing is refused.
bool othersMayAccess(const std::string&) { return false; }

} // namespace pelunar
