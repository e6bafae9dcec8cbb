#pragma once
// What the recovery control needs of the list and preview panes, the
// requests it holds back while work runs, and the points where tests take
// the place of the user and of time.

#include <QIcon>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/ports.h"

class CTarnoPropSheet;
class CDlgSelectSource;
class CDlgFirstPageSelection;
class QWidget;

// The list and preview panes as the recovery control drives them; filled in
// by whoever builds the panes. A null pointer or an empty function: that
// part is not there, and the control leaves it out.
struct RecoveryPanes {
    IItemGrid* grid = nullptr;
    IPlanner* planner = nullptr;
    IPreviewView* previewView = nullptr;
    IPreviewHost* previewHost = nullptr;
    // Disabled while a recovery runs (the grid also while a message is extracted).
    QWidget* gridWidget = nullptr;
    QWidget* plannerWidget = nullptr;
    QWidget* previewHostWidget = nullptr;

    std::function<void(const QString& from, const QString& subject, int itemType)> setHeader;
    // The list pane's caption: the folder's name and icon; calendar shows the planner.
    std::function<void(const QString& folderName, const QIcon& icon, bool calendar)> setFolder;
    // Shows the number of rows in the caption, and whether the listing was
    // stopped before its end, and returns the number.
    std::function<int(const QIcon& icon, bool stopped)> updateItemCount;
    std::function<void(bool busy)> setListBusy;
    // Ends the reading and showing of a large body: what is shown stays.
    std::function<void()> stopBody;
    // The folder the engine extracts into: the only files a shown body may use.
    std::function<void(const std::string& folder)> setWorkFolder;
};

// Requests of the panes that arrived while work ran: only the newest of
// each kind, served once the outermost work has unwound.
struct DeferredRequests {
    bool folderPending = false;
    TreeItem folder = nullptr;
    uint64_t folderSerial = 0;
    bool itemPending = false;
    int itemType = 0;
    std::array<uint8_t, 8> key{};
    uint64_t itemSerial = 0;
    uint64_t nextSerial = 1;
};

namespace ui {

// Runs the recovery wizard modally; true when the user pressed Finish.
using WizardRunner = std::function<bool(CTarnoPropSheet& sheet, CDlgSelectSource& source,
                                        CDlgFirstPageSelection& mode)>;
void SetWizardRunner(WizardRunner runner);  // empty: the real wizard

// Asks which version wrote the database: 0 for Cancel, else the version
// dialog's choice (1, 2 or 3).
using VersionAsker = std::function<int()>;
void SetVersionAsker(VersionAsker asker);  // empty: the version dialog

// The pause between the wizard and the recovery.
using PauseFn = std::function<void(int milliseconds)>;
void SetRecoveryPause(PauseFn pause);  // empty: a real sleep

// Milliseconds of a steady clock, for the progress callback's pacing.
using ClockFn = std::function<int64_t()>;
void SetProgressClock(ClockFn clock);  // empty: the real clock

// Page sizes a database can have; any other value in a header is damage.
bool IsValidPageSize(int64_t pageSize);

}  // namespace ui
