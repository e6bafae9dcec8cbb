#pragma once
// What the engine needs of the user interface. The widgets in ui/ implement
// these interfaces; tests/support has in-memory fakes, so the engine runs and
// is tested without a display.

#include <string>

// The status texts, the progress bar and the progress callback, shared with
// the page scanner of the database reader.
#include "ese/progress.h"

// The folder pane's tree, the item list pane's grid and planner, and the
// preview pane and its host: declared here so that the engine can hold them;
// their operations come with the features that use them.
class IFolderTree;
class IItemGrid;
class IPlanner;
class IPreviewView;
class IPreviewHost;

// A node of the folder tree as the tree hands it out; null for none.
struct TreeNode;
using TreeItem = TreeNode*;

// The folder pane's tree. A null parent stands for the top level. Nodes carry
// no data of the engine's: it finds its folders again through its own
// bookkeeping.
class IFolderTree {
public:
    virtual ~IFolderTree() = default;
    // Inserts a node at its sorted place among the parent's children
    // (TreeTextSortsBefore in engine/tree_compare.h), unchecked and collapsed.
    virtual TreeItem InsertSorted(TreeItem parent, const std::string& text, int image,
                                  int selectedImage) = 0;
    virtual void SetCheck(TreeItem item, bool checked) = 0;
    virtual void Expand(TreeItem item) = 0;
    // The first child of the item (of the top level when null); null when none.
    virtual TreeItem GetChild(TreeItem item) const = 0;
    // The sibling after the item; null when it is the last.
    virtual TreeItem GetNextSibling(TreeItem item) const = 0;
    virtual std::string GetItemText(TreeItem item) const = 0;
    // Deletes the item with everything below it.
    virtual void DeleteItem(TreeItem item) = 0;
};
