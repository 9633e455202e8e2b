#pragma once
#include <string>

namespace pelunar {

// Whether a file holding a secret (a private key) may be read or changed by others than
// its owner. A secret others can read is no secret: it is refused before it is used, the
// same rule as for the broker password. False when the file cannot be examined: reading
// it then fails and says so.
bool othersMayAccess(const std::string& path);

// Makes `path` a file of its owner alone: created empty when it is missing, and its
// permissions narrowed to the owner when it exists, before any secret goes into it (the
// head office's record holds password hashes and sessions). Raises Error("Cannot create
// file <path>") when it cannot.
void makePrivateFile(const std::string& path);

} // namespace pelunar
