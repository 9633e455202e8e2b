#include "headoffice/mqtt/system_roots.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "headoffice/connection_options.h"
#include "platform/trusted_roots.h"

namespace pelunar {

namespace {

constexpr int kVerifyPeer = 1; // SSL_VERIFY_PEER, as libmosquitto's option takes it

struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// libmosquitto verifies the chain and the host name itself once it has a CA folder.
bool trustFolder(mosquitto* client, const std::string& folder, std::string& problem) {
    int rc = mosquitto_tls_set(client, nullptr, folder.c_str(), nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(client, kVerifyPeer, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) problem = mosquitto_strerror(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

// A TLS context of our own with the certificates as its roots. libmosquitto uses a
// context handed to it as it stands: with its own defaults off it neither asks for the
// peer's certificate nor checks the name in it, so both are set here.
bool trustCertificates(mosquitto* client, const std::vector<std::string>& certificates, const BrokerAddress& broker,
                       std::string& problem) {
    const std::unique_ptr<SSL_CTX, FreeContext> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        problem = "cannot make a TLS context";
        return false;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    X509_STORE* roots = SSL_CTX_get_cert_store(context.get());
    for (const auto& encoded : certificates) {
        const auto* der = reinterpret_cast<const unsigned char*>(encoded.data());
        const std::unique_ptr<X509, FreeCertificate> certificate(
            d2i_X509(nullptr, &der, static_cast<long>(encoded.size())));
        // A certificate OpenSSL cannot read could vouch for nothing anyway; one already
        // there (the user's store repeats the machine's) is no fault.
        if (certificate) X509_STORE_add_cert(roots, certificate.get());
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* expected = SSL_CTX_get0_param(context.get());
    // An address in the URL is checked against the certificate's IP entries, a name
    // against its DNS names.
    if (X509_VERIFY_PARAM_set1_ip_asc(expected, broker.host.c_str()) != 1) {
        X509_VERIFY_PARAM_set_hostflags(expected, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(expected, broker.host.c_str(), broker.host.size()) != 1) {
            problem = "the broker's host name cannot be checked in its certificate";
            return false;
        }
    }
    int rc = mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    // The client takes a reference of its own.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, context.get());
    if (rc != MOSQ_ERR_SUCCESS) {
        problem = mosquitto_strerror(rc);
        return false;
    }
    return true;
}

} // namespace

bool trustSystemRoots(mosquitto* client, const BrokerAddress& broker, std::string& problem) {
    const TrustedRoots roots = systemTrustedRoots();
    if (roots.folder) return trustFolder(client, *roots.folder, problem);
    if (!roots.problem.empty()) {
        problem = roots.problem;
        return false;
    }
    return trustCertificates(client, roots.certificates, broker, problem);
}

} // namespace pelunar
