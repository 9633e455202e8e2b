// Signed rates documents: the head office's keys, signing, and what an office makes of
// a payload with and without a list of trusted keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <iterator>

#include "headoffice/base64.h"
#include "headoffice/key_files.h"
#include "headoffice/signed_document.h"
#include "headoffice/rates_document.h"
#include "signing_keys.h"
#include "temp_folder.h"
#include "test_support.h"
#include "text/cp1251.h"

namespace pelunar::test {
namespace {

using nlohmann::json;

// Refusal texts are held in Windows-1251, so failure messages pass them through this to print them
// as UTF-8.
std::string u(const std::string& cp1251Text) { return cp1251::toUtf8(cp1251Text); }

// Reads the named file under the test data's signing folder, whole and in binary mode, so line
// endings stay as stored and a byte-for-byte comparison holds. If the file cannot be opened, the
// stream yields nothing and the result is an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PELUNAR_TEST_DATA) + "/signing/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A UTF-8 rates document whose last character is its closing brace; one test cuts that brace off
// to append a member. The text "94.80" occurs in it once, so tests can find it in an envelope and
// alter it.
const std::string kDocument =
    R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "101.30"]]})";

// A freshly made Ed25519 key pair, loaded as the head office and an office load theirs.
struct HeadOfficeKey {
    // Loaded through signingKeyFromPem from the key's private PEM, the same path as a head office
    // key file's content.
    SigningKey signing;
    // The public half as PEM text, ready for trusting(), so the same pair can both sign and be
    // trusted.
    std::string publicPem;

    // Each call generates a new key, so two calls give two different keys and two different ids.
    static HeadOfficeKey make() {
        const PkeyHandle key = generatedKey("ED25519");
        auto loading = signingKeyFromPem(privatePem(key.get()), "test");
        return {std::move(*loading.key), test::publicPem(key.get())};
    }
};

// Parses PEM text as a trust file's content would be parsed; callers pass only keys that load, so
// the result is used without a check.
TrustList trusting(const std::string& pem) {
    auto loading = trustListFromPem(pem, "test");
    return std::move(*loading.keys);
}

// A failed signing is recorded as a non-fatal failure naming its refusal, and the result is then
// an empty string, so the calling test goes on and fails at its own checks.
std::string signedForm(const std::string& document, const SigningKey& key) {
    const Signing signing = signDocument(document, key);
    EXPECT_TRUE(signing.envelope) << u(signing.refusal);
    return signing.envelope.value_or("");
}

// ---------------------------------------------------------------- base64

static_assert(base64::encode("foob") == "Zm9vYg==");
// Both functions are usable at compile time; "Zm9vYmE=" is five bytes with one padding character.
static_assert(base64::decode("Zm9vYmE=").bytes == "fooba" && base64::decode("Zm9vYmE=").valid);

// One RFC 4648 pair: the raw bytes and their base64 text.
struct Base64Case {
    const char* bytes;
    const char* text;
};

class SignedDocumentBase64 : public ::testing::TestWithParam<Base64Case> {};

// RFC 4648's own examples, both ways.
TEST_P(SignedDocumentBase64, EncodesAndDecodesTheStandardExamples) {
    // Encoding and decoding are checked on the same pair, so each case proves the round trip both
    // ways.
    EXPECT_EQ(base64::encode(GetParam().bytes), GetParam().text);
    const auto decoded = base64::decode(GetParam().text);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.bytes, GetParam().bytes);
}

