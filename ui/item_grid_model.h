#pragma once
// The rows of the item list as one vector of records. A folder can hold
// hundreds of thousands of items, so rows are kept as the engine hands them
// over (no widget item per cell) and reach the view in batches: one
// beginInsertRows for many rows, not one per row.

#include <QAbstractTableModel>
#include <QIcon>
#include <QTimer>
#include <vector>

#include "engine/ports.h"

namespace ui {

// The grid's columns by index; the listing fills them, the pane, the preview
// and the report read them.
enum ItemGridColumn {
    kColImportance = 0,
    kColIcon = 1,
    kColAttachment = 2,
    kColFrom = 3,
    kColSubject = 4,
    kColMessageId = 5,
    kColRowKey = 6,
    kColDateTime = 7,
    kColStatus = 8,
    kColCalendarStart = 9,
    kColCalendarEnd = 10,
};

struct ItemGridColumnInfo {
    const char* header;
    int width;        // 0: hidden
    int headerImage;  // -1: the header shows the text
    bool fixedWidth;
};
extern const ItemGridColumnInfo kItemGridColumns[GridRow::kColumns];

// The image that marks a row with attachments in column 2.
constexpr int kAttachmentImage = 5;

class ItemGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows wait at most this many before they are shown without waiting for
    // the event loop.
    static constexpr int kBatchRows = 4096;

    explicit ItemGridModel(QObject* parent = nullptr);

    void RemoveAll();
    void AddRow(GridRow row);
    // Shows the rows still waiting; the event loop does it on its own.
    void Flush();

    // Every row, waiting ones included, in listing order.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const GridRow& Row(int index) const { return rows_[index]; }
    const std::vector<GridRow>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The icon of a cell image index (item type, attachment mark); null when none.
    static QIcon RowImage(int image);

private:
    std::vector<GridRow> rows_;
    int shown_ = 0;  // rows the view knows of; the rest wait for Flush
    QTimer flushTimer_;
};

}  // namespace ui
