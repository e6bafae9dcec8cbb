#include "ui/folder_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/tree_compare.h"
#include "ui/app_events.h"
#include "ui/plain_text.h"

namespace {

// A node of the tree: the text exactly as the engine gave it (the tree sorts
// and compares on those bytes), the handle and the image indexes, kept as
// members so that a sorted insertion reads its siblings' texts without
// converting anything.
class FolderItem : public QTreeWidgetItem {
public:
    static constexpr int kType = QTreeWidgetItem::UserType + 1;

    FolderItem(std::string rawText, quintptr handle, int image, int selectedImage)
        : QTreeWidgetItem(kType),
          raw(std::move(rawText)),
          serial(handle),
          image(image),
          selectedImage(selectedImage) {}

    // The tool tip is made when it is asked for, not for every node.
    QVariant data(int column, int role) const override {
        if (role == Qt::ToolTipRole && column == 0) return ui::PlainToolTip(text(0));
        return QTreeWidgetItem::data(column, role);
    }

    const std::string raw;
    const quintptr serial;
    const int image;
    const int selectedImage;
};

const FolderItem* AsFolderItem(const QTreeWidgetItem* item) {
    return item && item->type() == FolderItem::kType ? static_cast<const FolderItem*>(item)
                                                     : nullptr;
}

// The standard delegate with its option set-up open to the hit test.
class FolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;
};

TreeItem ToHandle(quintptr serial) { return reinterpret_cast<TreeItem>(serial); }
quintptr ToSerial(TreeItem item) { return reinterpret_cast<quintptr>(item); }

}  // namespace

CFolderTreeCtrl::CFolderTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("folderTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    // A long database path keeps its file name in sight.
    setTextElideMode(Qt::ElideMiddle);
    setMouseTracking(true);
    setItemDelegate(new FolderDelegate(this));
    connect(this, &QTreeWidget::itemChanged, this, &CFolderTreeCtrl::OnItemChanged);
    connect(this, &QTreeWidget::itemCollapsed, this, &CFolderTreeCtrl::OnItemCollapsed);
}

CFolderTreeCtrl::~CFolderTreeCtrl() {
    // QTreeWidgetItem frees its children recursively; deep trees are taken
    // apart here first.
    DeleteAllItems();
}

QIcon CFolderTreeCtrl::FolderImage(int index) {
    static std::array<QIcon, kImageCount> icons;
    if (index < 0 || index >= kImageCount) return {};
    if (icons[index].isNull())
        icons[index] =
            QIcon(QStringLiteral(":/folders/%1.png").arg(index, 2, 10, QLatin1Char('0')));
    return icons[index];
}

QTreeWidgetItem* CFolderTreeCtrl::ItemOf(TreeItem item) const {
    if (!item) return nullptr;
    const auto it = m_items.find(ToSerial(item));
    return it == m_items.end() ? nullptr : it->second;
}

TreeItem CFolderTreeCtrl::HandleOf(const QTreeWidgetItem* item) const {
    const FolderItem* folder = AsFolderItem(item);
    return folder ? ToHandle(folder->serial) : nullptr;
}

TreeItem CFolderTreeCtrl::InsertSorted(TreeItem parent, const std::string& text, int image,
                                       int selectedImage) {
    QTreeWidgetItem* p = parent ? ItemOf(parent) : invisibleRootItem();
    if (!p) return nullptr;
    // Siblings are kept sorted, so the place is found by halving: after
    // every sibling that the text does not sort before.
    int low = 0, high = p->childCount();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const FolderItem* sibling = AsFolderItem(p->child(mid));
        if (sibling && TreeTextSortsBefore(text, sibling->raw))
            high = mid;
        else
            low = mid + 1;
    }
    const int at = low;
    const quintptr serial = m_nextHandle++;
    auto* item = new FolderItem(text, serial, image, selectedImage);
    item->setText(0, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    QIcon icon = FolderImage(image);
    if (selectedImage != image && !FolderImage(selectedImage).isNull())
        icon.addPixmap(FolderImage(selectedImage).pixmap(16, 16), QIcon::Selected);
    item->setIcon(0, icon);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    m_items.emplace(serial, item);
    p->insertChild(at, item);
    return ToHandle(serial);
}

