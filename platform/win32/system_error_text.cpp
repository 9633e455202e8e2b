/*
 * Turns an error code into a UTF-8 message. Codes below the Winsock range go to the C library's
 * strerror, and the rest go to the system's message table. The wide text loses its trailing line
 * breaks, spaces and full stops, is converted to UTF-8 and gets the code in parentheses.
 */
#include "platform/system_error_text.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "text/decimal_text.h"

namespace pelunar {

namespace {

// Winsock's codes start here (WSABASEERR); below are the C library's.
constexpr int kFirstWinsockCode = 10000;

struct LocalFree {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

} // namespace

// In the system's language, as UTF-8 like every message of the programs.
std::string systemErrorText(int code) {
    if (code < kFirstWinsockCode) return std::strerror(code);
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Owned at once, so the system's buffer goes back to LocalFree on every return.
    const std::unique_ptr<wchar_t, LocalFree> owned(buffer);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    // Also reached when FormatMessageW fails, since the buffer then stays null and the length is
    // 0.
    if (text.empty()) return "Windows error " + decimalText(code);
    // The first call, with no buffer, returns the byte count; the second fills a string of exactly
    // that size.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    return utf8 + " (" + decimalText(code) + ")";
}

} // namespace pelunar
