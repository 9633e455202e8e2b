#include "headoffice/mqtt/system_roots.h"

#include <windows.h>
#include <wincrypt.h>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "headoffice/link_options.h"

namespace pelunar {

namespace {

struct FreeContext {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct CloseStore {
    void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Every certificate of the user's and the machine's trusted roots, as the system's own
// programs trust them. A certificate OpenSSL cannot read is left out: it could vouch
// for nothing anyway.
bool addStoreRoots(X509_STORE* roots) {
    const std::unique_ptr<void, CloseStore> store(::CertOpenSystemStoreW(0, L"ROOT"));
    if (!store) return false;
    const CERT_CONTEXT* entry = nullptr;
    while ((entry = ::CertEnumCertificatesInStore(store.get(), entry)) != nullptr) {
        const unsigned char* der = entry->pbCertEncoded;
        const std::unique_ptr<X509, FreeCertificate> certificate(
            d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded)));
        // One already there (the user's store repeats the machine's) is no fault.
        if (certificate) X509_STORE_add_cert(roots, certificate.get());
    }
    return true;
}

} // namespace

// libmosquitto uses a TLS context handed to it as it stands: with its own defaults
// off it neither asks for the peer's certificate nor checks the name in it, so both
// are set here.
bool trustSystemRoots(mosquitto* client, const BrokerAddress& broker, std::string& problem) {
    const std::unique_ptr<SSL_CTX, FreeContext> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        problem = "cannot make a TLS context";
        return false;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    if (!addStoreRoots(SSL_CTX_get_cert_store(context.get()))) {
        problem = "cannot open the Windows certificate store of trusted roots";
        return false;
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

} // namespace pelunar
