/*
 * Hashes and checks passwords with scrypt through OpenSSL's EVP_KDF. hashPassword draws a fresh
 * salt, derives a 32-byte key and writes cost, salt and key into one $-separated text.
 * verifyPassword splits that text, bounds the cost it asks for, derives again with the stored salt
 * and cost, and compares the keys through sameSecret. derive is the one place OpenSSL is called,
 * and any failure there comes back as no key.
 */
#include "hq/passwords.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <optional>
#include <vector>

#include "headoffice/base64.h"
#include "hq/secrets.h"
#include "platform/error.h"

namespace pelunar::hq {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// The most any hash may ask for: 64 times our own cost in memory.
constexpr std::uint64_t kLargestN = std::uint64_t{1} << 20;
// Bounds on r and p that a stored hash may ask for; verifyPassword refuses anything above them.
constexpr std::uint32_t kLargestR = 16;
constexpr std::uint32_t kLargestP = 64;
// Given to OpenSSL as scrypt's memory ceiling. The 128·N·r bytes scrypt needs come to exactly 2^31
// at the largest N and r accepted.
constexpr std::uint64_t kMaxMemory = std::uint64_t{1} << 31;

// Deleters so the fetched KDF and its context are freed on every return path.
struct KdfFree {
    void operator()(EVP_KDF* kdf) const noexcept { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* context) const noexcept { EVP_KDF_CTX_free(context); }
};

// Returns none when SCRYPT cannot be fetched, the context cannot be made, or derivation fails,
// including a cost that OpenSSL rejects.
std::optional<std::string> derive(std::string_view password, std::string_view salt, const ScryptCost& cost) {
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
    if (!kdf) return std::nullopt;
    const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) return std::nullopt;
    // An empty password still needs a pointer that is not null.
    static const char kNothing = 0;
    // Copied into locals because OSSL_PARAM takes non-const pointers to the values.
    std::uint64_t n = cost.n;
    std::uint32_t r = cost.r;
    std::uint32_t p = cost.p;
    std::uint64_t memory = kMaxMemory;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<char*>(password.empty() ? &kNothing : password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &memory),
        OSSL_PARAM_construct_end(),
    };
    std::string key(kKeyBytes, '\0');
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(key.data()), key.size(), params) != 1)
        return std::nullopt;
    return key;
}

// Splits on every '$' and keeps empty pieces, so "a$$b" gives three parts and a trailing '$' adds
// an empty last one. verifyPassword relies on the exact count.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto bar = text.find('$');
        parts.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos) return parts;
        text.remove_prefix(bar + 1);
    }
}

// Accepts only plain decimal digits, at most 10 of them, so the value stays far below uint64
// overflow. "16384" gives 16384, while "" and "1e4" give none.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

std::string hashPassword(std::string_view password, const ScryptCost& cost) {
    const std::string salt = randomBytes(kSaltBytes);
    const auto key = derive(password, salt, cost);
    // Throws only when derive fails, since no stored text exists yet to fall back on.
    if (!key) throw Error("scrypt is not available from OpenSSL");
    return "scrypt$" + std::to_string(cost.n) + "$" + std::to_string(cost.r) + "$" + std::to_string(cost.p) + "$" +
           base64::encode(salt) + "$" + base64::encode(*key);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    const auto parts = fields(stored);
    if (parts.size() != 6 || parts[0] != "scrypt") return false;
    const auto n = number(parts[1]), r = number(parts[2]), p = number(parts[3]);
    // N a power of two above 1, as scrypt needs; no cost beyond the bounds.
    if (!n || !r || !p || *n < 2 || *n > kLargestN || (*n & (*n - 1)) != 0 || *r < 1 || *r > kLargestR || *p < 1 ||
        *p > kLargestP)
        return false;
    const auto salt = base64::decode(parts[4]);
    const auto expected = base64::decode(parts[5]);
    // A key of the wrong length is refused before any derivation is paid for.
    if (!salt.valid || !expected.valid || expected.bytes.size() != kKeyBytes) return false;
    const auto key = derive(password, salt.bytes,
                            ScryptCost{*n, static_cast<std::uint32_t>(*r), static_cast<std::uint32_t>(*p)});
    // A failed derivation counts as no match.
    return key && sameSecret(*key, expected.bytes);
}

} // namespace pelunar::hq
