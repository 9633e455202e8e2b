#pragma once
#include <string>
#include <string_view>

namespace pelunar::win32 {

// Windows-1251 bytes to UTF-16 and back through our own codec, so that a stored text
// does not depend on the computer's ANSI code page: every byte round-trips, and a
// Russian text shows as Russian in the registry editor whatever the system locale.
std::wstring wideFromCp1251(std::string_view cp1251);
std::string cp1251FromWide(std::wstring_view wide);

} // namespace pelunar::win32
