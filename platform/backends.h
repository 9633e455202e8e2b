#pragma once
#include <functional>
#include <memory>

#include "platform/adapter_bus.h"
#include "platform/board_store.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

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

// Each line's thread gets a platform of its own (serial port, adapter bus, store,
// clock); tests hand in fakes.
using BackendsFactory = std::function<PlatformBackends()>;

} // namespace pelunar
