// pelunar.exe: the main window with the settings dialog, native Win32 controls.
#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <system_error>

#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "platform/win32/wide_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    // The lists and settings are read in the folder the program was started in.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    pelunar::win32::MainWindow window(pelunar::makePlatformBackends(),
                                      error ? std::string() : pelunar::win32::cp1251FromWide(folder.native()));
    window.show(showCommand);
    pelunar::win32::pumpMessages(nullptr);
    return 0;
}
