/*
 * Keeps item rows for a Qt table model as packed bytes and decodes cells from them on demand.
 * AddRow encodes each GridRow with ItemRow::Encode into memory from Allocate, which hands out
 * slices of shared 256 KiB chunks or a buffer of the row's own for large rows. The row's address
 * goes into fixed blocks of 8192 pointers. New rows wait until Flush announces them to the view in
 * one insertion, either at once when kBatchRows are waiting or when a single-shot timer fires.
 * data and Text read cells through ItemRow views, whose pointers stay valid until RemoveAll frees
 * the storage.
 */
#include "ui/item_grid_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>

namespace ui {

// Fields are header, width, header image and fixed width; a width of 0 hides the column and a
// header image index replaces the header text.
const ItemGridColumnInfo kItemGridColumns[GridRow::kColumns] = {
    {"Importance", 20, 1, true},
    {"Icon", 20, 0, true},
    {"Attachment", 20, 2, true},
    {"From", 150, -1, false},
    {"Subject", 200, -1, false},
    {"Message Id", 0, -1, true},
    {"row position in msg table", 0, -1, true},
    {"Date/Time", 200, -1, false},
    {"Status", 200, -1, false},
    {"DATE CALENDER START", 0, -1, true},
    {"DATE CALENDER END", 0, -1, true},
};

namespace {

// Header images by index: 0 "Icon", 1 "Importance", 2 "Attachment".
QIcon HeaderImage(int image) {
    static const std::array<QIcon, 3> images = {
        QIcon(QStringLiteral(":/list/header_icon.png")),
        QIcon(QStringLiteral(":/list/header_importance.png")),
        QIcon(QStringLiteral(":/list/header_attachment.png")),
    };
    // Indexes outside the array give a null icon.
    return image >= 0 && image < static_cast<int>(images.size()) ? images[image] : QIcon();
}

}  // namespace

namespace {

// The bytes of a row: the key (8), a flags byte (bit 0: deleted), a mask of
// the columns with an image and one byte per such image, a mask of the
// columns with a text, the length of each such text (7 bits a byte, low
// bits first) and then the texts one after the other.
constexpr size_t kKeyBytes = 8;
// The flags byte follows the key; only this bit is written.
constexpr uint8_t kDeletedFlag = 1;

int8_t StoredImage(int image) {
    // Only -1 to 127 fit the signed byte; any other number is stored as -1, which means no image,
    // so image 200 reads back as -1.
    return static_cast<int8_t>(image >= -1 && image <= INT8_MAX ? image : -1);
}

// Bytes of the 7-bit length form: 127 takes 1, 128 takes 2 and 16384 takes 3.
size_t LengthBytes(size_t length) {
    size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

uint16_t ReadMask(const char* at) {
    // Low byte first. Each char goes through uint8_t so that a byte of 0x80 or more is not
    // sign-extended into the high bits.
    return static_cast<uint16_t>(static_cast<uint8_t>(at[0]) | (static_cast<uint8_t>(at[1]) << 8));
}

}  // namespace

size_t ItemRow::EncodedSize(const GridRow& row) {
    // Key, flags byte and two 2-byte masks. A row with image 0 in column 1 and "Hi" in column 4
    // takes 13 + 1 + (1 + 2) = 17 bytes.
    size_t size = kKeyBytes + 1 + 2 + 2;
    for (int column = 0; column < GridRow::kColumns; ++column) {
        if (StoredImage(row.images[column]) != -1) ++size;
        const size_t length = row.texts[column].size();
        if (length != 0) size += LengthBytes(length) + length;
    }
    return size;
}

void ItemRow::Encode(const GridRow& row, char* out) {
    std::memcpy(out, row.key.data(), kKeyBytes);
    out += kKeyBytes;
    *out++ = static_cast<char>(row.deleted ? kDeletedFlag : 0);
    uint16_t images = 0, texts = 0;
    for (int column = 0; column < GridRow::kColumns; ++column) {
        // One bit per column in a 16-bit mask, bit 0 for column 0.
        if (StoredImage(row.images[column]) != -1) images |= static_cast<uint16_t>(1u << column);
        if (!row.texts[column].empty()) texts |= static_cast<uint16_t>(1u << column);
    }
    *out++ = static_cast<char>(images & 0xFF);
    *out++ = static_cast<char>(images >> 8);
    // Image bytes follow in column order, so a column's byte sits at the count of lower image
    // bits.
    for (int column = 0; column < GridRow::kColumns; ++column)
        if (images & (1u << column)) *out++ = static_cast<char>(StoredImage(row.images[column]));
    *out++ = static_cast<char>(texts & 0xFF);
    *out++ = static_cast<char>(texts >> 8);
    for (int column = 0; column < GridRow::kColumns; ++column) {
        if (!(texts & (1u << column))) continue;
        // Seven bits per byte, the high bit marking that more follow: length 300 is written 0xAC,
        // 0x02.
        for (size_t length = row.texts[column].size();; length >>= 7) {
            *out++ = static_cast<char>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0));
            if (length < 0x80) break;
        }
    }
    for (int column = 0; column < GridRow::kColumns; ++column) {
        const std::string& text = row.texts[column];
        if (text.empty()) continue;
        std::memcpy(out, text.data(), text.size());
        out += text.size();
    }
}

