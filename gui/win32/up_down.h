#pragma once
#include <windows.h>

#include "presenters/updown_rule.h"

namespace pelunar::win32 {

// A pair of arrows bound to a single-line edit, the way the dialog's numbers have always
// been entered: the arrows write the position into the edit as decimal text, and the
// position is taken back from the edit whenever it is asked for or stepped, as long as
// the text is a whole number in range (updown_rule.h). The edit accepts any text, so
// the control's own buddy handling (which rewrites the text) is not used; the edit's
// Up and Down keys step like the arrows.
class UpDown {
public:
    UpDown(HWND edit, HWND arrows, updown::Range range, int position);
    UpDown(const UpDown&) = delete;
    UpDown& operator=(const UpDown&) = delete;
    ~UpDown();

    int position();
    void setPosition(long long value);
    void stepBy(int delta);

    // The arrows' notification, from the window they report to; true when handled.
    bool onNotify(const NMHDR& header);

private:
    static LRESULT CALLBACK editKeys(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    void settleFromEdit();
    void showPosition();

    HWND edit_;
    HWND arrows_;
    updown::Range range_;
    int position_;
};

} // namespace pelunar::win32
