/*
 * Converts Windows-1251 bytes to UTF-16 and back through UTF-8. The project's codec handles the
 * 1251 side, and the system's UTF-8 conversion handles the UTF-16 side, each called once to size
 * and once to fill.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include "text/cp1251.h"

namespace pelunar::win32 {

std::wstring wideFromCp1251(std::string_view cp1251) {
    const std::string utf8 = cp1251::toUtf8(cp1251);
    // Returns early because a zero-length input would make the sizing call fail and return 0.
    if (utf8.empty()) return {};
    // The length is counted in UTF-16 units, which is the size the wide string needs.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

std::string cp1251FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    // A lone surrogate becomes U+FFFD here and '?' in the codec.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                             static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    // Sized in bytes by the call above, so the filling call writes exactly to the end.
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          length, nullptr, nullptr);
    return cp1251::fromUtf8(utf8);
}

} // namespace pelunar::win32
