// The mailbox and folder tree: one node per mailbox below the root item and
// its folders nested by parent id, or for a public store the "Public Folder"
// node with "IPM_SUBTREE" and "Other Folders". A damaged store loses rows:
// a mailbox whose row is lost still gets a node when its folders are there,
// and folders whose parent row is lost go below a "Lost and found" node.

#include "engine/mailbox_tree.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "engine/store_engine.h"
#include "platform/text_codec.h"

namespace {

constexpr const char* kPublicFolder = "Public Folder";
constexpr const char* kOtherFolders = "Other Folders";
constexpr const char* kIpmSubtree = "IPM_SUBTREE";
constexpr const char* kNonIpmSubtree = "NON_IPM_SUBTREE";
constexpr const char* kLostAndFound = "Lost and found";
constexpr const char* kPerMailboxPrefix = "FOLDERS-";

// The folder rows the tree builder works on: those of the current folder
// table when one is set, otherwise the engine's own.
struct FolderRows {
    const FolderRowLists& lists;
    std::vector<TreeItem>* treeItems;  // null for the engine's own rows

    const std::vector<std::string>& names() const { return lists.folderNames; }
    const std::vector<std::string>& ids() const { return lists.folderIds; }
    const std::vector<std::string>& parentIds() const { return lists.parentIds; }
    const std::vector<std::string>& mailboxIds() const { return lists.folderMailboxIds; }
    const std::vector<std::string>& classes() const { return lists.folderClasses; }
    const std::vector<std::string>& paths() const { return lists.folderPaths; }

