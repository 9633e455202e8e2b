#include "gui/qt/window_metrics.h"

#include <QWidget>

namespace pelunar {

namespace {
// The caption font's text height at 11 pixels, which the group's client area starts
// below.
constexpr int kCaptionTextHeight = 13;
constexpr int kGroupFrame = 2;
} // namespace

QRect groupClientArea(QSize groupSize) {
    return QRect(kGroupFrame, kCaptionTextHeight + kGroupFrame,
                 groupSize.width() - 2 * kGroupFrame,
                 groupSize.height() - kCaptionTextHeight - 2 * kGroupFrame);
}

void fitOuterSize(QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) return;
    window.resize(kOuterSize - frame);
}

} // namespace pelunar
