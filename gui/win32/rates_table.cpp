/*
 * Draws the rates grid cell by cell from the core RatesGrid and runs one hidden edit control as an
 * in-place editor over the selected rate cell. Every move goes through select, which writes the
 * typed text to the old cell first and reopens the editor if it was open. The grid's onCellChanged
 * callback repaints a changed cell and refreshes the open editor. Focus arriving on the table
 * opens the editor, and focus leaving the editor for another window finishes editing.
 */
#include "gui/win32/rates_table.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "presenters/window_layout.h"

namespace pelunar::win32 {

namespace {

constexpr wchar_t kClassName[] = L"PelunarRatesTable";
constexpr int kTextMargin = 2;

// Heading row and names column are painted in the button face and refused by select.
bool isFixed(int column, int row) { return column == kNameColumn || row == 0; }

} // namespace

RatesTable::RatesTable(HWND parent, int id, RatesGrid& grid, HFONT font)
    // The pale orange of a warning: the boards show something else there.
    : grid_(grid), font_(font), tintBrush_(::CreateSolidBrush(RGB(255, 214, 160))) {
    window_.reset(makeTargetWindow(*this, kClassName, COLOR_WINDOW, L"ValGrid",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, parent, id));
    // One editor for the whole table, created hidden; the subclass carries this table as its
    // reference data, and the destructor removes the same subclass id 1.
    editor_ = makeControl(window_.get(), WC_EDITW, L"", ES_AUTOHSCROLL, -1, {}, font);
    ::ShowWindow(editor_, SW_HIDE);
    ::SetWindowSubclass(editor_, editorKeys, 1, reinterpret_cast<DWORD_PTR>(this));
    grid_.onCellChanged = [this](int column, int row) {
        invalidateCell(column, row);
        // The editor is rewritten only when its text differs from the cell, so a change matching
        // what was typed leaves the caret alone.
        if (editing_ && column == column_ && row == row_ && coreText(editor_) != grid_.cell(column, row)) {
            setText(editor_, grid_.cell(column, row));
        }
    };
}

RatesTable::~RatesTable() {
    // The grid is held by reference and can outlive the table; clearing the callback first stops
    // calls into a destroyed table.
    grid_.onCellChanged = nullptr;
    stopTargeting(window_.get());
    // The editor is a child of the table's window and may already be gone with it.
    if (::IsWindow(editor_)) ::RemoveWindowSubclass(editor_, editorKeys, 1);
}

void RatesTable::reload() {
    const bool wasEditing = editing_;
    // Closes the editor without committing: typed text is dropped, and the selection returns to
    // the first rate cell.
    editing_ = false;
    ::ShowWindow(editor_, SW_HIDE);
    column_ = kBuyColumn;
    row_ = 1;
    ::InvalidateRect(window_.get(), nullptr, TRUE);
    if (wasEditing || ::GetFocus() == window_.get()) openEditor();
}

void RatesTable::tint(const std::set<std::pair<int, int>>& cells) {
    // An equal set skips the full repaint.
    if (cells == tinted_) return;
    tinted_ = cells;
    ::InvalidateRect(window_.get(), nullptr, TRUE);
}

void RatesTable::finishEditing() {
    if (!editing_) return;
    // Commit must come before editing_ is cleared, as commitEditor writes only while editing_ is
    // true.
    commitEditor();
    editing_ = false;
    ::ShowWindow(editor_, SW_HIDE);
    invalidateCell(column_, row_);
}

RECT RatesTable::cellRect(int column, int row) const {
    const int left = column * kColumnWidth;
    const int top = row * kRowPitch;
    // For column 1, row 2 the cell starts at kColumnWidth, 2 * kRowPitch and stops kGridLine short
    // on the right and bottom, where paint draws the grid line.
    return {left, top, left + kColumnWidth - kGridLine, top + kRowPitch - kGridLine};
}

void RatesTable::invalidateCell(int column, int row) {
    const RECT cell = cellRect(column, row);
    ::InvalidateRect(window_.get(), &cell, TRUE);
}

void RatesTable::openEditor() {
    // With a grid of one row or none, lastRow is below 1 and no editor opens.
    if (row_ < 1 || row_ > lastRow()) return;
    const RECT cell = cellRect(column_, row_);
    setText(editor_, grid_.cell(column_, row_));
    ::MoveWindow(editor_, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, TRUE);
    // The whole text is selected after showing, so typing replaces the rate.
    editing_ = true;
    ::ShowWindow(editor_, SW_SHOW);
    ::SetFocus(editor_);
    ::SendMessageW(editor_, EM_SETSEL, 0, -1);
}

void RatesTable::commitEditor() {
    if (editing_) grid_.setCell(column_, row_, coreText(editor_));
}

void RatesTable::select(int column, int row) {
    // A refused target changes nothing, not even the editor's text in the grid.
    if (isFixed(column, row) || column >= kColumnCount || row > lastRow()) return;
    const bool wasEditing = editing_;
    commitEditor();
    invalidateCell(column_, row_);
    column_ = column;
    row_ = row;
    invalidateCell(column_, row_);
    if (wasEditing) openEditor();
}

bool RatesTable::stepInOrder(int direction) {
    int column = column_ + direction;
    int row = row_;
    // From (kSellColumn, 3) forward gives (kBuyColumn, 4); from (kBuyColumn, 1) backward gives row
    // 0 and returns false.
    if (column > kSellColumn) {
        column = kBuyColumn;
        ++row;
    } else if (column < kBuyColumn) {
        column = kSellColumn;
        --row;
    }
    if (row < 1 || row > lastRow()) return false;
    select(column, row);
    return true;
}

bool RatesTable::handleEditorKey(WPARAM key) {
    // A negative key state means Shift is held.
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(editor_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const auto length = static_cast<DWORD>(::GetWindowTextLengthW(editor_));
    switch (key) {
    // Up and Down are always consumed; at the edges select refuses the move, e.g. Up from row 1
    // aims at heading row 0.
    case VK_UP: select(column_, row_ - 1); return true;
    case VK_DOWN: select(column_, row_ + 1); return true;
    // Left and Right move the caret inside the text, and to the next cell from its ends.
    case VK_LEFT:
        // Left belongs to the edit unless the caret is collapsed at the text's start; from the buy
        // column it aims at the names column, which select refuses.
        if (start != end || start != 0) return false;
        select(column_ - 1, row_);
        return true;
    case VK_RIGHT:
        if (start != end || end != length) return false;
        select(column_ + 1, row_);
        return true;
    // Enter past either end stays put.
    case VK_RETURN: stepInOrder(shift ? -1 : 1); return true;
    case VK_TAB:
        // Past the table's first or last rate cell, Tab goes on to the window's
        // other controls.
        if (!stepInOrder(shift ? -1 : 1)) {
            HWND top = ::GetAncestor(window_.get(), GA_ROOT);
            if (HWND next = ::GetNextDlgTabItem(top, window_.get(), shift ? TRUE : FALSE)) ::SetFocus(next);
        }
        return true;
    default: return false;
    }
}

LRESULT CALLBACK RatesTable::editorKeys(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    auto* table = reinterpret_cast<RatesTable*>(self);
    switch (message) {
    // Claiming all keys keeps the parent's dialog navigation from taking Tab, Enter and the arrows
    // before WM_KEYDOWN reaches handleEditorKey.
    case WM_GETDLGCODE: return ::DefSubclassProc(edit, message, wParam, lParam) | DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_KEYDOWN:
        if (table->handleEditorKey(wParam)) return 0;
        break;
    case WM_CHAR:
        // Tab and Enter moved the editor; they are no characters of a rate.
        if (wParam == L'\t' || wParam == L'\r') return 0;
        break;
    case WM_KILLFOCUS: {
        // Leaving the table takes the typed text in and closes the editor, as a
        // command expects; moving within the table keeps it open.
        const auto target = reinterpret_cast<HWND>(wParam);
        // Focus going to the table's own window keeps the editor open.
        if (target != table->window_.get()) table->finishEditing();
        break;
    }
    default: break;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT RatesTable::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(window, &ps);
        paint(dc);
        ::EndPaint(window, &ps);
        return 0;
    }
    case WM_SETFOCUS:
        // openEditor moves the focus straight on to the editor.
        openEditor();
        return 0;
    // Only arrows: other keys go to the editor once it is open.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
        // Integer division is the hit test; a click on a grid line falls in the cell to its left
        // or above.
        const int column = GET_X_LPARAM(lParam) / kColumnWidth;
        const int row = GET_Y_LPARAM(lParam) / kRowPitch;
        // The heading row and the names column are never selected.
        select(column, row);
        // If the editor is still closed, the selected row is outside 1 to lastRow, and the table
        // keeps the focus itself.
        if (!editing_) openEditor();
        if (!editing_) ::SetFocus(window);
        return 0;
    }
    // paint fills the whole client area, so erasing is skipped.
    case WM_ERASEBKGND: return 1;
    default: return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

void RatesTable::paint(HDC dc) {
    RECT client{};
    ::GetClientRect(window_.get(), &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    // Only rows that fit are drawn, the last partly shown one included; later rows stay in the
    // grid unseen.
    const int rows = std::min(grid_.rowCount(), static_cast<int>(client.bottom / kRowPitch) + 1);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kColumnCount; ++column) {
            RECT cell = cellRect(column, row);
            // While editing, the editor covers the selected cell, so no highlight is drawn under
            // it.
            const bool selected = !editing_ && column == column_ && row == row_;
            const int background = isFixed(column, row) ? COLOR_BTNFACE : selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
            // The warning tint never covers the selection highlight.
            const bool tinted = !selected && tinted_.count({column, row}) != 0;
            ::FillRect(dc, &cell, tinted ? tintBrush_.get() : ::GetSysColorBrush(background));
            // The grid lines right of and below each cell.
            RECT line{cell.right, cell.top, cell.right + kGridLine, cell.bottom + kGridLine};
            ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_BTNSHADOW));
            line = {cell.left, cell.bottom, cell.right, cell.bottom + kGridLine};
            ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_BTNSHADOW));
            ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            // A long name is cut at the cell's edge, not shortened with an ellipsis.
            RECT text = cell;
            text.left += kTextMargin;
            const std::wstring shown = wide(grid_.cell(column, row));
            ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text,
                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    ::SelectObject(dc, oldFont);
}

} // namespace pelunar::win32
