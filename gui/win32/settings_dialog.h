#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "gui/win32/controls.h"
#include "gui/win32/up_down.h"
#include "gui/win32/win32_prompts.h"
#include "presenters/settings_presenter.h"

namespace pelunar::win32 {

// The connection settings dialog: board parameters and the two list editors, as a view
// of the settings presenter, which decides what each control does. One instance lives
// for the whole run, hidden between showings; the main window's presenter hands it the
// link and the status line before every showing.
class SettingsDialog : private SettingsView, private MessageTarget {
public:
    // `folder` is where valuts.txt and usetablo.txt live.
    SettingsDialog(HWND owner, HFONT font, std::string folder);
    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;
    ~SettingsDialog() override;

    SettingsPresenter& presenter() { return *presenter_; }
    // Shows the dialog with its owner disabled; returns when it has closed.
    void showModal();

private:
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void buildListEditors();
    void buildBoardPage();
    void command(int id, int code);

    // SettingsView
    void showBoardList(const TextLines& labels) override;
    void chooseBoard(int index) override;
    BoardSelection boardSelection() const override;
    void showSettings(const BoardSettings& settings) override;
    void showAdapter(const std::string& serial, const std::string& port) override;
    std::int32_t checkedMode() const override;
    BoardSettings typedSettings() override;
    void setCurrencyMemo(const std::string& text) override;
    std::string currencyMemo() const override;
    void setBoardMemo(const std::string& text) override;
    std::string boardMemo() const override;
    void showStatus(const std::string& text) override;
    void closeDialog() override;

    HWND owner_;
    HFONT font_;
    UniqueWindow window_;
    Win32Prompts prompts_;

    // The controls, by their names; children of the dialog, destroyed with it.
    HWND ValMemo = nullptr;
    HWND UseTablo = nullptr;
    HWND NUMTABLO = nullptr;
    HWND MODE_DRXAUTO = nullptr;
    HWND MODE_DRXNUM = nullptr;
    HWND MODE_COMM = nullptr;
    HWND DX_SERNUM = nullptr;
    HWND COMMNAME = nullptr;
    HWND VERIFY = nullptr;
    HWND StatusBar = nullptr;
    std::unique_ptr<UpDown> UpAdr;
    std::unique_ptr<UpDown> UpVal;
    std::unique_ptr<UpDown> UpSign;

    std::unique_ptr<StatusBarLine> statusLine_;
    std::unique_ptr<SettingsPresenter> presenter_;
    bool shownBefore_ = false;
    // True while no showing runs; the presenter's "Ok" and an allowed close set it.
    bool ended_ = true;
};

} // namespace pelunar::win32
