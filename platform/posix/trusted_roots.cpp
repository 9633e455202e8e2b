/*
 * On POSIX, trust OpenSSL's folder /etc/ssl/certs, with no certificates listed.
 */
#include "platform/trusted_roots.h"

namespace pelunar {

TrustedRoots systemTrustedRoots() { return {"/etc/ssl/certs", {}, {}}; }

} // namespace pelunar
