#include "ui/folder_view.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "engine/mailbox_tree.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/sample_store.h"
#include "support/temp_dir.h"
#include "ui/app_events.h"
#include "ui_helpers.h"

namespace {

// The tree in the fake's dump format: two blanks per level, text, image,
// "[x]" when checked.
std::string Dump(const CFolderTreeCtrl& tree) {
    std::string out;
    std::vector<std::pair<TreeItem, int>> pending;
    std::vector<TreeItem> top;
    for (TreeItem i = tree.GetChild(nullptr); i; i = tree.GetNextSibling(i)) top.push_back(i);
    for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, 0});
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        out.append(2 * static_cast<size_t>(depth), ' ');
        out += tree.GetItemText(item) + " {" + std::to_string(tree.GetItemImage(item));
        if (tree.GetSelectedImage(item) != tree.GetItemImage(item))
            out += "," + std::to_string(tree.GetSelectedImage(item));
        out += "}";
        if (tree.GetCheck(item)) out += " [x]";
        out += "\n";
        std::vector<TreeItem> children;
        for (TreeItem c = tree.GetChild(item); c; c = tree.GetNextSibling(c)) children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, depth + 1});
    }
    return out;
}

// Scans a written store into a tree the way the recovery start wires the engine.
void ScanInto(IFolderTree& tree, const std::string& path, const fixture::EseLayout& layout,
              int mode) {
    TempDir work;
    CStoreEngine engine(work.Path() + "/");
    engine.database.pageSize = layout.pageSize;
    engine.database.pageReader.pageSize = layout.pageSize;
    engine.database.formatUpdate = static_cast<int32_t>(layout.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.treeNodes.rootTreeItem =
        tree.InsertSorted(nullptr, path, kImageDatabase, kImageDatabase);
    tree.SetCheck(engine.treeNodes.rootTreeItem, true);
    engine.Scan(mode, path, "", layout.pageSize, &tree);
}

TEST(FolderPane, RealScanBuildsTheSameTreeAsTheEnginesFake) {
    for (bool isPublic : {false, true}) {
        for (const fixture::EseLayout& layout : {fixture::kOldLayout8K, fixture::kLargeLayout}) {
            SCOPED_TRACE(testing::Message()
                         << (isPublic ? "public " : "private ") << layout.pageSize);
            TempDir dir;
            const fixture::StoreDesc desc =
                isPublic ? fixture::SamplePublicStore(layout) : fixture::SamplePrivateStore(layout);
            ASSERT_TRUE(fixture::WriteStore(fixture::BuildStore(desc), dir.Path() + "/s"));
            for (int mode : {0, 2}) {
                FakeFolderTree fake;
                CFolderTreeCtrl tree;
                ScanInto(fake, dir.Path() + "/s.edb", layout, mode);
                ScanInto(tree, dir.Path() + "/s.edb", layout, mode);
                EXPECT_EQ(Dump(tree), fake.Dump());
                EXPECT_NE(Dump(tree).find(isPublic ? "Company News" : "Inbox {3} [x]"),
                          std::string::npos);
            }
        }
    }
}

TEST(FolderPane, TextsAreKeptByteForByteAndShownAsPlainText) {
    CFolderTreeCtrl tree;
    const std::string markup = "<b>Inbox</b>";
    const std::string broken = std::string("Caf\xC3", 4) + "\xFF";  // not UTF-8
    const TreeItem a = tree.InsertSorted(nullptr, markup, 3, 3);
    const TreeItem b = tree.InsertSorted(nullptr, broken, 10, 10);
    EXPECT_EQ(tree.GetItemText(a), markup);
    EXPECT_EQ(tree.GetItemText(b), broken);
    EXPECT_EQ(tree.ItemOf(a)->text(0), QString::fromStdString(markup));
    // The tool tip shows the name, not bold text.
    EXPECT_TRUE(tree.ItemOf(a)->toolTip(0).contains("&lt;b&gt;Inbox&lt;/b&gt;"));
    // Sorted on the bytes, as the engine's own comparison does.
    EXPECT_EQ(tree.GetChild(nullptr), a);
}

// The place of a new node is found by halving the siblings: names that
// compare equal (case aside) stand in the order they came, the rest sorted,
// exactly where the engine's own linear fake puts them.
TEST(FolderPane, ManySiblingsStandWhereTheLinearFakePutsThem) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) {
        const std::string n = std::to_string((i * 7919) % 600);
        for (const char* form : {"User ", "user ", "USER ", "User"}) names.push_back(form + n);
    }
    names.push_back("");
    names.push_back("\xC3\xA9t\xC3\xA9");
    FakeFolderTree fake;
    CFolderTreeCtrl tree;
    const TreeItem fakeRoot = fake.InsertSorted(nullptr, "db", 9, 9);
    const TreeItem root = tree.InsertSorted(nullptr, "db", 9, 9);
    for (const std::string& name : names) {
        fake.InsertSorted(fakeRoot, name, 12, 12);
        tree.InsertSorted(root, name, 12, 12);
    }
    EXPECT_EQ(Dump(tree), fake.Dump());
}

