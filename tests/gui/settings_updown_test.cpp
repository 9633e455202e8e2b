// The up-downs of the settings page and the edits they are bound to: the rule that
// decides when a typed text moves an up-down, and the widget that applies it.
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "gui/qt/up_down.h"
#include "presenters/updown_rule.h"
#include "gui/qt/window_metrics.h"

using pelunar::UpDown;
using pelunar::updown::Range;
// Registers Range with Qt's meta-type system, which QTest::addColumn<Range> and QFETCH need in
// order to carry it in data rows; the file does not compile without it.
Q_DECLARE_METATYPE(Range)

namespace {
// The ranges of the settings page; the rows below take the address range as 0 to 255, the
// positions range as 1 to 100 and the currency count as starting at 1.
constexpr Range kAddress = pelunar::kAddressRange;
constexpr Range kCount = pelunar::kCurrencyCountRange;
constexpr Range kPositions = pelunar::kPositionsRange;
} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name; the first three test the pure rules, the rest the widget.
class UpDownTest : public QObject {
    Q_OBJECT
private slots:
    void typedTextSettlesPosition_data();
    void typedTextSettlesPosition();
    void outOfRangeValueShowsNearerEnd_data();
    void outOfRangeValueShowsNearerEnd();
    void stepStopsAtTheEnds_data();
    void stepStopsAtTheEnds();

    void widgetStartsWithItsPositionInTheEdit();
    void arrowsStepFromTheTypedNumber();
    void arrowKeysInTheEditStepAndStop();
    void invalidTextIsKeptUntilTheUpDownWrites();
    void settingAPositionAlwaysRewritesTheEdit();
};

// Rows of range, last valid position, typed text and expected position; accepted texts start from
// 1 and rejected ones from 9, 4 or 2, so a rejected text visibly returns the old position and not
// the number typed.
void UpDownTest::typedTextSettlesPosition_data() {
    QTest::addColumn<Range>("range");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");

    // A whole decimal number in range moves the up-down.
    QTest::newRow("address in range") << kAddress << 1 << "17" << 17;
    QTest::newRow("address lower end") << kAddress << 1 << "0" << 0;
    QTest::newRow("address upper end") << kAddress << 1 << "255" << 255;
    // Leading zeros are read as decimal: "007" gives 7, not an octal or rejected value.
    QTest::newRow("leading zeros are still the number") << kAddress << 1 << "007" << 7;
    QTest::newRow("positions upper end is 100") << kPositions << 4 << "100" << 100;
    // Anything else leaves the last valid position.
    QTest::newRow("300 is above the address range") << kAddress << 9 << "300" << 9;
    QTest::newRow("256 is above the address range") << kAddress << 9 << "256" << 9;
    QTest::newRow("101 is above the positions range") << kPositions << 4 << "101" << 4;
    // The currency count begins at 1, so a typed 0 keeps the last position, 2.
    QTest::newRow("0 is below the currency range") << kCount << 2 << "0" << 2;
    QTest::newRow("negative") << kAddress << 9 << "-1" << 9;
    QTest::newRow("letters") << kAddress << 9 << "abc" << 9;
    QTest::newRow("digits then letters") << kAddress << 9 << "12a" << 9;
    QTest::newRow("empty") << kAddress << 9 << "" << 9;
    // Only bare digits count: blanks, a sign, a decimal point or a hex prefix all keep the last
    // position.
    QTest::newRow("leading blank") << kAddress << 9 << " 12" << 9;
    QTest::newRow("trailing blank") << kAddress << 9 << "12 " << 9;
    QTest::newRow("plus sign") << kAddress << 9 << "+12" << 9;
    QTest::newRow("fraction") << kAddress << 9 << "1.5" << 9;
    QTest::newRow("hex") << kAddress << 9 << "0x10" << 9;
    // A number too big for 32 bits must keep the last position and not become some truncated value
    // that falls in range.
    QTest::newRow("beyond 32 bits") << kAddress << 9 << "99999999999" << 9;
    QTest::newRow("Cyrillic") << kAddress << 9 << QString::fromUtf8("пять") << 9;
}

// Checks the pure rule first, then the widget: the edit's text is set directly, with no key
// events, and position() must still give the same answer from that text.
void UpDownTest::typedTextSettlesPosition() {
    QFETCH(Range, range);
    QFETCH(int, last);
    QFETCH(QString, text);
    QFETCH(int, position);
    QCOMPARE(pelunar::updown::settle(last, text.toStdString(), range), position);

    // The widget follows the same rule when it is asked for its position.
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, range, last, &parent);
    edit.setText(text);
    QCOMPARE(upDown.position(), position);
}

// Values are qlonglong so the last two rows reach beyond int; clamping must give the nearer end
// without overflowing first.
void UpDownTest::outOfRangeValueShowsNearerEnd_data() {
    QTest::addColumn<Range>("range");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("currency count 0 shows as 1") << kCount << 0LL << 1;
    QTest::newRow("positions 150 show as 100") << kPositions << 150LL << 100;
    QTest::newRow("positions 255 show as 100") << kPositions << 255LL << 100;
    QTest::newRow("positions 0 show as 1") << kPositions << 0LL << 1;
    QTest::newRow("address 0 stays 0") << kAddress << 0LL << 0;
    QTest::newRow("address 255 stays 255") << kAddress << 255LL << 255;
    QTest::newRow("far below") << kAddress << -5'000'000'000LL << 0;
    QTest::newRow("far above") << kAddress << 5'000'000'000LL << 255;
}

