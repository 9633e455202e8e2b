#pragma once
// Keys for the signing tests, made with OpenSSL's EVP as the test runs (no command-line
// tool needed), and their PEM forms as `openssl genpkey` / `openssl pkey` write them.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "headoffice/openssl_handles.h"
#include "temp_folder.h"

namespace pelunar::test {

inline PkeyHandle generatedKey(const char* algorithm) {
    const openssl::PkeyCtx context(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1) return {};
    // Small, so the test is quick: it only has to be an RSA key.
    if (std::string(algorithm) == "RSA" && EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 1024) != 1) return {};
    if (std::string(algorithm) == "EC" && EVP_PKEY_CTX_set_group_name(context.get(), "P-256") != 1) return {};
    if (EVP_PKEY_keygen(context.get(), &key) != 1) return {};
    return PkeyHandle(key);
}

// A key that could not be made must not turn into an empty file that passes for a
// case of its own.
inline void requireKey(EVP_PKEY* key) {
    if (!key) throw std::runtime_error("OpenSSL could not make a test key");
}

inline std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// PKCS#8 "PRIVATE KEY", as openssl genpkey writes it.
inline std::string privatePem(EVP_PKEY* key) {
    requireKey(key);
    const openssl::Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

// The same, encrypted with a passphrase.
inline std::string encryptedPrivatePem(EVP_PKEY* key) {
    requireKey(key);
    const openssl::Bio bio(BIO_new(BIO_s_mem()));
    char passphrase[] = "secret";
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), passphrase, 6, nullptr, nullptr);
    return bioText(bio.get());
}

// SubjectPublicKeyInfo "PUBLIC KEY", as openssl pkey -pubout writes it.
inline std::string publicPem(EVP_PKEY* key) {
    requireKey(key);
    const openssl::Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    return bioText(bio.get());
}

// A private key file as the head office keeps it: its owner's alone.
inline std::string privateKeyFile(const TempFolder& folder, const std::string& name, const std::string& pem,
                                  std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write) {
    folder.write(name, pem);
    std::filesystem::permissions(folder.file(name), mode, std::filesystem::perm_options::replace);
    return folder.file(name);
}

} // namespace pelunar::test
