#include "platform/posix/sysfs_adapter_bus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "text/cp1251.h"
#include "text/encoding.h"

namespace pelunar {

namespace fs = std::filesystem;

namespace {

// An attribute file as the core wants it: without the newline the kernel appends, and
// in Windows-1251 (the kernel gives USB strings as UTF-8).
std::optional<std::string> readAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return anyTextToCp1251(text);
}

bool isInside(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// The USB device above a tty: the first ancestor with an idVendor file. Interfaces and
// usb-serial ports in between have none; the root hubs further up have one too, so
// the walk stops at the first.
std::optional<fs::path> usbDeviceOf(const fs::path& ttyDevice, const fs::path& root) {
    std::error_code ec;
    for (fs::path dir = ttyDevice; isInside(dir, root) && dir != root; dir = dir.parent_path()) {
        if (fs::is_regular_file(dir / "idVendor", ec)) return dir;
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

} // namespace

SysfsAdapterBus::SysfsAdapterBus(std::string sysfsRoot) : root_(std::move(sysfsRoot)) {}

std::vector<SysfsAdapterBus::UsbTty> SysfsAdapterBus::usbTtys() const {
    std::vector<UsbTty> found;
    std::error_code ec;
    const fs::path root = fs::canonical(root_, ec);
    if (ec) return found;

    std::vector<std::string> names;
    for (fs::directory_iterator it(root / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    // The kernel lists the class in no particular order; with several adapters on the
    // bus the same one should win every time.
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        // Virtual terminals and pseudo-terminals have no device link at all.
        std::error_code linkError;
        const auto device = fs::canonical(root / "class" / "tty" / name / "device", linkError);
        if (linkError) continue;
        const auto usb = usbDeviceOf(device, root);
        if (!usb) continue;
        found.push_back({name, readAttribute(*usb / "product"), readAttribute(*usb / "serial")});
    }
    return found;
}

std::optional<SysfsAdapterBus::UsbTty> SysfsAdapterBus::findFirst(bool bySerial,
                                                                  const std::string& wanted) const {
    for (auto& tty : usbTtys()) {
        const auto& value = bySerial ? tty.serial : tty.product;
        if (value && *value == wanted) return std::move(tty);
    }
    return std::nullopt;
}

bool SysfsAdapterBus::openByDescription(const std::string& description) {
    open_ = findFirst(false, description);
    return open_.has_value();
}

bool SysfsAdapterBus::openBySerialNumber(const std::string& serialNumber) {
    // An empty serial number names no adapter, even one that has none.
    open_ = serialNumber.empty() ? std::nullopt : findFirst(true, serialNumber);
    return open_.has_value();
}

std::optional<std::string> SysfsAdapterBus::portName() {
    if (!open_) return std::nullopt;
    return "/dev/" + open_->ttyName;
}

std::optional<std::string> SysfsAdapterBus::serialNumber() {
    if (!open_) return std::nullopt;
    return open_->serial;
}

void SysfsAdapterBus::close() { open_.reset(); }

} // namespace pelunar
