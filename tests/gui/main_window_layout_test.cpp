// The main window as the user sees it before the start-up load: every control at its
// place with its text, the caption, the font, the rates table's shape.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QScreen>
#include <QTest>

#include "gui/qt/rates_view.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

namespace {

// Returns the caption a user would read: a group box's title, a button's text or a label's text.
// Any other widget, such as the table, the selector or the status bar, gives an empty string,
// which matches the empty texts in the data rows.
QString textOf(const QWidget* widget) {
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    return {};
}

} // namespace

// Every slot uses rig.create(), which builds the window without start(), so sizes and contents are
// checked before anything is loaded into them.
class MainWindowLayoutTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    // Each row gives an object name, the object name of its direct parent, its geometry in the
    // parent's coordinates, and its caption.
    void everyControlIsAtItsPlace_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("GroupBox2") << "GroupBox2" << "MainForm" << QRect(0, 0, 274, 41) << "Время и дата";
        QTest::newRow("Button4") << "Button4" << "GroupBox2" << QRect(8, 16, 249, 17)
                                 << "Записать время и дату  из компьютера в табло";
        QTest::newRow("ValGrid") << "ValGrid" << "MainForm" << QRect(0, 41, 257, 75) << "";
        QTest::newRow("GroupBox1") << "GroupBox1" << "MainForm" << QRect(0, 116, 274, 121) << "Управление табло";
        QTest::newRow("Label2") << "Label2" << "GroupBox1" << QRect(8, 20, 110, 13) << "Используемое табло:";
        QTest::newRow("NUMTABLO") << "NUMTABLO" << "GroupBox1" << QRect(120, 16, 137, 21) << "";
        QTest::newRow("WriteVal") << "WriteVal" << "GroupBox1" << QRect(8, 47, 129, 17) << "Записать в табло";
        QTest::newRow("Button1") << "Button1" << "GroupBox1" << QRect(8, 63, 129, 17) << "Получить из табло";
        QTest::newRow("Button2") << "Button2" << "GroupBox1" << QRect(160, 48, 97, 17) << "Загрузить файл";
        QTest::newRow("Button5") << "Button5" << "GroupBox1" << QRect(160, 64, 97, 17) << "Сохранить файл";
        QTest::newRow("Button3") << "Button3" << "GroupBox1" << QRect(160, 92, 97, 17) << "Настройки";
        QTest::newRow("WriteAll") << "WriteAll" << "GroupBox1" << QRect(8, 92, 129, 17) << "Записать во все табло";
        QTest::newRow("StatusBar") << "StatusBar" << "MainForm" << QRect(0, 237, 274, 21) << "";
    }

    // findChild searches the whole tree, so the parent check pins each control's nesting. The
    // geometry is compared to the exact pixel, and every control must start enabled.
    void everyControlIsAtItsPlace() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        MainWindowRig rig;
        rig.create();
        const auto* widget = rig.form->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), place);
        QCOMPARE(textOf(widget), text);
        QVERIFY(widget->isEnabled());
    }

    // The 274×258 size is the client area, not counting the frame. PORT_SELECT must be a direct
    // child of the form rather than sit inside a group box.
    void theWindowHasItsCaptionFontAndSize() {
        MainWindowRig rig;
        rig.create();
        QCOMPARE(rig.form->objectName(), QString("MainForm"));
        QCOMPARE(rig.form->windowTitle(), QString("PELUNAR 11.3"));
        QCOMPARE(rig.form->font().families().value(0), QString("MS Sans Serif"));
        QCOMPARE(rig.form->font().pixelSize(), 11);
        QCOMPARE(rig.form->size(), QSize(274, 258));
        QCOMPARE(rig.child<QWidget>("Button3")->toolTip(), QString("Установки конфигурации подключения табло"));
        QCOMPARE(rig.form->PORT_SELECT->parentWidget(), rig.form.get());
    }

    // Centring is checked against the primary screen's available area, which leaves out task bars.
    void theWindowFirstShowsCentredOnTheDesktop() {
        MainWindowRig rig;
        rig.create();
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        rig.form->show();
        // Centred with the size it has when shown; the start-up load then changes
        // only its height, keeping its top.
        QRect outer = rig.form->frameGeometry();
        // Frame height minus client height gives the decorations, and adding 258 rebuilds the
        // outer height the window had when centred. For example, an outer height of 330 with a
        // client height of 300 gives 288.
        outer.setHeight(outer.height() - rig.form->height() + 258);
        QCOMPARE(outer.center(), desktop.center());
    }

    // The selector is editable, but NoInsert keeps a typed number from adding an item. The list
    // holds exactly "1" to "20", with the first item selected.
    void theBoardSelectorOffersTheStockBoards() {
        MainWindowRig rig;
        rig.create();
        auto* selector = rig.child<QComboBox>("NUMTABLO");
        QVERIFY(selector->isEditable());
        QCOMPARE(selector->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(selector->count(), 20);
        for (int i = 0; i < 20; ++i) QCOMPARE(selector->itemText(i), QString::number(i + 1));
        QCOMPARE(selector->currentIndex(), 0);
        QCOMPARE(selector->currentText(), QString("1"));
    }

    // There are three columns of 82 pixels each and rows of 17 pixels. Scroll bars, frame and
    // headers are all off, and any edit trigger opens a cell.
    void theRatesTableHasItsShape() {
        MainWindowRig rig;
        rig.create();
        RatesView* grid = rig.form->ValGrid;
        QCOMPARE(grid->model()->columnCount(), 3);
        for (int column = 0; column < 3; ++column) QCOMPARE(grid->columnWidth(column), 82);
        for (int row = 0; row < 3; ++row) QCOMPARE(grid->rowHeight(row), 17);
        QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(grid->frameShape(), QFrame::NoFrame);
        QVERIFY(grid->horizontalHeader()->isHidden());
        QVERIFY(grid->verticalHeader()->isHidden());
        QCOMPARE(grid->editTriggers(), QAbstractItemView::AllEditTriggers);
        QCOMPARE(grid->textElideMode(), Qt::ElideNone);
        // The current cell starts at row 1, column 1, the first rate cell.
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
    }

    // The text set through Link->showStatus must appear in the bar while currentMessage() stays
    // empty. So the text is shown by a widget inside the bar, not as a temporary bar message.
    void theStatusLineStartsEmptyAndShowsOneTextAcrossTheBar() {
        MainWindowRig rig;
        rig.create();
        QCOMPARE(rig.statusText(), QString());
        rig.form->Link->showStatus(w("Проверка /dev/pts/7"));
        QCOMPARE(rig.statusText(), QString("Проверка /dev/pts/7"));
        QCOMPARE(rig.form->StatusBar->currentMessage(), QString());
    }
};

// QTEST_MAIN creates the application and runs the slots; the .moc include builds this Q_OBJECT
// class.
QTEST_MAIN(MainWindowLayoutTest)
#include "main_window_layout_test.moc"
