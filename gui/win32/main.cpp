// pelunar.exe: the main window with the settings dialog, native Win32 controls.
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>

#include "gui/win32/controls.h"
#include "gui/win32/main_window.h"
#include "pelunar_version.h"
#include "platform/win32/wide_text.h"

namespace {

// pelunar.exe --version: the name and version on standard output, or on the console
// it was started from (a window program has none of its own), and no window.
bool asksForVersion(const wchar_t* arguments) {
    while (*arguments == L' ' || *arguments == L'\t') ++arguments;
    std::wstring rest(arguments);
    while (!rest.empty() && (rest.back() == L' ' || rest.back() == L'\t')) rest.pop_back();
    return rest == L"--version";
}

void printVersion() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS))
        out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const std::string text = std::string("pelunar ") + pelunar::kVersion + "\r\n";
    DWORD written = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int showCommand) {
    if (arguments != nullptr && asksForVersion(arguments)) {
        printVersion();
        return 0;
    }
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
