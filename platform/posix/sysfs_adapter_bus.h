#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/adapter_bus.h"

namespace pelunar {

// Finds the maker's USB-serial adapter through sysfs. On Linux the kernel's own
// driver serves the adapter as /dev/ttyUSBn, so "opening" it only picks the tty whose
// USB device carries the wanted description or serial number; nothing is held open.
class SysfsAdapterBus : public AdapterBus {
public:
    // `sysfsRoot` is where sysfs is mounted; tests point it at a fixture tree.
    explicit SysfsAdapterBus(std::string sysfsRoot = "/sys");

    bool openByDescription(const std::string& description) override;
    bool openBySerialNumber(const std::string& serialNumber) override;
    std::optional<std::string> portName() override;
    std::optional<std::string> serialNumber() override;
    void close() override;

    // A tty that sits on a USB device, with that device's strings (Windows-1251, as
    // every text in the core).
    struct UsbTty {
        std::string ttyName;
        std::optional<std::string> product;
        std::optional<std::string> serial;
    };
    // Every USB tty, in the order of their names.
    std::vector<UsbTty> usbTtys() const;

private:
    std::optional<UsbTty> findFirst(bool bySerial, const std::string& wanted) const;

    std::string root_;
    std::optional<UsbTty> open_;
};

} // namespace pelunar