    // Every list is appended in step; a shorter one would only come from a
    // fault, and then the rows it lacks are not used.
    size_t Count() const {
        size_t n = lists.folderNames.size();
        for (const auto* list : {&lists.folderIds, &lists.parentIds, &lists.folderMailboxIds,
                                 &lists.folderClasses, &lists.folderPaths})
            n = std::min(n, list->size());
        return treeItems ? std::min(n, treeItems->size()) : n;
    }
};

FolderRows RowsOf(CStoreEngine& e) {
    if (CMailboxFolderTable* t = e.mailboxTables.currentFolderTable)
        return {t->rows, &t->treeItems};
    return {e.olderLayout.folders, nullptr};
}

std::string PairKey(const std::string& mailboxId, const std::string& folderId) {
    // Hex texts hold no line break, so the key is unambiguous.
    return mailboxId + '\n' + folderId;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// The path rules that override the class image; a later match wins.
int ImageOf(const std::string& containerClass, const std::string& path) {
    int image = FolderClassToImage(containerClass);
    static const struct {
        const char* path;
        int image;
    } kPaths[] = {{"/Inbox", kImageInbox},
                  {"/Outbox", kImageOutbox},
                  {"/Drafts", kImageDrafts},
                  {"/Sent Items", kImageSentItems},
                  {"/Deleted Items", kImageMailFolder}};
    for (const auto& rule : kPaths)
        if (path == rule.path) image = rule.image;
    return image;
}

// One build of the tree. The engine's bookkeeping lists are filled as
// documented; hashed copies of them keep every test of the build constant
// in time, so that large stores are not quadratic.
class TreeBuilder {
public:
    // Starts from the bookkeeping the engine holds (empty at a new build).
    explicit TreeBuilder(CStoreEngine& engine) : e(engine), tree(*engine.ports.folderTree) {
        for (size_t i = 0;
             i < e.treeNodes.handledMailboxIds.size() && i < e.treeNodes.handledFolderIds.size();
             ++i)
            handled.insert(
                PairKey(e.treeNodes.handledMailboxIds[i], e.treeNodes.handledFolderIds[i]));
        inserted.insert(e.treeNodes.nodeIds.begin(), e.treeNodes.nodeIds.end());
    }

    void BuildPrivate();
    void BuildPublic();
    void InsertFolderTree(TreeItem parent, const std::string& parentId);
    // Whether a private store of the per-mailbox layout keeps folder tables
    // that no mailbox row names: its mailbox rows are lost, not absent.
    bool HasPerMailboxTables() const;
    // Whether the older layout's folder rows hold the folders of more than
    // one mailbox: a private store's whose mailbox rows are lost. A mailbox
    // id counts where it has its own root row (a row whose parent is that
    // id) or its own "IPM_SUBTREE" (a row of that name whose parent row, if
    // any, names it too): a public store's rows all name the store, and one
    // row whose mailbox id is damaged makes no second mailbox.
    bool RowsHoldSeveralMailboxes() const;

private:
    struct Frame {
        TreeItem parent;
        std::string id;
        const std::vector<size_t>* rows;
        size_t next;
        size_t finishRow;  // the row recorded as handled when the frame ends
    };
    static constexpr size_t kNoRow = SIZE_MAX;

    void Push(std::vector<Frame>& stack, TreeItem parent, const std::string& id, size_t finishRow);
    const std::vector<size_t>& ChildrenOf(const std::string& parentId);
    bool HasSubfolders(const std::string& id) { return !ChildrenOf(id).empty(); }
    bool IsHandled(size_t row) const;
    void MarkHandled(size_t row);
    void RecordNode(TreeItem node, const std::string& id);
    // Stores the node as the row's tree item (rows of the current folder table).
    void KeepRowNode(const FolderRows& rows, size_t row, TreeItem node);
    bool IsDuplicateSibling(const std::string& name, TreeItem parent);
    TreeItem Insert(TreeItem parent, const std::string& text, int image);
    // Whether some folder row has this folder id.
    bool IsFolderRow(const std::string& id);
    // A node for a mailbox whose row is lost, with its folders.
    void InsertFoundMailbox(const std::string& text, const std::string& mailboxId);
    // The folders of the mailbox whose parent chain breaks off at a lost row
    // (the rows of the current folder table, or before the per-mailbox
    // layout those of the mailbox id), with their subfolders, below one
    // "Lost and found" node of the mailbox, made only when one is shown.
    void InsertLostFolders(TreeItem mailbox, const std::string& mailboxId);
    // One public-store row and its subtree: below under when given (the
    // lost-and-found node), otherwise below "Public Folder" for an
    // "IPM_SUBTREE" row and "Other Folders" for any other.
    void InsertPublicRow(size_t r, TreeItem under);
    // The public store's top and the rows whose parent row is lost.
    struct PublicTop {
        // The parent ids that stand for the store itself.
        std::unordered_set<std::string> parents;
        // The row of the store's "IPM_SUBTREE": the first whose parent is
        // not lost; kNoRow when there is none.
        size_t subtreeRow = kNoRow;
        // The mailbox id most rows name: the store's, where one row's is damaged.
        std::string storeId;
    };
    PublicTop FindPublicTop(size_t count);
    bool IsLostPublicRow(size_t r, const PublicTop& top);
    // FindFolderTable over the engine's folder tables, by hash.
    CMailboxFolderTable* FolderTable(const std::string& name);

    CStoreEngine& e;
    IFolderTree& tree;
    std::unordered_set<std::string> handled;
    std::unordered_set<std::string> inserted;
    std::unordered_set<std::string> onPath;  // parent ids of the frames being filled
    std::unordered_map<TreeItem, std::unordered_set<std::string>> siblingTexts;
    // The rows by parent id, and their folder ids, for the rows they were made from.
    const void* indexedRows = nullptr;
    std::unordered_map<std::string, std::vector<size_t>> children;
    std::unordered_set<std::string> folderIds;
    // Mailbox ids that have a row or a node of their own.
    std::unordered_set<std::string> mailboxIds;
    // Before the per-mailbox layout: the folder rows of each mailbox id.
    std::unordered_map<std::string, std::vector<size_t>> rowsByMailbox;
    bool rowsByMailboxMade = false;
    // Public store: the nodes the build places rows below.
    TreeItem publicFolder = nullptr;
    TreeItem otherFolders = nullptr;
    TreeItem lastSubtree = nullptr;
    // The first folder table of every upper-case name; made at the first lookup.
    std::unordered_map<std::string, CMailboxFolderTable*> tablesByName;
    bool tablesIndexed = false;
};

CMailboxFolderTable* TreeBuilder::FolderTable(const std::string& name) {
    if (!tablesIndexed) {
        for (const auto& t : e.mailboxTables.folderTables)
            tablesByName.emplace(platform::AsciiUpper(t->name), t.get());
        tablesIndexed = true;
    }
    const auto it = tablesByName.find(platform::AsciiUpper(name));
    return it == tablesByName.end() ? nullptr : it->second;
}

const std::vector<size_t>& TreeBuilder::ChildrenOf(const std::string& parentId) {
    const FolderRows rows = RowsOf(e);
    if (indexedRows != &rows.lists) {
        children.clear();
        folderIds.clear();
        for (size_t r = 0, n = rows.Count(); r < n; ++r) {
            children[rows.parentIds()[r]].push_back(r);
            folderIds.insert(rows.ids()[r]);
        }
        indexedRows = &rows.lists;
    }
    static const std::vector<size_t> kNone;
    const auto it = children.find(parentId);
    return it == children.end() ? kNone : it->second;
}

bool TreeBuilder::IsFolderRow(const std::string& id) {
    ChildrenOf(id);  // indexes the current rows
    return folderIds.count(id) != 0;
}

bool TreeBuilder::IsHandled(size_t row) const {
    const FolderRows rows = RowsOf(e);
    return handled.count(PairKey(rows.mailboxIds()[row], rows.ids()[row])) != 0;
}

void TreeBuilder::MarkHandled(size_t row) {
    const FolderRows rows = RowsOf(e);
    e.treeNodes.handledMailboxIds.push_back(rows.mailboxIds()[row]);
    e.treeNodes.handledFolderIds.push_back(rows.ids()[row]);
    handled.insert(PairKey(rows.mailboxIds()[row], rows.ids()[row]));
}

void TreeBuilder::RecordNode(TreeItem node, const std::string& id) {
    e.treeNodes.nodeItems.push_back(node);
    e.treeNodes.nodeIds.push_back(id);
    e.treeNodes.nodeIdOfItem.emplace(node, id);
    inserted.insert(id);
}

void TreeBuilder::KeepRowNode(const FolderRows& rows, size_t row, TreeItem node) {
    (*rows.treeItems)[row] = node;
    e.mailboxTables.folderOfNode.emplace(node,
                                         FolderOfNode{e.mailboxTables.currentFolderTable, row});
}

bool TreeBuilder::IsDuplicateSibling(const std::string& name, TreeItem parent) {
    if (e.settings.showDuplicateFolders) return false;
    auto it = siblingTexts.find(parent);
    if (it == siblingTexts.end()) {
        // First look at this parent: take the children the tree has already.
        it = siblingTexts.emplace(parent, std::unordered_set<std::string>()).first;
        for (TreeItem c = tree.GetChild(parent); c; c = tree.GetNextSibling(c))
            it->second.insert(tree.GetItemText(c));
    }
    return it->second.count(name) != 0;
}

TreeItem TreeBuilder::Insert(TreeItem parent, const std::string& text, int image) {
    TreeItem node = tree.InsertSorted(parent, text, image, image);
    const auto it = siblingTexts.find(parent);
    if (it != siblingTexts.end()) it->second.insert(text);
    return node;
}

void TreeBuilder::Push(std::vector<Frame>& stack, TreeItem parent, const std::string& id,
                       size_t finishRow) {
    onPath.insert(id);
    stack.push_back(Frame{parent, id, &ChildrenOf(id), 0, finishRow});
}

// The rows below a parent, depth first in row order, with an explicit stack:
// a damaged table can chain its folders as deep as it has rows. In the
// per-mailbox tables a folder id that is already being filled higher up gets
// no node, which ends any cycle of parent ids.
void TreeBuilder::InsertFolderTree(TreeItem parent, const std::string& parentId) {
    std::vector<Frame> stack;
    Push(stack, parent, parentId, kNoRow);
    const bool perMailbox =
        e.database.formatUpdate >= 17 && e.mailboxTables.currentFolderTable != nullptr;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.rows->size()) {
            const size_t finish = f.finishRow;
            onPath.erase(f.id);
            stack.pop_back();
            if (finish != kNoRow) MarkHandled(finish);
            continue;
        }
        const size_t r = (*f.rows)[f.next++];
        const TreeItem p = f.parent;
        const FolderRows rows = RowsOf(e);
        const std::string& id = rows.ids()[r];
        const std::string& path = rows.paths()[r];
        if (Contains(path, "NON_IPM_SUB")) continue;

        if (path == "/") {
            // The top of a mailbox's folders has no node of its own.
            if (HasSubfolders(id) && !IsHandled(r) && onPath.count(id) == 0)
                Push(stack, p, id, r);
            else
                MarkHandled(r);
            continue;
        }

        const std::string& name = rows.names()[r];
        const int image = ImageOf(rows.classes()[r], path);
        TreeItem node = nullptr;
        // The older layout's inserted-id set already ends any cycle; there
        // a folder that shares its id with a "/" row above it keeps its node.
        if (inserted.count(id) == 0 && !IsHandled(r) && !IsDuplicateSibling(name, p) &&
            (onPath.count(id) == 0 || e.database.formatUpdate < 17)) {
            node = Insert(p, name, image);
            if (perMailbox)
                KeepRowNode(rows, r, node);
            else
                RecordNode(node, id);
            tree.SetCheck(node, true);
        }
        if (node && HasSubfolders(id) && !IsHandled(r))
            Push(stack, node, id, r);
        else
            MarkHandled(r);
    }
}

