#pragma once
// What the engine needs of the user interface. The widgets in ui/ implement
// these interfaces; tests/support has in-memory fakes, so the engine runs and
// is tested without a display.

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
