#pragma once
#include <string>

namespace pelunar {

// The system's words for an error code a library left in errno, in UTF-8. On Windows
// that is a Winsock code as often as a C library one (libmosquitto puts both there),
// and strerror knows only the latter.
std::string systemErrorText(int code);

} // namespace pelunar
