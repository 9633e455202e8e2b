#pragma once
// Owners for OpenSSL's handles, so no path through the signing code leaks one.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "headoffice/key_files.h"

namespace pelunar::openssl {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const noexcept { EVP_PKEY_CTX_free(context); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free_all(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// EVP_PKEY is the key files' PkeyHandle.
using Pkey = PkeyHandle;

// OpenSSL notes every failure in a queue of the thread, which a later TLS call of the
// broker link would read as its own: whatever we leave there is cleared on the way out.
class ErrorQueueScope {
public:
    ErrorQueueScope() = default;
    ~ErrorQueueScope() { ERR_clear_error(); }
    ErrorQueueScope(const ErrorQueueScope&) = delete;
    ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

} // namespace pelunar::openssl