ItemRow::ItemRow(const GridRow& row) {
    own_.resize(EncodedSize(row));
    Encode(row, own_.data());
    bytes_ = own_.data();
}

// A copy of a view points at the same model bytes; a copy of a row with bytes of its own points at
// its own copy. A row built from a GridRow always has at least 13 bytes, so an empty own_ always
// means a view.
ItemRow::ItemRow(const ItemRow& other)
    : own_(other.own_), bytes_(own_.empty() ? other.bytes_ : own_.data()) {}

ItemRow& ItemRow::operator=(const ItemRow& other) {
    if (this != &other) {
        own_ = other.own_;
        bytes_ = own_.empty() ? other.bytes_ : own_.data();
    }
    return *this;
}

std::array<uint8_t, 8> ItemRow::Key() const {
    std::array<uint8_t, 8> key;
    std::memcpy(key.data(), bytes_, kKeyBytes);
    return key;
}

bool ItemRow::Deleted() const { return (bytes_[kKeyBytes] & kDeletedFlag) != 0; }

int ItemRow::Image(int column) const {
    if (column < 0 || column >= GridRow::kColumns) return -1;
    const char* at = bytes_ + kKeyBytes + 1;
    const uint16_t images = ReadMask(at);
    if (!(images & (1u << column))) return -1;
    // Read as int8_t so the stored byte comes back signed. With images in columns 0, 1 and 2,
    // column 2 is at[2 + 2].
    return static_cast<int8_t>(
        at[2 + std::popcount(static_cast<unsigned>(images & ((1u << column) - 1)))]);
}

std::string_view ItemRow::Text(int column) const {
    if (column < 0 || column >= GridRow::kColumns) return {};
    const char* at = bytes_ + kKeyBytes + 1;
    // Skips the image mask and one byte per image to reach the text mask.
    at += 2 + std::popcount(static_cast<unsigned>(ReadMask(at)));
    const uint16_t texts = ReadMask(at);
    if (!(texts & (1u << column))) return {};
    at += 2;
    // The lengths of every text present, then the texts in column order.
    size_t skip = 0, length = 0;
    // Every length must be decoded to find where the texts begin, even those after the column.
    // With texts of 5 and 7 bytes in columns 3 and 4, column 4 gives skip 5 and length 7.
    const int present = std::popcount(static_cast<unsigned>(texts));
    const int before = std::popcount(static_cast<unsigned>(texts & ((1u << column) - 1)));
    for (int i = 0; i < present; ++i) {
        size_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = static_cast<uint8_t>(*at++);
            value |= static_cast<size_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        if (i < before) skip += value;
        if (i == before) length = value;
    }
    return std::string_view(at + skip, length);
}

QIcon ItemGridModel::RowImage(int image) {
    // Indexes 1 to 4 are not used by any item; 11 (distribution list) shares
    // the contact card.
    static const std::array<QIcon, 12> images = {
        QIcon(QStringLiteral(":/list/mail.png")),
        QIcon(),
        QIcon(),
        QIcon(),
        QIcon(),
        QIcon(QStringLiteral(":/list/attachment.png")),
        QIcon(QStringLiteral(":/list/journal.png")),
        QIcon(QStringLiteral(":/list/task.png")),
        QIcon(QStringLiteral(":/list/calendar.png")),
        QIcon(QStringLiteral(":/list/contact.png")),
        QIcon(QStringLiteral(":/list/sticky_note.png")),
        QIcon(QStringLiteral(":/list/contact.png")),
    };
    // Out-of-range numbers, -1 included, give a null icon, which the view draws as nothing.
    return image >= 0 && image < static_cast<int>(images.size()) ? images[image] : QIcon();
}

ItemGridModel::ItemGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // The timer runs once per arming; AddRow arms it again only when it is not already pending.
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &ItemGridModel::Flush);
}