void TreeBuilder::BuildPrivate() {
    const bool perMailbox = e.database.formatUpdate >= 17;
    std::unordered_set<const CMailboxFolderTable*> tablesOfRows;
    const size_t count =
        std::min(e.olderLayout.mailboxNames.size(), e.olderLayout.mailboxIds.size());
    // Every mailbox with a row, skipped ones too: their folders are not lost.
    for (size_t i = 0; i < count; ++i) {
        mailboxIds.insert(e.olderLayout.mailboxIds[i]);
        if (perMailbox)
            tablesOfRows.insert(FolderTable(kPerMailboxPrefix +
                                            MailboxIdToTableSuffix(e.olderLayout.mailboxIds[i])));
    }
    for (size_t i = 0; i < count; ++i) {
        if (StopRequested(e.ports.progressCallback, e.ports.callbackContext)) return;
        const std::string& name = e.olderLayout.mailboxNames[i];
        const std::string& id = e.olderLayout.mailboxIds[i];
        // Names that hold a distinguished name are system mailboxes.
        const std::string upper = platform::AsciiUpper(name);
        if (Contains(upper, "CN=") && Contains(upper, "O=")) continue;
        if (inserted.count(id)) continue;

        TreeItem node = Insert(e.treeNodes.rootTreeItem, name, kImageMailbox);
        tree.SetCheck(node, true);
        tree.Expand(e.treeNodes.rootTreeItem);
        if (perMailbox)
            e.mailboxTables.currentFolderTable =
                FolderTable(kPerMailboxPrefix + MailboxIdToTableSuffix(id));
        else
            RecordNode(node, id);
        InsertFolderTree(node, id);
        InsertLostFolders(node, id);
    }

    // Mailboxes whose rows are lost but whose folders are there: a node of
    // their own, named after their folder table or their id.
    if (perMailbox) {
        for (const auto& t : e.mailboxTables.folderTables) {
            if (StopRequested(e.ports.progressCallback, e.ports.callbackContext)) return;
            const std::string upper = platform::AsciiUpper(t->name);
            if (upper.rfind(kPerMailboxPrefix, 0) != 0 || tablesOfRows.count(t.get()) ||
                FolderTable(t->name) != t.get())
                continue;
            e.mailboxTables.currentFolderTable = t.get();
            const FolderRows rows = RowsOf(e);
            if (rows.Count() == 0) continue;
            // The mailbox id most of its rows name.
            std::unordered_map<std::string, size_t> votes;
            std::string mailboxId;
            size_t most = 0;
            for (size_t r = 0; r < rows.Count(); ++r) {
                const size_t n = ++votes[rows.mailboxIds()[r]];
                if (n > most) {
                    most = n;
                    mailboxId = rows.mailboxIds()[r];
                }
            }
            InsertFoundMailbox("Mailbox " + platform::AsciiLower(upper.substr(
                                                std::string(kPerMailboxPrefix).size())),
                               mailboxId);
        }
        return;
    }
    const FolderRows rows = RowsOf(e);
    for (size_t r = 0; r < rows.Count(); ++r) {
        const std::string& id = rows.mailboxIds()[r];
        if (mailboxIds.count(id) || inserted.count(id)) continue;
        if (StopRequested(e.ports.progressCallback, e.ports.callbackContext)) return;
        InsertFoundMailbox("Mailbox " + MailboxIdToTableSuffix(id), id);
    }
}

