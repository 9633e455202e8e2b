#pragma once
#include <string>

struct mosquitto;

namespace pelunar {

struct BrokerAddress;

// TLS without a certificate authority of the office's own: the broker's certificate
// must chain to one of the system's trusted roots (platform/trusted_roots.h) and name
// the broker's host. False with the reason when the client cannot be set up so.
bool trustSystemRoots(mosquitto* client, const BrokerAddress& broker, std::string& problem);

} // namespace pelunar