void ItemGridModel::RemoveAll() {
    // Stopped first so that no Flush announces rows after the storage is gone.
    flushTimer_.stop();
    // Removing rows rather than resetting the model keeps the header's
    // column widths, hidden and fixed columns as they are.
    const bool removing = shown_ > 0;
    // beginRemoveRows is called only when the view knows rows; waiting rows were never announced,
    // so they are dropped silently.
    if (removing) beginRemoveRows({}, 0, shown_ - 1);
    blocks_.clear();
    // shrink_to_fit gives the memory of a large listing back instead of keeping the vectors'
    // capacity.
    blocks_.shrink_to_fit();
    chunks_.clear();
    chunks_.shrink_to_fit();
    largeRows_.clear();
    largeRows_.shrink_to_fit();
    chunkUsed_ = largeBytes_ = 0;
    count_ = 0;
    shown_ = 0;
    // Invalid again, so the next listing's first rows are shown without delay.
    sinceFlush_.invalidate();
    if (removing) endRemoveRows();
}

char* ItemGridModel::Allocate(size_t bytes) {
    // A row larger than a good part of a chunk gets bytes of its own, so
    // that the chunk it would not fit into is not left mostly empty.
    if (bytes > kChunkBytes / 8) {
        // The threshold is kChunkBytes / 8, 32 KiB.
        largeRows_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        largeBytes_ += bytes;
        return largeRows_.back().get();
    }
    // The empty check is needed for the first row: with chunkUsed_ at 0 the room test alone would
    // pass with no chunk. A row that does not fit leaves the old chunk's tail unused.
    if (kChunkBytes - chunkUsed_ < bytes || chunks_.empty()) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
        chunkUsed_ = 0;
    }
    char* at = chunks_.back().get() + chunkUsed_;
    chunkUsed_ += bytes;
    return at;
}

void ItemGridModel::AddRow(const GridRow& row) {
    char* bytes = Allocate(ItemRow::EncodedSize(row));
    ItemRow::Encode(row, bytes);
    // A new block of pointers starts at rows 0, 8192, 16384 and so on; earlier blocks never move.
    if (count_ % kIndexBlock == 0)
        blocks_.push_back(std::make_unique_for_overwrite<const char*[]>(kIndexBlock));
    blocks_.back()[count_ % kIndexBlock] = bytes;
    ++count_;
    // RowCount minus shown_ is the number of rows still waiting.
    if (RowCount() - shown_ >= kBatchRows)
        Flush();
    else if (!flushTimer_.isActive())
        // The first rows of a listing show at once, later ones at a steady
        // rate.
        flushTimer_.start(
            sinceFlush_.isValid()
                ? static_cast<int>(std::max<qint64>(0, kBatchMilliseconds - sinceFlush_.elapsed()))
                : 0);
}

size_t ItemGridModel::MemoryBytes() const {
    // The last chunk and index block are counted whole, used or not.
    return chunks_.size() * kChunkBytes + largeBytes_ +
           blocks_.size() * kIndexBlock * sizeof(const char*) +
           (blocks_.capacity() + chunks_.capacity() + largeRows_.capacity()) *
               sizeof(std::unique_ptr<char[]>);
}

void ItemGridModel::Flush() {
    flushTimer_.stop();
    // Flushing with no waiting row sends no insertion and leaves the timer's reference point
    // alone.
    if (shown_ == RowCount()) return;
    beginInsertRows({}, shown_, RowCount() - 1);
    shown_ = RowCount();
    endInsertRows();
    // AddRow measures its next delay from here: a row arriving 100 ms after a flush is shown 150
    // ms later.
    sinceFlush_.start();
}

int ItemGridModel::rowCount(const QModelIndex& parent) const {
    // shown_ rather than count_, so the view never sees rows that are still waiting.
    return parent.isValid() ? 0 : shown_;
}

int ItemGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GridRow::kColumns;
}

QVariant ItemGridModel::data(const QModelIndex& index, int role) const {
    // Rows past shown_ are refused even though they are stored.
    if (!index.isValid() || index.row() >= shown_ || index.column() >= GridRow::kColumns) return {};
    const ItemRow row = Row(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            // The icon and attachment columns show only their image.
            if (column == kColIcon || column == kColAttachment) return {};
            return Utf8(row.Text(column));
        case Qt::DecorationRole:
            return RowImage(row.Image(column));
        case Qt::ForegroundRole:
            // Deleted rows are drawn red in columns 3 to 8, From to Status.
            if (row.Deleted() && column >= kColFrom && column <= kColStatus)
                return QBrush(QColor(255, 0, 0));
            return {};
        default:
            return {};
    }
}

QVariant ItemGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= GridRow::kColumns) return {};
    const ItemGridColumnInfo& info = kItemGridColumns[section];
    switch (role) {
        case Qt::DisplayRole:
            // Columns with a header image show the icon and no text, but their text still serves
            // as the tooltip.
            return info.headerImage < 0 ? QString::fromLatin1(info.header) : QVariant();
        case Qt::DecorationRole:
            return info.headerImage < 0 ? QVariant() : HeaderImage(info.headerImage);
        case Qt::ToolTipRole:
            return QString::fromLatin1(info.header);
        default:
            return {};
    }
}

}  // namespace ui
