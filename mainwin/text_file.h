#pragma once
#include <string>

namespace pelunar {

// How a list file was written, so that saving it gives back the same encoding. Old
// installations keep their lists in Windows-1251; files edited with today's editors
// are often UTF-8.
enum class TextEncoding { Cp1251, Utf8, Utf8WithBom };

struct TextFileContent {
    std::string text; // Windows-1251, line breaks as in the file
    TextEncoding encoding = TextEncoding::Cp1251;
};

// Well-formed UTF-8 holding non-ASCII bytes, or a UTF-8 byte-order mark, is UTF-8;
// anything else is Windows-1251.
TextEncoding detectEncoding(const std::string& bytes);
// The bytes as Windows-1251 text in the encoding they were found in.
TextFileContent decodeText(const std::string& bytes);
std::string encodeText(const std::string& cp1251Text, TextEncoding encoding);

// Whole-file read and write; the errors are those of file_io.h.
TextFileContent readTextFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& cp1251Text,
                   TextEncoding encoding = TextEncoding::Cp1251);

} // namespace pelunar
