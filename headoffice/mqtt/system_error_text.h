#pragma once
#include <string>

namespace pelunar {

// The system's words for the error code libmosquitto left in errno. On Windows that is
// a Winsock code as often as a C library one, and strerror knows only the latter.
std::string systemErrorText(int code);

} // namespace pelunar
