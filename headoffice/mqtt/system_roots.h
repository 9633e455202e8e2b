#pragma once
#include <string>

struct mosquitto;

namespace pelunar {

struct BrokerAddress;

// TLS without a certificate authority of the office's own: the broker's certificate
// must chain to one of the system's trusted roots and name the broker's host. Linux
// takes the roots from /etc/ssl/certs; Windows from its certificate store, never from
// a folder of that name, which on Windows is a folder on the current drive that any
// user may create. False with the reason when the client cannot be set up so.
bool trustSystemRoots(mosquitto* client, const BrokerAddress& broker, std::string& problem);

} // namespace pelunar
