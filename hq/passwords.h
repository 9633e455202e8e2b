#pragma once
// Passwords are kept only as scrypt hashes (RFC 7914, through OpenSSL 3's EVP_KDF),
// with the cost and the salt written into the hash itself, so a cost raised later
// leaves the hashes made before it readable:
//     scrypt$<N>$<r>$<p>$<salt, base64>$<key, base64>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelunar::hq {

struct ScryptCost {
    // 16 MiB and about a quarter of a second on the head office's computer: one of the
    // settings OWASP lists as equal in strength (N = 2^14, r = 8, p = 5), with the
    // smallest memory, as the service keeps under 50 MB.
    std::uint64_t n = std::uint64_t{1} << 14;
    std::uint32_t r = 8;
    std::uint32_t p = 5;
};

// The hash of a new password, with a fresh random salt. Raises Error when OpenSSL has no
// scrypt.
std::string hashPassword(std::string_view password, const ScryptCost& cost = {});

// Whether `password` is the one `stored` was made from. A stored text that is no hash
// of ours, or asks for a cost far beyond ours (a changed file trying to take the
// service's memory), matches nothing.
bool verifyPassword(std::string_view password, std::string_view stored);

} // namespace pelunar::hq