void TreeBuilder::InsertFoundMailbox(const std::string& text, const std::string& mailboxId) {
    mailboxIds.insert(mailboxId);
    TreeItem node = Insert(e.treeNodes.rootTreeItem, text, kImageMailbox);
    tree.SetCheck(node, true);
    tree.Expand(e.treeNodes.rootTreeItem);
    if (e.database.formatUpdate < 17) RecordNode(node, mailboxId);
    InsertFolderTree(node, mailboxId);
    InsertLostFolders(node, mailboxId);
}

void TreeBuilder::InsertLostFolders(TreeItem mailbox, const std::string& mailboxId) {
    const bool perMailbox = e.database.formatUpdate >= 17;
    if (perMailbox && !e.mailboxTables.currentFolderTable) return;
    // The parent ids that no row has, in the order of the rows naming them.
    std::vector<std::string> lostParents;
    std::unordered_set<std::string> seen;
    const FolderRows rows = RowsOf(e);
    // The older layout keeps every mailbox's rows in one list: they are
    // grouped by mailbox once, so that many mailboxes stay linear.
    std::vector<size_t> all;
    const std::vector<size_t>* mine = &all;
    if (perMailbox) {
        all.resize(rows.Count());
        for (size_t r = 0; r < all.size(); ++r) all[r] = r;
    } else {
        if (!rowsByMailboxMade) {
            for (size_t r = 0, n = rows.Count(); r < n; ++r)
                rowsByMailbox[rows.mailboxIds()[r]].push_back(r);
            rowsByMailboxMade = true;
        }
        const auto it = rowsByMailbox.find(mailboxId);
        if (it != rowsByMailbox.end()) mine = &it->second;
    }
    for (size_t r : *mine) {
        const std::string& parent = rows.parentIds()[r];
        if (parent == mailboxId || parent == rows.mailboxIds()[r] || mailboxIds.count(parent) ||
            IsFolderRow(parent) || IsHandled(r) || Contains(rows.paths()[r], "NON_IPM_SUB"))
            continue;
        if (seen.insert(parent).second) lostParents.push_back(parent);
    }
    if (lostParents.empty()) return;
    TreeItem lost = Insert(mailbox, kLostAndFound, kImageMailFolder);
    tree.SetCheck(lost, true);
    for (const std::string& parent : lostParents) InsertFolderTree(lost, parent);
    if (!tree.GetChild(lost)) tree.DeleteItem(lost);
}

