/*
 * Builds the POSIX platform backends: a termios serial port, an adapter bus read under /sys, an
 * INI board store at the default store path, and the system clock.
 */
#include "platform/backends.h"

#include "platform/posix/ini_board_store.h"
#include "platform/posix/sysfs_adapter_bus.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/termios_serial_port.h"

namespace pelunar {

PlatformBackends makePlatformBackends() {
    PlatformBackends backends;
    backends.serial = std::make_unique<TermiosSerialPort>();
    backends.adapters = std::make_unique<SysfsAdapterBus>("/sys");
    backends.store = std::make_unique<IniBoardStore>(defaultBoardStorePath());
    backends.clock = std::make_unique<SystemClock>();
    return backends;
}

} // namespace pelunar
