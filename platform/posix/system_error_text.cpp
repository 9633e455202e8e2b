/*
 * Returns the C library's message for an errno value.
 */
#include "platform/system_error_text.h"

#include <cstring>

namespace pelunar {

std::string systemErrorText(int code) { return std::strerror(code); }

} // namespace pelunar
