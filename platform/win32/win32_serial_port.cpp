#include "platform/win32/win32_serial_port.h"

#include <string>

#include "platform/win32/wide_text.h"

namespace pelunar::win32 {

namespace {

constexpr DWORD kBaudRate = CBR_9600;
constexpr BYTE kDataBits = 8;

// A byte read waits at most 500 ms and a byte write at most 100 ms.
constexpr COMMTIMEOUTS kTimeouts{
    .ReadIntervalTimeout = 500,
    .ReadTotalTimeoutMultiplier = 500,
    .ReadTotalTimeoutConstant = 0,
    .WriteTotalTimeoutMultiplier = 100,
    .WriteTotalTimeoutConstant = 0,
};

} // namespace

namespace {

// Windows answers "access denied" for a COM port that another program holds.
PortFault faultOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return PortFault::NoDevice;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortFault::Busy;
    default: return PortFault::Other;
    }
}

// The system's own sentence for an error, in the language of its messages.
std::string errorWords(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "Windows error " + std::to_string(error);
    return cp1251FromWide(text) + " (" + std::to_string(error) + ")";
}

} // namespace

bool Win32SerialPort::openByName(const std::string& name) {
    const std::string path = kDevicePrefix + name;
    // A port still held would refuse this very opening if it is the same port.
    handle_.reset();
    // Share mode 0: no other program can open the port while the link holds it.
    handle_.reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    const DWORD error = handle_ ? ERROR_SUCCESS : ::GetLastError();
    fault_ = handle_ ? PortFault::Other : faultOf(error);
    faultWords_ = handle_ ? std::string() : errorWords(error);
    // "\\.\" followed by a file's or a drive's name opens that file or the raw drive, and
    // the frames that go out whatever the opening's result would overwrite it. Only a
    // character device (a serial port) is a port.
    if (handle_ && ::GetFileType(handle_.get()) != FILE_TYPE_CHAR) {
        handle_.reset();
        fault_ = PortFault::NotAPort;
    }
    return handle_.valid();
}

bool Win32SerialPort::readLineSettings() {
    settings_ = DCB{};
    settings_.DCBlength = sizeof(DCB);
    return ::GetCommState(handle_.get(), &settings_) != 0;
}

bool Win32SerialPort::applyLineSettings() {
    settings_.BaudRate = kBaudRate;
    settings_.ByteSize = kDataBits;
    settings_.Parity = NOPARITY;
    settings_.StopBits = TWOSTOPBITS;
    // The whole line state, not only its format: a previous program may have left a
    // handshake on, and on an adapter without a CTS or DSR line every byte would stall.
    // DTR and RTS are raised and stay so, never used as a handshake.
    settings_.fBinary = TRUE;
    settings_.fParity = FALSE;
    settings_.fOutxCtsFlow = FALSE;
    settings_.fOutxDsrFlow = FALSE;
    settings_.fDtrControl = DTR_CONTROL_ENABLE;
    settings_.fDsrSensitivity = FALSE;
    settings_.fOutX = FALSE;
    settings_.fInX = FALSE;
    settings_.fNull = FALSE;
    settings_.fRtsControl = RTS_CONTROL_ENABLE;
    settings_.fAbortOnError = FALSE;
    if (::SetCommState(handle_.get(), &settings_) == 0) return false;
    // Whatever waited on the line before (an earlier board's babble, an echo) is no
    // reply to what we are about to send.
    return ::PurgeComm(handle_.get(), PURGE_RXCLEAR) != 0;
}

bool Win32SerialPort::setEventMask() { return ::SetCommMask(handle_.get(), EV_RXCHAR) != 0; }

void Win32SerialPort::setTimeouts() {
    COMMTIMEOUTS timeouts = kTimeouts;
    ::SetCommTimeouts(handle_.get(), &timeouts);
}

bool Win32SerialPort::write(std::uint8_t byte) {
    // A write that times out succeeds with nothing written: the line has stalled.
    DWORD written = 0;
    return ::WriteFile(handle_.get(), &byte, 1, &written, nullptr) != 0 && written == 1;
}

int Win32SerialPort::read(std::uint8_t& byte) {
    // What counts is whether a byte came: a read that times out succeeds with none.
    std::uint8_t received = 0;
    DWORD count = 0;
    ::ReadFile(handle_.get(), &received, 1, &count, nullptr);
    if (count != 1) return 0;
    byte = received;
    return 1;
}

void Win32SerialPort::close() { handle_.reset(); }

} // namespace pelunar::win32
