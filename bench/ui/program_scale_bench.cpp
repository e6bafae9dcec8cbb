// Times the program itself at the scale of a large server, offscreen and
// started as main() starts it: from the wizard's Finish to an idle window for
// stores of 1,000, 4,000 and 16,000 mailboxes (five folders each), and the
// listing of a folder of 200,000 and of 1,000,000 messages through the real
// list pane, from the click to the count in the caption.
//
//   program_scale_bench [--tree N,N,...] [--grid N,N,...]
//
// Every figure is the best of three runs, in CPU time and in wall time. The
// tree's claim is linearity, so it prints the ratios of the CPU times; the
// scan of the same store into the engine's own in-memory tree is its peer.
// The grid's peer is the same listing into a grid that only counts its rows:
// what remains is the list pane's own cost. It also counts the repaints of the
// tree and of the grid while they fill, and what the grid's model keeps per
// row. Everything it writes lives in one private folder, removed at the end.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/valdor_app.h"
#include "bench/bench_support.h"
#include "bench/ui/ui_bench_support.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"
#include "ui/app_events.h"
#include "ui/folder_view.h"
#include "ui/history_combo.h"
#include "ui/item_grid_view.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"
#include "ui/mode_page.h"
#include "ui/recovery_control.h"
#include "ui/recovery_wizard.h"
#include "ui/source_page.h"

