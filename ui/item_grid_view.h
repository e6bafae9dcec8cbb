#pragma once
// The item grid of the list pane: a table view over the row vector of
// ItemGridModel with the eleven columns, fixed row height and no per-row
// measuring, so that adding and scrolling 200,000 rows stays cheap.

#include <QTableView>

#include "engine/ports.h"
#include "ui/item_grid_model.h"

namespace ui {

class ItemGridView : public QTableView, public IItemGrid {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;

    explicit ItemGridView(QWidget* parent = nullptr);

    // IItemGrid
    void RemoveAll() override;
    void AddRow(GridRow row) override;
    std::string CurrentRowText(int column) const override;

    // The selected row's index; -1 when no row is selected.
    int CurrentRow() const;
    // Every row added, those still waiting for their batch included.
    int RowCount() const { return model_.RowCount(); }
    ItemRow Row(int index) const { return model_.Row(index); }
    ItemGridModel& Model() { return model_; }
    const ItemGridModel& Model() const { return model_; }
    // Selects a row as a click would; -1 clears the selection.
    void SelectRow(int index);

signals:
    // The rows were all removed; a row index handled before means nothing now.
    void Cleared();
    // The selected row changed (a click or a key moved it), never on focus alone.
    void SelectedRowChanged();

private:
    ItemGridModel model_;
    bool clearing_ = false;
};

}  // namespace ui
