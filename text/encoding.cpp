/*
 * Converts bytes between the core's Windows-1251 text and UTF-8. The decision rests on a single
 * test, looksLikeUtf8, and the result is kept so that saving writes the same form back.
 * detectEncoding's result travels in DecodedText and is handed back to encodeText, which makes
 * decodeText and encodeText a round trip.
 */
#include "text/encoding.h"

#include <algorithm>

#include "text/cp1251.h"

namespace pelunar {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}

bool looksLikeUtf8(std::string_view bytes) {
    // Pure ASCII, and empty input, count as not UTF-8. They take the Windows-1251 path, where no
    // conversion happens and the bytes stay unchanged.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && cp1251::isValidUtf8(bytes);
}

TextEncoding detectEncoding(std::string_view bytes) {
    // The mark is checked before the content test. Bytes holding nothing but the mark still come
    // back as Utf8WithBom.
    if (bytes.starts_with(kUtf8Bom)) return TextEncoding::Utf8WithBom;
    return looksLikeUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Cp1251;
}

DecodedText decodeText(std::string_view bytes) {
    DecodedText content;
    content.encoding = detectEncoding(bytes);
    switch (content.encoding) {
    case TextEncoding::Cp1251:
        content.text = bytes;
        break;
    case TextEncoding::Utf8:
        content.text = cp1251::fromUtf8(bytes);
        break;
    case TextEncoding::Utf8WithBom:
        // The mark is cut off before conversion so it never reaches the Windows-1251 text;
        // encodeText puts it back.
        content.text = cp1251::fromUtf8(bytes.substr(kUtf8Bom.size()));
        break;
    }
    return content;
}

std::string encodeText(std::string_view cp1251Text, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return cp1251::toUtf8(cp1251Text);
    case TextEncoding::Utf8WithBom:
        return std::string(kUtf8Bom) + cp1251::toUtf8(cp1251Text);
    case TextEncoding::Cp1251:
        break;
    }
    return std::string(cp1251Text);
}

std::string anyTextToUtf8(std::string_view bytes) {
    if (looksLikeUtf8(bytes)) return std::string(bytes);
    return cp1251::toUtf8(bytes);
}

std::string anyTextToCp1251(std::string_view bytes) {
    if (looksLikeUtf8(bytes)) return cp1251::fromUtf8(bytes);
    return std::string(bytes);
}

} // namespace pelunar
