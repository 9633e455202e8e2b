/*
 * Binds two auto-repeating arrow buttons to a line edit that holds a whole number. The position is
 * kept apart from the text; it is refreshed from the text before any read or step, then written
 * back as decimal text. Arrow clicks and the edit's Up and Down keys all go through stepBy.
 */
#include "gui/qt/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace pelunar {

namespace {

QToolButton* makeArrow(Qt::ArrowType type, QWidget* parent) {
    auto* arrow = new QToolButton(parent);
    arrow->setArrowType(type);
    arrow->setAutoRepeat(true);
    // The arrows are worked with the mouse; the keyboard steps through the edit.
    arrow->setFocusPolicy(Qt::NoFocus);
    return arrow;
}

} // namespace

UpDown::UpDown(QLineEdit* buddy, updown::Range range, int position, QWidget* parent)
    : QWidget(parent),
      buddy_(buddy),
      range_(range),
      position_(updown::clampToRange(position, range)),
      up_(makeArrow(Qt::UpArrow, this)),
      down_(makeArrow(Qt::DownArrow, this)) {
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    buddy_->installEventFilter(this);
    showPosition();
}

int UpDown::position() {
    settleFromBuddy();
    return position_;
}

void UpDown::setPosition(long long value) {
    position_ = updown::clampToRange(value, range_);
    showPosition();
}

void UpDown::stepBy(int delta) {
    settleFromBuddy();
    // Refreshed from the text first, so a valid number typed by hand is where the step starts.
    position_ = updown::step(position_, delta, range_);
    showPosition();
}

void UpDown::settleFromBuddy() {
    position_ = updown::settle(position_, buddy_->text().toStdString(), range_);
}

void UpDown::showPosition() { buddy_->setText(QString::number(position_)); }

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the edit does not also move its cursor.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent*) {
    // For example, a height of 21 gives the up arrow 10 pixels and the down arrow 11.
    const int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}

} // namespace pelunar