// setPosition clamps as well: the edit shows the clamped number and position() agrees with it.
void UpDownTest::outOfRangeValueShowsNearerEnd() {
    QFETCH(Range, range);
    QFETCH(qlonglong, value);
    QFETCH(int, shown);
    QCOMPARE(pelunar::updown::clampToRange(value, range), shown);

    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, range, range.min, &parent);
    upDown.setPosition(value);
    QCOMPARE(edit.text(), QString::number(shown));
    QCOMPARE(upDown.position(), shown);
}

// Rows of range, start, step and result; a step never wraps around from one end to the other.
void UpDownTest::stepStopsAtTheEnds_data() {
    QTest::addColumn<Range>("range");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("to");
    QTest::newRow("up inside") << kAddress << 1 << 1 << 2;
    QTest::newRow("down inside") << kAddress << 2 << -1 << 1;
    QTest::newRow("down to the lower end") << kAddress << 1 << -1 << 0;
    QTest::newRow("down at the lower end stays") << kAddress << 0 << -1 << 0;
    // 255 plus one stays 255 instead of wrapping to 0.
    QTest::newRow("up at the upper end stays, no wrap") << kAddress << 255 << 1 << 255;
    QTest::newRow("positions stop at 100") << kPositions << 100 << 1 << 100;
    QTest::newRow("currency count stops at 1") << kCount << 1 << -1 << 1;
}

void UpDownTest::stepStopsAtTheEnds() {
    QFETCH(Range, range);
    QFETCH(int, from);
    QFETCH(int, delta);
    QFETCH(int, to);
    QCOMPARE(pelunar::updown::step(from, delta, range), to);
}

// The constructor writes the starting position into the edit; the arrows take no focus, so
// clicking one leaves the focus in the edit.
void UpDownTest::widgetStartsWithItsPositionInTheEdit() {
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, kPositions, 4, &parent);
    QCOMPARE(edit.text(), QStringLiteral("4"));
    QCOMPARE(upDown.position(), 4);
    QCOMPARE(upDown.upArrow()->focusPolicy(), Qt::NoFocus);
}

void UpDownTest::arrowsStepFromTheTypedNumber() {
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, kAddress, 1, &parent);
    // Gives the up-down a size and shows the window so each arrow has an area that a mouse click
    // can reach.
    upDown.resize(16, 21);
    parent.show();

    // The arrows step from the edit's current text: 40 up gives 41, then two down give 39.
    edit.setText(QStringLiteral("40"));
    QTest::mouseClick(upDown.upArrow(), Qt::LeftButton);
    QCOMPARE(edit.text(), QStringLiteral("41"));
    QTest::mouseClick(upDown.downArrow(), Qt::LeftButton);
    QTest::mouseClick(upDown.downArrow(), Qt::LeftButton);
    QCOMPARE(edit.text(), QStringLiteral("39"));

    // A text that is no position: the arrows step from the last valid one.
    edit.setText(QStringLiteral("300"));
    QTest::mouseClick(upDown.upArrow(), Qt::LeftButton);
    QCOMPARE(edit.text(), QStringLiteral("40"));
}

void UpDownTest::arrowKeysInTheEditStepAndStop() {
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, kPositions, 98, &parent);
    parent.show();
    edit.setFocus();

    // Five Up keys from 98: 99, 100, then three more that stay at 100.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&edit, Qt::Key_Up);
    QCOMPARE(edit.text(), QStringLiteral("100"));
    QCOMPARE(upDown.position(), 100);

    edit.setText(QStringLiteral("2"));
    // From 2, the first Down gives 1, the positions range's lower end, and the next two stay
    // there.
    for (int i = 0; i < 3; ++i) QTest::keyClick(&edit, Qt::Key_Down);
    QCOMPARE(edit.text(), QStringLiteral("1"));
}

void UpDownTest::invalidTextIsKeptUntilTheUpDownWrites() {
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, kAddress, 5, &parent);
    parent.show();
    edit.setFocus();
    edit.clear();
    QTest::keyClicks(&edit, "x7");
    // The edit accepts any text and the up-down does not rewrite it when asked.
    QCOMPARE(upDown.position(), 5);
    QCOMPARE(edit.text(), QStringLiteral("x7"));
}

// Setting the position it already holds still replaces the text, so an invalid edit is set right
// again.
void UpDownTest::settingAPositionAlwaysRewritesTheEdit() {
    QWidget parent;
    QLineEdit edit(&parent);
    UpDown upDown(&edit, kAddress, 5, &parent);
    edit.setText(QStringLiteral("abc"));
    // The same position as before: the edit still shows the number again.
    upDown.setPosition(5);
    QCOMPARE(edit.text(), QStringLiteral("5"));
}

// QTEST_MAIN makes the application and runs UpDownTest; the moc include gives the Q_OBJECT class
// defined in this .cpp its meta-object.
QTEST_MAIN(UpDownTest)
#include "settings_updown_test.moc"
