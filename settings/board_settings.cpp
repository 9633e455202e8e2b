#include "settings/board_settings.h"

#include "settings/status_texts.h"

namespace pelunar {

BoardSettings BoardSettingsService::current() const {
    BoardSettings s;
    s.mode = link_.FCommMode;
    s.serial = link_.FSerNum;
    s.port = link_.FCommName;
    s.address = link_.FDevAdr;
    s.currencies = link_.FValCnt;
    s.positions = link_.FSignCnt;
    s.verify = link_.FVerify;
    return s;
}

BoardSettings BoardSettingsService::show(int boardIndex) {
    link_.FBoardIndex = boardIndex;
    link_.LoadSettings();
    status_.setText(std::string(texts::kShowingBoard) + texts::boardNumberText(link_.FBoardIndex));
    return current();
}

namespace {

void copyInto(TCOMMEX& link, const BoardSettings& settings) {
    link.FCommMode = settings.mode;
    link.FSerNum = settings.serial;
    // The page's ranges and pelunarctl's checks keep all three within 8 bits.
    link.FDevAdr = static_cast<std::uint8_t>(settings.address);
    link.FValCnt = static_cast<std::uint8_t>(settings.currencies);
    link.FSignCnt = static_cast<std::uint8_t>(settings.positions);
    link.FCommName = settings.port;
    link.FVerify = settings.verify;
}

} // namespace

BoardSettings BoardSettingsService::update(int boardIndex, const std::function<void(BoardSettings&)>& change) {
    link_.FBoardIndex = boardIndex;
    const bool stored = link_.UpdateSettings([&](TCOMMEX&) {
        BoardSettings settings = current();
        change(settings);
        copyInto(link_, settings);
    });
    if (!stored) throw SettingsNotStored(std::string("Failed to create key ") + kStoreKeyPath);
    status_.setText(std::string(texts::kSavedBoard) + texts::boardNumberText(link_.FBoardIndex));
    return current();
}

void BoardSettingsService::apply(const BoardSettings& settings) {
    copyInto(link_, settings);
    if (!link_.SaveSettings()) throw SettingsNotStored(std::string("Failed to create key ") + kStoreKeyPath);
    status_.setText(std::string(texts::kSavedBoard) + texts::boardNumberText(link_.FBoardIndex));
}

AdapterSearch BoardSettingsService::searchAdapter() {
    const AdapterSearch outcome = link_.FindAdapter();
    status_.setText(link_.FSearchText);
    return outcome;
}

int BoardSettingsService::check(const BoardSettings& settings) {
    // Only tried: afterwards the link holds what it held, so a page checked and never
    // applied cannot pass for stored settings (a board without any shows the link's
    // counts).
    const BoardSettings held = current();
    copyInto(link_, settings);
    const int result = check(settings.mode);
    copyInto(link_, held);
    return result;
}

int BoardSettingsService::check(std::int32_t mode) {
    status_.setText(std::string(texts::kCheckingConnection));
    link_.FCommMode = mode;
    const int result = link_.OpenPort();
    if (result == kOpenOk) {
        status_.setText(std::string(texts::kCheckPassed));
        link_.Close();
    } else {
        status_.setText(texts::withCause(texts::kCheckFailed, link_.openFault(), ' '));
    }
    return result;
}

} // namespace pelunar
