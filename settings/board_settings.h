#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_ex.h"
#include "link/status_line.h"

namespace pelunar {

// The store could not even be opened for writing: nothing of the settings was kept.
class SettingsNotStored : public StoreError {
public:
    using StoreError::StoreError;
};

// One board's settings as the page shows them and as they are stored: the link's
// fields, copied in one piece so a view or a command never works on half of them.
struct BoardSettings {
    std::int32_t mode = kModeAdapterByDescription;
    std::string serial;
    std::string port;
    int address = 1;
    int currencies = 2;
    int positions = 4;
    // Read back after each write, and compared with what was written.
    bool verify = false;

    bool operator==(const BoardSettings&) const = default;
};

// Some of a board's settings, to be changed; the others stay as they are stored.
struct SettingsChange {
    std::optional<std::int32_t> mode;
    std::optional<std::string> serial;
    std::optional<std::string> port;
    std::optional<int> address;
    std::optional<int> currencies;
    std::optional<int> positions;
    std::optional<bool> verify;

    bool any() const { return mode || serial || port || address || currencies || positions || verify; }
};

// The one place where a board's settings are shown, applied, checked and searched for:
// the settings dialog and pelunarctl both come here, so they report in the same words
// and store the same way. Every report goes to `status`, which may be a line the view
// and the main window share.
class BoardSettingsService {
public:
    BoardSettingsService(TCOMMEX& link, StatusLine& status) : link_(link), status_(status) {}

    // Loads board `boardIndex` into the link and reports "Параметры табло № N".
    BoardSettings show(int boardIndex);
    // Copies the settings into the link and stores them for the board last shown;
    // reports "Сохранены параметры табло № N". A store that kept nothing raises
    // SettingsNotStored: saying the board was saved would send the office off with a board
    // that is not set up.
    void apply(const BoardSettings& settings);
    // Loads board `boardIndex`, changes what `change` changes and stores it, holding the
    // store from the load to the save: two changes made at once by two programs both
    // take effect. Reports and raises as show and apply.
    BoardSettings update(int boardIndex, const std::function<void(BoardSettings&)>& change);
    // The same for the settings `change` names. A stored value of one of them that
    // cannot be read (a registry value of the wrong type) does not stop it: the new
    // value takes its place. Any other unreadable value raises as show does.
    BoardSettings update(int boardIndex, const SettingsChange& change);
    // Searches the USB bus for the adapter; the link keeps what it found and the
    // search's own text is reported.
    AdapterSearch searchAdapter();
    // Opens and closes the port with `mode` and the port name and serial number the
    // link holds now (not what is typed: that counts once applied). The Open result.
    int check(std::int32_t mode);
    // The same with `settings` as the link's for the check alone, nothing stored: the
    // settings as typed are what is tried, and the link keeps what it held.
    int check(const BoardSettings& settings);

    // The settings the link holds now.
    BoardSettings current() const;

private:
    BoardSettings updateReplacing(int boardIndex, const std::function<void(BoardSettings&)>& change,
                                  const std::vector<std::string>& replaced);

    TCOMMEX& link_;
    StatusLine& status_;
};

} // namespace pelunar
