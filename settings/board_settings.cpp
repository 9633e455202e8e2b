/*
 * Moves one board's settings between the link's fields and the values a page edits, and reports
 * each step on the status line. show and updateReplacing first set the link's board index, so that
 * the load or the store acts on that board. current reads back whatever the link holds at that
 * moment. Updates run the change inside the link's UpdateSettings and throw SettingsNotStored when
 * the store refuses it. check tries a connection with the given settings and then puts the held
 * ones back.
 */
#include "settings/board_settings.h"

#include "settings/status_texts.h"

namespace pelunar {

// Reads only the link's fields and never loads from the store, so it reflects the last load,
// update or copy.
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
    // Copies all seven fields, including those a change left alone.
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

namespace {

// The store's names of the values a change sets.
std::vector<std::string> valueNames(const SettingsChange& c) {
    // Only the fields a change sets are named, in a fixed order, so an empty change gives an empty
    // list.
    std::vector<std::string> names;
    if (c.mode) names.emplace_back("COMMMODE");
    if (c.serial) names.emplace_back("DX_SERNUM");
    if (c.port) names.emplace_back("COMMNAME");
    if (c.address) names.emplace_back("DevAdr");
    if (c.currencies) names.emplace_back("ValCnt");
    if (c.positions) names.emplace_back("SignCnt");
    if (c.verify) names.emplace_back("Verify");
    return names;
}

} // namespace

BoardSettings BoardSettingsService::update(int boardIndex, const std::function<void(BoardSettings&)>& change) {
    // Passes an empty name list, unlike the SettingsChange overload.
    return updateReplacing(boardIndex, change, {});
}

BoardSettings BoardSettingsService::update(int boardIndex, const SettingsChange& c) {
    return updateReplacing(
        boardIndex,
        [&c](BoardSettings& s) {
            if (c.mode) s.mode = *c.mode;
            if (c.serial) s.serial = *c.serial;
            if (c.port) s.port = *c.port;
            if (c.address) s.address = *c.address;
            if (c.currencies) s.currencies = *c.currencies;
            if (c.positions) s.positions = *c.positions;
            if (c.verify) s.verify = *c.verify;
        },
        valueNames(c));
}

BoardSettings BoardSettingsService::updateReplacing(int boardIndex, const std::function<void(BoardSettings&)>& change,
                                                    const std::vector<std::string>& replaced) {
    link_.FBoardIndex = boardIndex;
    // The callback reads the link's current fields, applies the change and copies all of them back
    // to link_. Its own TCOMMEX argument is not used.
    const bool stored = link_.UpdateSettings(
        [&](TCOMMEX&) {
            BoardSettings settings = current();
            change(settings);
            copyInto(link_, settings);
        },
        replaced);
    // When the store refuses, the status line keeps its old text and nothing is returned.
    if (!stored) throw SettingsNotStored(link_.notStoredText());
    status_.setText(std::string(texts::kSavedBoard) + texts::boardNumberText(link_.FBoardIndex));
    return current();
}

void BoardSettingsService::apply(const BoardSettings& settings) {
    copyInto(link_, settings);
    // Stores the given settings under whatever board index the link already holds, because apply
    // does not set one.
    if (!link_.SaveSettings()) throw SettingsNotStored(link_.notStoredText());
    status_.setText(std::string(texts::kSavedBoard) + texts::boardNumberText(link_.FBoardIndex));
}

AdapterSearch BoardSettingsService::searchAdapter() {
    const AdapterSearch outcome = link_.FindAdapter();
    // The status line shows the link's search text whatever the outcome.
    status_.setText(link_.FSearchText);
    return outcome;
}

int BoardSettingsService::check(const BoardSettings& settings) {
    // Only tried: afterwards the link holds what it held, so a page checked and never
    // applied cannot pass for stored settings (a board without any shows the link's
    // counts).
    const BoardSettings held = current();
    // The tried settings are copied in so that OpenPort uses them, and the held ones go back
    // whatever the result.
    copyInto(link_, settings);
    const int result = check(settings.mode);
    copyInto(link_, held);
    return result;
}

int BoardSettingsService::check(std::int32_t mode) {
    status_.setText(std::string(texts::kCheckingConnection));
    // FCommMode stays set to `mode` afterwards; only the other overload restores it.
    link_.FCommMode = mode;
    const int result = link_.OpenPort();
    if (result == kOpenOk) {
        status_.setText(std::string(texts::kCheckPassed));
        // Only a port that opened is closed here. On failure the cause follows the text after a
        // blank, to fit the one-line status line.
        link_.Close();
    } else {
        status_.setText(texts::withCause(texts::kCheckFailed, link_.openFault(), ' ', link_.openFaultWords()));
    }
    return result;
}

} // namespace pelunar
