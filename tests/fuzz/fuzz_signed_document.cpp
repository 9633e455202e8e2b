// Unwrapping a payload from the broker, over arbitrary bytes, with and without a trust
// list: never a crash, one answer each, and the two answers agree. The key is the one
// of tests/data/signing, so the stored envelope signed with it reaches the check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headoffice/key_files.h"
#include "headoffice/signed_document.h"

namespace {

constexpr const char* kPrivatePem = "-----BEGIN PRIVATE KEY-----\n"
                                    "MC4CAQAwBQYDK2VwBCIEIJmXaRu04bFxTLLc0XszshTCIcBLWoL6/MkMW8HzEhZa\n"
                                    "-----END PRIVATE KEY-----\n";
constexpr const char* kPublicPem = "-----BEGIN PUBLIC KEY-----\n"
                                   "MCowBQYDK2VwAyEAepek3bm+js4HCdHAL8sonYfWceuJ7QoMLz6hJnH8MM8=\n"
                                   "-----END PUBLIC KEY-----\n";

struct Keys {
    pelunar::SigningKey signing = std::move(*pelunar::signingKeyFromPem(kPrivatePem, "fuzz").key);
    pelunar::TrustList trusted = std::move(*pelunar::trustListFromPem(kPublicPem, "fuzz").keys);
};

bool answersOnce(const pelunar::Unwrapping& u) {
    const bool refused = u.signature == pelunar::Signature::Refused;
    return refused == !u.refusal.empty() && (!refused || u.document.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelunar::Signature;
    static const Keys keys;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const pelunar::Unwrapping open = pelunar::unwrapDocument(payload);
    const pelunar::Unwrapping strict = pelunar::unwrapDocument(payload, keys.trusted);
    if (!answersOnce(open) || !answersOnce(strict)) __builtin_trap();
    // A trust list never lets through what would pass unsigned or unchecked.
    if (strict.signature == Signature::Unsigned || strict.signature == Signature::NotVerified) __builtin_trap();
    switch (open.signature) {
    case Signature::Unsigned:
        if (open.document != payload || strict.signature != Signature::Refused) __builtin_trap();
        break;
    case Signature::NotVerified:
        if (open.keyId.size() != pelunar::kKeyIdDigits) __builtin_trap();
        if (strict.signature == Signature::Verified && strict.document != open.document) __builtin_trap();
        break;
    case Signature::Refused:
        // A broken envelope or a payload too big is broken whoever is trusted.
        if (strict.signature != Signature::Refused || strict.refusal != open.refusal) __builtin_trap();
        break;
    case Signature::Verified:
        __builtin_trap();
    }
    if (strict.signature == Signature::Verified) {
        if (strict.keyId != keys.signing.id || open.signature != Signature::NotVerified) __builtin_trap();
        // What was signed signs again to a document that checks.
        const pelunar::Signing again = pelunar::signDocument(strict.document, keys.signing);
        if (!again.envelope) __builtin_trap();
        const pelunar::Unwrapping round = pelunar::unwrapDocument(*again.envelope, keys.trusted);
        if (round.signature != Signature::Verified || round.document != strict.document) __builtin_trap();
    }
    return 0;
}
