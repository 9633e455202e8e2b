#pragma once
#include <windows.h>

#include <set>
#include <utility>

#include "gui/win32/controls.h"
#include "rates/rates_grid.h"

namespace pelunar::win32 {

// ValGrid: three columns of 82 pixels, 17-pixel rows (grid line included), headings in
// column 0 and row 0, no scroll bars, no border. The cells stay in the core's RatesGrid,
// so rows past the shown ones keep what a board sent. While the table has the focus an
// editor stands open on the selected rate cell; the arrows, Tab and Enter move it.
class RatesTable : private MessageTarget {
public:
    RatesTable(HWND parent, int id, RatesGrid& grid, HFONT font);
    RatesTable(const RatesTable&) = delete;
    RatesTable& operator=(const RatesTable&) = delete;
    ~RatesTable();

    HWND window() const { return window_.get(); }
    // Shows the grid's rows anew, the first rate cell selected.
    void reload();
    // Takes the open editor's text into the grid and closes the editor.
    void finishEditing();
    // Takes the open editor's text into the grid and leaves it open.
    void commitEditing() { commitEditor(); }
    // Cells that differ from what the boards show, tinted: (column, row).
    void tint(const std::set<std::pair<int, int>>& cells);

private:
    static LRESULT CALLBACK editorKeys(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleEditorKey(WPARAM key);

    void paint(HDC dc);
    RECT cellRect(int column, int row) const;
    void invalidateCell(int column, int row);
    void openEditor();
    void commitEditor();
    // Moves the selection to a rate cell, taking the typed text along first.
    void select(int column, int row);
    // Tab and Enter order: across, then down; false past either end.
    bool stepInOrder(int direction);
    int lastRow() const { return grid_.rowCount() - 1; }

    RatesGrid& grid_;
    HFONT font_;
    UniqueWindow window_;
    HWND editor_ = nullptr; // a child of the table, destroyed with it
    bool editing_ = false;
    int column_ = kBuyColumn;
    int row_ = 1;
    std::set<std::pair<int, int>> tinted_;
    UniqueBrush tintBrush_;
};

} // namespace pelunar::win32
