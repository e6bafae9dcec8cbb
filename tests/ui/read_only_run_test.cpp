// The program never writes to what it recovers: a whole run over a store
// (both scan modes, every folder listed, every message extracted with its
// preview, a report written) leaves the database and streaming files as they
// were, byte for byte and time for time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "engine/mailbox_tree.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/sample_store.h"
#include "support/temp_dir.h"
#include "ui/item_grid_model.h"
#include "ui/list_report.h"

namespace {

// A file's bytes and its stat record, taken together so that one comparison covers content, size,
// mode and times.
struct FileState {
    std::string bytes;
    struct stat st {};
};

// Reads the whole file in binary mode and stats it. A failed stat fails the test and prints the
// path; a file that cannot be opened yields empty bytes.
FileState StateOf(const std::string& path) {
    FileState s;
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator reads raw characters without skipping whitespace, so every byte is kept.
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(::stat(path.c_str(), &s.st), 0) << path;
    return s;
}

// Besides the bytes, size and mode, both the modification time and the status-change time are
// compared to the nanosecond. The status-change time also moves on any inode change, such as a
// chmod, so a change to metadata is caught as well as a write.
void ExpectUnchanged(const FileState& before, const std::string& path) {
    const FileState after = StateOf(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.st.st_size, before.st.st_size) << path;
    EXPECT_EQ(after.st.st_mode, before.st.st_mode) << path;
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << path;
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec) << path;
    EXPECT_EQ(after.st.st_ctim.tv_sec, before.st.st_ctim.tv_sec) << path;
    EXPECT_EQ(after.st.st_ctim.tv_nsec, before.st.st_ctim.tv_nsec) << path;
}

struct Layout {
    const char* name;
    // Which on-disk layout the sample store is built with; the name beside it labels the test
    // case.
    fixture::EseLayout layout;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class ReadOnlyRun : public ::testing::TestWithParam<Layout> {};

// Builds a sample store in a temporary folder and records both of its files. Each scan mode then
// runs over it, every folder is listed, every message is extracted and a report is written;
// afterwards both files must match what was recorded.
TEST_P(ReadOnlyRun, LeavesTheDatabaseAndStreamingFileAsTheyWere) {
    TempDir dir;
    const fixture::EseLayout layout = GetParam().layout;
    const fixture::BuiltStore store = fixture::BuildStore(fixture::SamplePrivateStore(layout));
    ASSERT_TRUE(fixture::WriteStore(store, dir.Path() + "/store"));
    const std::string database = dir.Path() + "/store.edb";
    const std::string stream = dir.Path() + "/store.stm";
    // The store must have a streaming file; without one, store.stm would not be a real file to
    // compare.
    ASSERT_FALSE(store.streamingFile.empty());
    const FileState databaseBefore = StateOf(database);
    const FileState streamBefore = StateOf(stream);

    size_t extracted = 0;
    // Each of the two scan modes gets its own engine, fakes and tree, so nothing carries over from
    // one mode's run to the next.
    for (int mode : {0, 2}) {
        FakeFolderTree tree;
        FakeItemGrid grid;
        FakePlanner planner;
        FakePreviewView view;
        FakePreviewHost host;
        CStoreEngine engine(dir.Path() + "/work/");
        // The engine's format update comes from the layout, and its page reader is given the same
        // value.
        engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
        engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
        engine.ports.planner = &planner;
        engine.ports.previewView = &view;
        engine.ports.previewHost = &host;
        // The root tree item carries the database path, and Scan fills the tree below it.
        engine.treeNodes.rootTreeItem =
            tree.InsertSorted(nullptr, database, kImageDatabase, kImageDatabase);
        ASSERT_TRUE(engine.Scan(mode, database, stream, layout.pageSize, &tree));

        std::vector<ui::ItemRow> reportRows;
        // Every item in the tree is listed, and the grid's rows are copied before their messages
        // are extracted.
        for (TreeItem node : tree.AllItems()) {
            engine.LoadFolderItems(node, &grid);
            const std::vector<GridRow> rows = grid.rows;
            for (size_t i = 0; i < rows.size(); ++i) {
                reportRows.emplace_back(rows[i]);
                // Each row is selected in the grid before its message is extracted, as a click on
                // that row would do.
                grid.selected = static_cast<int>(i);
                ItemRecord record;
                std::string to, from;
                engine.ExtractMessage(rows[i].images[1], rows[i].key.data(), to, from, "", "",
                                      record, false);
                ++extracted;
            }
        }
        // The report is written into the same temporary folder as the store files, and it must not
        // touch them.
        const ui::ListReportResult report =
            ui::WriteListReport(QString::fromStdString(dir.Path()), reportRows);
        EXPECT_TRUE(report.ok) << report.error.toStdString();
    }
    // More than 10 extractions over both modes shows the run reached messages; a run that
    // extracted nothing would pass the byte checks trivially.
    EXPECT_GT(extracted, 10u);
    ExpectUnchanged(databaseBefore, database);
    ExpectUnchanged(streamBefore, stream);
}

// The two layouts the run covers, each named for the printed test name.
INSTANTIATE_TEST_SUITE_P(Layouts, ReadOnlyRun,
                         ::testing::Values(Layout{"Old8K", fixture::kOldLayout8K},
                                           Layout{"Large", fixture::kLargeLayout}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
