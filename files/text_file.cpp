/*
 * Reading decodes the whole file into text plus its detected encoding. Writing encodes
 * Windows-1251 text into the requested encoding.
 */
#include "files/text_file.h"

#include "platform/file_io.h"

namespace pelunar {

TextFileContent readTextFile(const std::string& path) { return decodeText(readWholeFile(path)); }

void writeTextFile(const std::string& path, const std::string& cp1251Text, TextEncoding encoding) {
    writeWholeFile(path, encodeText(cp1251Text, encoding));
}

} // namespace pelunar
