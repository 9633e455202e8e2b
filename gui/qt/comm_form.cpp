// The dialog's window and controls: places, texts, initial state, tab order, keys.
// The handlers are in comm_form_handlers.cpp.
#include "gui/qt/comm_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>

#include "files/office_lists.h"
#include "gui/qt/qt_status_line.h"
#include "text/cp1251_literal.h"
#include "gui/qt/memo_text.h"
#include "gui/qt/up_down.h"
#include "gui/qt/program_font.h"
#include "gui/qt/window_metrics.h"

namespace pelunar {

namespace {

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, std::string_view caption, QRect place) {
    auto* group = named(new QGroupBox(qtText(caption), parent), name);
    group->setGeometry(place);
    return group;
}

QLabel* makeLabel(QWidget* parent, const char* name, std::string_view text, QPoint place) {
    auto* label = named(new QLabel(qtText(text), parent), name);
    label->move(place);
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, std::string_view text, QRect place) {
    auto* button = named(new QPushButton(qtText(text), parent), name);
    button->setGeometry(place);
    // No default button: Enter must not close the dialog or press a button that does
    // not have the focus (keyPressEvent).
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QRadioButton* makeRadio(QWidget* parent, const char* name, std::string_view text, QRect place) {
    auto* radio = named(new QRadioButton(qtText(text), parent), name);
    radio->setGeometry(place);
    // Only the checked button of the group is a tab stop; the arrow keys move within
    // the group.
    radio->setFocusPolicy(Qt::ClickFocus);
    QObject::connect(radio, &QRadioButton::toggled, radio, [radio](bool checked) {
        radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    });
    return radio;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* edit = named(new QLineEdit(text, parent), name);
    edit->setGeometry(place);
    return edit;
}

// A list editor: a group with a borderless panel docked at its top, holding the save
// button, and the memo filling the rest. The group's client area starts below its
// caption, as the places of the controls inside it assume.
QPlainTextEdit* makeListEditor(QGroupBox* group, QWidget*& panel, QPushButton*& save,
                               const char* panelName, const char* buttonName, int buttonLeft,
                               const char* memoName, const char* initialLine) {
    const QRect inside = groupClientArea(group->size());
    panel = named(new QWidget(group), panelName);
    panel->setGeometry(inside.left(), inside.top(), inside.width(), kListPanelHeight);
    save = makeButton(panel, buttonName, "Сохранить"_cp1251, QRect(buttonLeft, 8, 73, 17));

    auto* memo = named(new QPlainTextEdit(group), memoName);
    memo->setGeometry(inside.left(), inside.top() + kListPanelHeight, inside.width(),
                      inside.height() - kListPanelHeight);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab leaves the memo, as in every other field of the dialog.
    memo->setTabChangesFocus(true);
    setMemoText(*memo, std::string(initialLine) + "\r\n");
    return memo;
}

} // namespace

TPORT_SELECT::TPORT_SELECT(QWidget* parent, Prompts* prompts, std::string folder)
    : QDialog(parent), userPrompts_(prompts != nullptr ? *prompts : ownPrompts_, this) {
    setObjectName(QStringLiteral("PORT_SELECT"));
    setWindowTitle(qtText(" Подключение табло"_cp1251));
    // The ordinary frame of a main window: sizeable, system menu, minimize, maximize.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(programFont());
    resize(kClientSize);

    buildListEditors();
    buildBoardPage();
    buildTabOrder();

    // Below the board page, across the dialog: the page's reports show here too, as
    // the main window's status line is behind the dialog.
    StatusBar = named(new QStatusBar(this), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, kClientSize.height() - kDialogStatusBarHeight, kClientSize.width(),
                           kDialogStatusBarHeight);
    statusLine_ = std::make_unique<QtStatusLine>(StatusBar);

    presenter_ = std::make_unique<SettingsPresenter>(static_cast<SettingsView&>(*this), userPrompts_, std::move(folder));
}

TPORT_SELECT::~TPORT_SELECT() = default;

void TPORT_SELECT::buildListEditors() {
    GroupBox5 = makeGroup(this, "GroupBox5", "Список валют"_cp1251, QRect(8, 8, 169, 113));
    ValMemo = makeListEditor(GroupBox5, Panel1, Button8, "Panel1", "Button8", 40,
                             "ValMemo", "ValMemo");
    ValMemo->setToolTip(
        qtText("Редактируйте файл valuts.txt для списка используемых валют"_cp1251));

    GroupBox6 = makeGroup(this, "GroupBox6", "Используемые табло"_cp1251, QRect(184, 8, 177, 113));
    UseTablo = makeListEditor(GroupBox6, Panel2, Button10, "Panel2", "Button10", 48,
                              "UseTablo", "UseTablo");

    connect(Button8, &QPushButton::clicked, this, &TPORT_SELECT::Button8Click);
    connect(Button10, &QPushButton::clicked, this, &TPORT_SELECT::Button10Click);
}

void TPORT_SELECT::buildBoardPage() {
    GroupBox4 = makeGroup(this, "GroupBox4", "Параметры табло"_cp1251, QRect(8, 128, 353, 289));
    QGroupBox* page = GroupBox4;

    Label2 = makeLabel(page, "Label2", "Используемое табло:"_cp1251, QPoint(16, 20));
    NUMTABLO = named(new QComboBox(page), "NUMTABLO");
    NUMTABLO->setGeometry(136, 16, 201, 21);
    NUMTABLO->setEditable(true);
    // Typing picks a board by its label; it never adds an entry, and nothing is
    // completed behind the user's back.
    NUMTABLO->setInsertPolicy(QComboBox::NoInsert);
    NUMTABLO->setCompleter(nullptr);
    NUMTABLO->setMaxVisibleItems(8);
    for (const auto& label : stockBoardList()) NUMTABLO->addItem(qtText(label));
    NUMTABLO->setCurrentIndex(0);
    connect(NUMTABLO, &QComboBox::activated, this, &TPORT_SELECT::NUMTABLOChange);
    connect(NUMTABLO->lineEdit(), &QLineEdit::textEdited, this, &TPORT_SELECT::NUMTABLOChange);

    COMMGRB = makeGroup(page, "COMMGRB", "Параметры порта подключения табло"_cp1251,
                        QRect(8, 48, 337, 121));
    MODE_DRXAUTO = makeRadio(COMMGRB, "MODE_DRXAUTO", "Автоматически искать Drovix адаптер"_cp1251,
                             QRect(8, 16, 225, 17));
    MODE_DRXNUM = makeRadio(COMMGRB, "MODE_DRXNUM",
                            "Подключение только через данный Drovix USB адаптер"_cp1251,
                            QRect(8, 32, 313, 17));
    Label5 = makeLabel(COMMGRB, "Label5", "Серийный №:"_cp1251, QPoint(32, 50));
    DX_SERNUM = makeEdit(COMMGRB, "DX_SERNUM", QString(), QRect(112, 48, 89, 21));
    // Only the adapter search fills it: the user can neither type in it nor focus it.
    DX_SERNUM->setReadOnly(true);
    DX_SERNUM->setEnabled(false);
    MODE_COMM = makeRadio(COMMGRB, "MODE_COMM", "Подключение через COM порт"_cp1251,
                          QRect(8, 72, 185, 17));
    Label4 = makeLabel(COMMGRB, "Label4", "COM порт:"_cp1251, QPoint(32, 90));
    COMMNAME = makeEdit(COMMGRB, "COMMNAME", QString(), QRect(112, 88, 153, 21));
    MODE_DRXAUTO->setChecked(true);

    Label3 = makeLabel(page, "Label3", "Физический адрес табло:"_cp1251, QPoint(48, 180));
    DevAdr = makeEdit(page, "DevAdr", QStringLiteral("1"), QRect(200, 172, 25, 21));
    UpAdr = named(new UpDown(DevAdr, kAddressRange, 1, page), "UpAdr");
    UpAdr->setGeometry(225, 172, 16, 21);

    Label8 = makeLabel(page, "Label8", "Количество валют в табло:"_cp1251, QPoint(56, 204));
    ValCnt = makeEdit(page, "ValCnt", QStringLiteral("2"), QRect(200, 200, 25, 21));
    UpVal = named(new UpDown(ValCnt, kCurrencyCountRange, 2, page), "UpVal");
    UpVal->setGeometry(225, 200, 16, 21);

    Label7 = makeLabel(page, "Label7", "Количество знаков в поле валюты:"_cp1251, QPoint(14, 232));
    SignCnt = makeEdit(page, "SignCnt", QStringLiteral("4"), QRect(200, 228, 25, 21));
    UpSign = named(new UpDown(SignCnt, kPositionsRange, 4, page), "UpSign");
    UpSign->setGeometry(225, 228, 16, 21);

    // In the free space right of the up-downs, on two lines: the page is laid out for
    // an 11-pixel font and has no room for one.
    VERIFY = named(new QCheckBox(qtText("Проверять\nзапись"_cp1251), page), "VERIFY");
    VERIFY->setGeometry(256, 172, 89, 30);

    Button6 = makeButton(page, "Button6", "Ok"_cp1251, QRect(8, 256, 49, 25));
    Button5 = makeButton(page, "Button5", "Применить"_cp1251, QRect(64, 256, 65, 25));
    Button4 = makeButton(page, "Button4", "Найти Drovix адаптер"_cp1251, QRect(136, 256, 129, 25));
    Button7 = makeButton(page, "Button7", "Проверить"_cp1251, QRect(280, 256, 65, 25));

    connect(Button6, &QPushButton::clicked, this, &TPORT_SELECT::CloseDialogClick);
    connect(Button5, &QPushButton::clicked, this, &TPORT_SELECT::Button5Click);
    connect(Button4, &QPushButton::clicked, this, &TPORT_SELECT::Button4Click);
    connect(Button7, &QPushButton::clicked, this, &TPORT_SELECT::Button7Click);
}

void TPORT_SELECT::buildTabOrder() {
    // The page first, then the list editors. The positions-per-value edit comes before
    // the currency-count edit although it stands below it: that is the order the
    // dialog has always had, and users tab through it by habit.
    QWidget* const chain[] = {NUMTABLO, COMMNAME, MODE_DRXAUTO, MODE_DRXNUM, MODE_COMM,
                              DevAdr,   SignCnt,  ValCnt,       VERIFY,      Button6,     Button5,
                              Button4,  Button7,  Button8,      ValMemo,     Button10,
                              UseTablo};
    for (std::size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TPORT_SELECT::showEvent(QShowEvent* event) {
    if (!shownBefore_) {
        shownBefore_ = true;
        fitOuterSize(*this);
        // Centred on the screen once; later showings open where the user left it.
        // Moving marks the position as chosen, so QDialog does not centre it again.
        if (const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect outer = frameGeometry();
            outer.moveCenter(where->availableGeometry().center());
            move(outer.topLeft());
        }
    }
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormActivate();
}

void TPORT_SELECT::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // No cancel button: Escape does not close the dialog.
        event->accept();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        // No default button: Enter presses the button that has the focus, if any.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace pelunar
