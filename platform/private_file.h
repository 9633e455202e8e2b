#pragma once
#include <string>

namespace pelunar {

// Whether a file holding a secret (a private key) may be read or changed by others than
// its owner. A secret others can read is no secret: it is refused before it is used, the
// same rule as for the broker password. False when the file cannot be examined: reading
// it then fails and says so.
bool othersMayAccess(const std::string& path);

} // namespace pelunar
