#pragma once
// The left pane: the caption "Folder List" over the tree of mailboxes and
// folders that a recovery rebuilds. The engine fills the tree through
// IFolderTree; the user checks or unchecks whole subtrees and picks the folder
// to list, which the pane reports to the main window with
// WM_APP_FOLDER_SELECTED.

#include <QIcon>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ports.h"

class QLabel;

// The tree control. Handles given out as TreeItem are serial numbers, never
// addresses: a handle whose item has been deleted finds nothing, even when
// another item now lives at the same address.
class CFolderTreeCtrl : public QTreeWidget, public IFolderTree {
    Q_OBJECT
public:
    static constexpr int kImageCount = 13;
    static constexpr int kImageCalendar = 1;

    explicit CFolderTreeCtrl(QWidget* parent = nullptr);
    ~CFolderTreeCtrl() override;

    // IFolderTree.
    TreeItem InsertSorted(TreeItem parent, const std::string& text, int image,
                          int selectedImage) override;
    void SetCheck(TreeItem item, bool checked) override;
    void Expand(TreeItem item) override;
    TreeItem GetChild(TreeItem item) const override;
    TreeItem GetNextSibling(TreeItem item) const override;
    std::string GetItemText(TreeItem item) const override;
    void DeleteItem(TreeItem item) override;

    // Deletes every item.
    void DeleteAllItems();
    // The item behind a handle; null when it is gone (or for a null handle).
    QTreeWidgetItem* ItemOf(TreeItem item) const;
    TreeItem HandleOf(const QTreeWidgetItem* item) const;
    bool IsLive(TreeItem item) const { return ItemOf(item) != nullptr; }
    bool GetCheck(TreeItem item) const;
    // The item's image index; 0 when the item is gone.
    int GetItemImage(TreeItem item) const;
    int GetSelectedImage(TreeItem item) const;
    TreeItem GetSelectedItem() const;
    void SelectItem(TreeItem item);

    // One of the 13 folder images by index; a null icon outside the range.
    static QIcon FolderImage(int index);

    // Gives every descendant of the item the check state (not the item itself).
    void CheckSubtree(TreeItem item, bool checked);

    // Where WM_APP_FOLDER_SELECTED goes; the top-level window when not set.
    void SetEventTarget(QObject* target) { m_target = target; }

    // Whether a point (viewport coordinates) lies on an item's text, on its
    // check box; the item there or null.
    QTreeWidgetItem* HitTest(const QPoint& pos, bool* onLabel, bool* onCheckBox) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnItemCollapsed(QTreeWidgetItem* item);
    void Forget(QTreeWidgetItem* item);
    QObject* Target() const;
    void NotifyFolderSelected(QTreeWidgetItem* item, bool post);

    std::unordered_map<quintptr, QTreeWidgetItem*> m_items;
    quintptr m_nextHandle = 1;
    // The last child handed out by GetChild or GetNextSibling and its row:
    // walking a long sibling list costs one step per sibling, not a search.
    mutable const QTreeWidgetItem* m_walkItem = nullptr;
    mutable int m_walkRow = -1;
    QObject* m_target = nullptr;
    std::vector<quintptr> m_pendingExpand;  // opened while disabled: opened when enabled
    int m_userToggle = 0;                   // a user's toggle is being handled: it propagates
    bool m_listOnRelease = false;           // the mouse button went down on a row
    bool m_keyMoved = false;                // a key moved the highlight; its release lists
    bool m_propagating = false;             // the subtree is being set
};

class CZorvaneFolderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCaptionHeight = 25;

    explicit CZorvaneFolderView(QWidget* parent = nullptr);

    CFolderTreeCtrl* Tree() const { return m_tree; }
    QLabel* Caption() const { return m_caption; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* m_caption;
    CFolderTreeCtrl* m_tree;
};
