/*
 * A read-only, single-row-selection table view over an ItemGridModel it owns, with column widths,
 * fixed and hidden columns set up from kItemGridColumns. Adding and removing rows is passed to the
 * model. Selection changes become SelectedRowChanged, except while RemoveAll empties the model,
 * which is guarded by clearing_ and ends with Cleared. SelectRow flushes waiting rows first so
 * that the row it selects exists for the view.
 */
#include "ui/item_grid_view.h"

#include <QHeaderView>

namespace ui {

ItemGridView::ItemGridView(QWidget* parent) : QTableView(parent), model_(this) {
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A drag inside the grid does nothing.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(16, 16));
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Every row keeps the same fixed height, so the view never measures rows one by one.
    rows->setMinimumSectionSize(kRowHeight);
    rows->setDefaultSectionSize(kRowHeight);

    QHeaderView* columns = horizontalHeader();
    // The last column takes the room left, so the header does not end midway.
    columns->setStretchLastSection(true);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(false);
    columns->setMinimumSectionSize(0);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < GridRow::kColumns; ++column) {
        const ItemGridColumnInfo& info = kItemGridColumns[column];
        // Sections with width 0 are hidden as well, so they cannot be dragged open.
        columns->resizeSection(column, info.width);
        if (info.fixedWidth) columns->setSectionResizeMode(column, QHeaderView::Fixed);
        if (info.width == 0) setColumnHidden(column, true);
    }

    // Emptying the grid drops its selection too; that is no row the user chose.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!clearing_) emit SelectedRowChanged();
    });
}

void ItemGridView::RemoveAll() {
    // Removing rows drops the selection during model_.RemoveAll, so the flag must be set before
    // that call and cleared after it.
    clearing_ = true;
    model_.RemoveAll();
    clearing_ = false;
    // Emitted only after the flag is reset and the model is empty.
    emit Cleared();
}

void ItemGridView::AddRow(GridRow row) { model_.AddRow(row); }

int ItemGridView::CurrentRow() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return -1;
    // The top row of the first selected range, -1 when nothing is selected.
    return selection.first().top();
}

std::string ItemGridView::CurrentRowText(int column) const {
    const int row = CurrentRow();
    // RowCount includes rows that are still waiting, so a selected row within it always has bytes
    // to read.
    if (row < 0 || row >= model_.RowCount() || column < 0 || column >= GridRow::kColumns) return {};
    // Copied into a string because the view into the model's bytes is gone after RemoveAll.
    return std::string(model_.Row(row).Text(column));
}

void ItemGridView::SelectRow(int index) {
    if (index < 0) {
        selectionModel()->clearSelection();
        return;
    }
    // The model gives no index for a row the view has not been told of yet, so waiting rows are
    // shown first.
    model_.Flush();
    // The Rows flag selects the whole row; the column only sets the current cell.
    selectionModel()->setCurrentIndex(
        model_.index(index, kColFrom),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace ui