// Inputs of 0 to 6 bytes cover every remainder mod 3: a remainder of 1 ends in "==", 2 in "=", 0
// in no padding ("foo" gives "Zm9v").
INSTANTIATE_TEST_SUITE_P(SignedRfc4648, SignedDocumentBase64,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="}, Base64Case{"foobar", "Zm9vYmFy"}));

// All 256 byte values from 255 down to 0, including a zero byte and the high bytes a signed char
// makes negative; 256 bytes give 86 groups of 4, ending in "==".
TEST(SignedDocumentBase64Bytes, EveryByteValueComesBack) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
    const std::string text = base64::encode(bytes);
    // Only alphabet characters and '=' may appear in the output: no line breaks, whatever the
    // length.
    EXPECT_EQ(text.find_first_not_of(std::string(base64::kAlphabet) + "="), std::string::npos);
    const auto decoded = base64::decode(text);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.bytes, bytes);
}

// Each text breaks one rule: a length not a multiple of 4, padding in the middle or too much of
// it, nonzero leftover bits ("Zh==" beside the canonical "Zg==", "Zm9=" beside "Zm8="),
// whitespace, the URL-safe '-' and '_', and two padded groups joined together.
TEST(SignedDocumentBase64Bytes, RefusesWhatNoEncoderWrites) {
    for (const char* text : {"Zm9", "Zm9v=", "Zg=", "Z===", "====", "Zm=v", "Zg=a", "=m9v", "Zh==", "Zm9=",
                             "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_", "Zg==Zg==", "Zm9v YmFy"}) {
        EXPECT_FALSE(base64::decode(text).valid) << text;
    }
}

// ---------------------------------------------------------------- key files

TEST(SignedDocumentKeys, KeyIdIsTheStartOfTheSha256OfThePublicKeysDer) {
    // The fixture's id was taken with: openssl pkey -pubin -in fixture-head.pub
    // -outform DER | sha256sum, its first 16 hex digits.
    const std::string expected = fixture("fixture-head.id").substr(0, kKeyIdDigits);
    // The fixture's public key is loaded from its file the way an office loads its trust file.
    const auto trust = loadTrustList(std::string(PELUNAR_TEST_DATA) + "/signing/fixture-head.pub");
    ASSERT_TRUE(trust.keys) << u(trust.refusal);
    ASSERT_EQ(trust.keys->size(), 1u);
    EXPECT_EQ(trust.keys->front().id, expected);

    // loadSigningKey reads only from a path, so the private key is written into a test folder with
    // owner-only permissions.
    const TempFolder folder;
    const auto signing = loadSigningKey(privateKeyFile(folder, "head.key", fixture("fixture-head.key")));
    ASSERT_TRUE(signing.key) << u(signing.refusal);
    EXPECT_EQ(signing.key->id, expected);
}

// Ids are kKeyIdDigits lowercase hex digits and differ between two fresh keys. The id worked out
// from the public PEM equals the one from the private key, so an office finds the head office's
// key by the id in the envelope.
TEST(SignedDocumentKeys, EveryKeyHasItsOwnId) {
    const auto a = HeadOfficeKey::make(), b = HeadOfficeKey::make();
    EXPECT_EQ(a.signing.id.size(), kKeyIdDigits);
    EXPECT_EQ(a.signing.id.find_first_not_of("0123456789abcdef"), std::string::npos) << a.signing.id;
    EXPECT_NE(a.signing.id, b.signing.id);
    EXPECT_EQ(trusting(a.publicPem).front().id, a.signing.id);
}

// One private key file that must be refused. name becomes the test's suffix, and reason is
// compared after conversion by w().
struct BadPrivateKey {
    const char* name;
    std::string pem;
    const char* reason; // UTF-8
};

class SignedDocumentBadPrivateKey : public ::testing::TestWithParam<BadPrivateKey> {};

// The refusal names the full path and then the reason, so an office can tell which file is wrong.
TEST_P(SignedDocumentBadPrivateKey, IsRefusedNamingTheFile) {
    const TempFolder folder;
    const std::string path = privateKeyFile(folder, "head.key", GetParam().pem);
    const auto loading = loadSigningKey(path);
    EXPECT_FALSE(loading.key);
    EXPECT_EQ(loading.refusal, w("Файл " + path + ": " + GetParam().reason));
}

