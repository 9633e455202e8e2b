// The settings dialog as the user meets it: window, controls with their places, texts
// and states, tab order, the keys that do not close it, and the "Ok" button.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "gui/qt/window_metrics.h"
#include "settings_rig.h"

using namespace pelunar;
using namespace pelunar::test;

class SettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void window();
    void controls_data();
    void controls();
    void labels_data();
    void labels();
    void upDownsAreBoundToTheirEdits_data();
    void upDownsAreBoundToTheirEdits();
    void selectorStartsWithTheStockList();
    void onlyTheCurrencyMemoHasAHint();
    void radioButtonsAreOneGroup();
    void tabOrder();
    void enterAndEscapeDoNotClose();
    void okEndsTheShowingWithResultOne();
    void closeBoxSavesNothing();
    void centredAtFirstShowingThenKeptWhereItWas();
};

// Builds the dialog without showing it, so every check here is on the state it is constructed with
// and none depends on a screen or a window manager.
void SettingsDialogTest::window() {
    TPORT_SELECT dialog;
    QCOMPARE(dialog.windowTitle(), q(" Подключение табло"));
    QCOMPARE(dialog.objectName(), QStringLiteral("PORT_SELECT"));
    // Without a window frame the classic client size stays (379 x 461 outside), grown
    // by the dialog's own status bar.
    QCOMPARE(dialog.size(), QSize(371, 434 + 21));
    // The status bar starts exactly where the 434-pixel client area ends and adds its 21 pixels,
    // which gives the 455 total height checked above.
    QCOMPARE(dialog.StatusBar->geometry(), QRect(0, 434, 371, 21));
    // Ties the two metrics constants together, so changing the client size without the outer size,
    // or the reverse, fails here first.
    QCOMPARE(kClientSize + QSize(8, 27), kOuterSize);
    QCOMPARE(dialog.font().pixelSize(), 11);
    QCOMPARE(dialog.font().families().value(0), QStringLiteral("MS Sans Serif"));
    QVERIFY(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    QVERIFY(!dialog.isVisible());
}

// One row per named control: its object name, the object name of its direct parent widget, the
// text shownText reports, its geometry relative to that parent, and whether it is enabled.
void SettingsDialogTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("enabled");

    // The row name doubles as the object name looked up in controls(); enabled defaults to true,
    // so DX_SERNUM is the only row that passes false.
    auto row = [](const char* name, const char* parent, const char* text, QRect place, bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << q(text) << place
                            << enabled;
    };
    row("GroupBox5", "PORT_SELECT", "Список валют", {8, 8, 169, 113});
    row("GroupBox6", "PORT_SELECT", "Используемые табло", {184, 8, 177, 113});
    row("GroupBox4", "PORT_SELECT", "Параметры табло", {8, 128, 353, 289});
    row("Panel1", "GroupBox5", "", {2, 15, 165, 34});
    row("Button8", "Panel1", "Сохранить", {40, 8, 73, 17});
    // Both memos are expected to start with their own object name followed by a line break.
    row("ValMemo", "GroupBox5", "ValMemo\n", {2, 49, 165, 62});
    row("Panel2", "GroupBox6", "", {2, 15, 173, 34});
    row("Button10", "Panel2", "Сохранить", {48, 8, 73, 17});
    row("UseTablo", "GroupBox6", "UseTablo\n", {2, 49, 173, 62});
    row("NUMTABLO", "GroupBox4", "1", {136, 16, 201, 21});
    row("COMMGRB", "GroupBox4", "Параметры порта подключения табло", {8, 48, 337, 121});
    row("MODE_DRXAUTO", "COMMGRB", "Автоматически искать Drovix адаптер", {8, 16, 225, 17});
    row("MODE_DRXNUM", "COMMGRB", "Подключение только через данный Drovix USB адаптер", {8, 32, 313, 17});
    row("DX_SERNUM", "COMMGRB", "", {112, 48, 89, 21}, false);
    row("MODE_COMM", "COMMGRB", "Подключение через COM порт", {8, 72, 185, 17});
    row("COMMNAME", "COMMGRB", "", {112, 88, 153, 21});
    row("DevAdr", "GroupBox4", "1", {200, 172, 25, 21});
    row("UpAdr", "GroupBox4", "", {225, 172, 16, 21});
    row("ValCnt", "GroupBox4", "2", {200, 200, 25, 21});
    row("UpVal", "GroupBox4", "", {225, 200, 16, 21});
    row("SignCnt", "GroupBox4", "4", {200, 228, 25, 21});
    row("UpSign", "GroupBox4", "", {225, 228, 16, 21});
    row("VERIFY", "GroupBox4", "Проверять\nзапись", {256, 172, 89, 30});
    row("Button6", "GroupBox4", "Ok", {8, 256, 49, 25});
    row("Button5", "GroupBox4", "Применить", {64, 256, 65, 25});
    row("Button4", "GroupBox4", "Найти Drovix адаптер", {136, 256, 129, 25});
    row("Button7", "GroupBox4", "Проверить", {280, 256, 65, 25});
}

