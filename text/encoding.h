#pragma once
#include <string>
#include <string_view>

namespace pelunar {

// How a list file was written, so that saving it gives back the same encoding. Old
// installations keep their lists in Windows-1251; files edited with today's editors
// are often UTF-8.
enum class TextEncoding { Cp1251, Utf8, Utf8WithBom };

struct DecodedText {
    std::string text; // Windows-1251, line breaks as they came
    TextEncoding encoding = TextEncoding::Cp1251;
};

// The one rule for telling the two apart: well-formed UTF-8 holding non-ASCII bytes is
// UTF-8; anything else (plain ASCII included, which reads the same either way) is
// Windows-1251.
bool looksLikeUtf8(std::string_view bytes);

// Files add one case: a UTF-8 byte-order mark.
TextEncoding detectEncoding(std::string_view bytes);
// The bytes as Windows-1251 text, with the encoding they were found in.
DecodedText decodeText(std::string_view bytes);
std::string encodeText(std::string_view cp1251Text, TextEncoding encoding);

// Bytes of unknown origin (a file name from the system, a message that carries one, a
// sysfs attribute) by the same rule: as UTF-8 for a terminal or a window, as
// Windows-1251 for the core.
std::string anyTextToUtf8(std::string_view bytes);
std::string anyTextToCp1251(std::string_view bytes);

} // namespace pelunar