// A single Ed25519 key made once for all cases, so its public, private and encrypted forms all
// belong to the same key.
const PkeyHandle kEd25519 = generatedKey("ED25519");

// A public key in place of the private one gets the same reason as no PEM at all, while an
// encrypted key gets its own. RSA, Ed448 and X25519 all fail the type check. too_big is one byte
// over kMaxKeyFileBytes and made only of dashes; it is reported as too big rather than as having
// no PEM, so size is checked before parsing.
INSTANTIATE_TEST_SUITE_P(
    SignedKeys, SignedDocumentBadPrivateKey,
    ::testing::Values(
        BadPrivateKey{"empty", "", "нет закрытого ключа в формате PEM"},
        BadPrivateKey{"text", "not a key\n", "нет закрытого ключа в формате PEM"},
        BadPrivateKey{"public_key_instead", publicPem(kEd25519.get()), "нет закрытого ключа в формате PEM"},
        BadPrivateKey{"encrypted", encryptedPrivatePem(kEd25519.get()),
                      "закрытый ключ защищён паролем; нужен ключ без пароля"},
        BadPrivateKey{"rsa", privatePem(generatedKey("RSA").get()), "ключ не Ed25519"},
        BadPrivateKey{"ed448", privatePem(generatedKey("ED448").get()), "ключ не Ed25519"},
        BadPrivateKey{"x25519", privatePem(generatedKey("X25519").get()), "ключ не Ed25519"},
        BadPrivateKey{"too_big", std::string(kMaxKeyFileBytes + 1, '-'), "больше 64 КиБ, это не файл ключей"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read is refused with the path and a read failure, not taken for an empty
// key file.
TEST(SignedDocumentKeys, MissingPrivateKeyFileIsRefusedNamingIt) {
    const TempFolder folder;
    const auto loading = loadSigningKey(folder.file("absent.key"));
    EXPECT_FALSE(loading.key);
    EXPECT_EQ(loading.refusal, w("Файл " + folder.file("absent.key") + ": не удалось прочитать"));
}

// Text outside BEGIN/END blocks is skipped. Keys come back in file order, so two keys can be
// trusted at once and each keeps its own id.
TEST(SignedDocumentKeys, TrustFileKeepsEveryKeyInItsOrder) {
    const auto a = HeadOfficeKey::make(), b = HeadOfficeKey::make();
    const TempFolder folder;
    // Text around the blocks, as people leave it in such files, is no block.
    folder.write("trust.pem", "old key, until spring:\n" + a.publicPem + "\nnew key:\n" + b.publicPem);
    const auto loading = loadTrustList(folder.file("trust.pem"));
    ASSERT_TRUE(loading.keys) << u(loading.refusal);
    ASSERT_EQ(loading.keys->size(), 2u);
    EXPECT_EQ((*loading.keys)[0].id, a.signing.id);
    EXPECT_EQ((*loading.keys)[1].id, b.signing.id);
}

// One trust file that must be refused, with the reason expected after the path prefix.
struct BadTrustFile {
    const char* name;
    std::string pem;
    const char* reason; // UTF-8
};

class SignedDocumentBadTrustFile : public ::testing::TestWithParam<BadTrustFile> {};

// Any bad block refuses the whole file: loading yields no keys at all, not the good ones alone.
TEST_P(SignedDocumentBadTrustFile, IsRefusedNamingTheFile) {
    const TempFolder folder;
    folder.write("trust.pem", GetParam().pem);
    const auto loading = loadTrustList(folder.file("trust.pem"));
    EXPECT_FALSE(loading.keys);
    EXPECT_EQ(loading.refusal, w("Файл " + folder.file("trust.pem") + ": " + GetParam().reason));
}

// A valid Ed25519 public key, put before a bad block so that the block numbering in the refusal is
// tested.
const std::string kTrustedPem = publicPem(kEd25519.get());

// Puts '*' in place of the fifth character of the line after the BEGIN line, inside the base64
// body. '*' is not in the base64 alphabet, so the block no longer decodes.
std::string damaged(std::string pem) {
    pem[pem.find('\n') + 5] = '*';
    return pem;
}

// Numbers count from 1 in file order. Key-type refusals say "ключ №" and refusals of a block's
// form say "блок №", and a pasted private key is named by its PEM label. too_big holds a valid key
// yet exceeds the limit by its PEM's length, so the whole file's size is checked. unfinished_block
// loses its last 10 characters, cutting off the END line.
INSTANTIATE_TEST_SUITE_P(
    SignedKeys, SignedDocumentBadTrustFile,
    ::testing::Values(
        BadTrustFile{"empty", "", "нет открытых ключей в формате PEM"},
        BadTrustFile{"no_block", "a668e8738d542c3b\n", "нет открытых ключей в формате PEM"},
        BadTrustFile{"rsa_second", kTrustedPem + publicPem(generatedKey("RSA").get()), "ключ № 2 не Ed25519"},
        BadTrustFile{"ec_first", publicPem(generatedKey("EC").get()) + kTrustedPem, "ключ № 1 не Ed25519"},
        BadTrustFile{"ed448", publicPem(generatedKey("ED448").get()), "ключ № 1 не Ed25519"},
        BadTrustFile{"private_key_pasted", kTrustedPem + privatePem(kEd25519.get()),
                     "блок № 2 не открытый ключ (PUBLIC KEY), а PRIVATE KEY"},
        BadTrustFile{"damaged_block", kTrustedPem + damaged(kTrustedPem), "блок № 2 не читается как PEM"},
        BadTrustFile{"too_big", kTrustedPem + std::string(kMaxKeyFileBytes, '\n'), "больше 64 КиБ, это не файл ключей"},
        BadTrustFile{"unfinished_block", kTrustedPem.substr(0, kTrustedPem.size() - 10),
                     "блок № 1 не читается как PEM"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- signing and checking

TEST(SignedDocument, TheFixtureKeySignsTheFixtureDocumentToTheFixtureEnvelope) {
    // Ed25519 signatures are deterministic: the stored envelope pins the signed form
    // byte for byte; its signature was checked with openssl pkeyutl -verify -rawin.
    const auto key = signingKeyFromPem(fixture("fixture-head.key"), "test");
    // The fixture key must load from its PEM text before it can sign.
    ASSERT_TRUE(key.key) << u(key.refusal);
    // Compared as raw text, not as parsed JSON, so any change to the envelope's member order,
    // spacing or escaping fails here.
    EXPECT_EQ(signedForm(fixture("document.json"), *key.key), fixture("document.signed.json"));
}

TEST(SignedDocument, ASignedDocumentComesBackVerifiedByItsKeyExactlyAsSigned) {
    const auto head = HeadOfficeKey::make();
    // Escapes of every kind in the text: the signed bytes are the string's bytes.
    const std::string document = kDocument.substr(0, kDocument.size() - 1) +
                                 ", \"note\": \"\\\"кавычки\\\" \\\\ \\u0001\\ttab\\n\"}\n";
    // The envelope is built and checked against a trust list holding only the key that signed it.
    const Unwrapping unwrapped = unwrapDocument(signedForm(document, head.signing), trusting(head.publicPem));
    EXPECT_EQ(unwrapped.signature, Signature::Verified) << u(unwrapped.refusal);
    EXPECT_EQ(unwrapped.document, document);
    EXPECT_EQ(unwrapped.keyId, head.signing.id);
    // The note an office shows for a verified document names the key that checked it.
    EXPECT_EQ(signatureNote(unwrapped), w("Подпись проверена, ключ ") + head.signing.id);

    // The unwrapped text still reads as a rates document; rates.at(1).sell is the second row's
    // last column.
    const auto reading = readRatesDocument(unwrapped.document);
    ASSERT_TRUE(reading.document) << u(reading.refusal);
    EXPECT_EQ(reading.document->rates.at(1).sell, "101.30");
}

// The envelope has exactly three members. "signed" is the document text as one string, not a
// nested object, "key" is the signer's id, and "ed25519" decodes to kSignatureBytes bytes.
TEST(SignedDocument, TheEnvelopeHoldsTheDocumentTextAsOneString) {
    const auto head = HeadOfficeKey::make();
    const json envelope = json::parse(signedForm(kDocument, head.signing));
    ASSERT_TRUE(envelope.is_object());
    EXPECT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope.at("signed"), kDocument);
    EXPECT_EQ(envelope.at("key"), head.signing.id);
    EXPECT_EQ(base64::decode(envelope.at("ed25519").get<std::string>()).bytes.size(), kSignatureBytes);
}

// "94.80" becomes "84.80", the same length, inside the signed string. The envelope still parses
// but the bytes differ, so verification fails.
TEST(SignedDocument, ARateChangedAfterSigningIsRefused) {
    const auto head = HeadOfficeKey::make();
    std::string envelope = signedForm(kDocument, head.signing);
    const auto rate = envelope.find("94.80");
    ASSERT_NE(rate, std::string::npos);
    envelope.replace(rate, 5, "84.80");
    const Unwrapping unwrapped = unwrapDocument(envelope, trusting(head.publicPem));
    // A refused document is handed over empty, so nothing unverified can be read as rates by
    // mistake.
    EXPECT_EQ(unwrapped.signature, Signature::Refused);
    EXPECT_EQ(unwrapped.document, "");
    EXPECT_EQ(unwrapped.refusal,
              w("Подпись ключа " + head.signing.id + " не сходится: документ изменён после подписания"));
}

// Flipping the lowest bit of signature byte 10 keeps valid base64 of the right length, so the
// envelope passes the form checks and fails only at verification.
TEST(SignedDocument, ASignatureChangedIsRefused) {
    const auto head = HeadOfficeKey::make();
    json envelope = json::parse(signedForm(kDocument, head.signing));
    std::string signature = base64::decode(envelope["ed25519"].get<std::string>()).bytes;
    signature[10] = static_cast<char>(signature[10] ^ 1);
    envelope["ed25519"] = base64::encode(signature);
    // dump() lays out the JSON differently from signDocument, yet only the signature decides: the
    // envelope's own formatting is not signed.
    const Unwrapping unwrapped = unwrapDocument(envelope.dump(), trusting(head.publicPem));
    EXPECT_EQ(unwrapped.signature, Signature::Refused);
    // A changed signature gets the same refusal as a changed document, since verification cannot
    // tell which of the two was changed.
    EXPECT_NE(unwrapped.refusal.find(w("изменён после подписания")), std::string::npos) << u(unwrapped.refusal);
}

// The stranger's key id is reported even when refused, and the refusal names it, so an office can
// say which key was used.
TEST(SignedDocument, AKeyNotTrustedIsRefusedByItsId) {
    const auto trusted = HeadOfficeKey::make(), stranger = HeadOfficeKey::make();
    const Unwrapping unwrapped = unwrapDocument(signedForm(kDocument, stranger.signing), trusting(trusted.publicPem));
    EXPECT_EQ(unwrapped.signature, Signature::Refused);
    EXPECT_EQ(unwrapped.keyId, stranger.signing.id);
    EXPECT_EQ(unwrapped.refusal,
              w("Документ подписан ключом " + stranger.signing.id + ", которого нет среди доверенных"));
}

// The stranger's signature is checked with the trusted key the id points to. It fails, and the
// refusal names the id that was claimed.
TEST(SignedDocument, ATrustedKeysIdOnAnotherKeysSignatureIsRefused) {
    // The id only says which key to check with; it proves nothing itself.
    const auto trusted = HeadOfficeKey::make(), stranger = HeadOfficeKey::make();
    json envelope = json::parse(signedForm(kDocument, stranger.signing));
    envelope["key"] = trusted.signing.id;
    const Unwrapping unwrapped = unwrapDocument(envelope.dump(), trusting(trusted.publicPem));
    EXPECT_EQ(unwrapped.signature, Signature::Refused);
    EXPECT_EQ(unwrapped.refusal,
              w("Подпись ключа " + trusted.signing.id + " не сходится: документ изменён после подписания"));
}

// During a key change the trust file holds both keys. Each key's documents verify, and keyId
// reports which key matched.
TEST(SignedDocument, BothKeysOfARolloverAreTrusted) {
    const auto old = HeadOfficeKey::make(), next = HeadOfficeKey::make();
    const TrustList trusted = trusting(old.publicPem + next.publicPem);
    for (const HeadOfficeKey* head : {&old, &next}) {
        const Unwrapping unwrapped = unwrapDocument(signedForm(kDocument, head->signing), trusted);
        EXPECT_EQ(unwrapped.signature, Signature::Verified) << u(unwrapped.refusal);
        EXPECT_EQ(unwrapped.keyId, head->signing.id);
        EXPECT_EQ(unwrapped.document, kDocument);
    }
}

// With a trust list, a document that is not an envelope is refused and handed over empty. Without
// one it passes as Unsigned, unchanged and with no refusal, and its note uses the same text as the
// strict refusal.
TEST(SignedDocument, APlainDocumentIsRefusedWithATrustListAndPassesWithout) {
    const auto head = HeadOfficeKey::make();
    const Unwrapping strict = unwrapDocument(kDocument, trusting(head.publicPem));
    EXPECT_EQ(strict.signature, Signature::Refused);
    EXPECT_EQ(strict.refusal, w("Документ не подписан"));
    EXPECT_EQ(strict.document, "");

    const Unwrapping open = unwrapDocument(kDocument);
    EXPECT_EQ(open.signature, Signature::Unsigned);
    EXPECT_EQ(open.document, kDocument);
    EXPECT_EQ(open.refusal, "");
    EXPECT_EQ(signatureNote(open), w("Документ не подписан"));
}

// Without a trust list the envelope is only unwrapped: the key id is still read from it, and the
// altered rate comes through.
TEST(SignedDocument, WithoutATrustListASignedDocumentIsUnwrappedUnchecked) {
    const auto head = HeadOfficeKey::make();
    std::string envelope = signedForm(kDocument, head.signing);
    // Unchecked means unchecked: an altered one is unwrapped just the same.
    envelope.replace(envelope.find("94.80"), 5, "84.80");
    const Unwrapping unwrapped = unwrapDocument(envelope);
    EXPECT_EQ(unwrapped.signature, Signature::NotVerified);
    EXPECT_EQ(unwrapped.keyId, head.signing.id);
    EXPECT_NE(unwrapped.document.find("84.80"), std::string::npos);
    EXPECT_EQ(signatureNote(unwrapped),
              w("Подпись не проверена (нет списка доверенных ключей), ключ ") + head.signing.id);
}

// w() turns the document's Cyrillic into Windows-1251 bytes, which are not valid UTF-8, so signing
// gives no envelope and a refusal.
TEST(SignedDocument, ATextThatIsNotUtf8IsNotSigned) {
    const auto head = HeadOfficeKey::make();
    const Signing signing = signDocument(w(kDocument), head.signing); // Windows-1251 bytes
    EXPECT_FALSE(signing.envelope);
    EXPECT_EQ(signing.refusal, w("Документ не в кодировке UTF-8"));
}

// The spaces alone are kMaxSignedDocumentBytes long, so the payload exceeds the limit. It is
// refused even without a trust list, never passed as Unsigned, so size is checked before the
// payload is parsed or judged plain or signed.
TEST(SignedDocument, APayloadTooBigIsRefusedUnread) {
    const auto head = HeadOfficeKey::make();
    const std::string payload = "{\"signed\": \"" + std::string(kMaxSignedDocumentBytes, ' ') + "\"}";
    for (const Unwrapping& unwrapped : {unwrapDocument(payload), unwrapDocument(payload, trusting(head.publicPem))}) {
        EXPECT_EQ(unwrapped.signature, Signature::Refused);
        EXPECT_EQ(unwrapped.refusal, w("Документ больше 2 МиБ"));
    }
}

// One extra character makes the whole payload invalid JSON. It is then not an envelope but a plain
// text: refused as unsigned with a trust list, and passed through without one, where the rates
// reader refuses it.
TEST(SignedDocument, TrailingJunkMakesNoEnvelopeAndNoDocument) {
    const auto head = HeadOfficeKey::make();
    const std::string payload = signedForm(kDocument, head.signing) + "x";
    EXPECT_EQ(unwrapDocument(payload, trusting(head.publicPem)).refusal, w("Документ не подписан"));
    const Unwrapping open = unwrapDocument(payload);
    ASSERT_EQ(open.signature, Signature::Unsigned);
    EXPECT_FALSE(readRatesDocument(open.document).document);
}

// A broken signed form is refused with or without a trust list: it is never taken for
// a plain document.
struct Malformed {
    // Gives the test's suffix for this case.
    const char* name;
    // Changes one part of a freshly signed envelope in place.
    void (*spoil)(json& envelope);
    const char* reason; // UTF-8, after "Подписанный документ повреждён: "
};

class SignedDocumentMalformed : public ::testing::TestWithParam<Malformed> {};

// Each spoiled envelope is unwrapped twice, once without and once with a trust list, and both must
// give the same refusal and an empty document.
TEST_P(SignedDocumentMalformed, IsRefusedWithItsReason) {
    const auto head = HeadOfficeKey::make();
    json envelope = json::parse(signedForm(kDocument, head.signing));
    GetParam().spoil(envelope);
    const std::string expected = w(std::string("Подписанный документ повреждён: ") + GetParam().reason);
    for (const Unwrapping& unwrapped :
         {unwrapDocument(envelope.dump()), unwrapDocument(envelope.dump(), trusting(head.publicPem))}) {
        EXPECT_EQ(unwrapped.signature, Signature::Refused);
        EXPECT_EQ(unwrapped.refusal, expected);
        EXPECT_EQ(unwrapped.document, "");
    }
}

// Reads the signature text from an unspoiled envelope, where it is always a string.
std::string signatureOf(const json& envelope) { return envelope["ed25519"].get<std::string>(); }

// A 64-byte signature encodes to 88 characters ending in "==", so cutting to 86 removes only the
// padding, and unpadded base64 is refused. 63 and 65 bytes decode but fail the length check, as
// does the empty string, which decodes to zero bytes. The key must be a string of exactly 16 hex
// digits, "signed" must be a string, and any fourth member is refused.
INSTANTIATE_TEST_SUITE_P(
    SignedEnvelopes, SignedDocumentMalformed,
    ::testing::Values(
        Malformed{"signature_not_base64", [](json& e) { e["ed25519"] = "!" + signatureOf(e).substr(1); },
                  "подпись (ed25519) не в кодировке base64"},
        Malformed{"signature_padding_dropped", [](json& e) { e["ed25519"] = signatureOf(e).substr(0, 86); },
                  "подпись (ed25519) не в кодировке base64"},
        Malformed{"signature_url_alphabet", [](json& e) { e["ed25519"] = "-_" + signatureOf(e).substr(2); },
                  "подпись (ed25519) не в кодировке base64"},
        Malformed{"signature_short", [](json& e) { e["ed25519"] = base64::encode(std::string(63, 'x')); },
                  "подпись (ed25519) не 64 байта"},
        Malformed{"signature_long", [](json& e) { e["ed25519"] = base64::encode(std::string(65, 'x')); },
                  "подпись (ed25519) не 64 байта"},
        Malformed{"signature_empty", [](json& e) { e["ed25519"] = ""; }, "подпись (ed25519) не 64 байта"},
        Malformed{"signature_missing", [](json& e) { e.erase("ed25519"); }, "нет подписи (ed25519)"},
        Malformed{"signature_array", [](json& e) { e["ed25519"] = json::array({signatureOf(e)}); },
                  "подпись (ed25519) не строка"},
        Malformed{"key_15_digits", [](json& e) { e["key"] = e["key"].get<std::string>().substr(1); },
                  "имя ключа (key) не 16 шестнадцатеричных цифр"},
        Malformed{"key_17_digits", [](json& e) { e["key"] = e["key"].get<std::string>() + "0"; },
                  "имя ключа (key) не 16 шестнадцатеричных цифр"},
        Malformed{"key_not_hex", [](json& e) { e["key"] = "a668e8738d542c3g"; },
                  "имя ключа (key) не 16 шестнадцатеричных цифр"},
        Malformed{"key_number", [](json& e) { e["key"] = 1234567890123456; }, "имя ключа (key) не строка"},
        Malformed{"key_missing", [](json& e) { e.erase("key"); }, "нет имени ключа (key)"},
        Malformed{"signed_object", [](json& e) { e["signed"] = json::parse(e["signed"].get<std::string>()); },
                  "документ (signed) не строка"},
        Malformed{"signed_null", [](json& e) { e["signed"] = nullptr; }, "документ (signed) не строка"},
        Malformed{"extra_member", [](json& e) { e["issued"] = "2027-01-01T00:00:00Z"; },
                  "в нём есть что-то кроме signed, key и ed25519"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignedDocument, RefusalsLeaveNoOpenSslErrorBehind) {
    // The broker link's TLS reads OpenSSL's error queue of the thread as its own.
    const auto head = HeadOfficeKey::make(), stranger = HeadOfficeKey::make();
    // Clears whatever earlier tests left in this thread's queue, so the final check sees only
    // errors made below.
    ERR_clear_error();
    EXPECT_FALSE(trustListFromPem(damaged(kTrustedPem), "test").keys);
    EXPECT_FALSE(trustListFromPem(publicPem(generatedKey("RSA").get()), "test").keys);
    EXPECT_FALSE(signingKeyFromPem("not a key", "test").key);
    EXPECT_FALSE(signingKeyFromPem(encryptedPrivatePem(kEd25519.get()), "test").key);
    std::string envelope = signedForm(kDocument, head.signing);
    envelope.replace(envelope.find("94.80"), 5, "84.80");
    EXPECT_EQ(unwrapDocument(envelope, trusting(head.publicPem)).signature, Signature::Refused);
    EXPECT_EQ(unwrapDocument(signedForm(kDocument, stranger.signing), trusting(head.publicPem)).signature,
              Signature::Refused);
    // Zero means an empty queue. Each path that refuses bad PEM, a wrong key type, an encrypted
    // key or a failed or untrusted signature must remove the OpenSSL errors it caused.
    EXPECT_EQ(ERR_peek_error(), 0ul);
}

// An id in capitals finds the same trusted key and verifies. keyId is reported in the lowercase
// form the key itself has.
TEST(SignedDocument, AKeyIdInCapitalsNamesTheSameKey) {
    const auto head = HeadOfficeKey::make();
    json envelope = json::parse(signedForm(kDocument, head.signing));
    std::string id = head.signing.id;
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    envelope["key"] = id;
    const Unwrapping unwrapped = unwrapDocument(envelope.dump(), trusting(head.publicPem));
    EXPECT_EQ(unwrapped.signature, Signature::Verified) << u(unwrapped.refusal);
    EXPECT_EQ(unwrapped.keyId, head.signing.id);
}

} // namespace
} // namespace pelunar::test
