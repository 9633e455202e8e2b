#include "link/comm_ex.h"

#include <algorithm>

#include "link/wire.h"

#include "text/decimal_text.h"
#include "platform/interruption.h"
#include "text/cp1251_literal.h"

namespace pelunar {

TCOMMEX::TCOMMEX(SerialPort& port, AdapterBus& adapters, BoardStore& store)
    : port_(port), adapters_(adapters), store_(store), interrupted_(interruptRequested) {}

// The window never destroys its link, but tools and tests do: a port still held would
// stay locked for every other program until the process ends.
TCOMMEX::~TCOMMEX() { Close(); }

void TCOMMEX::showStatus(const std::string& text) {
    if (FStatusBar != nullptr) FStatusBar->setText(text);
}

void TCOMMEX::BuildSection() { FSection = kSectionPrefix + decimalText(FBoardIndex); }

namespace {

// Releases the store key on every path, also when a read raises.
class OpenedKey {
public:
    explicit OpenedKey(BoardStore& store) : store_(store) {}
    ~OpenedKey() { store_.closeKey(); }
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

private:
    BoardStore& store_;
};

// Reads the board's values, each raising StoreError as the store does, except the
// values that are about to be replaced: one of those that cannot be read is absent.
class SectionReader {
public:
    SectionReader(BoardStore& store, std::string section, const std::vector<std::string>& replaced)
        : store_(store), section_(std::move(section)), replaced_(replaced) {}

