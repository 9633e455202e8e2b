#include "headoffice/key_files.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <exception>

#include "headoffice/openssl_handles.h"
#include "platform/file_io.h"
#include "platform/private_file.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"

namespace pelunar {

void PkeyFree::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

namespace {

struct OpensslFree {
    void operator()(void* memory) const noexcept { OPENSSL_free(memory); }
};
template <typename T>
using OpensslMemory = std::unique_ptr<T, OpensslFree>;

// The PEM text of a private key lives no longer than it is needed.
class Secret {
public:
    std::string bytes;
    Secret() = default;
    ~Secret() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
};

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

// "Файл head.key": what a refusal names when the key came from a file.
std::string fileSource(const std::string& path) { return joined({"Файл "_cp1251, anyTextToCp1251(path)}); }

std::string because(std::string_view source, std::string_view reason) { return joined({source, ": ", reason}); }

// The file's bytes, or the reason there are none.
bool readKeyFile(const std::string& path, std::string& bytes, std::string& refusal) {
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception&) {
        refusal = because(fileSource(path), "не удалось прочитать"_cp1251);
        return false;
    }
    return true;
}

std::string tooBig(std::string_view source) { return because(source, "больше 64 КиБ, это не файл ключей"_cp1251); }

bool isEd25519(evp_pkey_st& key) { return EVP_PKEY_id(&key) == EVP_PKEY_ED25519; }

openssl::Bio memoryBio(std::string_view text) {
    // Key texts are capped far below INT_MAX before they get here.
    return openssl::Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// No key file of ours is encrypted: instead of OpenSSL's prompt on the terminal, a
// passphrase asked for is a refusal.
int noPassphrase(char*, int, int, void*) { return -1; }

bool isEncrypted(std::string_view pem) {
    return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos ||
           pem.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
}

// The end of the PEM blocks, as opposed to a block that could not be read.
bool noMoreBlocks() {
    const unsigned long error = ERR_peek_last_error();
    return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

std::string numbered(std::string_view what, std::size_t index, std::string_view rest) {
    return joined({what, " № "_cp1251, std::to_string(index + 1), rest});
}

// OpenSSL sets a verification up the first time one is asked of it (its providers,
// the Ed25519 method, their tables): a few milliseconds that the first document would
// otherwise wait for. Done once here, with a signature that cannot verify.
void prepareVerification(evp_pkey_st& key) {
    static constexpr unsigned char kNoSignature[64] = {};
    static constexpr unsigned char kNoText[1] = {};
    const openssl::MdCtx context(EVP_MD_CTX_new());
    if (context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, &key) == 1)
        EVP_DigestVerify(context.get(), kNoSignature, sizeof kNoSignature, kNoText, 0);
}

// The id of the public key whose DER form (SubjectPublicKeyInfo) is `der`.
std::string keyIdOfDer(const unsigned char* der, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(der, size, digest, &digestSize, EVP_sha256(), nullptr) != 1 || digestSize < kKeyIdBytes) return {};
    constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < kKeyIdBytes; ++i) {
        id += kHex[digest[i] >> 4];
        id += kHex[digest[i] & 15];
    }
    return id;
}

// Every Ed25519 public key in DER is these 12 bytes (the SubjectPublicKeyInfo of the
// algorithm 1.3.101.112), then the key's 32 bytes.
constexpr unsigned char kEd25519KeyInfo[] = {0x30, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::size_t kEd25519KeyBytes = 32;

// An Ed25519 public key taken straight from its DER form, and its id: without
// OpenSSL's general decoders, which a follower would otherwise carry through months of
// running for the one key type it ever reads. None for any other form.
std::optional<TrustedKey> ed25519KeyOfDer(const unsigned char* der, long size) {
    if (size != static_cast<long>(sizeof kEd25519KeyInfo + kEd25519KeyBytes) ||
        std::memcmp(der, kEd25519KeyInfo, sizeof kEd25519KeyInfo) != 0)
        return std::nullopt;
    PkeyHandle key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, der + sizeof kEd25519KeyInfo, kEd25519KeyBytes));
    std::string id = keyIdOfDer(der, static_cast<std::size_t>(size));
    if (!key || id.empty()) return std::nullopt;
    return TrustedKey{std::move(key), std::move(id)};
}

} // namespace

std::string keyIdOf(evp_pkey_st& key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(&key, &der);
    if (size <= 0) return {};
    const OpensslMemory<unsigned char> owned(der);
    return keyIdOfDer(der, static_cast<std::size_t>(size));
}

