#pragma once
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/adapter_bus.h"
#include "platform/board_store.h"
#include "platform/serial_port.h"
#include "link/loaded_settings.h"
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

// One opening of the line: the Open result, and the texts the opening has for the
// status line (the adapter's answer, the port tried), in the order they came.
struct LineOpening {
    int result = kOpenOk;
    std::vector<std::string> statusTexts;
};

// How an adapter search ended; FSearchText says the same in the user's words.
enum class AdapterSearch {
    Found,        // FCommName and FSerNum hold the adapter's port and serial number
    NotFound,     // no adapter with the maker's description
    NoComPort,    // found, but the driver gives it no serial port
    NoDeviceInfo, // found with a port (now in FCommName), but no serial number
};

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
    // LoadSettings, except that a value named in `replaced` which the store cannot read
    // (a value of the wrong type) takes its default instead of raising: the caller is
    // about to store a new one in its place.
    void LoadSettings(const std::vector<std::string>& replaced);
    // The settings loaded last, to be used again without loading them anew.
    LoadedSettings loadedSettings() const;
    void useSettings(const LoadedSettings& settings);
    // False when the store's key could not be opened or created: nothing was written.
    bool SaveSettings();
    // Loads FBoardIndex's settings, lets `change` alter the fields and saves them, all
    // under one hold of the store, so that two programs changing different settings
    // of a board at once both keep their change. Returns and raises as SaveSettings
    // (and LoadSettings) do.
    // The values named in `replaced` are ones `change` sets: one the store cannot read
    // does not stop the update, so a value of the wrong type can be repaired by setting it.
    bool UpdateSettings(const std::function<void(TCOMMEX&)>& change, const std::vector<std::string>& replaced = {});
    // Why SaveSettings or UpdateSettings kept nothing, naming the store.
    std::string notStoredText() const;
    // Opens the line the loaded settings lead to and gives the texts for the status
    // line back with the result: the exchanges report them once the exchange is over.
    LineOpening openLine();
    // openLine, its texts then written to FStatusBar, for a caller that shows them
    // with the opening (the connection dialog's check).
    int OpenPort();
    int Open();
    void PutByte(std::uint8_t byte);
    void PutData(std::uint8_t byte);
    bool GetByte();
    void Close();
    AdapterSearch FindAdapter();
    // The port the loaded settings lead to, found without opening it and without a
    // report: the named port (mode 2), the adapter's port (modes 0 and 1; nothing when
    // no adapter answers), else the preset PORTNAME. Boards on one port share a line.
    std::optional<std::string> SettingsPort();

    bool isPortOpen() const { return portOpen_; }
    // True once a byte of this opening could not be written, also one held back because
    // the program was asked to stop; PutByte then sends nothing.
    bool writeFailed() const { return writeFailed_; }
    // Why the last opening failed at its first step (Open result 1), else None.
    PortFault openFault() const { return openFault_; }
    // The system's own words for it, when it is none of ours (Windows-1251).
    const std::string& openFaultWords() const { return openFaultWords_; }

    // Whether the program has been asked to stop (Ctrl-C, SIGTERM): from then on PutByte
    // sends nothing and GetByte gives no byte, so every exchange ends within one byte's
    // wait and the port can be released. The platform's request by default; tests and
    // a caller with a stop of its own give another.
    using InterruptionCheck = std::function<bool()>;
    void setInterruptionCheck(InterruptionCheck check) { interrupted_ = std::move(check); }
    bool interrupted() const { return interrupted_ && interrupted_(); }

    // Writes to the bound status line, if any.
    void showStatus(const std::string& text);

    std::string FPORTNAME;
    std::uint8_t FDevAdr = 1;
    std::uint8_t FValCnt = 0;
    std::uint8_t FSignCnt = 0;
    // Read every write back and compare ("Verify" in the store, "1" or "0").
    bool FVerify = false;
    // The loaded board's settings were saved at least once: saving always writes the
    // connection mode first, so a section without it was never saved by any version.
    bool FStored = false;
    std::uint8_t FLastByte = 0;
    StatusLine* FStatusBar = nullptr;
    std::int32_t FBoardIndex = 0;
    std::int32_t FCommMode = 0;
    std::string FCommName;
    std::string FSerNum;
    std::string FSection;
    std::string FSearchText;
    // The port name the last opening tried, as the system was given it.
    std::string FPortUsed;

private:
    // The opening steps; the first that fails gives the result.
    int openDevice(std::vector<std::string>& statusTexts);
    // Looks the adapter up (modes 0 and 1) and returns the port it gives, or nothing.
    void lookUpAdapterPort(bool bySerial, std::string& portName, std::vector<std::string>& statusTexts);

    SerialPort& port_;
    AdapterBus& adapters_;
    BoardStore& store_;
    bool portOpen_ = false; // FHandle: an opened device, configured or not
    bool writeFailed_ = false;
    PortFault openFault_ = PortFault::None;
    std::string openFaultWords_;
    InterruptionCheck interrupted_;
};

} // namespace pelunar
