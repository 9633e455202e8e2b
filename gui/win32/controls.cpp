/*
 * Gives the program's windows their Win32 plumbing. Windows of its own classes pass their messages
 * to a MessageTarget through the window's user data. It also picks a font with Cyrillic letters,
 * makes child controls at fixed pixel places, and keeps group boxes beneath their siblings. Texts
 * move between Windows-1251 and UTF-16, windows get dialog-like focus and colours, and a message
 * loop gives keyboard navigation. Calls follow an order: the target is attached only after
 * creation, stopTargeting must precede the target's destruction, and putGroupBoxesUnder runs once
 * every control exists.
 */
#include "gui/win32/controls.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "gui/win32/resource.h"
#include "platform/win32/wide_text.h"

namespace pelunar::win32 {

namespace {

// The user data is zero until makeTargetWindow stores the target after CreateWindowExW returns, so
// creation messages, and any after stopTargeting, go to DefWindowProcW.
LRESULT CALLBACK routeMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* target = reinterpret_cast<MessageTarget*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (target == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    return target->handle(window, message, wParam, lParam);
}

} // namespace

HWND makeTargetWindow(MessageTarget& target, const wchar_t* className, int background, const std::wstring& text,
                      DWORD style, HWND parent, int id) {
    const HINSTANCE program = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    // A class name is registered only once, so a later call's background colour is ignored for
    // that class.
    if (!::GetClassInfoExW(program, className, &type)) {
        type = {};
        type.cbSize = sizeof(type);
        type.style = CS_DBLCLKS;
        type.lpfnWndProc = routeMessages;
        type.hInstance = program;
        type.hIcon = ::LoadIconW(program, MAKEINTRESOURCEW(IDI_PELUNAR));
        type.hIconSm = type.hIcon;
        type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // Win32 takes a system colour index plus one in place of a brush.
        type.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
        type.lpszClassName = className;
        ::RegisterClassExW(&type);
    }
    // A child gets an empty rectangle (placed later) and its id as the menu argument; a top-level
    // window gets the default place and no menu.
    const bool child = (style & WS_CHILD) != 0;
    HWND window = ::CreateWindowExW(0, className, text.c_str(), style, child ? 0 : CW_USEDEFAULT,
                                    child ? 0 : CW_USEDEFAULT, child ? 0 : CW_USEDEFAULT, child ? 0 : CW_USEDEFAULT,
                                    parent, child ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr,
                                    program, nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&target));
    return window;
}

// Clears the target so that messages arriving while the owner object is being torn down reach only
// DefWindowProcW.
void stopTargeting(HWND window) {
    if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

// AdjustWindowRectEx grows the client rectangle by the frame and caption of the window's current
// styles, with no menu; only the size changes.
void setClientSize(HWND window, int width, int height) {
    RECT outer{0, 0, width, height};
    ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// A negative height asks for a character height of 11 pixels rather than a cell height.
UniqueFont fontOf(const wchar_t* face) {
    return UniqueFont(::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, face));
}

// Whether the system gave the face asked for rather than a stand-in: a stand-in for
// "MS Sans Serif" may have other widths than the windows were laid out for, and a
// face without Cyrillic letters is replaced by whatever has them.
bool isFace(HDC dc, HFONT font, const wchar_t* face) {
    // The font is selected only to read its face and charset; the previous object goes back before
    // returning.
    const HGDIOBJ before = ::SelectObject(dc, font);
    wchar_t got[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, got);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    ::SelectObject(dc, before);
    // The face name must match regardless of case, and the charset must be Russian.
    return ::lstrcmpiW(got, face) == 0 && metrics.tmCharSet == RUSSIAN_CHARSET;
}

} // namespace

UniqueFont makeProgramFont() {
    constexpr std::array<const wchar_t*, 3> faces{L"MS Sans Serif", L"Tahoma", L"Microsoft Sans Serif"};
    HDC screen = ::GetDC(nullptr);
    for (const wchar_t* face : faces) {
        UniqueFont font = fontOf(face);
        // Without a screen DC nothing can be checked, so the first face is taken as it is.
        if (screen == nullptr || (font && isFace(screen, font.get(), face))) {
            if (screen != nullptr) ::ReleaseDC(nullptr, screen);
            return font;
        }
    }
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    // None of them: the system's nearest to the first.
    return fontOf(faces.front());
}

// WS_CHILD, WS_VISIBLE and WS_CLIPSIBLINGS are added to every style; the font is set without a
// redraw, since the control is not yet shown.
HWND makeControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                 int id, const Place& place, HFONT font, DWORD exStyle) {
    // Siblings never paint over one another: a group box lies under the controls it holds.
    HWND control = ::CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                                     place.x, place.y, place.width, place.height, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

HWND makeGroupBox(HWND parent, const std::wstring& caption, const Place& place, HFONT font) {
    // Id -1, like labels: nothing looks a group box up by its id.
    return makeControl(parent, WC_BUTTONW, caption, BS_GROUPBOX, -1, place, font);
}

namespace {
// Used only to rank boxes by size; screen coordinates serve, as only the size matters.
long area(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return (r.right - r.left) * (r.bottom - r.top);
}
} // namespace

void putGroupBoxesUnder(HWND parent) {
    // Every child made later was linked below the boxes; the boxes go to the bottom
    // now, in the order found, which keeps the other children's order (the tab order).
    std::vector<HWND> boxes;
    // Walks the children from the top of the z-order down.
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        // BS_GROUPBOX is a type value, not a flag, so the style is masked before comparing; class
        // names longer than the 16-character buffer are cut and never match.
        if (::lstrcmpiW(className, WC_BUTTONW) == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) boxes.push_back(child);
    }
    // The widest last, so that it lies lowest and a box inside another lies above it.
    std::sort(boxes.begin(), boxes.end(), [](HWND a, HWND b) { return area(a) < area(b); });
    // Each box sent to the bottom goes below the one sent before: with areas 100 and 400, the 400
    // box ends lowest.
    for (HWND box : boxes) ::SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND makeLabel(HWND parent, const std::wstring& text, const Place& place, HFONT font) {
    // SS_LEFTNOWORDWRAP cuts the text at the right edge instead of wrapping; SS_NOPREFIX shows '&'
    // as typed.
    return makeControl(parent, WC_STATICW, text, SS_LEFTNOWORDWRAP | SS_NOPREFIX, -1, place, font);
}

void movePlace(HWND control, const Place& place) {
    ::MoveWindow(control, place.x, place.y, place.width, place.height, TRUE);
}

void setComboFieldHeight(HWND combo, int height) {
    RECT field{};
    ::GetWindowRect(combo, &field);
    // Index -1 gives the selection field's item height, which is the part that grows the closed
    // combo.
    const auto item = ::SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    // The wanted height minus the combo's current height adjusts the item height: item 15, combo
    // 23, wanted 21 gives 13.
    if (item == CB_ERR) return;
    ::SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item + height - (field.bottom - field.top));
}