void CFolderTreeCtrl::SetCheck(TreeItem item, bool checked) {
    if (QTreeWidgetItem* i = ItemOf(item))
        i->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CFolderTreeCtrl::GetCheck(TreeItem item) const {
    const QTreeWidgetItem* i = ItemOf(item);
    return i && i->checkState(0) == Qt::Checked;
}

void CFolderTreeCtrl::Expand(TreeItem item) {
    QTreeWidgetItem* i = ItemOf(item);
    if (!i) return;
    // While the tree is disabled (a recovery fills it) the view would lay
    // out and repaint every opened level again each time events run, at a
    // cost that grows with the tree: the nodes open when it is enabled.
    if (!isEnabled()) {
        m_pendingExpand.push_back(ToSerial(item));
        return;
    }
    i->setExpanded(true);
}

void CFolderTreeCtrl::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange && isEnabled()) {
        const std::vector<quintptr> pending = std::move(m_pendingExpand);
        m_pendingExpand.clear();
        for (quintptr serial : pending)
            if (QTreeWidgetItem* i = ItemOf(ToHandle(serial))) i->setExpanded(true);
    }
    QTreeWidget::changeEvent(e);
}

TreeItem CFolderTreeCtrl::GetChild(TreeItem item) const {
    const QTreeWidgetItem* p = item ? ItemOf(item) : invisibleRootItem();
    if (!p || p->childCount() == 0) return nullptr;
    m_walkItem = p->child(0);
    m_walkRow = 0;
    return HandleOf(p->child(0));
}

TreeItem CFolderTreeCtrl::GetNextSibling(TreeItem item) const {
    const QTreeWidgetItem* i = ItemOf(item);
    if (!i) return nullptr;
    const QTreeWidgetItem* p = i->parent() ? i->parent() : invisibleRootItem();
    const int row = (i == m_walkItem && p->child(m_walkRow) == i)
                        ? m_walkRow
                        : p->indexOfChild(const_cast<QTreeWidgetItem*>(i));
    const int next = row + 1;
    if (next >= p->childCount()) return nullptr;
    m_walkItem = p->child(next);
    m_walkRow = next;
    return HandleOf(m_walkItem);
}

std::string CFolderTreeCtrl::GetItemText(TreeItem item) const {
    const FolderItem* i = AsFolderItem(ItemOf(item));
    return i ? i->raw : std::string();
}

int CFolderTreeCtrl::GetItemImage(TreeItem item) const {
    const FolderItem* i = AsFolderItem(ItemOf(item));
    return i ? i->image : 0;
}

int CFolderTreeCtrl::GetSelectedImage(TreeItem item) const {
    const FolderItem* i = AsFolderItem(ItemOf(item));
    return i ? i->selectedImage : 0;
}

TreeItem CFolderTreeCtrl::GetSelectedItem() const { return HandleOf(currentItem()); }

void CFolderTreeCtrl::SelectItem(TreeItem item) {
    if (QTreeWidgetItem* i = ItemOf(item)) setCurrentItem(i);
}

void CFolderTreeCtrl::Forget(QTreeWidgetItem* root) {
    // Detached from the view already: take the subtree apart without
    // recursion, then free the now childless items.
    std::vector<QTreeWidgetItem*> all{root};
    for (size_t n = 0; n < all.size(); ++n) {
        if (const FolderItem* folder = AsFolderItem(all[n])) m_items.erase(folder->serial);
        const QList<QTreeWidgetItem*> children = all[n]->takeChildren();
        all.insert(all.end(), children.begin(), children.end());
    }
    for (QTreeWidgetItem* i : all) delete i;
}

void CFolderTreeCtrl::DeleteItem(TreeItem item) {
    QTreeWidgetItem* i = ItemOf(item);
    if (!i) return;
    QTreeWidgetItem* p = i->parent() ? i->parent() : invisibleRootItem();
    Forget(p->takeChild(p->indexOfChild(i)));
}

void CFolderTreeCtrl::DeleteAllItems() {
    m_pendingExpand.clear();
    while (topLevelItemCount() > 0) Forget(takeTopLevelItem(topLevelItemCount() - 1));
    m_items.clear();
}

void CFolderTreeCtrl::CheckSubtree(TreeItem item, bool checked) {
    QTreeWidgetItem* root = ItemOf(item);
    if (!root) return;
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    const bool wasPropagating = m_propagating;
    m_propagating = true;
    std::vector<QTreeWidgetItem*> pending;
    for (int c = root->childCount() - 1; c >= 0; --c) pending.push_back(root->child(c));
    while (!pending.empty()) {
        QTreeWidgetItem* i = pending.back();
        pending.pop_back();
        i->setCheckState(0, state);
        for (int c = i->childCount() - 1; c >= 0; --c) pending.push_back(i->child(c));
    }
    m_propagating = wasPropagating;
}

void CFolderTreeCtrl::OnItemChanged(QTreeWidgetItem* item, int column) {
    // Only the user's own toggle carries over to the subtree; the engine's
    // SetCheck sets one node.
    if (m_userToggle == 0 || m_propagating || column != 0) return;
    CheckSubtree(HandleOf(item), item->checkState(0) == Qt::Checked);
}

