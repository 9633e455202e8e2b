#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pelunar {

// The certificate authorities the system trusts, for TLS without an authority of the
// office's own. Linux: the folder of the system's bundle. Windows: the certificates of
// its store of trusted roots (the user's and the machine's), never a folder: a path
// such as /etc/ssl/certs is there a folder on the current drive that any user may make.
struct TrustedRoots {
    std::optional<std::string> folder;    // OpenSSL's hashed folder of roots
    std::vector<std::string> certificates; // each one DER-encoded
    std::string problem;                   // why there are none, when there are none
};

TrustedRoots systemTrustedRoots();

} // namespace pelunar
