#pragma once
#include <windows.h>

#include <string>

#include "platform/serial_port.h"
#include "platform/win32/win32_handles.h"

namespace pelunar::win32 {

// Device path prefix of a COM port: "COM3" opens \\.\COM3, which also reaches the
// ports above COM9 that a bare name cannot.
inline constexpr const char* kDevicePrefix = "\\\\.\\";

// The serial line through the Windows communications API, synchronous (not overlapped):
// the time-outs set on the port bound every byte read to 500 ms and write to 100 ms.
class Win32SerialPort : public SerialPort {
public:
    bool openByName(const std::string& name) override;
    bool readLineSettings() override;
    bool applyLineSettings() override;
    bool setEventMask() override;
    void setTimeouts() override;
    bool write(std::uint8_t byte) override;
    int read(std::uint8_t& byte) override;
    void close() override;

    // The line settings as last read or applied, for the tests to look at.
    const DCB& lineSettings() const { return settings_; }

    PortFault lastFault() const override { return fault_; }
    std::string lastFaultWords() const override { return faultWords_; }

private:
    UniqueHandle handle_;
    DCB settings_{};
    PortFault fault_ = PortFault::Other;
    std::string faultWords_;
};

} // namespace pelunar::win32
