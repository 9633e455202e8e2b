#pragma once
#include <stdexcept>

namespace pelunar {

// A file or settings-store failure. These are the only errors the core raises; the
// window shows them in its standard error box, pelunarctl prints them.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace pelunar
