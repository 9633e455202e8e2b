#pragma once
// A document the head office scheduled ahead ("effective"): the office has it at once,
// so an office off-line at that hour still changes its boards then, and holds it until
// that moment by its own clock. Held in the office folder, so a follower started again
// (or the computer) still applies it at its time. A later document replaces it.
#include <cstdint>
#include <optional>
#include <string>

#include "headoffice/rates_document.h"

namespace pelunar {

// The held document as it came from the broker (signed or not): read again after a
// restart, it is checked again as any document is. Empty: nothing held.
inline constexpr const char* kHeldDocumentFile = ".pelunar-held.json";

// Whether `document` is to be held rather than applied: it names a moment to take
// effect that `now` (the office's clock, milliseconds since 1970-01-01 UTC) has not
// reached.
bool takesEffectLater(const RatesDocument& document, std::int64_t now);

// Keeps `payload` as the held document, replacing any before it, or holds nothing
// (none). Raises Error when the file cannot be written.
void keepHeldDocument(const std::string& folder, const std::optional<std::string>& payload);
// The held document, or none when nothing is held. Raises Error when the file is there
// but cannot be read.
std::optional<std::string> readHeldDocument(const std::string& folder);

// The status an office sends (statusDocumentJson's or refusalStatusJson's text), naming
// the document it holds, when it holds one (and no other when it holds none):
//   "pending": {"issued": ..., "effective": ...}
// With nothing applied yet (`status` empty), {"issued": "", "applied": `now`, "result":
// "pending", "problems": [], "boards": []} beside it.
std::string statusWithHeld(const std::string& status, const RatesDocument* held, const std::string& now);

} // namespace pelunar
