/*
 * Builds the Windows backends: the serial port, the adapter driver bus, the registry board store
 * and the clock, each made new and owned by the returned value.
 */
#include "platform/backends.h"

#include "platform/win32/d2xx_adapter_bus.h"
#include "platform/win32/registry_board_store.h"
#include "platform/win32/win32_serial_port.h"
#include "platform/win32/windows_clock.h"

namespace pelunar {

PlatformBackends makePlatformBackends() {
    PlatformBackends backends;
    backends.serial = std::make_unique<win32::Win32SerialPort>();
    // Loads its driver library only when first opened.
    backends.adapters = std::make_unique<win32::D2xxAdapterBus>();
    backends.store = std::make_unique<win32::RegistryBoardStore>();
    backends.clock = std::make_unique<win32::WindowsClock>();
    return backends;
}

} // namespace pelunar
