#pragma once
#include <windows.h>

#include <string>

#include "link/status_line.h"
#include "platform/win32/win32_handles.h"

// What both windows build their controls with: the program's font, controls at fixed
// pixel places, texts crossing into UTF-16, the status bar and the message loop.
namespace pelunar::win32 {

struct FontTraits {
    using Value = HFONT;
    static Value none() { return nullptr; }
    static void free(Value value) { ::DeleteObject(value); }
};
using UniqueFont = Unique<FontTraits>;

struct BrushTraits {
    using Value = HBRUSH;
    static Value none() { return nullptr; }
    static void free(Value value) { ::DeleteObject(value); }
};
using UniqueBrush = Unique<BrushTraits>;

// A window that this program destroys when its owner object goes, unless Windows has
// already destroyed it (its owner window closed first): then the handle is released.
struct WindowTraits {
    using Value = HWND;
    static Value none() { return nullptr; }
    static void free(Value value) {
        if (::IsWindow(value)) ::DestroyWindow(value);
    }
};
using UniqueWindow = Unique<WindowTraits>;

// An object that answers the messages of a window of one of the program's own classes.
class MessageTarget {
public:
    virtual LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~MessageTarget() = default;
};

// A window of a class of the program's own (registered at its first use, with the
// program's icon and a system colour as its background) whose messages go to `target`
// once it is made; until then, and after stopTargeting, the system answers them.
HWND makeTargetWindow(MessageTarget& target, const wchar_t* className, int background, const std::wstring& text,
                      DWORD style, HWND parent, int id);
void stopTargeting(HWND window);
// Gives a top-level window the outer size that has this client size.
void setClientSize(HWND window, int width, int height);

// "MS Sans Serif" at 8 points (11 pixels at 96 dpi), the face the windows were laid
// out for; where it has no Cyrillic letters, Tahoma, then Microsoft Sans Serif.
UniqueFont makeProgramFont();

// A place in a window's client area, or inside a group box whose own place is added.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
inline Place within(const Place& group, Place inner) {
    inner.x += group.x;
    inner.y += group.y;
    return inner;
}

// A child control with the program's font.
HWND makeControl(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                 int id, const Place& place, HFONT font, DWORD exStyle = 0);
HWND makeGroupBox(HWND parent, const std::wstring& caption, const Place& place, HFONT font);
// Puts a window's group boxes under all their siblings, so that each frames the
// controls inside it without covering them. Called once the window is built.
void putGroupBoxesUnder(HWND parent);
// A label that takes the room from its place up to the control it names: a font wider
// than the one the windows were laid out for (a stand-in for a missing face) is then
// cut as late as the layout allows, never folded onto a hidden second line.
HWND makeLabel(HWND parent, const std::wstring& text, const Place& place, HFONT font);
void movePlace(HWND control, const Place& place);
// A drop-down combo box whose closed field is `height` pixels tall whatever the font
// would make it.
void setComboFieldHeight(HWND combo, int height);


// Moves a top-level window so that its outer rectangle is centred on the work area.
void centreOnWorkArea(HWND window);

// Windows-1251 text of the core to and from what a control holds.
std::wstring wide(const std::string& cp1251);
std::string coreText(HWND control);
void setText(HWND control, const std::string& cp1251);

// What a window of controls answers as a dialog would: the focus goes back to the
// control that had it when the window was left (at first, the first in the tab order);
// labels, group boxes, radio buttons and check boxes are on the face colour; the focus
// moves on in the tab order when a multi-line edit asks for Tab. True when the
// message was answered here; some are only noted, and the window answers them too.
bool answerAsDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer);
// A multi-line edit whose Escape closes nothing: the edit would otherwise ask its
// window to close, and the windows have no cancel key.
void keepEscapeInMemo(HWND memo);

// A status bar of one part across the window, `height` pixels tall at the client
// area's bottom edge, placed by its window rather than by itself.
HWND makeStatusBar(HWND parent, int id, bool sizeGrip, HFONT font);
void placeStatusBar(HWND bar, HWND parent, int height);

// A status bar as a status line: every report replaces the one text.
class StatusBarLine : public StatusLine {
public:
    explicit StatusBarLine(HWND bar) : bar_(bar) {}
    void setText(const std::string& text) override;

private:
    HWND bar_;
};

// A tooltip shown while the mouse rests on `control`.
void addTooltip(HWND owner, HWND control, const std::wstring& text);

// Takes and dispatches messages until `*ended` becomes true (a modal showing) or the
// program is asked to quit; Tab, the arrows, Enter and Escape work the controls of the
// window that has the message as in a dialog.
// Returns false when a quit request ended it; the request is posted again for the
// outer loop.
bool pumpMessages(const bool* ended);

} // namespace pelunar::win32
