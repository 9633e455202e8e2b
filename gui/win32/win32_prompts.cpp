#include "gui/win32/win32_prompts.h"

#include <commdlg.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace pelunar::win32 {

namespace {

// The rates files' two entries: the program's own labels, each with its pattern.
constexpr wchar_t kFilters[] = L"Текстовые файлы *.txt\0*.txt\0Все файлы (*.*)\0*.*\0";

std::optional<std::string> askForFile(HWND owner, bool forSaving) {
    std::wstring file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilters;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = L"txt";
    // The lists and settings are read in the folder the program was started in: the
    // dialog must not leave the process in the folder the user browsed to. Replacing
    // a file is asked about by the presenter, the same way in every view; a name typed
    // by hand is tried and may fail.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    const BOOL chosen = forSaving ? ::GetSaveFileNameW(&dialog) : ::GetOpenFileNameW(&dialog);
    if (!chosen) return std::nullopt;
    file.resize(file.find(L'\0'));
    return cp1251FromWide(file);
}

} // namespace

UINT questionStyle(bool withCancel, Answer byDefault) {
    UINT style = MB_ICONQUESTION | (withCancel ? MB_YESNOCANCEL : MB_YESNO);
    switch (byDefault) {
    case Answer::Yes: return style | MB_DEFBUTTON1;
    case Answer::No: return style | MB_DEFBUTTON2;
    case Answer::Cancel: return style | (withCancel ? MB_DEFBUTTON3 : MB_DEFBUTTON2);
    }
    return style;
}

Answer answerOf(int boxResult, bool withCancel) {
    switch (boxResult) {
    case IDYES: return Answer::Yes;
    case IDNO: return Answer::No;
    default: return withCancel ? Answer::Cancel : Answer::No;
    }
}

void Win32Prompts::showError(std::string_view caption, std::string_view text) {
    ::MessageBoxW(owner_, wideFromCp1251(text).c_str(), wideFromCp1251(caption).c_str(), MB_OK | MB_ICONERROR);
}

Answer Win32Prompts::ask(std::string_view caption, std::string_view question, bool withCancel,
                         Answer byDefault) {
    const int result = ::MessageBoxW(owner_, wideFromCp1251(question).c_str(), wideFromCp1251(caption).c_str(),
                                     questionStyle(withCancel, byDefault));
    return answerOf(result, withCancel);
}

std::optional<std::string> Win32Prompts::chooseFileToOpen() { return askForFile(owner_, false); }

std::optional<std::string> Win32Prompts::chooseFileToSave() { return askForFile(owner_, true); }

} // namespace pelunar::win32
