#pragma once
#include <string>

namespace pelunar {

// The one name of the device a port name leads to, so that boards reached through a
// link and through its target are known to share a line: on POSIX the resolved
// device path (a name without a slash means /dev/NAME), on Windows the COM name in
// capitals without the \\.\ prefix. A name that leads nowhere stays as given.
std::string canonicalPortName(const std::string& name);

} // namespace pelunar
