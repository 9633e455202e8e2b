#include "platform/listening_socket.h"

#include <sys/socket.h>

namespace pelunar {

void setListeningSocketOptions(long long socket) {
    // SO_REUSEADDR alone: bind() still refuses an address another socket listens on.
    const int yes = 1;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace pelunar
