#pragma once
// Texts that come from outside (an office's status, a request), before they are kept
// or shown.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelunar::hq {

// C0 controls, DEL, and C1 controls (U+0080 to U+009F) in UTF-8.
bool hasControlCharacter(std::string_view utf8);
// Characters of well-formed UTF-8 (bytes that start one).
std::size_t characterCount(std::string_view utf8);
// The text as it may be stored and shown anywhere: every control character written
// out as \u001B (so an escape sequence reaches no terminal and no page as one), every
// byte that is not part of well-formed UTF-8 as \xFF; then cut to `limit` bytes at a
// character's boundary. What it gives comes back unchanged: a status the record kept
// reads back as it was.
std::string escapeUntrusted(std::string_view bytes, std::size_t limit);
// Whether JSON text nests objects and arrays deeper than `maxDepth`, counted without
// parsing, so that a hostile text is refused before any parser recurses into it.
bool nestsDeeperThan(std::string_view json, int maxDepth);

} // namespace pelunar::hq