// Takes the text a user sees, whatever the kind of widget: a group box's title, a button's
// caption, an edit's or memo's content, or a combo's current entry. Any other widget, such as
// Panel1 or the up-downs, gives an empty string, which is what their rows in controls_data expect.
QString shownText(const QWidget* widget) {
    if (auto* g = qobject_cast<const QGroupBox*>(widget)) return g->title();
    if (auto* b = qobject_cast<const QAbstractButton*>(widget)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(widget)) return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(widget)) return m->toPlainText();
    if (auto* c = qobject_cast<const QComboBox*>(widget)) return c->currentText();
    return QString();
}

// findChild searches the whole tree, so nested controls such as Button8 (inside Panel1, inside
// GroupBox5) are found. The parent check then pins where each one sits, and the place is compared
// in that parent's coordinates.
void SettingsDialogTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(bool, enabled);
    TPORT_SELECT dialog;
    auto* widget = dialog.findChild<QWidget*>(name);
    // Puts the row's name in the failure message, so a renamed or missing control is reported by
    // name rather than through a null dereference.
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(shownText(widget), text);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(widget->isEnabled(), enabled);
}

// Labels carry only a position here; their size is checked against the font in labels() instead of
// as a fixed rectangle.
void SettingsDialogTest::labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("Label2") << "Label2" << "GroupBox4" << q("Используемое табло:") << QPoint(16, 20);
    QTest::newRow("Label5") << "Label5" << "COMMGRB" << q("Серийный №:") << QPoint(32, 50);
    QTest::newRow("Label4") << "Label4" << "COMMGRB" << q("COM порт:") << QPoint(32, 90);
    QTest::newRow("Label3") << "Label3" << "GroupBox4" << q("Физический адрес табло:") << QPoint(48, 180);
    QTest::newRow("Label8") << "Label8" << "GroupBox4" << q("Количество валют в табло:") << QPoint(56, 204);
    QTest::newRow("Label7") << "Label7" << "GroupBox4" << q("Количество знаков в поле валюты:") << QPoint(14, 232);
}

void SettingsDialogTest::labels() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    TPORT_SELECT dialog;
    auto* label = dialog.findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    QCOMPARE(label->parentWidget()->objectName(), parent);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), place);
    // Sized to its text, so the whole text shows and ends before the edit on its right.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
}

void SettingsDialogTest::upDownsAreBoundToTheirEdits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    // Each starting position matches the starting text of its edit in controls_data: DevAdr 1,
    // ValCnt 2, SignCnt 4.
    QTest::newRow("UpAdr") << "UpAdr" << "DevAdr" << 0 << 255 << 1;
    QTest::newRow("UpVal") << "UpVal" << "ValCnt" << 1 << 255 << 2;
    QTest::newRow("UpSign") << "UpSign" << "SignCnt" << 1 << 100 << 4;
}

