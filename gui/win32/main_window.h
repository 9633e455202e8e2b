#pragma once
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/win32/controls.h"
#include "gui/win32/office_poll.h"
#include "gui/win32/rates_table.h"
#include "gui/win32/win32_prompts.h"
#include "link/comm_ex_ch.h"
#include "presenters/main_presenter.h"
#include "platform/backends.h"

namespace pelunar::win32 {

class SettingsDialog;

// MainForm: the rates table, the board selector, the command buttons and the status
// line, as a view of the main window's presenter, which decides what each does. It
// owns the platform backends, the one board link of the process and the settings
// dialog.
class MainWindow : private MainView, private MessageTarget {
public:
    // `workingFolder` is where the list files are read: the folder the program was
    // started in, whatever folder a file dialog visits later.
    MainWindow(PlatformBackends backends, std::string workingFolder);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow() override;

    HWND window() const { return window_.get(); }
    // Shows the window centred on the work area; its first activation runs the start-up load.
    void show(int showCommand);

private:
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void buildControls();
    void placeControls();
    void command(int id);

    // MainView
    void showBoardList(const TextLines& labels, int chosen) override;
    BoardSelection boardSelection() const override;
    void finishEditing() override;
    void commitEditing() override;
    void showTable() override;
    void showHeights(int tableHeight, int outerHeight) override;
    void showSettingsDialog() override;
    void setBusy(bool busy) override;
    void showRunning(bool running) override;
    void wakeUp() override;
    void pause(std::chrono::milliseconds wait) override;
    void showOfficeBar(const OfficeBar& bar) override;
    void showDifferingCells(const std::vector<CellPlace>& cells) override;
    // The height the bar's text takes, wrapped in the window's width.
    int barTextHeight(const std::wstring& text) const;

    // First, so that they outlive the link, which holds references to them.
    PlatformBackends backends_;
    TCOMMEXCH link_;
    RatesGrid grid_;
    UniqueFont font_;
    UniqueWindow window_;
    Win32Prompts prompts_;

    // The controls; children of the window, destroyed with it.
    HWND timeBox_ = nullptr;     // GroupBox2
    HWND boardBox_ = nullptr;    // GroupBox1
    HWND boardChoice_ = nullptr; // NUMTABLO
    HWND statusBar_ = nullptr;
    // The office bar above the table and its offer's buttons.
    HWND officeBar_ = nullptr;
    HWND showBoardRates_ = nullptr;
    HWND keepMine_ = nullptr;
    int barHeight_ = 0;
    int barTextHeight_ = 0;
    // The bottom box's controls, kept at their places inside it as it follows the
    // window's bottom edge.
    struct Inside {
        HWND control;
        Place place;
    };
    std::vector<Inside> inBoardBox_;

    std::unique_ptr<RatesTable> table_;
    std::unique_ptr<StatusBarLine> statusLine_;
    std::unique_ptr<SettingsDialog> settings_;
    std::unique_ptr<MainPresenter> presenter_;
    OfficePoll officePoll_;
    int tableHeight_ = 0;
    // The client height the last load gave, before the bar is added.
    int loadClientHeight_ = 0;
    bool startupLoadDone_ = false;
    int busy_ = 0; // the wait cursor while above 0
    // The window the worker thread wakes, set once before it can run: the thread never
    // reads window_, which the window's own end lets go.
    HWND wakeTarget_ = nullptr;
};

} // namespace pelunar::win32
