#include "gui/win32/controls.h"

#include <commctrl.h>

#include <array>

#include "platform/win32/wide_text.h"

namespace pelunar::win32 {

namespace {

int CALLBACK noteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool hasCyrillicFace(HDC dc, const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = RUSSIAN_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    ::EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

} // namespace

UniqueFont makeProgramFont() {
    constexpr std::array<const wchar_t*, 3> faces{L"MS Sans Serif", L"Tahoma", L"Microsoft Sans Serif"};
    const wchar_t* face = faces.front();
    if (HDC screen = ::GetDC(nullptr)) {
        for (const wchar_t* candidate : faces) {
            if (hasCyrillicFace(screen, candidate)) {
                face = candidate;
                break;
            }
        }
        ::ReleaseDC(nullptr, screen);
    }
    return UniqueFont(::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, face));
}

HWND makeControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                 int id, const Place& place, HFONT font, DWORD exStyle) {
    HWND control = ::CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                     place.x, place.y, place.width, place.height, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

HWND makeLabel(HWND parent, const std::wstring& text, int x, int y, HFONT font) {
    SIZE size{0, 13};
    if (HDC dc = ::GetDC(parent)) {
        const HGDIOBJ before = ::SelectObject(dc, font);
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        ::SelectObject(dc, before);
        ::ReleaseDC(parent, dc);
    }
    return makeControl(parent, WC_STATICW, text, SS_LEFT | SS_NOPREFIX, -1, {x, y, size.cx, size.cy}, font);
}

void movePlace(HWND control, const Place& place) {
    ::MoveWindow(control, place.x, place.y, place.width, place.height, TRUE);
}

SIZE outerSizeFor(HWND window, int clientWidth, int clientHeight) {
    RECT outer{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return {outer.right - outer.left, outer.bottom - outer.top};
}

void centreOnWorkArea(HWND window) {
    RECT area{};
    RECT outer{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || !::GetWindowRect(window, &outer)) return;
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring wide(const std::string& cp1251) { return wideFromCp1251(cp1251); }

std::string coreText(HWND control) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return cp1251FromWide(text);
}

void setText(HWND control, const std::string& cp1251) {
    ::SetWindowTextW(control, wideFromCp1251(cp1251).c_str());
}

HWND makeStatusBar(HWND parent, int id, bool sizeGrip, HFONT font) {
    const DWORD style = CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER | (sizeGrip ? SBARS_SIZEGRIP : 0);
    return makeControl(parent, STATUSCLASSNAMEW, L"", style, id, {}, font);
}

void placeStatusBar(HWND bar, HWND parent, int height) {
    RECT client{};
    ::GetClientRect(parent, &client);
    movePlace(bar, {0, client.bottom - height, client.right, height});
}

void StatusBarLine::setText(const std::string& text) {
    // A report shows as it is: no character of a port or file name is taken for a
    // drawing instruction.
    ::SendMessageW(bar_, SB_SETTEXTW, SBT_NOTABPARSING, reinterpret_cast<LPARAM>(wideFromCp1251(text).c_str()));
    ::UpdateWindow(bar_);
}

void addTooltip(HWND owner, HWND control, const std::wstring& text) {
    HWND tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool pumpMessages(const bool* ended) {
    MSG message{};
    while (ended == nullptr || !*ended) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return false;
        if (got == 0) {
            if (ended != nullptr) ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        HWND top = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (top != nullptr && ::IsDialogMessageW(top, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

} // namespace pelunar::win32
