#pragma once
// The rows of the item list as one vector of records. A folder can hold
// a million items, so rows are kept packed (no widget item per cell) and
// reach the view at a steady rate: one beginInsertRows for all the rows that
// came in since the last, not one per row nor one per fixed number of rows.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <string_view>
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

// A text of the grid as a QString.
inline QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The image that marks a row with attachments in column 2.
constexpr int kAttachmentImage = 5;

// One row as the grid keeps it, in one run of bytes: the key, the deleted
// mark, the images that are set and the texts that are not empty (each with
// its length). A row of the model is a view of its bytes in the model's
// storage and stays valid until the rows are removed; a row made from a
// GridRow keeps its bytes itself.
class ItemRow {
public:
    explicit ItemRow(const GridRow& row);
    ItemRow(const ItemRow& other);
    ItemRow& operator=(const ItemRow& other);

    std::string_view Text(int column) const;
    // The cell image; -1 for none (and for numbers no image list holds).
    int Image(int column) const;
    std::array<uint8_t, 8> Key() const;
    bool Deleted() const;

    // The bytes a row takes in this form.
    static size_t EncodedSize(const GridRow& row);
    // Writes the row's bytes (EncodedSize of them) to out.
    static void Encode(const GridRow& row, char* out);
    // A view of bytes that Encode wrote.
    static ItemRow View(const char* bytes) { return ItemRow(bytes); }

private:
    explicit ItemRow(const char* bytes) : bytes_(bytes) {}

    std::string own_;  // empty for a view of the model's storage
    const char* bytes_ = nullptr;
};

class ItemGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows wait at most this many before they are shown without waiting for
    // the event loop (a listing that runs no events for long).
    static constexpr int kBatchRows = 1 << 18;
    // Once rows are shown, the next ones wait this long for the event loop:
    // the grid takes in and repaints new rows a few times a second however
    // fast they come, and each time costs the view work in proportion to
    // all its rows.
    static constexpr int kBatchMilliseconds = 250;

    explicit ItemGridModel(QObject* parent = nullptr);

    void RemoveAll();
    void AddRow(const GridRow& row);
    // Shows the rows still waiting; the event loop does it on its own.
    void Flush();

    // Every row, waiting ones included, in listing order.
    int RowCount() const { return static_cast<int>(count_); }
    ItemRow Row(int index) const {
        return ItemRow::View(blocks_[static_cast<size_t>(index) / kIndexBlock]
                                    [static_cast<size_t>(index) % kIndexBlock]);
    }
    // The bytes the rows take: their storage and the index to it.
    size_t MemoryBytes() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The icon of a cell image index (item type, attachment mark); null when none.
    static QIcon RowImage(int image);

private:
    // Rows are indexed in blocks and their bytes kept in large chunks, so
    // that neither grows by copying what is there (a million rows take tens
    // of megabytes) nor holds more than one block or chunk unused.
    static constexpr size_t kIndexBlock = 8192;
    static constexpr size_t kChunkBytes = size_t{1} << 18;

    char* Allocate(size_t bytes);

    std::vector<std::unique_ptr<const char*[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> largeRows_;
    size_t chunkUsed_ = 0;   // bytes used of the last chunk
    size_t largeBytes_ = 0;  // bytes of the large rows
    size_t count_ = 0;
    int shown_ = 0;  // rows the view knows of; the rest wait for Flush
    QTimer flushTimer_;
    QElapsedTimer sinceFlush_;  // invalid until rows were shown
};

}  // namespace ui
