#pragma once
// Hands the item list pane and the preview pane to the main frame and
// connects them to its recovery control.

class CMainFrame;
class CZorvaneMailPreviewView;
namespace ui {
class CZorvaneListView;

// The frame takes both panes; the control then fills the grid and the
// planner, drives the list pane's caption and busy state, and writes the
// preview header and texts. The list pane's row choices, its Stop and its
// planner toggle reach the frame.
void AttachRecoveryPanes(CMainFrame& frame, CZorvaneListView* listPane,
                         CZorvaneMailPreviewView* previewPane);

}  // namespace ui
