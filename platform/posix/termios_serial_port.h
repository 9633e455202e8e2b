#pragma once
#include <sys/types.h>
#include <termios.h>

#include <span>

#include "platform/serial_port.h"
#include "platform/posix/unique_fd.h"

namespace pelunar {

// A board's serial line on a POSIX terminal device: a USB adapter's /dev/ttyUSB0, a
// built-in /dev/ttyS0, or the pseudo-terminal of the board simulator.
class TermiosSerialPort : public SerialPort {
public:
    TermiosSerialPort() = default;
    ~TermiosSerialPort() override;
    TermiosSerialPort(const TermiosSerialPort&) = delete;
    TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

    bool openByName(const std::string& name) override;
    bool readLineSettings() override;
    bool applyLineSettings() override;
    bool setEventMask() override;
    void setTimeouts() override;
    bool write(std::uint8_t byte) override;
    int read(std::uint8_t& byte) override;
    void close() override;

    // The device path a settings name stands for: "ttyUSB0" is /dev/ttyUSB0, anything
    // with a slash is taken as it is.
    static std::string devicePath(const std::string& name);

    // Whether a terminal device can never be a board's line: one of `ownTerminals` (the
    // program's controlling terminal and those of its standard streams), /dev/tty,
    // /dev/console, /dev/ptmx or a virtual console. A frame sent there would land on
    // the user's screen and leave it in raw mode.
    static bool isReservedTerminal(dev_t device, std::span<const dev_t> ownTerminals);

    PortFault lastFault() const override { return fault_; }
    std::string lastFaultWords() const override { return faultWords_; }

private:
    posix::UniqueFd fd_;
    bool exclusive_ = false; // TIOCEXCL set by us, to be cleared before closing
    termios settings_{};
    bool settingsRead_ = false;
    PortFault fault_ = PortFault::Other;
    std::string faultWords_;
};

} // namespace pelunar
