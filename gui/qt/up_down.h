#pragma once
#include <QWidget>

#include "presenters/updown_rule.h"

class QLineEdit;
class QToolButton;

namespace pelunar {

// A pair of arrows bound to a single-line edit, the way the dialog's numbers have always
// been entered: the arrows write the position into the edit as decimal text, and the
// position is taken back from the edit whenever it is asked for or stepped, as long as
// the text is a whole number in range (updown_rule.h). The edit itself accepts any text;
// its Up and Down keys step like the arrows. QSpinBox is not used because it refuses
// text and rewrites it, which the settings page must not do.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* buddy, updown::Range range, int position, QWidget* parent);

    // Takes the position from the edit first, so a valid typed number counts.
    int position();
    // A value outside the range shows as its nearer end; the edit always shows it.
    void setPosition(long long value);
    // Steps from the position the edit stands for, by `delta`, stopping at the ends.
    void stepBy(int delta);

    updown::Range range() const { return range_; }
    QLineEdit* buddy() const { return buddy_; }
    QToolButton* upArrow() const { return up_; }
    QToolButton* downArrow() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void settleFromBuddy();
    void showPosition();

    QLineEdit* buddy_;
    updown::Range range_;
    int position_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace pelunar
