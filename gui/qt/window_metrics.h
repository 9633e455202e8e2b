#pragma once

#include <QRect>
#include <QSize>

#include "presenters/updown_rule.h"

class QWidget;

// The dialog's fixed geometry. Places are given in pixels for an 11-pixel font, as the
// dialog has always been laid out; Qt is told not to scale them by layouts.
namespace pelunar {

// The dialog's own status bar, under the board page.
inline constexpr int kDialogStatusBarHeight = 21;
// The window's outer size, frame and caption included: the classic 379 x 461, grown by
// the status bar.
inline constexpr QSize kOuterSize{379, 461 + kDialogStatusBarHeight};
// The client size that gives it under the classic Windows frame (4-pixel borders, a
// 19-pixel caption). fitOuterSize corrects it where the real frame is known.
inline constexpr QSize kClientSize{379 - 2 * 4, 461 + kDialogStatusBarHeight - 2 * 4 - 19};
// Height of the panel that holds a list editor's save button.
inline constexpr int kListPanelHeight = 34;

inline constexpr updown::Range kAddressRange{0, 255};
inline constexpr updown::Range kCurrencyCountRange{1, 255};
// A board field holds at most 100 positions, whatever an 8-bit count could say.
inline constexpr updown::Range kPositionsRange{1, 100};

// "Ok" ends a showing with this result.
inline constexpr int kOkResult = 1;

// "MS Sans Serif" at 8 points, which is 11 pixels; where it is missing, the nearest
// sans-serif with Cyrillic letters.

// The area of a group box that docked children fill: below the caption's text height,
// inset by the two-pixel frame.
QRect groupClientArea(QSize groupSize);

// Gives the window its outer size once its frame is known; without a frame (offscreen,
// a bare X server) the classic client size stays.
void fitOuterSize(QWidget& window);

} // namespace pelunar
