/*
 * Presents the core's RatesGrid as a Qt table model and shows it in a fixed-size table view. The
 * model reads and writes grid cells directly, converting Windows-1251 to and from Unicode, and
 * passes the grid's cell-change callback on as dataChanged. The heading row and the names column
 * are fixed: they cannot be selected or edited and are drawn in the button colour. The delegate
 * tracks the open editor so the view can commit it or close it before a command runs, and the view
 * keeps an editor open on the current rate cell while it has focus.
 */
#include "gui/qt/rates_view.h"

#include <QColor>
#include <QHeaderView>
#include <QMouseEvent>

#include "files/office_lists.h"
#include "text/cp1251.h"

namespace pelunar {

namespace {

QString fromCore(const std::string& text) { return QString::fromStdString(cp1251::toUtf8(text)); }
std::string toCore(const QString& text) { return cp1251::fromUtf8(text.toStdString()); }

} // namespace

RatesModel::RatesModel(QObject* parent) : QAbstractTableModel(parent) {
    // Writes made to the grid outside Qt reach the view here; a cell outside the model's rows or
    // columns has no index and is ignored.
    grid_.onCellChanged = [this](int column, int row) {
        if (row < 0 || row >= grid_.rowCount() || column < 0 || column >= kColumnCount) return;
        const QModelIndex changed = index(row, column);
        emit dataChanged(changed, changed);
    };
}

void RatesModel::tint(const QSet<QPair<int, int>>& cells) {
    // An unchanged set repaints nothing; otherwise every cell's background is asked for again,
    // since both old and new tinted cells may change. With no rows there is nothing to repaint.
    if (cells == tinted_) return;
    tinted_ = cells;
    if (grid_.rowCount() > 0) emit dataChanged(index(0, 0), index(grid_.rowCount() - 1, kColumnCount - 1), {Qt::BackgroundRole});
}

void RatesModel::reload() {
    // The grid has already changed; the empty reset makes the view read rowCount and every cell
    // again.
    beginResetModel();
    endResetModel();
}

int RatesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_.rowCount(); }

int RatesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant RatesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Display and edit give the same text, so an opened editor starts with the cell's
        // contents.
        return fromCore(grid_.cell(index.column(), index.row()));
    case Qt::BackgroundRole:
        // The pale orange of a warning: the boards show something else here.
        if (isTinted(index.column(), index.row())) return QColor(255, 214, 160);
        return {};
    default:
        return {};
    }
}

bool RatesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Fixed cells and roles other than edit are refused, and the grid is left untouched.
    if (!index.isValid() || role != Qt::EditRole || isFixed(index.column(), index.row())) return false;
    grid_.setCell(index.column(), index.row(), toCore(value.toString()));
    return true;
}

Qt::ItemFlags RatesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled only, so the view can neither select nor edit a heading or a name cell.
    if (isFixed(index.column(), index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QWidget* RatesDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    editor_ = QStyledItemDelegate::createEditor(parent, option, index);
    return editor_;
}

void RatesDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Destroying some other editor leaves the remembered one in place.
    if (editor == editor_) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void RatesDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (RatesModel::isFixed(index.column(), index.row())) option->backgroundBrush = option->palette.button();
}

RatesView::RatesView(QWidget* parent)
    : QTableView(parent), model_(new RatesModel(this)), delegate_(new RatesDelegate(this)) {
    setObjectName(QStringLiteral("ValGrid"));
    setModel(model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // A minimum of 0 keeps the style's own minimum from enlarging the fixed column width or row
    // pitch.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    verticalHeader()->setDefaultSectionSize(kRowPitch);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setWordWrap(false);
    // A long name is cut at the cell's edge, not shortened with an ellipsis.
    setTextElideMode(Qt::ElideNone);
    reload();
}

void RatesView::reload() {
    model_->reload();
    // The first rate cell is the selected one, as when the table first shows.
    setCurrentIndex(model_->index(1, kBuyColumn));
    // Without focus the editor opens later, in focusInEvent.
    if (hasFocus()) openEditorOnCurrent();
}

void RatesView::finishEditing() {
    if (QWidget* editor = delegate_->openEditor()) {
        // The text is committed before the editor closes, so what was typed reaches the grid
        // instead of being lost with the editor.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void RatesView::commitEditing() {
    if (QWidget* editor = delegate_->openEditor()) commitData(editor);
}

void RatesView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    openEditorOnCurrent();
}

void RatesView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid() && RatesModel::isFixed(target.column(), target.row())) {
        // A click on a fixed cell only takes focus; focusInEvent then opens the editor on the cell
        // that was already current.
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QTableView::mousePressEvent(event);
}

QModelIndex RatesView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    // For example, Left from column 1 would land on the names column, so the cursor stays where it
    // is.
    if (next.isValid() && RatesModel::isFixed(next.column(), next.row())) return currentIndex();
    return next;
}

void RatesView::openEditorOnCurrent() {
    const QModelIndex current = currentIndex();
    // Nothing opens when an editor is already open or there is no editable current cell.
    if (state() == QAbstractItemView::EditingState || !current.isValid()) return;
    if (!(model_->flags(current) & Qt::ItemIsEditable)) return;
    edit(current);
}

} // namespace pelunar
