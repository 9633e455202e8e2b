#pragma once

namespace pelunar {

// Options for a socket a service listens on: its address may be taken again at once
// after the service ends (connections of the last run may linger), but never shared
// with another process listening at the same time. Sharing (SO_REUSEPORT, which
// cpp-httplib asks for by default) would let a second service started by mistake, or
// another program of the same user, take some of the connections meant for this one.
void setListeningSocketOptions(long long socket);

} // namespace pelunar
