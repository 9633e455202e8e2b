#include "platform/append_file.h"

namespace pelunar {

std::string_view missingLineEnd(std::string_view tail) {
    if (tail.empty() || tail.back() == '\n') return {};
    // Cut between the CR and the LF.
    if (tail.back() == '\r') return "\n";
    return "\r\n";
}

} // namespace pelunar