void CFolderTreeCtrl::OnItemCollapsed(QTreeWidgetItem* item) {
    // The highlight cannot stay on a row that is no longer shown: it moves
    // to the closed node, and, as any move of the highlight by the user,
    // lists what it now stands on, so that the list shows the highlighted
    // node.
    QTreeWidgetItem* current = currentItem();
    if (!current || current == item) return;
    QTreeWidgetItem* above = current->parent();
    while (above && above != item) above = above->parent();
    if (!above) return;
    setCurrentItem(item);
    NotifyFolderSelected(item, true);
}

QTreeWidgetItem* CFolderTreeCtrl::HitTest(const QPoint& pos, bool* onLabel,
                                          bool* onCheckBox) const {
    *onLabel = *onCheckBox = false;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return nullptr;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    static_cast<FolderDelegate*>(itemDelegate())->initStyleOption(&opt, index);
    const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, this) + 1;
    text.setWidth(std::min(text.width(), opt.fontMetrics.horizontalAdvance(opt.text) + 2 * margin));
    *onCheckBox = check.contains(pos);
    *onLabel = text.contains(pos);
    return itemFromIndex(index);
}

QObject* CFolderTreeCtrl::Target() const { return m_target ? m_target : window(); }

void CFolderTreeCtrl::NotifyFolderSelected(QTreeWidgetItem* item, bool post) {
    if (!item) return;
    const quintptr handle = ToSerial(HandleOf(item));
    if (post) {
        QCoreApplication::postEvent(Target(), new AppMessageEvent(WM_APP_FOLDER_SELECTED, handle));
    } else {
        AppMessageEvent e(WM_APP_FOLDER_SELECTED, handle);
        QCoreApplication::sendEvent(Target(), &e);
    }
}

// The folder listed is the folder highlighted: a press on a row highlights it
// and its release lists it, once; a key that moves the highlight lists the
// folder it stops on when released. A check box toggles without moving the
// highlight, the expand button and empty space move nothing.
void CFolderTreeCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    bool onLabel = false, onCheckBox = false;
    QTreeWidgetItem* item = HitTest(pos, &onLabel, &onCheckBox);
    const bool onRow = item && visualItemRect(item).contains(pos);
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::mousePressEvent(e);
    if (onCheckBox && currentItem() != before) {
        if (before) {
            setCurrentItem(before);
        } else {
            setCurrentItem(nullptr);
            clearSelection();
        }
    }
    m_listOnRelease = e->button() == Qt::LeftButton && onRow && !onCheckBox;
    setFocus();
}

void CFolderTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    ++m_userToggle;
    QTreeWidget::mouseReleaseEvent(e);
    --m_userToggle;
    if (e->button() == Qt::LeftButton && std::exchange(m_listOnRelease, false))
        NotifyFolderSelected(currentItem(), true);
    setFocus();
}

void CFolderTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click changes nothing; its release lists
    // nothing again.
    ++m_userToggle;
    QTreeWidget::mouseDoubleClickEvent(e);
    --m_userToggle;
    m_listOnRelease = false;
}

void CFolderTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    setFocus();
    QTreeWidget::mouseMoveEvent(e);
}

void CFolderTreeCtrl::keyPressEvent(QKeyEvent* e) {
    setFocus();
    // Space acts when it is released; its presses (and repeats) stop here.
    if (e->key() == Qt::Key_Space) {
        e->accept();
        return;
    }
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(e);
    if (currentItem() != before) m_keyMoved = true;
}

void CFolderTreeCtrl::keyReleaseEvent(QKeyEvent* e) {
    const int key = e->key();
    // A held key repeats its press and release; only the real release counts,
    // so holding an arrow key lists the folder it stops on once.
    if (key == Qt::Key_Space) {
        e->accept();
        if (e->isAutoRepeat()) return;
        QTreeWidgetItem* current = currentItem();
        if (!current) return;
        const bool checked = current->checkState(0) != Qt::Checked;
        current->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        CheckSubtree(HandleOf(current), checked);
        return;
    }
    if (e->isAutoRepeat() || !m_keyMoved) {
        QTreeWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    m_keyMoved = false;
    NotifyFolderSelected(currentItem(), false);
    setFocus();
}

CZorvaneFolderView::CZorvaneFolderView(QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(this)), m_tree(new CFolderTreeCtrl(this)) {
    m_caption->setObjectName(QStringLiteral("folderCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(QStringLiteral("Folder List"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setAutoFillBackground(true);
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::Window, QColor(0xE3, 0xE6, 0xE8));
    pal.setColor(QPalette::WindowText, Qt::black);
    m_caption->setPalette(pal);
    QFont font = m_caption->font();
    font.setBold(true);
    m_caption->setFont(font);
    setMinimumWidth(60);
}

void CZorvaneFolderView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_caption->setGeometry(0, 0, width(), kCaptionHeight);
    m_tree->setGeometry(0, kCaptionHeight, width(), std::max(0, height() - kCaptionHeight));
}
