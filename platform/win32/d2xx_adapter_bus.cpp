#include "platform/win32/d2xx_adapter_bus.h"

#include <cstring>
#include <vector>

#include "text/decimal_text.h"

namespace pelunar::win32 {

namespace {

template <typename Function>
bool resolve(HMODULE library, const char* name, Function& function) {
    // GetProcAddress gives a generic function pointer; the declaration above is the
    // contract of the exported call.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
    return function != nullptr;
}

} // namespace

D2xxAdapterBus::D2xxAdapterBus(std::string libraryPath) : libraryPath_(std::move(libraryPath)) {}

D2xxAdapterBus::~D2xxAdapterBus() { close(); }

bool D2xxAdapterBus::loadLibrary() {
    if (library_) return true;
    // Never from the working directory, where the rates files live: only the program's
    // folder and the system folders (where the driver installs the library).
    UniqueModule library(::LoadLibraryExA(libraryPath_.c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
    if (!library) return false;
    d2xx::OpenEx openEx = nullptr;
    d2xx::GetComPortNumber getComPortNumber = nullptr;
    d2xx::GetDeviceInfo getDeviceInfo = nullptr;
    d2xx::Close closeCall = nullptr;
    // A library without every call is not the driver we know: no adapter then.
    if (!resolve(library.get(), "FT_OpenEx", openEx) ||
        !resolve(library.get(), "FT_GetComPortNumber", getComPortNumber) ||
        !resolve(library.get(), "FT_GetDeviceInfo", getDeviceInfo) ||
        !resolve(library.get(), "FT_Close", closeCall))
        return false;
    openEx_ = openEx;
    getComPortNumber_ = getComPortNumber;
    getDeviceInfo_ = getDeviceInfo;
    close_ = closeCall;
    library_ = std::move(library);
    return true;
}

bool D2xxAdapterBus::open(const std::string& text, DWORD flags) {
    close();
    if (!loadLibrary()) return false;
    // The driver takes the text to match as a zero-terminated string it does not change.
    std::vector<char> argument(text.begin(), text.end());
    argument.push_back('\0');
    d2xx::Handle handle = nullptr;
    if (openEx_(argument.data(), flags, &handle) != d2xx::kOk) return false;
    handle_ = handle;
    open_ = true;
    return true;
}

bool D2xxAdapterBus::openByDescription(const std::string& description) {
    return open(description, d2xx::kOpenByDescription);
}

bool D2xxAdapterBus::openBySerialNumber(const std::string& serialNumber) {
    return open(serialNumber, d2xx::kOpenBySerialNumber);
}

std::optional<std::string> D2xxAdapterBus::portName() {
    if (!open_) return std::nullopt;
    LONG number = 0;
    if (getComPortNumber_(handle_, &number) != d2xx::kOk) return std::nullopt;
    return "COM" + decimalText(number);
}

std::optional<std::string> D2xxAdapterBus::serialNumber() {
    if (!open_) return std::nullopt;
    ULONG deviceType = 0;
    DWORD deviceId = 0;
    char serial[d2xx::kInfoTextSize] = {};
    char description[d2xx::kInfoTextSize] = {};
    if (getDeviceInfo_(handle_, &deviceType, &deviceId, serial, description, nullptr) !=
        d2xx::kOk)
        return std::nullopt;
    // Up to the terminating zero, and never past the buffer should the driver omit it.
    return std::string(serial, ::strnlen(serial, sizeof serial));
}

void D2xxAdapterBus::close() {
    if (!open_) return;
    close_(handle_);
    handle_ = nullptr;
    open_ = false;
}

} // namespace pelunar::win32
