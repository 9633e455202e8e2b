#pragma once
#include <cstdint>
#include <string>

namespace pelunar {

// Why a port did not open, as far as the system told: shown under "Ошибка связи" so
// the office knows whether to plug the adapter in, ask for the right group, or close
// another program.
enum class PortFault {
    None,
    NoDevice,     // no such port
    NoPermission, // the user may not open it
    Busy,         // another program holds it
    NotAPort,     // the name leads to something that is no serial port (a file, a drive)
    Other,
};

// One board's serial line, as the operating system offers it. The link drives the
// opening step by step so that it can tell the caller which step failed (Open result
// 1, 5, 2 or 3); each backend keeps the line settings it read between the steps.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the port exclusively. The name is what the settings hold ("COM3",
    // "ttyUSB0", "/dev/pts/4"); the backend turns it into a device path.
    virtual bool openByName(const std::string& name) = 0;
    // Reads the current line settings of the open port.
    virtual bool readLineSettings() = 0;
    // Applies 9600 baud, 8 data bits, no parity, two stop bits to the settings read.
    virtual bool applyLineSettings() = 0;
    // Asks to be told of received characters only.
    virtual bool setEventMask() = 0;
    // A byte read waits at most 500 ms, a byte write at most 100 ms. The link does
    // not look at the outcome, so neither does the interface.
    virtual void setTimeouts() = 0;

    // Writes one byte. False when it could not be handed to the line within the
    // write wait (the other end gone, a stalled line): the exchange then ends.
    virtual bool write(std::uint8_t byte) = 0;
    // Returns the number of bytes read: 1 with the byte in `byte`, 0 when none
    // came within the time-out or the read failed (`byte` is then untouched).
    virtual int read(std::uint8_t& byte) = 0;
    virtual void close() = 0;

    // Why the last openByName failed; backends that cannot tell say Other.
    virtual PortFault lastFault() const { return PortFault::Other; }
    // The system's own words for it (Windows-1251), for a fault of none of the kinds
    // above; empty when the system said nothing.
    virtual std::string lastFaultWords() const { return {}; }
};

} // namespace pelunar
