#pragma once
#include <optional>
#include <string>

namespace pelunar {

// The maker's USB-serial adapter, reached through the vendor driver on Windows and
// through sysfs on Linux. At most one adapter is open at a time, and only within one
// opening of the port or one adapter search.
class AdapterBus {
public:
    virtual ~AdapterBus() = default;

    virtual bool openByDescription(const std::string& description) = 0;
    virtual bool openBySerialNumber(const std::string& serialNumber) = 0;
    // The serial port of the open adapter: "COM7" on Windows, "/dev/ttyUSB0" on Linux.
    virtual std::optional<std::string> portName() = 0;
    // The serial number of the open adapter (device information).
    virtual std::optional<std::string> serialNumber() = 0;
    virtual void close() = 0;
};

} // namespace pelunar
