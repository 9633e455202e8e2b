#pragma once
// The head office's Ed25519 keys, as OpenSSL's own tool makes them:
//     openssl genpkey -algorithm ed25519 -out head.key      (the head office keeps it)
//     openssl pkey -in head.key -pubout -out head.pub      (every office trusts it)
// Loading never throws: a key, or the reason it was refused (Russian, Windows-1251),
// naming the file.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st; // OpenSSL's EVP_PKEY, kept out of the callers' includes

namespace pelunar {

struct PkeyFree {
    void operator()(evp_pkey_st* key) const noexcept;
};
using PkeyHandle = std::unique_ptr<evp_pkey_st, PkeyFree>;

// A key's name in a signed document: the first 8 bytes of the SHA-256 of its public
// key's DER form (SubjectPublicKeyInfo), in lower-case hex.
inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kKeyIdDigits = 2 * kKeyIdBytes;

// A key text bigger than this holds no key of ours; it is refused before OpenSSL sees it.
inline constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

// The head office's private key, for signing.
struct SigningKey {
    PkeyHandle key;
    std::string id;
};

// A public key an office trusts.
struct TrustedKey {
    PkeyHandle key;
    std::string id;
};

// All the keys an office trusts: one file of PEM public keys, more than one while the
// head office rolls its key over.
using TrustList = std::vector<TrustedKey>;

struct SigningKeyLoading {
    std::optional<SigningKey> key;
    std::string refusal;
};

struct TrustListLoading {
    std::optional<TrustList> keys; // never empty when present
    std::string refusal;
};

// The private key file: refused when others than its owner may read it, when it holds
// no unencrypted PEM private key, or one that is not Ed25519.
SigningKeyLoading loadSigningKey(const std::string& path);

// The trust file: every PEM public key in it, each Ed25519; refused when it holds none,
// one of another kind, or a PEM block that is not a public key (a private key pasted in
// by mistake, a certificate).
TrustListLoading loadTrustList(const std::string& path);

// The same from PEM text, for keys that come from elsewhere than a file. `source`
// names where the text came from, as a refusal begins (Windows-1251, "Файл head.key").
SigningKeyLoading signingKeyFromPem(std::string_view pem, std::string_view source);
TrustListLoading trustListFromPem(std::string_view pem, std::string_view source);

// The id of an Ed25519 key (private or public); empty when OpenSSL cannot encode it.
std::string keyIdOf(evp_pkey_st& key);

// The trust file of a follower that runs for months: what it holds now, not what it
// held when the follower started, so that a key taken out of it is refused from the
// next document on. Read again at every current(); its keys are taken anew only when
// its bytes changed (every Ed25519 public key file has the same size, so neither size
// nor time tells one key from another). A file that can no longer be read, or holds no
// usable key, refuses every document: it never falls back to taking them unchecked.
class TrustFile {
public:
    explicit TrustFile(std::string path);
    // The keys the file holds now, or why there are none (Russian, Windows-1251).
    const TrustListLoading& current();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> bytes_; // what the keys were taken from
    TrustListLoading loaded_;
};

} // namespace pelunar
