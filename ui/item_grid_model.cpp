#include "ui/item_grid_model.h"

#include <QBrush>
#include <QColor>
#include <array>

namespace ui {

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
    return image >= 0 && image < static_cast<int>(images.size()) ? images[image] : QIcon();
}

}  // namespace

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
    return image >= 0 && image < static_cast<int>(images.size()) ? images[image] : QIcon();
}

ItemGridModel::ItemGridModel(QObject* parent) : QAbstractTableModel(parent) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &ItemGridModel::Flush);
}

void ItemGridModel::RemoveAll() {
    flushTimer_.stop();
    // Removing rows rather than resetting the model keeps the header's
    // column widths, hidden and fixed columns as they are.
    if (shown_ > 0) beginRemoveRows({}, 0, shown_ - 1);
    const bool removing = shown_ > 0;
    rows_.clear();
    rows_.shrink_to_fit();
    shown_ = 0;
    if (removing) endRemoveRows();
}

void ItemGridModel::AddRow(GridRow row) {
    rows_.push_back(std::move(row));
    if (RowCount() - shown_ >= kBatchRows)
        Flush();
    else if (!flushTimer_.isActive())
        flushTimer_.start();
}

void ItemGridModel::Flush() {
    flushTimer_.stop();
    if (shown_ == RowCount()) return;
    beginInsertRows({}, shown_, RowCount() - 1);
    shown_ = RowCount();
    endInsertRows();
}

int ItemGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int ItemGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : GridRow::kColumns;
}

QVariant ItemGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ || index.column() >= GridRow::kColumns) return {};
    const GridRow& row = rows_[index.row()];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (column == kColIcon || column == kColAttachment) return {};
            return QString::fromUtf8(row.texts[column]);
        case Qt::DecorationRole:
            return RowImage(row.images[column]);
        case Qt::ForegroundRole:
            if (row.deleted && column >= kColFrom && column <= kColStatus)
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
