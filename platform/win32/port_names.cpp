#include "platform/port_names.h"

namespace pelunar {

std::string canonicalPortName(const std::string& name) {
    std::string canonical = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    for (char& c : canonical)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return canonical;
}

} // namespace pelunar
