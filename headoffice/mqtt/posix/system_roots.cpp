#include "headoffice/mqtt/system_roots.h"

#include <mosquitto.h>

namespace pelunar {

namespace {
constexpr const char* kSystemCertificates = "/etc/ssl/certs";
constexpr int kVerifyPeer = 1; // SSL_VERIFY_PEER
} // namespace

// libmosquitto verifies the chain and the host name itself once it has a CA folder.
bool trustSystemRoots(mosquitto* client, const BrokerAddress&, std::string& problem) {
    int rc = mosquitto_tls_set(client, nullptr, kSystemCertificates, nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(client, kVerifyPeer, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) problem = mosquitto_strerror(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

} // namespace pelunar
