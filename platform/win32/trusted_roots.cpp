/*
 * Copies the encoded bytes of every certificate in the system's ROOT store, or reports a problem
 * text when the store cannot be opened. The store is closed by its deleter on both paths.
 */
#include "platform/trusted_roots.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

namespace pelunar {

namespace {

struct CloseStore {
    void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};

} // namespace

// Every certificate of the ROOT store, as the system's own programs trust them.
TrustedRoots systemTrustedRoots() {
    TrustedRoots roots;
    const std::unique_ptr<void, CloseStore> store(::CertOpenSystemStoreW(0, L"ROOT"));
    if (!store) {
        roots.problem = "cannot open the Windows certificate store of trusted roots";
        return roots;
    }
    const CERT_CONTEXT* entry = nullptr;
    // Passing the previous entry back frees it and yields the next one; null ends the walk.
    while ((entry = ::CertEnumCertificatesInStore(store.get(), entry)) != nullptr)
        roots.certificates.emplace_back(reinterpret_cast<const char*>(entry->pbCertEncoded), entry->cbCertEncoded);
    return roots;
}

} // namespace pelunar
