#pragma once
#include <string>

#include "text/encoding.h"

namespace pelunar {

using TextFileContent = DecodedText;

// Whole-file read and write of a list or rates file; the errors are those of file_io.h.
TextFileContent readTextFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& cp1251Text,
                   TextEncoding encoding = TextEncoding::Cp1251);

} // namespace pelunar