// While a recovery fills the disabled tree, events run again and again; the
// nodes the engine opens are opened once the tree is enabled, so the view
// neither lays out nor repaints the growing tree each time.
TEST(FolderPane, ADisabledTreeOpensItsNodesWhenEnabled) {
    CFolderTreeCtrl tree;
    tree.resize(300, 400);
    tree.show();
    QApplication::processEvents();
    tree.setEnabled(false);
    const TreeItem root = tree.InsertSorted(nullptr, "db", 9, 9);
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* p) : paints(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*paints;
            return false;
        }
    } counter(&paints);
    tree.viewport()->installEventFilter(&counter);
    TreeItem last = nullptr;
    for (int m = 0; m < 100; ++m) {
        last = tree.InsertSorted(root, "Mailbox " + std::to_string(m), 12, 12);
        tree.Expand(root);
        tree.InsertSorted(last, "Inbox", 3, 3);
        tree.Expand(last);
        QApplication::processEvents();
    }
    EXPECT_LE(paints, 3);
    EXPECT_FALSE(tree.ItemOf(root)->isExpanded());
    tree.setEnabled(true);
    EXPECT_TRUE(tree.ItemOf(root)->isExpanded());
    EXPECT_TRUE(tree.ItemOf(last)->isExpanded());
    // An enabled tree opens a node at once.
    const TreeItem other = tree.InsertSorted(nullptr, "other", 9, 9);
    tree.InsertSorted(other, "child", 10, 10);
    tree.Expand(other);
    EXPECT_TRUE(tree.ItemOf(other)->isExpanded());
}

TEST(FolderPane, HandlesOfDeletedItemsFindNothing) {
    CFolderTreeCtrl tree;
    const TreeItem root = tree.InsertSorted(nullptr, "db", 9, 9);
    const TreeItem child = tree.InsertSorted(root, "Inbox", 3, 3);
    tree.DeleteItem(root);
    for (int i = 0; i < 50; ++i) tree.InsertSorted(nullptr, "new " + std::to_string(i), 10, 10);
    EXPECT_FALSE(tree.IsLive(root));
    EXPECT_FALSE(tree.IsLive(child));
    EXPECT_EQ(tree.GetItemText(child), "");
    EXPECT_EQ(tree.GetChild(child), nullptr);
    tree.SetCheck(child, true);  // nothing to change, nothing to crash
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetChild(nullptr), nullptr);
}

// A shown tree: database > mailbox > three folders, all checked and expanded.
class ShownTree : public testing::Test {
protected:
    void SetUp() override {
        tree.SetEventTarget(&target);
        tree.resize(320, 240);
        db = tree.InsertSorted(nullptr, "/stores/db.edb", 9, 9);
        mailbox = tree.InsertSorted(db, "Alice", 12, 12);
        for (const char* name : {"Calendar", "Inbox", "Sent Items"})
            folders.push_back(tree.InsertSorted(mailbox, name, 10, 10));
        for (TreeItem i : {db, mailbox, folders[0], folders[1], folders[2]}) tree.SetCheck(i, true);
        tree.expandAll();
        tree.show();
        QApplication::processEvents();
    }

    // A point on the item where the hit test finds the label or the check box.
    QPoint PointOn(TreeItem item, bool label) {
        const QRect r = tree.visualItemRect(tree.ItemOf(item));
        for (int x = r.left(); x <= r.right(); ++x) {
            bool onLabel = false, onCheck = false;
            const QPoint p(x, r.center().y());
            tree.HitTest(p, &onLabel, &onCheck);
            if (label ? onLabel : onCheck) return p;
        }
        ADD_FAILURE() << "no " << (label ? "label" : "check box") << " found";
        return r.center();
    }