    std::optional<std::string> text(const char* name) {
        try {
            return store_.readText(section_, name);
        } catch (const StoreError&) {
            if (std::find(replaced_.begin(), replaced_.end(), name) == replaced_.end()) throw;
            return std::nullopt;
        }
    }
    std::int32_t number(const char* name, std::int32_t fallback) {
        const auto t = text(name);
        if (!t) return fallback;
        return parseInt32(*t).value_or(fallback);
    }
    std::string string(const char* name) {
        auto t = text(name);
        if (!t) return {};
        // A stored text ends at its first zero byte.
        if (const auto zero = t->find('\0'); zero != std::string::npos) t->resize(zero);
        return *t;
    }

private:
    BoardStore& store_;
    std::string section_;
    const std::vector<std::string>& replaced_;
};

} // namespace

void TCOMMEX::LoadSettings() { LoadSettings({}); }

void TCOMMEX::LoadSettings(const std::vector<std::string>& replaced) {
    BuildSection();
    FCommMode = kModeAdapterByDescription;
    FCommName.clear();
    FSerNum.clear();
    FDevAdr = static_cast<std::uint8_t>(FBoardIndex + 1);
    FVerify = false;
    FStored = false;
    if (!store_.openKey(false)) {
        // A fresh install has no key yet. Leaving the counts at a new link's 0 would
        // blank the board with an empty frame, so take the same defaults as a board
        // without a section.
        if (FValCnt == 0) FValCnt = 2;
        if (FSignCnt == 0) FSignCnt = 4;
        return;
    }
    OpenedKey key(store_);
    SectionReader values(store_, FSection, replaced);
    const auto mode = values.text("COMMMODE");
    FStored = mode.has_value();
    FCommMode = mode ? parseInt32(*mode).value_or(0) : 0;
    FDevAdr = static_cast<std::uint8_t>(values.number("DevAdr", 1));
    FCommName = values.string("COMMNAME");
    FSerNum = values.string("DX_SERNUM");
    FValCnt = static_cast<std::uint8_t>(values.number("ValCnt", 2));
    FSignCnt = static_cast<std::uint8_t>(values.number("SignCnt", 4));
    FVerify = values.string("Verify") == "1";
}

LoadedSettings TCOMMEX::loadedSettings() const {
    return {FBoardIndex, FCommMode, FDevAdr, FCommName, FSerNum, FValCnt, FSignCnt, FVerify, FStored};
}

void TCOMMEX::useSettings(const LoadedSettings& s) {
    FBoardIndex = s.boardIndex;
    BuildSection();
    FCommMode = s.commMode;
    FDevAdr = s.devAdr;
    FCommName = s.commName;
    FSerNum = s.serNum;
    FValCnt = s.valCnt;
    FSignCnt = s.signCnt;
    FVerify = s.verify;
    FStored = s.stored;
}

bool TCOMMEX::SaveSettings() {
    BuildSection();
    if (!store_.openKey(true)) return false;
    OpenedKey key(store_);
    store_.writeText(FSection, "COMMMODE", decimalText(FCommMode));
    store_.writeText(FSection, "DevAdr", decimalText(FDevAdr));
    store_.writeText(FSection, "COMMNAME", FCommName);
    store_.writeText(FSection, "DX_SERNUM", FSerNum);
    store_.writeText(FSection, "ValCnt", decimalText(FValCnt));
    store_.writeText(FSection, "SignCnt", decimalText(FSignCnt));
    store_.writeText(FSection, "Verify", FVerify ? "1" : "0");
    // One change of the store: a reader never sees this board half saved.
    store_.commit();
    return true;
}

bool TCOMMEX::UpdateSettings(const std::function<void(TCOMMEX&)>& change, const std::vector<std::string>& replaced) {
    const auto hold = store_.holdForUpdate();
    LoadSettings(replaced);
    change(*this);
    return SaveSettings();
}

std::string TCOMMEX::notStoredText() const {
    if (auto reason = store_.notCreatedReason(); !reason.empty()) return reason;
    return std::string("Failed to create key ") + kStoreKeyPath;
}

void TCOMMEX::lookUpAdapterPort(bool bySerial, std::string& portName, std::vector<std::string>& statusTexts) {
    const bool opened = bySerial ? adapters_.openBySerialNumber(FSerNum)
                                 : adapters_.openByDescription(kAdapterDescription);
    if (!opened) {
        statusTexts.emplace_back(" FT_Error"_cp1251);
        return;
    }
    statusTexts.emplace_back(" FT_OK"_cp1251);
    if (const auto found = adapters_.portName()) {
        statusTexts.push_back(std::string("Используется Drovix -> "_cp1251) + *found);
        portName = *found;
    }
    // The adapter is only asked for its port: the serial line is opened below, and
    // the vendor driver must not hold the device meanwhile.
    adapters_.close();
}

std::optional<std::string> TCOMMEX::SettingsPort() {
    if (FCommMode == kModeNamedPort) return FCommName;
    if (FCommMode != kModeAdapterByDescription && FCommMode != kModeAdapterBySerial) return FPORTNAME;
    const bool opened = FCommMode == kModeAdapterBySerial ? adapters_.openBySerialNumber(FSerNum)
                                                          : adapters_.openByDescription(kAdapterDescription);
    if (!opened) return std::nullopt;
    auto found = adapters_.portName();
    adapters_.close();
    return found;
}

int TCOMMEX::OpenPort() {
    const LineOpening opening = openLine();
    for (const auto& text : opening.statusTexts) showStatus(text);
    return opening.result;
}

LineOpening TCOMMEX::openLine() {
    LineOpening opening;
    opening.result = openDevice(opening.statusTexts);
    return opening;
}

int TCOMMEX::openDevice(std::vector<std::string>& statusTexts) {
    std::string portName = FPORTNAME;
    Close();
    switch (FCommMode) {
    case kModeAdapterByDescription:
        lookUpAdapterPort(false, portName, statusTexts);
        break;
    case kModeAdapterBySerial:
        lookUpAdapterPort(true, portName, statusTexts);
        break;
    case kModeNamedPort:
        portName = FCommName;
        statusTexts.push_back(std::string("Проверка "_cp1251) + FCommName);
        break;
    default:
        break;
    }
    writeFailed_ = false;
    openFault_ = PortFault::None;
    openFaultWords_.clear();
    FPortUsed = portName;
    if (!port_.openByName(portName)) {
        openFault_ = port_.lastFault();
        openFaultWords_ = port_.lastFaultWords();
        return kOpenDeviceFailed;
    }
    portOpen_ = true;
    if (!port_.readLineSettings()) return kOpenReadSettingsFailed;
    if (!port_.applyLineSettings()) return kOpenApplySettingsFailed;
    if (!port_.setEventMask()) return kOpenEventMaskFailed;
    port_.setTimeouts();
    return kOpenOk;
}

int TCOMMEX::Open() {
    LoadSettings();
    return OpenPort();
}

void TCOMMEX::PutByte(std::uint8_t byte) {
    // After the first byte the line did not take, the rest of the frame would only
    // wait out its time-out byte by byte and reach the board garbled: send nothing more.
    if (!portOpen_ || writeFailed_) return;
    // A frame cut short by a stop request reaches the board no more whole than one the
    // line refused, and the exchange must see it as failed in the same way.
    if (interrupted() || !port_.write(byte)) writeFailed_ = true;
}

void TCOMMEX::PutData(std::uint8_t byte) {
    if (byte == wire::kDle) PutByte(wire::kDle);
    PutByte(byte);
}

bool TCOMMEX::GetByte() {
    if (!portOpen_ || interrupted()) return false;
    std::uint8_t byte = 0;
    if (port_.read(byte) != 1) return false;
    FLastByte = byte;
    return true;
}

void TCOMMEX::Close() {
    if (!portOpen_) return;
    port_.close();
    portOpen_ = false;
}

AdapterSearch TCOMMEX::FindAdapter() {
    if (!adapters_.openByDescription(kAdapterDescription)) {
        FSearchText = "Drovix адаптер не найден."_cp1251;
        return AdapterSearch::NotFound;
    }
    AdapterSearch outcome = AdapterSearch::NoComPort;
    if (const auto port = adapters_.portName()) {
        FCommName = *port;
        if (const auto serial = adapters_.serialNumber()) {
            FSerNum = *serial;
            FSearchText = std::string("Найдено устройство Drovix № "_cp1251) + FSerNum;
            outcome = AdapterSearch::Found;
        } else {
            FSearchText = "GetDeviceInfo error."_cp1251;
            outcome = AdapterSearch::NoDeviceInfo;
        }
    } else {
        FSearchText = " FT_OK NOCOMPORT"_cp1251;
    }
    adapters_.close();
    return outcome;
}

} // namespace pelunar