SigningKeyLoading signingKeyFromPem(std::string_view pem, std::string_view source) {
    const openssl::ErrorQueueScope errors;
    if (pem.size() > kMaxKeyFileBytes) return {std::nullopt, tooBig(source)};
    if (isEncrypted(pem))
        return {std::nullopt, because(source, "закрытый ключ защищён паролем; нужен ключ без пароля"_cp1251)};
    const openssl::Bio bio = memoryBio(pem);
    PkeyHandle key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key) return {std::nullopt, because(source, "нет закрытого ключа в формате PEM"_cp1251)};
    if (!isEd25519(*key)) return {std::nullopt, because(source, "ключ не Ed25519"_cp1251)};
    std::string id = keyIdOf(*key);
    if (id.empty()) return {std::nullopt, because(source, "ключ не читается"_cp1251)};
    return {SigningKey{std::move(key), std::move(id)}, {}};
}

TrustListLoading trustListFromPem(std::string_view pem, std::string_view source) {
    const openssl::ErrorQueueScope errors;
    if (pem.size() > kMaxKeyFileBytes) return {std::nullopt, tooBig(source)};
    const openssl::Bio bio = memoryBio(pem);
    if (!bio) return {std::nullopt, because(source, "не удалось прочитать"_cp1251)};
    TrustList keys;
    // Block by block, so that anything in the file that is not a public key is seen
    // rather than skipped over.
    for (std::size_t index = 0;; ++index) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long size = 0;
        const bool read = PEM_read_bio(bio.get(), &name, &header, &data, &size) == 1;
        const OpensslMemory<char> ownedName(name), ownedHeader(header);
        const OpensslMemory<unsigned char> ownedData(data);
        if (!read) {
            if (noMoreBlocks()) break;
            return {std::nullopt, because(source, numbered("блок"_cp1251, index, " не читается как PEM"_cp1251))};
        }
        if (std::strcmp(name, PEM_STRING_PUBLIC) != 0)
            return {std::nullopt,
                    because(source, numbered("блок"_cp1251, index,
                                             joined({" не открытый ключ (PUBLIC KEY), а "_cp1251, anyTextToCp1251(name)})))};
        if (auto ed25519 = ed25519KeyOfDer(data, size)) {
            keys.push_back(std::move(*ed25519));
            continue;
        }
        // Anything else is refused; OpenSSL says what it is.
        const unsigned char* at = data;
        PkeyHandle key(d2i_PUBKEY(nullptr, &at, size));
        if (!key || at != data + size)
            return {std::nullopt, because(source, numbered("ключ"_cp1251, index, " не читается"_cp1251))};
        if (!isEd25519(*key))
            return {std::nullopt, because(source, numbered("ключ"_cp1251, index, " не Ed25519"_cp1251))};
        std::string id = keyIdOf(*key);
        if (id.empty()) return {std::nullopt, because(source, numbered("ключ"_cp1251, index, " не читается"_cp1251))};
        keys.push_back({std::move(key), std::move(id)});
    }
    if (keys.empty()) return {std::nullopt, because(source, "нет открытых ключей в формате PEM"_cp1251)};
    prepareVerification(*keys.front().key);
    return {std::move(keys), {}};
}

SigningKeyLoading loadSigningKey(const std::string& path) {
    // Checked before reading: a key others could read is refused even when it works.
    if (othersMayAccess(path))
        return {std::nullopt,
                because(fileSource(path), "доступен не только владельцу; сделайте его закрытым (chmod 600)"_cp1251)};
    Secret pem;
    std::string refusal;
    if (!readKeyFile(path, pem.bytes, refusal)) return {std::nullopt, std::move(refusal)};
    return signingKeyFromPem(pem.bytes, fileSource(path));
}

TrustListLoading loadTrustList(const std::string& path) {
    std::string pem, refusal;
    if (!readKeyFile(path, pem, refusal)) return {std::nullopt, std::move(refusal)};
    return trustListFromPem(pem, fileSource(path));
}

TrustFile::TrustFile(std::string path) : path_(std::move(path)) {}

const TrustListLoading& TrustFile::current() {
    std::string bytes;
    std::string refusal;
    if (!readKeyFile(path_, bytes, refusal)) {
        bytes_.reset();
        loaded_ = {std::nullopt, std::move(refusal)};
        return loaded_;
    }
    if (bytes_ == bytes) return loaded_;
    loaded_ = trustListFromPem(bytes, fileSource(path_));
    bytes_ = std::move(bytes);
    return loaded_;
}

} // namespace pelunar
