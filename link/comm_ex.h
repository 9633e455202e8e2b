#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "link/adapter_bus.h"
#include "link/board_store.h"
#include "link/serial_port.h"
#include "link/status_line.h"

namespace pelunar {

// Open results: the first opening step that failed, in the order the link tries them.
inline constexpr int kOpenOk = 0;
inline constexpr int kOpenDeviceFailed = 1;
inline constexpr int kOpenReadSettingsFailed = 5;
inline constexpr int kOpenApplySettingsFailed = 2;
inline constexpr int kOpenEventMaskFailed = 3;

// Where the board settings live in the store, and the adapter's USB description.
inline constexpr const char* kStoreKeyPath = "\\Software\\ORVENTA\\ZUNDRAL";
inline constexpr const char* kSectionPrefix = "ZUNDRAL_";
inline constexpr const char* kAdapterDescription = "Drovix";

// Connection modes.
inline constexpr int kModeAdapterByDescription = 0;
inline constexpr int kModeAdapterBySerial = 1;
inline constexpr int kModeNamedPort = 2;

// The board link: one board's settings at a time, every board's settings in the store,
// the serial line opened according to the connection mode, and single bytes both ways.
// The fields are public because the window, the dialog and the exchanges work on them
// directly, as the board link always has.
class TCOMMEX {
public:
    TCOMMEX(SerialPort& port, AdapterBus& adapters, BoardStore& store);
    virtual ~TCOMMEX();

    TCOMMEX(const TCOMMEX&) = delete;
    TCOMMEX& operator=(const TCOMMEX&) = delete;

    const std::string& PORTNAME() const { return FPORTNAME; }
    void setPORTNAME(const std::string& name) { FPORTNAME = name; }

    void BuildSection();
    void LoadSettings();
    // False when the store's key could not be opened or created: nothing was written.
    bool SaveSettings();
    // Loads FBoardIndex's settings, lets `change` alter the fields and saves them, all
    // under one hold of the store, so that two programs changing different settings
    // of a board at once both keep their change. Returns and raises as SaveSettings
    // (and LoadSettings) do.
    bool UpdateSettings(const std::function<void(TCOMMEX&)>& change);
    int OpenPort();
    int Open();
    void PutByte(std::uint8_t byte);
    void PutData(std::uint8_t byte);
    bool GetByte();
    void Close();
    void FindAdapter();

    bool isPortOpen() const { return portOpen_; }
    // True once a byte of this opening could not be written; PutByte then sends nothing.
    bool writeFailed() const { return writeFailed_; }
    // Writes to the bound status line, if any: the exchanges report through it too.
    void showStatus(const std::string& text);

    std::string FPORTNAME;
    std::uint8_t FDevAdr = 1;
    std::uint8_t FValCnt = 0;
    std::uint8_t FSignCnt = 0;
    std::uint8_t FLastByte = 0;
    StatusLine* FStatusBar = nullptr;
    std::int32_t FBoardIndex = 0;
    std::int32_t FCommMode = 0;
    std::string FCommName;
    std::string FSerNum;
    std::string FSection;
    std::string FSearchText;

private:
    // Looks the adapter up (modes 0 and 1) and returns the port it gives, or nothing.
    void lookUpAdapterPort(bool bySerial, std::string& portName);

    SerialPort& port_;
    AdapterBus& adapters_;
    BoardStore& store_;
    bool portOpen_ = false; // FHandle: an opened device, configured or not
    bool writeFailed_ = false;
};

} // namespace pelunar
