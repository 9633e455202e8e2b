#pragma once
#include <algorithm>
#include <cstdint>

// The main window's fixed layout, in pixels at 96 dpi, shared by its views: the
// client area's width, the frame and caption that the outer heights count, and the
// parts stacked above and below the rates table.
namespace pelunar {

inline constexpr int kClientWidth = 274;
inline constexpr int kInitialClientHeight = 258;
inline constexpr int kInitialTableHeight = 75;
inline constexpr int kClassicFrameHeight = 23;
inline constexpr int kTopBoxHeight = 41;
inline constexpr int kBottomBoxHeight = 121;
inline constexpr int kStatusBarHeight = 21;
inline constexpr int kTableWidth = 257;
// The tallest window the window systems take (X11 and Win32 coordinates are 16-bit).
inline constexpr int kMaxWindowHeight = 32767;

// The rates table's rows, and what the start-up load adds to their pitch for the
// table's and the window's heights.
inline constexpr int kRowHeight = 16;
inline constexpr int kGridLine = 1;
inline constexpr int kRowPitch = kRowHeight + kGridLine; // a row and its grid line
inline constexpr int kColumnWidth = 82;
inline constexpr int kTableExtraHeight = 14;
inline constexpr int kWindowExtraHeight = 220;
// No window system takes a widget taller than this; a list of a million currencies
// must not overflow the arithmetic either.
inline constexpr int kMaxHeight = 16'777'215;

namespace detail {
constexpr int rowsHeight(int currencyCount, int extra) {
    const std::int64_t rows = static_cast<std::int64_t>(currencyCount) + 1;
    const std::int64_t h = (kRowHeight + kGridLine) * rows + extra;
    return static_cast<int>(std::clamp<std::int64_t>(h, 0, kMaxHeight));
}
} // namespace detail

// The start-up load's table height and window outer height for a number of currencies
// (the heading row included).
constexpr int tableHeightFor(int currencyCount) { return detail::rowsHeight(currencyCount, kTableExtraHeight); }
constexpr int windowHeightFor(int currencyCount) { return detail::rowsHeight(currencyCount, kWindowExtraHeight); }

struct WindowHeights {
    int outer = 0;  // frame and caption included, clamped to what the system takes
    int client = 0;
    int table = 0;
};

// The heights a view gives the window and the table for the start-up load's heights.
// The outer height was reckoned with a 23-pixel caption and frame: sizing the client
// area from it that way keeps the table, the bottom box and the status bar stacked
// without a gap or an overlap, whatever frame the system draws. The table keeps the
// load's height unless the window had to be clamped; it then ends where the bottom
// box begins.
constexpr WindowHeights windowHeights(int tableHeight, int outerHeight) {
    WindowHeights h;
    h.outer = std::min(outerHeight, kMaxWindowHeight);
    h.client = h.outer - kClassicFrameHeight;
    const int room = h.client - kTopBoxHeight - kBottomBoxHeight - kStatusBarHeight;
    h.table = std::max(0, std::min(tableHeight, room));
    return h;
}

// The line above the table (the office bar): its text wraps within the client width,
// and the offer's two buttons stand under it. Shown, it pushes the table and all below
// it down by its height, and the window grows by as much.
inline constexpr int kBarMargin = 3;
inline constexpr int kBarButtonHeight = 21;
inline constexpr int kBarButtonWidth = 130;
inline constexpr int kBarButtonGap = 6;

// The bar's height for a text of `textHeight` pixels, with or without the offer's
// buttons; 0 hides it.
constexpr int officeBarHeight(int textHeight, bool offer) {
    if (textHeight <= 0 && !offer) return 0;
    return kBarMargin + std::max(textHeight, 0) + (offer ? kBarMargin + kBarButtonHeight : 0) + kBarMargin;
}

// The window's heights with the bar shown above the table.
constexpr WindowHeights withOfficeBar(WindowHeights h, int barHeight) {
    h.outer = std::min(h.outer + barHeight, kMaxWindowHeight);
    h.client = h.outer - kClassicFrameHeight;
    return h;
}

} // namespace pelunar