void SettingsDialogTest::upDownsAreBoundToTheirEdits() {
    QFETCH(QString, name);
    QFETCH(QString, edit);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    TPORT_SELECT dialog;
    // The up-down is found by both its type and its name; buddy() is the edit it drives, and its
    // range and position are checked below.
    auto* upDown = dialog.findChild<UpDown*>(name);
    QVERIFY(upDown != nullptr);
    QCOMPARE(upDown->buddy()->objectName(), edit);
    QCOMPARE(upDown->range().min, min);
    QCOMPARE(upDown->range().max, max);
    QCOMPARE(upDown->position(), position);
    // At the right edge of its edit.
    QCOMPARE(upDown->geometry().left(), upDown->buddy()->geometry().right() + 1);
    QCOMPARE(upDown->buddy()->maxLength(), 32767); // no limit of its own
}

// With nothing loaded, the selector holds the stock entries 1 to 20 with the first one current. It
// is editable but set to NoInsert, so typed text does not add an entry.
void SettingsDialogTest::selectorStartsWithTheStockList() {
    TPORT_SELECT dialog;
    QCOMPARE(dialog.NUMTABLO->count(), 20);
    QCOMPARE(dialog.NUMTABLO->itemText(19), QStringLiteral("20"));
    QCOMPARE(dialog.NUMTABLO->currentIndex(), 0);
    QVERIFY(dialog.NUMTABLO->isEditable());
    QCOMPARE(dialog.NUMTABLO->insertPolicy(), QComboBox::NoInsert);
    QVERIFY(dialog.DX_SERNUM->isReadOnly());
    QVERIFY(!dialog.COMMNAME->isReadOnly());
}

void SettingsDialogTest::onlyTheCurrencyMemoHasAHint() {
    TPORT_SELECT dialog;
    // findChildren walks every descendant, including the internal widgets of combos and memos, so
    // any tooltip anywhere outside ValMemo fails and is named by its object name.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (widget == dialog.ValMemo) {
            QCOMPARE(widget->toolTip(), q("Редактируйте файл valuts.txt для списка используемых валют"));
        } else {
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        }
    }
}

// Shown through the rig so the mouse clicks reach a visible widget. A click on MODE_DRXNUM
// unchecks both of the other modes, which shows that the three buttons are exclusive of one
// another.
void SettingsDialogTest::radioButtonsAreOneGroup() {
    SettingsRig rig;
    rig.showDialog();
    TPORT_SELECT& dialog = rig.dialog;
    QVERIFY(dialog.MODE_DRXAUTO->isChecked());
    QTest::mouseClick(dialog.MODE_DRXNUM, Qt::LeftButton);
    QVERIFY(dialog.MODE_DRXNUM->isChecked());
    QVERIFY(!dialog.MODE_DRXAUTO->isChecked());
    QVERIFY(!dialog.MODE_COMM->isChecked());
    // A click on the checked button does not uncheck it.
    QTest::mouseClick(dialog.MODE_DRXNUM, Qt::LeftButton);
    QVERIFY(dialog.MODE_DRXNUM->isChecked());
}

namespace {
// Focus often lands on an unnamed inner widget, such as the combo's line edit, or on a Qt internal
// named with a "qt_" prefix. The function walks up the parent chain to the first name the dialog
// gave, and returns "?" if the chain has none.
QString namedOwner(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
    return QStringLiteral("?");
}
} // namespace

