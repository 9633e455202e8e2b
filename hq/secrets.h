#pragma once
// Random tokens and digests for sessions and salts, from OpenSSL's generator.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelunar::hq {

// `bytes` random bytes from the system's generator. Raises Error when it has none to
// give (a token that could be guessed is worse than no login).
std::string randomBytes(std::size_t bytes);
// 32 random bytes in lower-case hex: a session's cookie, a CSRF token.
std::string randomToken();
// SHA-256 in lower-case hex: the record keeps a session's digest, never the cookie
// itself, so a copy of the file lets nobody in.
std::string sha256Hex(std::string_view bytes);
// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

} // namespace pelunar::hq
