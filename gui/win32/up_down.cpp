/*
 * Keeps an edit and an arrows control in step through one cached position. Every read or step
 * first settles the position from the edit's text through updown::settle, then writes it back as
 * decimal text. The edit is subclassed so that its Up and Down keys reach the same stepBy as the
 * arrows' UDN_DELTAPOS notification; the subclass carries the this pointer, and the destructor
 * removes it.
 */
#include "gui/win32/up_down.h"

#include <commctrl.h>

#include <string>

#include "gui/win32/controls.h"

namespace pelunar::win32 {

UpDown::UpDown(HWND edit, HWND arrows, updown::Range range, int position)
    : edit_(edit), arrows_(arrows), range_(range), position_(updown::clampToRange(position, range)) {
    ::SendMessageW(arrows_, UDM_SETRANGE32, static_cast<WPARAM>(range.min), static_cast<LPARAM>(range.max));
    ::SetWindowSubclass(edit_, editKeys, 1, reinterpret_cast<DWORD_PTR>(this));
    showPosition();
}

UpDown::~UpDown() { ::RemoveWindowSubclass(edit_, editKeys, 1); }

int UpDown::position() {
    settleFromEdit();
    return position_;
}

void UpDown::setPosition(long long value) {
    position_ = updown::clampToRange(value, range_);
    showPosition();
}

void UpDown::stepBy(int delta) {
    settleFromEdit();
    position_ = updown::step(position_, delta, range_);
    showPosition();
}

bool UpDown::onNotify(const NMHDR& header) {
    if (header.hwndFrom != arrows_ || header.code != UDN_DELTAPOS) return false;
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    // Only the sign of iDelta counts: a notification asking for +5 still moves one step, and 0
    // moves one step down.
    stepBy(change.iDelta > 0 ? 1 : -1);
    return true;
}

void UpDown::settleFromEdit() { position_ = updown::settle(position_, coreText(edit_), range_); }

void UpDown::showPosition() { ::SetWindowTextW(edit_, std::to_wstring(position_).c_str()); }

LRESULT CALLBACK UpDown::editKeys(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR self) {
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        reinterpret_cast<UpDown*>(self)->stepBy(wParam == VK_UP ? 1 : -1);
        // Returning without DefSubclassProc keeps the key from the edit's default handling.
        return 0;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace pelunar::win32