    std::vector<quintptr> Selections() {
        QApplication::processEvents();
        std::vector<quintptr> out;
        for (const auto& s : recorder.seen) out.push_back(s.wParam);
        return out;
    }

    void Key(QEvent::Type type, int key, bool autoRepeat) {
        QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(&tree, &e);
    }

    QObject target;
    EventRecorder recorder{&target, {WM_APP_FOLDER_SELECTED}};
    CFolderTreeCtrl tree;
    TreeItem db = nullptr, mailbox = nullptr;
    std::vector<TreeItem> folders;
};

TEST_F(ShownTree, AClickOnALabelPostsOneSelection) {
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, PointOn(folders[1], true));
    EXPECT_EQ(Selections(), std::vector<quintptr>{reinterpret_cast<quintptr>(folders[1])});
}

// Anywhere on a row lists that row's folder, once; the folder listed is the
// folder highlighted.
TEST_F(ShownTree, AClickAnywhereOnARowListsTheFolderItHighlights) {
    const QRect row = tree.visualItemRect(tree.ItemOf(folders[2]));
    const QPoint image = PointOn(folders[2], true) - QPoint(10, 0);
    const QPoint rightOfName(tree.viewport()->width() - 4, row.center().y());
    for (QPoint p : {rightOfName, image, PointOn(folders[2], true)}) {
        recorder.seen.clear();
        tree.SelectItem(folders[0]);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, p);
        EXPECT_EQ(tree.currentItem(), tree.ItemOf(folders[2]));
        EXPECT_EQ(Selections(), std::vector<quintptr>{reinterpret_cast<quintptr>(folders[2])});
    }
}

TEST_F(ShownTree, ADoubleClickListsOnce) {
    const QPoint p = PointOn(folders[1], true);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(Selections(), std::vector<quintptr>{reinterpret_cast<quintptr>(folders[1])});
}

// The check box, the expand button and empty space move no highlight and list nothing.
TEST_F(ShownTree, ClicksThatHighlightNothingListNothing) {
    // The highlight outside the node the expand button closes (a node closed
    // over the highlight moves it, below).
    tree.SelectItem(db);
    const QRect r = tree.visualItemRect(tree.ItemOf(mailbox));
    const QPoint expandButton(r.left() - tree.indentation() / 2, r.center().y());
    for (QPoint p : {PointOn(folders[0], false), expandButton, expandButton,
                     QPoint(tree.viewport()->width() - 2, tree.viewport()->height() - 2)})
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, p);
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(tree.currentItem(), tree.ItemOf(db));
}

// Closing a node over the highlighted row leaves that row unseen: the
// highlight moves to the closed node and lists it, so that the highlight and
// the list agree. Closing or opening a node elsewhere changes nothing.
TEST_F(ShownTree, ClosingTheNodeOverTheHighlightMovesAndListsIt) {
    const QRect r = tree.visualItemRect(tree.ItemOf(mailbox));
    const QPoint expandButton(r.left() - tree.indentation() / 2, r.center().y());
    struct Case {
        const char* name;
        int highlighted;  // index into folders; -1 for the mailbox itself
        std::function<void()> close;
    };
    const Case cases[] = {
        {"expand button", 1,
         [&] { QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, expandButton); }},
        {"closed by the view", 2, [&] { tree.collapseItem(tree.ItemOf(mailbox)); }},
        {"the node itself highlighted", -1,
         [&] { QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, expandButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.expandAll();
        tree.SelectItem(c.highlighted < 0 ? mailbox : folders[static_cast<size_t>(c.highlighted)]);
        QApplication::processEvents();
        recorder.seen.clear();
        c.close();
        EXPECT_FALSE(tree.ItemOf(mailbox)->isExpanded());
        EXPECT_EQ(tree.currentItem(), tree.ItemOf(mailbox));
        EXPECT_TRUE(tree.ItemOf(mailbox)->isSelected());
        const std::vector<quintptr> listed =
            c.highlighted < 0 ? std::vector<quintptr>{}
                              : std::vector<quintptr>{reinterpret_cast<quintptr>(mailbox)};
        EXPECT_EQ(Selections(), listed);
    }
    // Opening it again lists nothing.
    recorder.seen.clear();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, expandButton);
    EXPECT_TRUE(tree.ItemOf(mailbox)->isExpanded());
    EXPECT_TRUE(Selections().empty());
}

