/*
 * Wires a list pane and a preview pane into the main frame. The frame gets both panes, and its
 * RecoveryPanes record is filled with pointers to the grid, planner, preview view and preview
 * host, plus callbacks that forward to pane methods. The callbacks capture the raw pane pointers,
 * so the panes must outlive any use of m_panes. Signals from the list pane flow back into the
 * frame: a chosen row sets the selected item, Stop calls OnStopRequest, and the planner toggle
 * updates m_calendar.
 */
#include "ui/recovery_panes.h"

#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/planner_view.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace ui {

void AttachRecoveryPanes(CMainFrame& frame, CZorvaneListView* listPane,
                         CZorvaneMailPreviewView* previewPane) {
    frame.SetListPane(listPane);
    frame.SetPreviewPane(previewPane);

    RecoveryPanes& panes = frame.m_panes;
    // The same grid object goes into both fields, as the planner and the preview host do below, so
    // each pair always names one object.
    panes.grid = listPane->Grid();
    panes.gridWidget = listPane->Grid();
    panes.planner = listPane->Planner();
    panes.plannerWidget = listPane->Planner();
    panes.previewView = previewPane;
    panes.previewHost = previewPane->GetPreviewHost();
    panes.previewHostWidget = previewPane->GetPreviewHost();
    panes.setHeader = [previewPane](const QString& from, const QString& subject, int itemType) {
        // QString arguments are converted with toStdString before they reach the preview pane.
        previewPane->SetHeader(from.toStdString(), subject.toStdString(), itemType);
    };
    panes.setFolder = [listPane](const QString& name, const QIcon& icon, bool calendar) {
        listPane->SetFolder(name, icon, calendar);
    };
    panes.updateItemCount = [listPane](const QIcon& icon, bool stopped) {
        return listPane->UpdateItemCount(icon, stopped);
    };
    panes.setListBusy = [listPane](bool busy) { listPane->SetBusy(busy); };
    panes.stopBody = [previewPane] {
        CMailPreviewHost* host = previewPane->GetPreviewHost();
        // Stops the host only while it is filling; when idle the callback does nothing.
        if (host->Filling()) host->Stop();
    };
    panes.setWorkFolder = [previewPane](const std::string& folder) {
        previewPane->GetPreviewHost()->SetWorkFolder(folder);
    };

    listPane->SetItemSelectedReceiver(&frame);
    // The frame is the connection's context object, so the connection ends when the frame is
    // destroyed, which keeps the by-reference capture valid.
    QObject::connect(listPane, &CZorvaneListView::ItemChosen, &frame,
                     [&frame](const QString& from, const QString& subject, int itemType,
                              const QString& dateText) {
                         frame.SetSelectedItem(from, subject, itemType, dateText);
                     });
    QObject::connect(listPane, &CZorvaneListView::StopRequested, &frame,
                     [&frame] { frame.OnStopRequest(); });
    QObject::connect(listPane, &CZorvaneListView::PlannerShownChanged, &frame,
                     [&frame](bool shown) {
                         // Records whether the planner is showing, then emits CommandStatesChanged
                         // so that commands depending on it can be refreshed.
                         frame.m_calendar = shown;
                         emit frame.CommandStatesChanged();
                     });
}

}  // namespace ui
