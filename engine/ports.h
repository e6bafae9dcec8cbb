#pragma once
// What the engine needs of the user interface. The widgets in ui/ implement
// these interfaces; tests/support has in-memory fakes, so the engine runs and
// is tested without a display.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_time.h"

// The status texts, the progress bar and the progress callback, shared with
// the page scanner of the database reader.
#include "ese/progress.h"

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

// One row of the item list as the folder listing adds it. The eleven columns
// are those of the list pane: 0 "Importance", 1 "Icon", 2 "Attachment",
// 3 "From", 4 "Subject", 5 "Message Id", 6 "row position in msg table",
// 7 "Date/Time", 8 "Status", 9 "DATE CALENDER START", 10 "DATE CALENDER END".
struct GridRow {
    static constexpr int kColumns = 11;
    static constexpr int kKeyColumn = 6;

    std::array<std::string, kColumns> texts;  // the shown texts; column 6 stays empty
    std::array<int, kColumns> images{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // -1: none
    std::array<uint8_t, 8> key{};  // column 6: the message key the preview asks for
    bool deleted = false;          // columns 3 to 8 are shown in red
};

// The item list pane's grid. Adding a row must not cost a redraw: a folder
// can hold hundreds of thousands of items, and the widget shows them in
// batches.
class IItemGrid {
public:
    virtual ~IItemGrid() = default;
    virtual void RemoveAll() = 0;
    virtual void AddRow(GridRow row) = 0;
    // The shown text of a column of the selected row; empty when no row is
    // selected or the column does not exist.
    virtual std::string CurrentRowText(int column) const = 0;
};

// One appointment of the planner. Colours are 0x00BBGGRR numbers.
struct PlannerAppointment {
    platform::LocalDate start;
    platform::LocalDate end;
    platform::LocalDate shownOn;  // the date whose cell carries it
    std::string text;
    uint32_t colour = 0;
    bool allDay = false;
};

// The calendar view beside the grid for calendar folders.
class IPlanner {
public:
    virtual ~IPlanner() = default;
    virtual void RemoveAll() = 0;
    virtual void AddAppointment(PlannerAppointment appointment) = 0;
    // Moves the view to the date (with redraw); an invalid date changes nothing
    // the user could read.
    virtual void SetDate(const platform::LocalDate& date) = 0;
};

// The preview pane's header texts, attachment row and details text.
class IPreviewView {
public:
    virtual ~IPreviewView() = default;
    virtual void SetDateText(const std::string& text) = 0;
    virtual void SetToText(const std::string& text) = 0;
    // The attachment row: the names as given (the pane decides how to show them).
    virtual void SetAttachments(const std::vector<std::string>& names) = 0;
    virtual void SetDetailsText(const std::string& text) = 0;
};

// The body view inside the preview pane.
class IPreviewHost {
public:
    virtual ~IPreviewHost() = default;
    virtual void ShowText(const std::string& text) = 0;
    // Shows a part file: text, HTML or MIME HTML by its kind.
    virtual void ShowFile(const std::string& path) = 0;
    // Shows an RTF file; false (and an empty view) when it cannot be read.
    virtual bool LoadRtfFile(const std::string& path) = 0;
    // Says, above the body shown last, why the message is not shown whole
    // (its files could not be written); the next body shown replaces it.
    virtual void ShowFailure(const std::string& text) = 0;
};
