#pragma once
// Both presenters over recording fakes of their views, of the boxes and of the
// platform, in a folder of their own: the windows' behaviour without a window.
#include <string>
#include <vector>

#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "mainwin/main_presenter.h"
#include "recording_prompts.h"
#include "settings/settings_presenter.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {

class RecordingMainView : public MainView {
public:
    TextLines boards = stockBoardList();
    BoardSelection selection{0, "1"};
    int editsFinished = 0;
    int tableShown = 0;
    int tableHeight = 0;
    int outerHeight = 0;
    int settingsShown = 0;
    std::function<void()> whileSettingsShown;

    void showBoardList(const TextLines& labels, int chosen) override {
        boards = labels;
        selection = {chosen, chosen >= 0 ? labels[static_cast<std::size_t>(chosen)] : std::string()};
    }
    BoardSelection boardSelection() const override { return selection; }
    void finishEditing() override { ++editsFinished; }
    void showTable() override { ++tableShown; }
    void showHeights(int table, int outer) override {
        tableHeight = table;
        outerHeight = outer;
    }
    void showSettingsDialog() override {
        ++settingsShown;
        if (whileSettingsShown) whileSettingsShown();
    }
};

class RecordingSettingsView : public SettingsView {
public:
    TextLines boards = stockBoardList();
    BoardSelection selection{0, "1"};
    BoardSettings page; // what the controls hold, as typedSettings gives it
    std::string currencyText = "ValMemo\r\n";
    std::string boardText = "UseTablo\r\n";
    std::vector<std::string> statuses;
    int closes = 0;

    void showBoardList(const TextLines& labels) override { boards = labels; }
    void chooseBoard(int index) override {
        selection = {index, index >= 0 && index < static_cast<int>(boards.size())
                                ? boards[static_cast<std::size_t>(index)]
                                : std::string()};
    }
    BoardSelection boardSelection() const override { return selection; }
    void showSettings(const BoardSettings& s) override {
        page = s;
        // As the controls show it: one of three radio buttons, up-downs within range.
        if (page.mode != kModeAdapterBySerial && page.mode != kModeNamedPort) page.mode = kModeAdapterByDescription;
        page.address = std::clamp(page.address, 0, 255);
        page.currencies = std::clamp(page.currencies, 1, 255);
        page.positions = std::clamp(page.positions, 1, 100);
    }
    void showAdapter(const std::string& serial, const std::string& port) override {
        page.serial = serial;
        page.port = port;
    }
    std::int32_t checkedMode() const override { return page.mode; }
    BoardSettings typedSettings() override { return page; }
    void setCurrencyMemo(const std::string& text) override { currencyText = text; }
    std::string currencyMemo() const override { return currencyText; }
    void setBoardMemo(const std::string& text) override { boardText = text; }
    std::string boardMemo() const override { return boardText; }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void closeDialog() override { ++closes; }
};

struct PresenterRig {
    TempFolder folder;
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    ScriptedClock clock;
    RecordingStatusLine status;
    TCOMMEXCH link{port, bus, store};
    RatesGrid table;
    RecordingUserPrompts prompts;
    RecordingSettingsView settingsView;
    RecordingMainView mainView;
    SettingsPresenter settings{settingsView, prompts, folder.path()};
    MainPresenter main{mainView, prompts, link, clock, table, settings, folder.path()};

    PresenterRig() {
        link.FStatusBar = &status;
        clock.times = {{10, 5, 29, 990}, {10, 5, 30, 0}};
        clock.dates = {{2024, 3, 15, 6}};
    }

    // A board in the store, reached on a named port.
    void setBoard(int index, const std::string& portName, int address, int currencies, int positions) {
        const std::string section = "ZUNDRAL_" + std::to_string(index);
        store.keyExists = true;
        store.values[{section, "COMMMODE"}] = "2";
        store.values[{section, "COMMNAME"}] = portName;
        store.values[{section, "DevAdr"}] = std::to_string(address);
        store.values[{section, "ValCnt"}] = std::to_string(currencies);
        store.values[{section, "SignCnt"}] = std::to_string(positions);
    }
    std::string stored(int index, const std::string& name) const {
        const auto it = store.values.find({"ZUNDRAL_" + std::to_string(index), name});
        return it == store.values.end() ? std::string("<none>") : it->second;
    }
    // The main window's settings command, with the dialog's showing.
    void showSettings() {
        main.Button3Click();
        settings.FormActivate();
    }
};

} // namespace pelunar::test