TEST_F(ShownTree, TheUsersCheckBoxClickSetsTheWholeSubtree) {
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, PointOn(mailbox, false));
    EXPECT_FALSE(tree.GetCheck(mailbox));
    for (TreeItem f : folders) EXPECT_FALSE(tree.GetCheck(f));
    EXPECT_TRUE(tree.GetCheck(db));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, PointOn(mailbox, false));
    for (TreeItem f : folders) EXPECT_TRUE(tree.GetCheck(f));
    EXPECT_TRUE(Selections().empty());
}

TEST_F(ShownTree, TheEnginesSetCheckChangesOneNode) {
    tree.SetCheck(mailbox, false);
    EXPECT_FALSE(tree.GetCheck(mailbox));
    for (TreeItem f : folders) EXPECT_TRUE(tree.GetCheck(f));
}

TEST_F(ShownTree, SpaceTogglesTheSubtreeWhenReleased) {
    tree.SelectItem(mailbox);
    Key(QEvent::KeyPress, Qt::Key_Space, false);
    for (int i = 0; i < 3; ++i) {
        Key(QEvent::KeyRelease, Qt::Key_Space, true);
        Key(QEvent::KeyPress, Qt::Key_Space, true);
    }
    EXPECT_TRUE(tree.GetCheck(mailbox)) << "a held Space does nothing yet";
    Key(QEvent::KeyRelease, Qt::Key_Space, false);
    EXPECT_FALSE(tree.GetCheck(mailbox));
    for (TreeItem f : folders) EXPECT_FALSE(tree.GetCheck(f));
    // A node without children toggles alone.
    tree.SelectItem(folders[2]);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tree.GetCheck(folders[2]));
    EXPECT_FALSE(tree.GetCheck(folders[1]));
}

TEST_F(ShownTree, AHeldArrowKeyListsTheFolderItStopsOnOnce) {
    tree.SelectItem(mailbox);
    Key(QEvent::KeyPress, Qt::Key_Down, false);
    for (int i = 0; i < 2; ++i) {
        Key(QEvent::KeyRelease, Qt::Key_Down, true);
        Key(QEvent::KeyPress, Qt::Key_Down, true);
    }
    EXPECT_TRUE(recorder.seen.empty());
    Key(QEvent::KeyRelease, Qt::Key_Down, false);
    // Sent at once, not posted.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].wParam, reinterpret_cast<quintptr>(folders[2]));
    // Every key that moves the highlight lists where it stops; one that
    // moves nothing lists nothing.
    recorder.seen.clear();
    QTest::keyClick(&tree, Qt::Key_Home);
    QTest::keyClick(&tree, Qt::Key_Home);
    QTest::keyClick(&tree, Qt::Key_End);
    EXPECT_EQ(Selections(), (std::vector<quintptr>{reinterpret_cast<quintptr>(db),
                                                   reinterpret_cast<quintptr>(folders[2])}));
}

// The engine builds chains this deep from damaged parent links; filling,
// toggling and freeing them must not recurse.
TEST(FolderPane, DeepChainIsToggledAndFreedWithoutRecursion) {
    auto tree = std::make_unique<CFolderTreeCtrl>();
    std::vector<TreeItem> chain{tree->InsertSorted(nullptr, "db", 9, 9)};
    for (int i = 1; i < 20000; ++i)
        chain.push_back(tree->InsertSorted(chain.back(), "f" + std::to_string(i), 10, 10));
    for (TreeItem i : chain) tree->SetCheck(i, true);
    tree->SelectItem(chain[0]);
    QTest::keyClick(tree.get(), Qt::Key_Space);
    EXPECT_FALSE(tree->GetCheck(chain.back()));
    tree->DeleteItem(chain[10000]);
    EXPECT_FALSE(tree->IsLive(chain.back()));
    EXPECT_TRUE(tree->IsLive(chain[9999]));
    tree.reset();
}

}  // namespace
