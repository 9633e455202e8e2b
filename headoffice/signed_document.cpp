/*
 * Builds and opens the signed form of a rates document, using OpenSSL for the Ed25519 step.
 * signDocument signs the UTF-8 text and wraps it in a JSON object with the members signed, key and
 * ed25519, in that order. Both unwrapDocument overloads first check the size, then use
 * openEnvelope to tell a plain payload from the signed form and to check the envelope's shape.
 * Without a trust list the text passes unchecked; with one, only a signature that one of the
 * trusted keys verifies lets it pass. Every refusal is Windows-1251 text that signatureNote can
 * show.
 */
#include "headoffice/signed_document.h"

#include <nlohmann/json.hpp>

#include <array>

#include "headoffice/base64.h"
#include "headoffice/openssl_handles.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

using nlohmann::json;

// Produces a Refused result with an empty document; keyId is filled only when the refusal concerns
// a key the envelope named.
Unwrapping refused(std::string refusal, std::string keyId = {}) {
    return {Signature::Refused, {}, std::move(keyId), std::move(refusal)};
}

// Every shape error shares one prefix, followed by what exactly was wrong.
Unwrapping malformed(std::string_view what) {
    return refused(std::string("Подписанный документ повреждён: "_cp1251) + std::string(what));
}

// The envelope's parts once they have the right shapes.
struct Envelope {
    std::string text;
    std::string keyId; // lower-case hex
    std::string signature;
};

// A key id as the envelope gives it: 16 hex digits, either case; lower case, or none.
std::optional<std::string> keyIdFrom(std::string id) {
    // The length is checked before the loop. Upper-case letters are lowered before the digit test,
    // so mixed case passes: "00AB…" becomes "00ab…", while a 'g' anywhere rejects the id.
    if (id.size() != kKeyIdDigits) return std::nullopt;
    for (char& c : id) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return id;
}

// The signed form taken apart, a plain document (nothing), or a refusal.
struct Opening {
    // Both members empty means the payload is not the signed form and goes on as a plain document;
    // refusal is set when the envelope is present but broken.
    std::optional<Envelope> envelope;
    std::optional<Unwrapping> refusal;
};

Opening openEnvelope(std::string_view payload) {
    // Parsing without exceptions turns malformed JSON into a discarded value, so bad bytes become
    // a plain payload here rather than a throw.
    const json root = json::parse(payload.begin(), payload.end(), nullptr, false);
    // A payload with a "signed" member is meant as the signed form, whatever its other
    // members: a broken one is refused, never taken for a plain document.
    if (root.is_discarded() || !root.is_object() || !root.contains(kSignedMember)) return {};
    // Any extra member refuses the envelope, so nothing can ride alongside the signed text without
    // being covered by the signature.
    for (const auto& member : root.items())
        if (member.key() != kSignedMember && member.key() != kKeyMember && member.key() != kSignatureMember)
            return {std::nullopt, malformed("в нём есть что-то кроме signed, key и ed25519"_cp1251)};

    const json& text = root.at(kSignedMember);
    if (!text.is_string()) return {std::nullopt, malformed("документ (signed) не строка"_cp1251)};

    const auto key = root.find(kKeyMember);
    if (key == root.end()) return {std::nullopt, malformed("нет имени ключа (key)"_cp1251)};
    if (!key->is_string()) return {std::nullopt, malformed("имя ключа (key) не строка"_cp1251)};
    // The key is checked before the signature, so an envelope with both wrong reports the key.
    auto keyId = keyIdFrom(key->get<std::string>());
    if (!keyId) return {std::nullopt, malformed("имя ключа (key) не 16 шестнадцатеричных цифр"_cp1251)};

    const auto signature = root.find(kSignatureMember);
    if (signature == root.end()) return {std::nullopt, malformed("нет подписи (ed25519)"_cp1251)};
    if (!signature->is_string()) return {std::nullopt, malformed("подпись (ed25519) не строка"_cp1251)};
    auto bytes = base64::decode(signature->get<std::string>());
    if (!bytes.valid) return {std::nullopt, malformed("подпись (ed25519) не в кодировке base64"_cp1251)};
    if (bytes.bytes.size() != kSignatureBytes)
        return {std::nullopt, malformed("подпись (ed25519) не 64 байта"_cp1251)};

    // The text is the JSON string after unescaping; the signature is checked over these bytes, not
    // over the escaped form in the payload.
    return {Envelope{text.get<std::string>(), std::move(*keyId), std::move(bytes.bytes)}, std::nullopt};
}

