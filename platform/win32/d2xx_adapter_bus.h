#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "platform/adapter_bus.h"
#include "platform/win32/win32_handles.h"

namespace pelunar::win32 {

// Our own declarations of the four driver library calls the link makes. The library
// is loaded at run time: an office without the adapter's driver still runs the program,
// and simply finds no adapter.
namespace d2xx {

using Handle = void*;
using Status = ULONG;
inline constexpr Status kOk = 0;
inline constexpr DWORD kOpenBySerialNumber = 1;
inline constexpr DWORD kOpenByDescription = 2;
// The size of each text buffer handed to the device information call.
inline constexpr std::size_t kInfoTextSize = 200;

using OpenEx = Status(WINAPI*)(void* arg, DWORD flags, Handle* handle);
using GetComPortNumber = Status(WINAPI*)(Handle handle, LONG* portNumber);
using GetDeviceInfo = Status(WINAPI*)(Handle handle, ULONG* deviceType, DWORD* deviceId,
                                      char* serialNumber, char* description, void* reserved);
using Close = Status(WINAPI*)(Handle handle);

inline constexpr const char* kLibraryName = "ftd2xx.dll";

} // namespace d2xx

// The maker's USB-serial adapter through the vendor's driver library. The library name
// is a constructor argument so that tests can load a test double or nothing at all.
class D2xxAdapterBus : public AdapterBus {
public:
    explicit D2xxAdapterBus(std::string libraryPath = d2xx::kLibraryName);
    ~D2xxAdapterBus() override;

    D2xxAdapterBus(const D2xxAdapterBus&) = delete;
    D2xxAdapterBus& operator=(const D2xxAdapterBus&) = delete;

    bool openByDescription(const std::string& description) override;
    bool openBySerialNumber(const std::string& serialNumber) override;
    // "COM" and the number the driver gives, as signed decimal ("COM7").
    std::optional<std::string> portName() override;
    std::optional<std::string> serialNumber() override;
    void close() override;

private:
    bool loadLibrary();
    bool open(const std::string& text, DWORD flags);

    std::string libraryPath_;
    UniqueModule library_;
    d2xx::OpenEx openEx_ = nullptr;
    d2xx::GetComPortNumber getComPortNumber_ = nullptr;
    d2xx::GetDeviceInfo getDeviceInfo_ = nullptr;
    d2xx::Close close_ = nullptr;
    d2xx::Handle handle_ = nullptr;
    bool open_ = false;
};

} // namespace pelunar::win32
