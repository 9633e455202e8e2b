/*
 * Maps a port name to the device path it resolves to.
 */
#include "platform/port_names.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace pelunar {

std::string canonicalPortName(const std::string& name) {
    const std::string path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    // A name that cannot be resolved, such as a missing device, comes back unresolved.
    return resolved ? std::string(resolved.get()) : path;
}

} // namespace pelunar
