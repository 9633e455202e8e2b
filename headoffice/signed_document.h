#pragma once
// Signed rates documents: the office trusts the head office's key, not whoever may
// publish on its topic. The signed form, UTF-8 JSON:
//   {"signed": "<the rates document's JSON text>", "key": "<key id>", "ed25519": "<signature>"}
// The signature (Ed25519, base64) is over the UTF-8 bytes of the text exactly as the
// string holds it, so nothing has to be put into a canonical form before checking it.
// The key id (key_files.h) only says which trusted key to check against.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "headoffice/key_files.h"

namespace pelunar {

inline constexpr std::string_view kSignedMember = "signed";
inline constexpr std::string_view kKeyMember = "key";
inline constexpr std::string_view kSignatureMember = "ed25519";
inline constexpr std::size_t kSignatureBytes = 64;
// Room for a rates document at its largest (office/rates_document.h) with its quotes
// escaped; anything bigger is refused before it is parsed.
inline constexpr std::size_t kMaxSignedDocumentBytes = 2 * 1024 * 1024;

struct Signing {
    std::optional<std::string> envelope; // the signed form
    std::string refusal;                 // Windows-1251, when there is none
};

// The signed form of `documentUtf8` (the rates document's JSON text, as it is to be
// read). Refused when the text is not UTF-8 or the result would be too big to be taken.
Signing signDocument(std::string_view documentUtf8, const SigningKey& key);

enum class Signature {
    Unsigned,    // a plain document, taken as it came: no trust list asks for more
    Verified,    // signed by a trusted key and not changed since
    NotVerified, // signed, but without a trust list nothing was checked
    Refused,
};

// A payload from the head office, ready for the rates document's reader or refused.
struct Unwrapping {
    Signature signature = Signature::Refused;
    std::string document; // the rates document's JSON text (UTF-8); empty when refused
    std::string keyId;    // the key that signed it (Verified), the key it names (NotVerified,
                          // and Refused for an untrusted key or a signature that fails)
    std::string refusal;  // Windows-1251, when refused
};

// Without a trust list: a signed document is unwrapped unchecked, a plain one passes.
Unwrapping unwrapDocument(std::string_view payload);
// With one: only what a key of `trusted` signed passes.
Unwrapping unwrapDocument(std::string_view payload, const TrustList& trusted);

// What the office says about a document's signature in its status and journal
// (Windows-1251): checked and by which key, unchecked, none, or why it was refused.
std::string signatureNote(const Unwrapping& unwrapping);

} // namespace pelunar
