/*
 * Reads and writes list files as Windows-1251 text, remembering whether the bytes were
 * Windows-1251, UTF-8 or UTF-8 with a byte-order mark, so saving writes them back the same way.
 */
#include "mainwin/text_file.h"

#include <algorithm>

#include "platform/cp1251.h"
#include "platform/file_io.h"

namespace pelunar {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}

TextEncoding detectEncoding(const std::string& bytes) {
    // The mark decides even when the rest is not valid UTF-8.
    if (std::string_view(bytes).starts_with(kUtf8Bom)) return TextEncoding::Utf8WithBom;
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII reads the same either way, so it counts as Windows-1251 and is saved back
    // unchanged.
    if (!ascii && cp1251::isValidUtf8(bytes)) return TextEncoding::Utf8;
    return TextEncoding::Cp1251;
}

TextFileContent decodeText(const std::string& bytes) {
    TextFileContent content;
    content.encoding = detectEncoding(bytes);
    switch (content.encoding) {
    case TextEncoding::Cp1251:
        content.text = bytes;
        break;
    case TextEncoding::Utf8:
        content.text = cp1251::fromUtf8(bytes);
        break;
    case TextEncoding::Utf8WithBom:
        // The mark is dropped before conversion and put back by encodeText.
        content.text = cp1251::fromUtf8(std::string_view(bytes).substr(kUtf8Bom.size()));
        break;
    }
    return content;
}

std::string encodeText(const std::string& cp1251Text, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return cp1251::toUtf8(cp1251Text);
    case TextEncoding::Utf8WithBom:
        return std::string(kUtf8Bom) + cp1251::toUtf8(cp1251Text);
    case TextEncoding::Cp1251:
        break;
    }
    // Windows-1251 text is written byte for byte.
    return cp1251Text;
}

TextFileContent readTextFile(const std::string& path) { return decodeText(readWholeFile(path)); }

void writeTextFile(const std::string& path, const std::string& cp1251Text, TextEncoding encoding) {
    writeWholeFile(path, encodeText(cp1251Text, encoding));
}

} // namespace pelunar