bool TreeBuilder::HasPerMailboxTables() const {
    if (e.database.formatUpdate < 17) return false;
    for (const auto& t : e.mailboxTables.folderTables)
        if (platform::AsciiUpper(t->name).rfind(kPerMailboxPrefix, 0) == 0 &&
            !t->rows.folderNames.empty())
            return true;
    return false;
}

bool TreeBuilder::RowsHoldSeveralMailboxes() const {
    if (e.database.formatUpdate >= 17) return false;
    const FolderRows rows{e.olderLayout.folders, nullptr};
    const size_t count = rows.Count();
    std::unordered_map<std::string, size_t> rowOfId;
    for (size_t r = 0; r < count; ++r) rowOfId.emplace(rows.ids()[r], r);
    const std::unordered_set<std::string> parentIds(rows.parentIds().begin(),
                                                    rows.parentIds().begin() + count);
    std::unordered_set<std::string> mailboxes;
    for (size_t r = 0; r < count; ++r) {
        const std::string& mailboxId = rows.mailboxIds()[r];
        const auto parentRow = rowOfId.find(rows.parentIds()[r]);
        const bool ownSubtree =
            rows.names()[r] == kIpmSubtree &&
            (parentRow == rowOfId.end() || rows.mailboxIds()[parentRow->second] == mailboxId);
        if (parentIds.count(mailboxId) || ownSubtree) mailboxes.insert(mailboxId);
        if (mailboxes.size() > 1) return true;
    }
    return false;
}

void TreeBuilder::InsertPublicRow(size_t r, TreeItem under) {
    const FolderRows rows = RowsOf(e);
    const std::string& name = rows.names()[r];
    const std::string& id = rows.ids()[r];
    // A row at the top is tested against the "Public Folder" node's
    // children, a lost one against the lost-and-found node's.
    if (IsHandled(r) || IsDuplicateSibling(name, under ? under : publicFolder)) return;

    const bool subtree = !under && name == kIpmSubtree;
    if (subtree) {
        under = publicFolder;
    } else if (!under) {
        if (!otherFolders) otherFolders = Insert(publicFolder, kOtherFolders, kImageMailbox);
        under = otherFolders;
    }
    TreeItem node = Insert(under, name, FolderClassToImage(rows.classes()[r]));
    if (e.database.formatUpdate >= 17 && rows.treeItems) KeepRowNode(rows, r, node);
    tree.SetCheck(node, true);
    tree.Expand(publicFolder);
    RecordNode(node, id);
    if (subtree) lastSubtree = node;
    InsertFolderTree(node, id);
    MarkHandled(r);
}

