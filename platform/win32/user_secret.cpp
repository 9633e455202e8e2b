#include "platform/win32/user_secret.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>

namespace pelunar::win32 {

namespace {

// The system hands its result in memory of its own, which it wants back; a secret
// in the clear is wiped first.
struct FreeBlob {
    bool wipe = false;
    std::size_t size = 0;
    void operator()(BYTE* data) const {
        if (wipe) ::SecureZeroMemory(data, size);
        ::LocalFree(data);
    }
};

DATA_BLOB blobOf(const std::string& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// The system's result as bytes of ours, its memory freed (and wiped when it held a
// secret) on every path.
std::string taken(const DATA_BLOB& out, bool secret) {
    const std::unique_ptr<BYTE, FreeBlob> owned(out.pbData, FreeBlob{secret, out.cbData});
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

} // namespace

std::optional<std::string> protectForUser(const std::string& secret, const std::string& purpose) {
    DATA_BLOB in = blobOf(secret);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, L"PELUNAR", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return taken(out, false);
}

std::optional<std::string> unprotectForUser(const std::string& stored, const std::string& purpose) {
    DATA_BLOB in = blobOf(stored);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return taken(out, true);
}

} // namespace pelunar::win32
