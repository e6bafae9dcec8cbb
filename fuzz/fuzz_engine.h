#pragma once
// An engine wired to in-memory ports for the fuzz targets that scan a file.

#include <string>

#include "engine/store_engine.h"
#include "fuzz_input.h"
#include "support/fakes.h"

namespace fuzz {

struct FakePorts {
    FakeFolderTree tree;
    FakeStatusText step, name, counter;
    FakeProgressBar bar;
    FakeProgress progress;
    FakeItemGrid grid;
    FakePlanner planner;
    FakePreviewView view;
    FakePreviewHost host;

    // Gives the engine every port, the layout and the root item named path.
    void Wire(CStoreEngine& engine, const Layout& layout, const std::string& path) {
        engine.stepText = &step;
        engine.nameText = &name;
        engine.counterText = &counter;
        engine.progressBar = &bar;
        engine.planner = &planner;
        engine.previewView = &view;
        engine.previewHost = &host;
        engine.pageSize = layout.pageSize;
        engine.pageReader.pageSize = layout.pageSize;
        engine.formatUpdate = layout.formatUpdate;
        engine.pageReader.formatUpdate = layout.formatUpdate;
        engine.rootTreeItem = tree.InsertSorted(nullptr, path, 0, 0);
        engine.progressCallback = progress.Fn();
        engine.callbackContext = progress.Context();
        engine.pageScanner.progressCallback = progress.Fn();
        engine.pageScanner.callbackContext = progress.Context();
    }
};

}  // namespace fuzz