// A row whose parent id is its own mailbox id or the store's (the id most
// rows name) is a root of the store. Where no row is, the store's root row is lost, and the parents
// of its "IPM_SUBTREE" and "NON_IPM_SUBTREE" rows stand for it.
TreeBuilder::PublicTop TreeBuilder::FindPublicTop(size_t count) {
    PublicTop top;
    const FolderRows rows = RowsOf(e);
    std::unordered_map<std::string, size_t> votes;
    size_t most = 0;
    for (size_t r = 0; r < count; ++r)
        if (const size_t n = ++votes[rows.mailboxIds()[r]]; n > most) {
            most = n;
            top.storeId = rows.mailboxIds()[r];
        }
    for (size_t r = 0; r < count; ++r)
        if (rows.parentIds()[r] == rows.mailboxIds()[r] || rows.parentIds()[r] == top.storeId)
            top.parents.insert(rows.parentIds()[r]);
    if (top.parents.empty())
        for (size_t r = 0; r < count; ++r)
            if (rows.names()[r] == kIpmSubtree || rows.names()[r] == kNonIpmSubtree)
                top.parents.insert(rows.parentIds()[r]);
    // A second "IPM_SUBTREE" whose parent is lost is a stray: it never
    // takes the place of the one whose parent is there.
    size_t first = kNoRow;
    for (size_t r = 0; r < count && top.subtreeRow == kNoRow; ++r) {
        if (rows.names()[r] != kIpmSubtree) continue;
        if (first == kNoRow) first = r;
        if (!IsLostPublicRow(r, top)) top.subtreeRow = r;
    }
    if (top.subtreeRow == kNoRow) top.subtreeRow = first;
    return top;
}

// Lost: neither a folder row nor the store is the row's parent. Without
// any hint of the store's top nothing can be told lost.
bool TreeBuilder::IsLostPublicRow(size_t r, const PublicTop& top) {
    const FolderRows rows = RowsOf(e);
    const std::string& parent = rows.parentIds()[r];
    return !top.parents.empty() && !top.parents.count(parent) && parent != rows.mailboxIds()[r] &&
           parent != top.storeId && !IsFolderRow(parent);
}

// The store's "IPM_SUBTREE" and the rows at the top of the store come first,
// in row order, each with its subtree, so that a folder whose row comes
// before its parent's still goes below it; rows whose parent row is lost go
// below "Lost and found". Then the rows no subtree took (hidden ones below a
// node, say) in row order.
void TreeBuilder::BuildPublic() {
    publicFolder = Insert(e.treeNodes.rootTreeItem, kPublicFolder, kImageMailbox);
    if (e.database.formatUpdate >= 17) e.mailboxTables.currentFolderTable = FolderTable("FOLDERS");
    const size_t count = RowsOf(e).Count();
    const PublicTop top = FindPublicTop(count);
    TreeItem lost = nullptr;
    for (size_t r = 0; r < count; ++r) {
        const FolderRows rows = RowsOf(e);
        if (r != top.subtreeRow && IsFolderRow(rows.parentIds()[r])) continue;
        TreeItem under = nullptr;
        if (r != top.subtreeRow && IsLostPublicRow(r, top)) {
            if (IsHandled(r)) continue;
            if (!lost) {
                lost = Insert(publicFolder, kLostAndFound, kImageMailFolder);
                tree.SetCheck(lost, true);
            }
            under = lost;
        }
        InsertPublicRow(r, under);
    }
    if (lost && !tree.GetChild(lost)) tree.DeleteItem(lost);
    for (size_t r = 0; r < count; ++r) InsertPublicRow(r, nullptr);
    if (!tree.GetChild(publicFolder)) {
        tree.DeleteItem(publicFolder);
        return;
    }
    tree.Expand(e.treeNodes.rootTreeItem);
    if (lastSubtree) tree.Expand(lastSubtree);
}

}  // namespace

int FolderClassToImage(const std::string& containerClass) {
    static const struct {
        const char* word;
        int image;
    } kClasses[] = {{"IPF.NOTE", kImageMailFolder},    {"IPF.TASK", kImageTasks},
                    {"IPF.CONTACT", kImageContacts},   {"IPF.APPOINT", kImageCalendar},
                    {"IPF.STICKY", kImageStickyNotes}, {"IPF.JOURNA", kImageJournal}};
    const std::string upper = platform::AsciiUpper(containerClass);
    for (const auto& rule : kClasses)
        if (Contains(upper, rule.word)) return rule.image;
    return kImageMailFolder;
}

