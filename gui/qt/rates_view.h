#pragma once
#include <QAbstractTableModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include "rates/rates_grid.h"
#include "presenters/window_layout.h"

namespace pelunar {

// The rates table's cells as Qt sees them. The cells themselves stay in the core's
// RatesGrid, so rows past the shown ones keep what a board sent.
class RatesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RatesModel(QObject* parent = nullptr);

    RatesGrid& grid() { return grid_; }
    const RatesGrid& grid() const { return grid_; }
    // After the grid's row count changed.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Cells that differ from what the boards show, tinted.
    void tint(const QSet<QPair<int, int>>& cells);
    bool isTinted(int column, int row) const { return tinted_.contains({column, row}); }

    // Column 0 (names) and row 0 (headings) are drawn as headings and never edited.
    static bool isFixed(int column, int row) { return column == kNameColumn || row == 0; }

private:
    RatesGrid grid_;
    QSet<QPair<int, int>> tinted_; // (column, row)
};

// Knows the one cell editor that is open, so a command can take its text first.
class RatesDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    QWidget* openEditor() const { return editor_; }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable QWidget* editor_ = nullptr;
};

// ValGrid: three columns of 82 pixels, 17-pixel rows, headings in column 0 and row 0,
// no scroll bars, no border. The editor stands open on the selected rate cell, without
// a key to start it.
class RatesView : public QTableView {
    Q_OBJECT
public:
    explicit RatesView(QWidget* parent = nullptr);

    RatesGrid& grid() { return model_->grid(); }
    RatesModel& rates() { return *model_; }
    // Shows the grid's rows anew after the start-up load laid them out.
    void reload();
    // Takes the text of an open cell editor into the grid and closes the editor, so
    // a command sees what was typed and a read is not overwritten by stale text.
    void finishEditing();
    // Takes the open editor's text into the grid and leaves it open.
    void commitEditing();
    bool isEditing() const { return delegate_->openEditor() != nullptr; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    // The heading row and the names column are never selected, by mouse or by keys.
    void mousePressEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void openEditorOnCurrent();

    RatesModel* model_;
    RatesDelegate* delegate_;
};

} // namespace pelunar