void centreOnWorkArea(HWND window) {
    RECT area{};
    RECT outer{};
    // If either query fails, the window stays where it is.
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || !::GetWindowRect(window, &outer)) return;
    // Integer halves: a 1024-wide area and a 379-wide window give a left edge of 322.
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring wide(const std::string& cp1251) { return wideFromCp1251(cp1251); }

std::string coreText(HWND control) {
    // One more than the length, for the terminating null GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    // Cut to the count actually copied, so neither the null nor a shortfall stays in the string.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return cp1251FromWide(text);
}

void setText(HWND control, const std::string& cp1251) {
    ::SetWindowTextW(control, wideFromCp1251(cp1251).c_str());
}

namespace {
// The control that had the focus when the window was last left.
constexpr wchar_t kFocusProperty[] = L"PelunarFocus";
} // namespace

bool answerAsDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer) {
    switch (message) {
    case WM_ACTIVATE:
        // The focus is remembered only if it is inside this window; otherwise the property is
        // cleared.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            ::SetPropW(window, kFocusProperty, ::IsChild(window, focus) ? focus : nullptr);
        }
        return false;
    case WM_SETFOCUS: {
        // Back to where the user left, else to the first control in the tab order.
        auto* last = static_cast<HWND>(::GetPropW(window, kFocusProperty));
        // A remembered control that has since been hidden or disabled cannot take the focus.
        HWND target = last != nullptr && ::IsWindowVisible(last) && ::IsWindowEnabled(last)
                          ? last
                          : ::GetNextDlgTabItem(window, nullptr, FALSE);
        if (target != nullptr) ::SetFocus(target);
        answer = 0;
        return true;
    }
    // The property is removed at the window's last message, so none outlives it.
    case WM_NCDESTROY:
        ::RemovePropW(window, kFocusProperty);
        return false;
    // Static texts and buttons are drawn on the button-face colour instead of the window's default
    // background.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
        answer = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        return true;
    }
    case WM_NEXTDLGCTL: {
        // A nonzero LOWORD(lParam) means wParam is the control itself; otherwise a nonzero wParam
        // moves backwards.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : ::GetNextDlgTabItem(window, ::GetFocus(), wParam != 0 ? TRUE : FALSE);
        if (target != nullptr) ::SetFocus(target);
        answer = 0;
        return true;
    }
    default: return false;
    }
}

namespace {
LRESULT CALLBACK dropEscape(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // Both the key press and its character are swallowed, so the edit never sees Escape.
    if ((message == WM_KEYDOWN || message == WM_CHAR) && wParam == VK_ESCAPE) return 0;
    return ::DefSubclassProc(memo, message, wParam, lParam);
}
} // namespace

void keepEscapeInMemo(HWND memo) { ::SetWindowSubclass(memo, dropEscape, 1, 0); }

HWND makeStatusBar(HWND parent, int id, bool sizeGrip, HFONT font) {
    // CCS_NOPARENTALIGN and CCS_NORESIZE stop the bar from placing itself, so placeStatusBar must
    // be called on every resize.
    const DWORD style = CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER | (sizeGrip ? SBARS_SIZEGRIP : 0);
    return makeControl(parent, STATUSCLASSNAMEW, L"", style, id, {}, font);
}

void placeStatusBar(HWND bar, HWND parent, int height) {
    RECT client{};
    ::GetClientRect(parent, &client);
    // Full client width, flush with the bottom edge.
    movePlace(bar, {0, client.bottom - height, client.right, height});
}

// The wide text is a temporary that lives until SendMessageW returns; UpdateWindow paints it at
// once, even inside a command that pumps no messages.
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
    // TTF_IDISHWND makes uId the control's handle; TTF_SUBCLASS lets the tooltip watch the
    // control's mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    // The field takes a non-const pointer, so a writable copy is handed over.
    std::wstring copy = text;
    tool.lpszText = copy.data();
    ::SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// With a null `ended` it runs until the quit message; it returns true only when `*ended` became
// true.
bool pumpMessages(const bool* ended) {
    MSG message{};
    while (ended == nullptr || !*ended) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) return false;
        if (got == 0) {
            // Only a nested loop posts the quit again, so the outer loop still ends; the outer
            // loop just stops.
            if (ended != nullptr) ::PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        HWND top = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        // IsDialogMessageW gives the root window keyboard navigation; a message it handles must
        // not be dispatched again.
        if (top != nullptr && ::IsDialogMessageW(top, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

} // namespace pelunar::win32
