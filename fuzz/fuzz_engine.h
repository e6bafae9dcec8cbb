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
        engine.ports.stepText = &step;
        engine.ports.nameText = &name;
        engine.ports.counterText = &counter;
        engine.ports.progressBar = &bar;
        engine.ports.planner = &planner;
        engine.ports.previewView = &view;
        engine.ports.previewHost = &host;
        engine.database.pageSize = layout.pageSize;
        engine.database.pageReader.pageSize = layout.pageSize;
        engine.database.formatUpdate = layout.formatUpdate;
        engine.database.pageReader.formatUpdate = layout.formatUpdate;
        engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 0, 0);
        engine.ports.progressCallback = progress.Fn();
        engine.ports.callbackContext = progress.Context();
        engine.database.pageScanner.progressCallback = progress.Fn();
        engine.database.pageScanner.callbackContext = progress.Context();
    }
};

}  // namespace fuzz
