#pragma once
#include <memory>

#include "link/adapter_bus.h"
#include "link/board_store.h"
#include "link/clock.h"
#include "link/serial_port.h"

namespace pelunar {

// The operating system's side of every seam, as the programs use it. Each platform
// folder implements makePlatformBackends() once; tests build fakes instead.
struct PlatformBackends {
    std::unique_ptr<SerialPort> serial;
    std::unique_ptr<AdapterBus> adapters;
    std::unique_ptr<BoardStore> store;
    std::unique_ptr<Clock> clock;
};

PlatformBackends makePlatformBackends();

} // namespace pelunar