namespace {

constexpr int kRounds = 3;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Times {
    double cpu = 1e300, wall = 1e300;
    void Keep(double c, double w) {
        cpu = std::min(cpu, c);
        wall = std::min(wall, w);
    }
};

std::vector<uint64_t> Counts(const char* list) {
    std::vector<uint64_t> counts;
    for (const char* p = list; *p;) {
        char* end = nullptr;
        counts.push_back(std::strtoull(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
    }
    return counts;
}

fixture::StoreDesc Mailboxes(uint64_t mailboxes) { return MailboxesOfOneMessage(mailboxes); }

fixture::StoreDesc OneFolder(uint64_t messages) {
    return OneInboxStore(fixture::kLargeLayout, messages, [&](fixture::ItemDesc& item, uint64_t i) {
        item.subject = "Quarterly report " + std::to_string(i);
        item.senderName = "Sender " + std::to_string(i % 977);
        item.deliveryTime = fixture::FileTimeUtc(2024, 1 + i % 12, 1 + i % 28, 9);
    });
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The program as main() starts it, with the time of the wizard's Finish
// (the wizard runs from the event loop, after the program is made).
class TimedProgram : public Program {
public:
    TimedProgram(const std::string& database, const std::string& temp)
        : Program(database, temp, [this] {
              finishCpu = CpuSeconds();
              finishWall = WallSeconds();
          }) {}
    CFolderTreeCtrl& Tree() { return *Frame().FolderPane()->Tree(); }

    // Runs the events until the posted Repair has run its recovery.
    bool Recover() {
        return QTest::qWaitFor([&] { return finishWall > 0 && Frame().m_engine && Idle(); },
                               600000);
    }

    double finishCpu = 0, finishWall = 0;
};

// The scan of the store into the engine's in-memory tree: the peer.
void EngineScan(const std::string& path, Times& times) {
    TempDir work;
    FakeFolderTree tree;
    CStoreEngine engine(work.Path() + "/");
    engine.database.formatUpdate = static_cast<int32_t>(fixture::kLargeLayout.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
    const double cpu = CpuSeconds(), wall = WallSeconds();
    engine.Scan(0, path, "", fixture::kLargeLayout.pageSize, &tree);
    times.Keep(CpuSeconds() - cpu, WallSeconds() - wall);
}

// The listing into a grid that only counts: the peer of the list pane.
void EngineListing(const std::string& path, Times& times, size_t& rows) {
    TempDir work;
    FakeFolderTree tree;
    CountingGrid grid;
    FakePlanner planner;
    CStoreEngine engine(work.Path() + "/");
    engine.database.formatUpdate = static_cast<int32_t>(fixture::kLargeLayout.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.ports.planner = &planner;
    engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 9, 9);
    if (!engine.Scan(0, path, "", fixture::kLargeLayout.pageSize, &tree)) return;
    const double cpu = CpuSeconds(), wall = WallSeconds();
    engine.LoadFolderItems(tree.Find("Inbox"), &grid);
    times.Keep(CpuSeconds() - cpu, WallSeconds() - wall);
    rows = grid.rows;
}

void TreeRuns(const std::vector<uint64_t>& counts, const std::string& root) {
    std::printf("folder tree: Finish to idle, best of %d (CPU s / wall s)\n", kRounds);
    std::printf("%10s %10s %10s %8s %8s %10s %10s\n", "mailboxes", "program", "", "paints", "nodes",
                "engine", "");
    double previousCpu = 0, previousEngine = 0;
    uint64_t previous = 0;
    for (uint64_t count : counts) {
        const std::string base = root + "/tree" + std::to_string(count);
        if (!BuildStoreInChild([&] { return Mailboxes(count); }, base)) {
            std::fprintf(stderr, "building %llu mailboxes failed\n",
                         static_cast<unsigned long long>(count));
            std::exit(1);
        }
        const std::string path = base + ".edb";
        Times program, engine;
        int paints = 0;
        size_t nodes = 0;
        for (int round = 0; round < kRounds; ++round) {
            EngineScan(path, engine);
            TimedProgram p(path, root);
            PaintCounter counter(p.Tree().viewport());
            if (!p.Recover()) {
                std::fprintf(stderr, "the recovery did not end\n");
                std::exit(1);
            }
            QCoreApplication::processEvents();
            program.Keep(CpuSeconds() - p.finishCpu, WallSeconds() - p.finishWall);
            paints = counter.paints;
            nodes = 0;
            for (QTreeWidgetItemIterator it(&p.Tree()); *it; ++it) ++nodes;
        }
        std::printf("%10llu %8.3f s %8.3f s %8d %8zu %8.3f s %8.3f s\n",
                    static_cast<unsigned long long>(count), program.cpu, program.wall, paints,
                    nodes, engine.cpu, engine.wall);
        if (previous)
            std::printf("%10s CPU time %llu / %llu mailboxes: program %.2f x, engine %.2f x\n", "",
                        static_cast<unsigned long long>(count),
                        static_cast<unsigned long long>(previous), program.cpu / previousCpu,
                        engine.cpu / previousEngine);
        previous = count;
        previousCpu = program.cpu;
        previousEngine = engine.cpu;
        std::filesystem::remove(path);
    }
}

void GridRuns(const std::vector<uint64_t>& counts, const std::string& root) {
    std::printf("item list: click to count in the caption, best of %d\n", kRounds);
    for (uint64_t count : counts) {
        const std::string base = root + "/grid" + std::to_string(count);
        if (!BuildStoreInChild([&] { return OneFolder(count); }, base)) {
            std::fprintf(stderr, "building %llu messages failed\n",
                         static_cast<unsigned long long>(count));
            std::exit(1);
        }
        const std::string path = base + ".edb";
        Times pane, engine, first;
        size_t engineRows = 0;
        int rows = 0, paints = 0;
        double bytesPerRow = 0;
        for (int round = 0; round < kRounds; ++round) {
            EngineListing(path, engine, engineRows);
            TimedProgram p(path, root);
            if (!p.Recover()) {
                std::fprintf(stderr, "the recovery did not end\n");
                std::exit(1);
            }
            QTreeWidgetItem* inbox = nullptr;
            for (QTreeWidgetItem* item :
                 p.Tree().findItems(QStringLiteral("Inbox"), Qt::MatchExactly | Qt::MatchRecursive))
                inbox = item;
            if (!inbox) {
                std::fprintf(stderr, "no Inbox in the tree\n");
                std::exit(1);
            }
            ui::ItemGridView* grid = p.List().Grid();
            PaintCounter counter(grid->viewport());
            double firstCpu = 0, firstWall = 0;
            // The first rows are there once the grid has painted some.
            QObject::connect(&grid->Model(), &QAbstractItemModel::rowsInserted, &grid->Model(),
                             [&] {
                                 if (firstWall == 0) {
                                     grid->viewport()->repaint();
                                     firstCpu = CpuSeconds();
                                     firstWall = WallSeconds();
                                 }
                             });
            QCoreApplication::processEvents();
            const double cpu = CpuSeconds(), wall = WallSeconds();
            QCoreApplication::postEvent(
                &p.Frame(),
                new AppMessageEvent(WM_APP_FOLDER_SELECTED,
                                    reinterpret_cast<quintptr>(p.Tree().HandleOf(inbox))));
            const bool done = QTest::qWaitFor(
                [&] { return p.Idle() && p.List().FolderName() == QStringLiteral("Inbox"); },
                600000);
            if (!done) {
                std::fprintf(stderr, "the listing did not end\n");
                std::exit(1);
            }
            pane.Keep(CpuSeconds() - cpu, WallSeconds() - wall);
            first.Keep(firstCpu - cpu, firstWall - wall);
            rows = p.List().ItemCount();
            paints = counter.paints;
            bytesPerRow = rows ? static_cast<double>(grid->Model().MemoryBytes()) / rows : 0;
        }
        std::printf(
            "%8llu messages: %d rows in %.3f s CPU, %.3f s wall; first rows after "
            "%.0f ms wall; %d repaints of the grid; %.0f bytes a row in the model\n",
            static_cast<unsigned long long>(count), rows, pane.cpu, pane.wall, 1000 * first.wall,
            paints, bytesPerRow);
        std::printf(
            "%8s engine alone: %zu rows in %.3f s CPU, %.3f s wall; the list pane "
            "adds %.3f s CPU (%.0f%%)\n",
            "", engineRows, engine.cpu, engine.wall, pane.cpu - engine.cpu,
            engine.cpu > 0 ? 100 * (pane.cpu - engine.cpu) / engine.cpu : 0.0);
        std::filesystem::remove(path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint64_t> trees = {1000, 4000, 16000};
    std::vector<uint64_t> grids = {200000, 1000000};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--tree")
            trees = Counts(argv[i + 1]);
        else if (option == "--grid")
            grids = Counts(argv[i + 1]);
    }

    const std::string root = MakePrivateEnvironment();
    if (root.empty()) return 2;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Valdor for Exchange Server"));
        if (!trees.empty()) TreeRuns(trees, root);
        if (!grids.empty()) GridRuns(grids, root);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
