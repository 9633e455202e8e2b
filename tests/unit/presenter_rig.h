#pragma once
// Both presenters over recording fakes of their views, of the boxes and of the
// platform, in a folder of their own: the windows' behaviour without a window.
#include <atomic>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "presenters/main_presenter.h"
#include "recording_prompts.h"
#include "presenters/settings_presenter.h"
#include "platform/backends.h"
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
    std::vector<bool> busy;               // every change of the cursor
    std::atomic<int> wakeUps{0};          // the worker thread's calls for the window's thread
    bool commandsOff = false;             // during a background run
    // The waits for the boards: a time that passes only while the window pauses.
    std::chrono::milliseconds paused{0};
    int pauses = 0;
    std::function<void()> whilePausing;   // at every pause
    OfficeBar bar;                        // the office bar as last shown
    std::vector<OfficeBar> bars;          // every change of it
    std::vector<CellPlace> tinted;

    void pause(std::chrono::milliseconds wait) override {
        paused += wait;
        ++pauses;
        if (whilePausing) whilePausing();
    }
    void showOfficeBar(const OfficeBar& shown) override {
        if (!(shown == bar)) bars.push_back(shown);
        bar = shown;
    }
    void showDifferingCells(const std::vector<CellPlace>& cells) override { tinted = cells; }

    void setBusy(bool on) override { busy.push_back(on); }
    void showRunning(bool on) override { commandsOff = on; }
    // From the presenter's worker thread.
    void wakeUp() override { ++wakeUps; }

    void showBoardList(const TextLines& labels, int chosen) override {
        boards = labels;
        selection = {chosen, chosen >= 0 ? labels[static_cast<std::size_t>(chosen)] : std::string()};
    }
    BoardSelection boardSelection() const override { return selection; }
    void finishEditing() override { ++editsFinished; }
    int editsCommitted = 0;
    void commitEditing() override { ++editsCommitted; }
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

// The rig's store as another backend sees it.
class SharedStore : public BoardStore {
public:
    explicit SharedStore(BoardStore& store) : store_(store) {}
    bool openKey(bool create) override { return store_.openKey(create); }
    std::optional<std::string> readText(const std::string& s, const std::string& n) override {
        return store_.readText(s, n);
    }
    void writeText(const std::string& s, const std::string& n, const std::string& v) override {
        store_.writeText(s, n, v);
    }
    void closeKey() override { store_.closeKey(); }
    void commit() override { store_.commit(); }
    std::unique_ptr<StoreHold> holdForUpdate() override { return store_.holdForUpdate(); }

private:
    BoardStore& store_;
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
    // Every line of an all-boards run gets the rig's store and a port of its own.
    std::function<void(FakeSerialPort&)> preparePort;
    MainPresenter main{mainView, prompts, link, store, clock, table, settings, folder.path(), [this] {
                           PlatformBackends b;
                           auto p = std::make_unique<FakeSerialPort>();
                           if (preparePort) preparePort(*p);
                           b.serial = std::move(p);
                           b.adapters = std::make_unique<FakeAdapterBus>();
                           b.store = std::make_unique<SharedStore>(store);
                           b.clock = std::make_unique<ScriptedClock>(clock);
                           return b;
                       }};

    PresenterRig() {
        main.useClocks([this] { return mainView.paused; }, localTimestampNow);
        link.FStatusBar = &status;
        clock.times = {{10, 5, 29, 990}, {10, 5, 30, 0}};
        clock.dates = {{2024, 3, 15, 6}};
    }

    // What a window's thread does once woken: the worker thread's run is over, and
    // what it finished is taken in.
    void settle() {
        main.waitForWorker();
        main.deliverResults();
    }

    // Two currencies with rates that pass the checks before writing.
    void goodRates() {
        folder.write("valuts.txt", "USD\r\nEUR\r\n");
        folder.write("default.txt", "92.50\r\n94.80\r\n99.10\r\n101.30\r\n");
    }

    // A board in the store, reached on a named port.
    void setBoard(int index, const std::string& portName, int address, int currencies, int positions) {
        storeBoardSettings(store, index, portName, address, currencies, positions);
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
