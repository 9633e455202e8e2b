#pragma once
#include <string>
#include <string_view>

#include "text/cp1251.h"

namespace pelunar::test {

// Tests write expected texts in UTF-8; the core holds Windows-1251.
inline std::string w(std::string_view utf8) { return cp1251::fromUtf8(utf8); }

} // namespace pelunar::test