std::string MailboxIdToTableSuffix(const std::string& mailboxId) {
    std::string text;
    for (char c : mailboxId)
        if (c != ' ') text.push_back(c);
    const size_t first = text.find_first_not_of('0');
    text.erase(0, first == std::string::npos ? text.size() : first);
    const size_t run = text.find('0');
    if (run == std::string::npos) return "-" + text;
    const size_t end = text.find_first_not_of('0', run);
    text.replace(run, (end == std::string::npos ? text.size() : end) - run, "-");
    return text;
}

CMailboxFolderTable* FindFolderTable(
    const std::vector<std::unique_ptr<CMailboxFolderTable>>& tables, const std::string& name) {
    const std::string wanted = platform::AsciiUpper(name);
    for (const auto& t : tables)
        if (platform::AsciiUpper(t->name) == wanted) return t.get();
    return nullptr;
}

std::string FindFolderByTreeItem(const std::unordered_map<TreeItem, FolderOfNode>& folderOfNode,
                                 TreeItem item, std::string& folderId, uint64_t& rawFolderId) {
    const auto found = item ? folderOfNode.find(item) : folderOfNode.end();
    if (found == folderOfNode.end() || !found->second.table) return {};
    const CMailboxFolderTable& t = *found->second.table;
    const size_t row = found->second.row;
    if (row < t.rows.folderIds.size()) folderId = t.rows.folderIds[row];
    if (row < t.rows.rawFolderIds.size()) rawFolderId = t.rows.rawFolderIds[row];
    return t.name;
}

bool CStoreEngine::BuildMailboxTree() {
    treeNodes.handledMailboxIds.clear();
    treeNodes.handledFolderIds.clear();
    treeNodes.nodeItems.clear();
    treeNodes.nodeIds.clear();
    treeNodes.nodeIdOfItem.clear();
    mailboxTables.folderOfNode.clear();
    treeNodes.noMailboxes = olderLayout.mailboxNames.empty();
    if (!ports.folderTree) return true;  // nowhere to show the tree
    TreeBuilder builder(*this);
    // Per-mailbox folder tables, or folder rows of several mailboxes, make
    // a private store even when every mailbox row is lost. The rows of one
    // mailbox cannot be told from a public store's and are read as these.
    if (treeNodes.noMailboxes &&
        (builder.HasPerMailboxTables() || builder.RowsHoldSeveralMailboxes()))
        treeNodes.noMailboxes = false;
    if (treeNodes.noMailboxes)
        builder.BuildPublic();
    else
        builder.BuildPrivate();
    return true;
}

void CStoreEngine::InsertFolderTree(TreeItem parent, const std::string& parentId) {
    if (!ports.folderTree) return;
    TreeBuilder(*this).InsertFolderTree(parent, parentId);
}

bool CStoreEngine::HasSubfolders(const std::string& folderId) const {
    const FolderRows rows = RowsOf(const_cast<CStoreEngine&>(*this));
    for (size_t r = 0, n = rows.Count(); r < n; ++r)
        if (rows.parentIds()[r] == folderId) return true;
    return false;
}

bool CStoreEngine::IsDuplicateSibling(const std::string& name, TreeItem parent) const {
    if (settings.showDuplicateFolders || !ports.folderTree) return false;
    for (TreeItem c = ports.folderTree->GetChild(parent); c;
         c = ports.folderTree->GetNextSibling(c))
        if (ports.folderTree->GetItemText(c) == name) return true;
    return false;
}

bool CStoreEngine::IsFolderHandled(const std::string& mailboxId,
                                   const std::string& folderId) const {
    for (size_t i = 0;
         i < treeNodes.handledMailboxIds.size() && i < treeNodes.handledFolderIds.size(); ++i)
        if (treeNodes.handledMailboxIds[i] == mailboxId &&
            treeNodes.handledFolderIds[i] == folderId)
            return true;
    return false;
}

std::string CStoreEngine::FolderIdOfTreeItem(TreeItem item) const {
    const auto found = treeNodes.nodeIdOfItem.find(item);
    return found == treeNodes.nodeIdOfItem.end() ? std::string() : found->second;
}
