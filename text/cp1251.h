#pragma once
#include <string>
#include <string_view>

namespace pelunar::cp1251 {

// Windows-1251 bytes to UTF-8. Every byte has a form (0x98, unassigned, maps to U+FFFD
// would lose it, so it maps to U+0098 and comes back).
std::string toUtf8(std::string_view cp1251);
// UTF-8 to Windows-1251; a character with no Windows-1251 form becomes '?'. Invalid
// UTF-8 sequences become '?' too.
std::string fromUtf8(std::string_view utf8);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

} // namespace pelunar::cp1251
