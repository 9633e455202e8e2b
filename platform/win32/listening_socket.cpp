#include "platform/listening_socket.h"

#include <winsock2.h>

namespace pelunar {

void setListeningSocketOptions(long long socket) {
    // Windows' SO_REUSEADDR would let another socket take the address while this one
    // listens; exclusive use refuses it.
    const BOOL yes = TRUE;
    ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
}

} // namespace pelunar