void SettingsDialogTest::tabOrder() {
    SettingsRig rig;
    // Stores COMMMODE 1 for board ZUNDRAL_0 before the showing; the expected order below makes
    // MODE_DRXNUM the radio stop, so that is the button this value checks.
    rig.storeBoard("ZUNDRAL_0", {{"COMMMODE", "1"}});
    rig.showDialog();
    rig.dialog.activateWindow();
    // Keyboard focus moves only within the active window, so the Tab presses wait until the dialog
    // really has it.
    QVERIFY(QTest::qWaitForWindowActive(&rig.dialog));
    QCOMPARE(namedOwner(QApplication::focusWidget()), QStringLiteral("NUMTABLO"));

    QStringList order{namedOwner(QApplication::focusWidget())};
    // Fifteen Tabs from NUMTABLO give sixteen entries; the last one coming back to NUMTABLO shows
    // that the cycle closes. DevAdr, SignCnt, ValCnt is deliberately not the top-to-bottom order.
    for (int i = 0; i < 15; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << namedOwner(QApplication::focusWidget());
    }
    // The checked radio button is the group's one stop; the serial number edit is
    // never reached.
    QCOMPARE(order, (QStringList{"NUMTABLO", "COMMNAME", "MODE_DRXNUM", "DevAdr", "SignCnt", "ValCnt",
                                 "VERIFY", "Button6", "Button5", "Button4", "Button7", "Button8", "ValMemo",
                                 "Button10", "UseTablo", "NUMTABLO"}));
}

void SettingsDialogTest::enterAndEscapeDoNotClose() {
    SettingsRig rig;
    bool stillShown = false;
    int result = -1;
    // A zero-delay single shot runs only once exec() has started its event loop, so the keys reach
    // a dialog that is already showing. The 1 returned comes from clickOk, not from any of the
    // keys.
    QTimer::singleShot(0, &rig.dialog, [&] {
        // The combo is editable, so the keys go to its inner line edit, where a typed Return would
        // otherwise be taken.
        const QList<QWidget*> targets{rig.dialog.COMMNAME, rig.dialog.DevAdr, rig.dialog.NUMTABLO->lineEdit()};
        for (QWidget* target : targets) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        stillShown = rig.dialog.isVisible();
        rig.clickOk();
    });
    rig.dialog.handOver(rig.link, &rig.status);
    result = rig.dialog.exec();
    QVERIFY(stillShown);
    QCOMPARE(result, 1);
    // Ok with no values changed writes nothing to the store.
    QVERIFY(rig.writes().empty());
}

void SettingsDialogTest::okEndsTheShowingWithResultOne() {
    SettingsRig rig;
    QTimer::singleShot(0, &rig.dialog, [&] {
        // Enter on the focused "Ok" presses it, as on any focused button.
        rig.dialog.Button6->setFocus();
        QTest::keyClick(rig.dialog.Button6, Qt::Key_Return);
    });
    rig.dialog.handOver(rig.link, &rig.status);
    QCOMPARE(rig.dialog.exec(), 1);
    QVERIFY(!rig.dialog.isVisible());
}

void SettingsDialogTest::closeBoxSavesNothing() {
    SettingsRig rig;
    rig.showDialog();
    // DevAdr is set to 9 and the window is then closed rather than confirmed: close() is accepted,
    // nothing is written, and the link keeps its address of 1.
    SettingsRig::retype(rig.dialog.DevAdr, "9");
    QVERIFY(rig.dialog.close());
    QVERIFY(!rig.dialog.isVisible());
    QVERIFY(rig.writes().empty());
    QCOMPARE(rig.link.FDevAdr, 1);
}

void SettingsDialogTest::centredAtFirstShowingThenKeptWhereItWas() {
    SettingsRig rig;
    rig.showDialog();
    const QRect screen = rig.dialog.screen()->availableGeometry();
    // At the first showing, the frame's centre (not the client area's) falls on the centre of the
    // available screen area.
    QCOMPARE(rig.dialog.frameGeometry().center(), screen.center());

    rig.dialog.move(screen.topLeft() + QPoint(10, 20));
    const QPoint moved = rig.dialog.pos();
    rig.clickOk();
    // A second showing after Ok keeps the position the user moved the dialog to instead of
    // centring it again.
    rig.showDialog();
    QCOMPARE(rig.dialog.pos(), moved);
}

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
