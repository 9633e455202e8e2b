#include "platform/interruption.h"

#include <thread>

namespace pelunar {

// Looks at the request ten times a second: a stop is taken within that.
void waitUnlessInterrupted(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !interruptRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace pelunar