// Ed25519 takes no digest (null) and one-shot verification. A failed context allocation or init
// returns false, just as a signature that does not match does.
bool verifies(evp_pkey_st& key, const Envelope& envelope) {
    const openssl::MdCtx context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, &key) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(envelope.signature.data()),
                            envelope.signature.size(), reinterpret_cast<const unsigned char*>(envelope.text.data()),
                            envelope.text.size()) == 1;
}

// Shared by signing and both unwraps, so a signed form that signDocument produces is never too big
// for unwrapDocument.
Unwrapping tooBig() { return refused(std::string("Документ больше 2 МиБ"_cp1251)); }

} // namespace

Signing signDocument(std::string_view documentUtf8, const SigningKey& key) {
    const openssl::ErrorQueueScope errors;
    // Checked first because dumping a JSON string holding invalid UTF-8 throws in nlohmann::json.
    if (!cp1251::isValidUtf8(documentUtf8)) return {std::nullopt, std::string("Документ не в кодировке UTF-8"_cp1251)};
    std::array<unsigned char, kSignatureBytes> signature{};
    std::size_t size = signature.size();
    const openssl::MdCtx context(EVP_MD_CTX_new());
    // A missing key, any OpenSSL failure, or a signature that is not exactly 64 bytes all give the
    // same refusal, naming key.id.
    if (!context || !key.key || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(documentUtf8.data()), documentUtf8.size()) != 1 ||
        size != signature.size())
        return {std::nullopt, std::string("Не удалось подписать документ ключом "_cp1251) + key.id};
    // In this order, as people read it: what, then who, then the proof.
    const nlohmann::ordered_json envelope = {
        {kSignedMember, documentUtf8},
        {kKeyMember, key.id},
        {kSignatureMember, base64::encode({reinterpret_cast<const char*>(signature.data()), size})}};
    // Escaping can make the envelope larger than the document, so the limit is applied to the
    // dumped text.
    std::string text = envelope.dump();
    if (text.size() > kMaxSignedDocumentBytes) return {std::nullopt, tooBig().refusal};
    return {std::move(text), {}};
}

Unwrapping unwrapDocument(std::string_view payload) {
    // The size is checked before parsing, so an oversized payload is never parsed.
    if (payload.size() > kMaxSignedDocumentBytes) return tooBig();
    Opening opening = openEnvelope(payload);
    if (opening.refusal) return std::move(*opening.refusal);
    // With no trust list, a plain payload passes whole as the document.
    if (!opening.envelope) return {Signature::Unsigned, std::string(payload), {}, {}};
    return {Signature::NotVerified, std::move(opening.envelope->text), std::move(opening.envelope->keyId), {}};
}

Unwrapping unwrapDocument(std::string_view payload, const TrustList& trusted) {
    const openssl::ErrorQueueScope errors;
    if (payload.size() > kMaxSignedDocumentBytes) return tooBig();
    Opening opening = openEnvelope(payload);
    if (opening.refusal) return std::move(*opening.refusal);
    // With a trust list, an unsigned document is always refused.
    if (!opening.envelope) return refused(std::string("Документ не подписан"_cp1251));
    Envelope& envelope = *opening.envelope;
    bool known = false;
    // Several trusted entries may share an id; each is tried and the first that verifies wins.
    // Entries without a key do not count as known.
    for (const auto& key : trusted) {
        if (key.id != envelope.keyId || !key.key) continue;
        known = true;
        if (verifies(*key.key, envelope))
            return {Signature::Verified, std::move(envelope.text), std::move(envelope.keyId), {}};
    }
    // An id that no trusted entry with a key carries is reported differently from a signature that
    // fails; both refusals keep keyId.
    if (!known)
        return refused(std::string("Документ подписан ключом "_cp1251) + envelope.keyId +
                           std::string(", которого нет среди доверенных"_cp1251),
                       envelope.keyId);
    return refused(std::string("Подпись ключа "_cp1251) + envelope.keyId +
                       std::string(" не сходится: документ изменён после подписания"_cp1251),
                   envelope.keyId);
}

std::string signatureNote(const Unwrapping& unwrapping) {
    switch (unwrapping.signature) {
    case Signature::Unsigned: return std::string("Документ не подписан"_cp1251);
    case Signature::Verified: return std::string("Подпись проверена, ключ "_cp1251) + unwrapping.keyId;
    case Signature::NotVerified:
        return std::string("Подпись не проверена (нет списка доверенных ключей), ключ "_cp1251) + unwrapping.keyId;
    case Signature::Refused: return unwrapping.refusal;
    }
    // Reached only for a value outside the enum; the note is then empty.
    return {};
}

} // namespace pelunar
