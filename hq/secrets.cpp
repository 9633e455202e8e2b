/*
 * Wraps OpenSSL for the service's random values, digests and comparisons, and turns each failure
 * the library reports into an Error. hex writes raw bytes as lower-case hex, two characters to a
 * byte, for both randomToken and sha256Hex.
 */
#include "hq/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/error.h"

namespace pelunar::hq {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first: byte 0xa5 gives "a5".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

} // namespace

std::string randomBytes(std::size_t bytes) {
    std::string out(bytes, '\0');
    // A count of zero skips the generator and gives an empty string; any other count is narrowed
    // to int for RAND_bytes.
    if (bytes > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes)) != 1)
        throw Error("No random bytes from the system's generator");
    return out;
}

std::string randomToken() {
    const std::string bytes = randomBytes(32);
    // 32 random bytes give 64 hex characters.
    return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw Error("SHA-256 is not available");
    // SHA-256 sets size to 32, so the result is 64 characters.
    return hex(digest, size);
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace pelunar::hq
