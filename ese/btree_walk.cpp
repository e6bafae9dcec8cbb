// The B-tree walk, the read of a table from the page index, the table lookup
// and the schema loader.

#include "ese/btree_walk.h"

#include <cstring>

#include "ese/catalog.h"
#include "ese/db_file.h"
#include "ese/keys.h"
#include "ese/long_value.h"
#include "ese/temp_record_list.h"

namespace {

// One internal page whose children are still to be walked.
struct PendingChildren {
    std::vector<uint32_t> children;
    std::vector<int> barPositions;  // sent before descending; -1 for none
    size_t next = 0;
};

// One walk of a tree. The walk keeps its own stack of pages still to visit
// instead of recursing: a damaged tree whose internal pages point on to
// further internal pages can then be as deep as the file without exhausting
// the stack. Pages are visited in the same order as a depth-first recursion.
class TreeWalk {
public:
    TreeWalk(const CPageReader& reader, VisitedPageSet& seen, std::vector<uint32_t>* order,
             CTableDef* table, int64_t bound, const std::string& longValuePath, RowTarget* target,
             const WalkContext& context)
        : m_reader(reader),
          m_seen(seen),
          m_order(order),
          m_table(table),
          m_bound(bound),
          m_longValuePath(longValuePath),
          m_target(target),
          m_context(context),
          m_owner(context.owner),
          m_scratch(reader.LeaseScratch()) {}

    void Run(int64_t pageNumber) {
        Visit(pageNumber);
        while (!m_stack.empty()) {
            PendingChildren& top = m_stack.back();
            if (top.next >= top.children.size()) {
                m_stack.pop_back();
                continue;
            }
            const size_t i = top.next++;
            const uint32_t child = top.children[i];
            SetBar(top.barPositions[i]);
            if (!m_seen.insert(child).second) continue;
            if (m_order) m_order->push_back(child);
            Visit(child);  // may push onto the stack; top is not used after this
        }
    }

private:
    // Reads one page and handles it by its kind; an internal page leaves its
    // children on the stack.
    void Visit(int64_t n) {
        if (!ReadOwnPage(n)) return;
        m_tags.clear();
        m_reader.ReadTags(Page(), m_tags);
        const PageKind kind = ClassifyPageFlags(m_header.flags);
        if (kind == PAGE_LV_LEAF)
            CopyLongValue(n);
        else if (kind == PAGE_LEAF)
            ReadDataLeaf(n);
        else
            QueueChildren(kind);
    }

    PageBuffer& Page() { return m_scratch->page; }

    // Reads page n when it lies in the file and belongs to the tree: every
    // page of a tree names the tree's object in its header. A damaged child
    // pointer may lead into another tree, whose keys (long-value ids above
    // all) repeat this one's: a page that names another tree of the catalog
    // is not read. One that names no tree (its owner id alone damaged) is
    // read as the tree's own, but for what does not fit the tree: a space
    // tree's page, and on a data leaf the records of another shape than the
    // table's. The tree is the one the first page names unless the caller
    // says which, or unless that names no tree: then the catalog's table
    // whose root it is.
    bool ReadOwnPage(int64_t n) {
        if (StopRequested(m_context.progress, m_context.progressContext)) return false;
        const int64_t pageSize = m_reader.pageSize;
        if (n < 0 || m_reader.dbFile == nullptr || pageSize <= 0) return false;
        if (n > (INT64_MAX / pageSize) - 1 || (n + 1) * pageSize > m_reader.fileSize) return false;
        // Every read writes the page's bytes only; the rest of the buffer is
        // zero as the reader lends it (the tag reader only clears bits there).
        m_scratch->ReadPage(*m_reader.dbFile, (n + 1) * pageSize, pageSize);
        m_header = *PageHeaderOf(BufferView(Page()));
        const auto owner = static_cast<uint32_t>(m_header.objId);
        if (!m_owner) m_owner = OwnerOfFirstPage(n, owner);
        m_pageOwner = OwnerOfPage(m_reader.catalog, owner, *m_owner);
        if (m_pageOwner == PageOwner::kNone) return !(m_header.flags & kPageFlagSpaceTree);
        return m_pageOwner == PageOwner::kTree;
    }

    uint32_t OwnerOfFirstPage(int64_t n, uint32_t owner) const {
        const CCatalog* catalog = m_reader.catalog;
        if (!catalog || n > UINT32_MAX || (owner != 0 && catalog->NamesTree(owner))) return owner;
        const uint32_t table = catalog->GetObjectIdAtRoot(static_cast<uint32_t>(n));
        return table != 0 ? table : owner;
    }

    // A long-value leaf: the value's chunks along the chain of leaves from
    // here, into the caller's chain or a file of the walk's own.
    void CopyLongValue(int64_t n) {
        if (LongValueChain* chain = m_context.longValueChain) {
            FollowChain(*chain, n);
            return;
        }
        const int fd = OpenLongValueFile(m_longValuePath);
        if (fd < 0) return;
        {
            LongValueChain chain(m_reader, fd, m_bound, m_owner.value_or(0));
            chain.StopWhen(m_context.progress, m_context.progressContext);
            FollowChain(chain, n);
        }
        CloseLongValueFile(fd, m_longValuePath);
    }

    // A page an earlier walk gave the chain is not read again.
    static void FollowChain(LongValueChain& chain, int64_t n) {
        if (n <= UINT32_MAX && chain.Handled(static_cast<uint32_t>(n))) return;
        int64_t current = n;
        while (const std::optional<uint32_t> next = chain.CopyPage(current)) current = *next;
    }

    // The leaf's tags are read again: in the large-page layout the first
    // reading cleared the bits that mark a node deleted or versioned.
    void ReadDataLeaf(int64_t n) {
        if (m_table == nullptr) return;
        std::vector<PageTag> again;
        m_reader.ReadTags(Page(), again);
        if (m_pageOwner == PageOwner::kNone) KeepFittingRecords(m_reader, *m_table, Page(), again);
        // The gate sees the records that are read: not those of another
        // table's shape on a page whose owner id names no tree.
        if (m_context.leafGate && !m_context.leafGate->TakeLeaf(n, Page(), again)) return;
        if (m_bound == 0)
            m_reader.ReadLeafNodes(Page(), again, m_table, 0, m_target, m_context.folderKey);
        else
            m_reader.ReadLeafNodes(Page(), again, m_table, m_context.wholeLeaf ? 0 : m_bound,
                                   m_target, 0);
    }

    // An internal page: every child in tag order, or with a bound the one
    // child that can hold it.
    void QueueChildren(PageKind kind) {
        m_nodes.clear();
        const std::unique_ptr<CColumnValue> prefix =
            m_reader.SplitInternalNodes(Page(), m_tags, m_reader.pageSize, m_nodes);
        if (m_nodes.empty()) return;
        PendingChildren pending;
        const size_t count = m_nodes.size();
        for (size_t i = 0; i < count; ++i) {
            const int position = kind == PAGE_ROOT ? static_cast<int>(100 * (i + 1) / count) : -1;
            if (m_bound != 0 && i + 1 < count && LiesBeforeBound(kind, prefix.get(), m_nodes[i])) {
                SetBar(position);
                continue;
            }
            pending.children.push_back(m_nodes[i].childPage);
            pending.barPositions.push_back(position);
            if (m_bound != 0) break;  // a bounded walk follows one child only
        }
        m_stack.push_back(std::move(pending));
    }

    // Whether every key below the child comes before the bound, read from
    // the child's separator key.
    bool LiesBeforeBound(PageKind kind, const CColumnValue* prefix, const BranchNode& node) const {
        if (m_header.flags & kPageFlagLongValue) return SeparatesBeforeValue(kind, prefix, node);
        const CColumnValue nodeKey = CopyOf(node.key);
        int64_t key = 0;
        if (kind == PAGE_ROOT)
            key = KeyToInt64(&nodeKey);
        else if (kind == PAGE_LV_ROOT)
            key = ValueToInt64(&nodeKey);
        else
            key = PrefixedKeyToInt64(prefix, &nodeKey, node.prefixLength);
        return key <= m_bound;
    }

    // Long-value trees: the child holds keys up to its separator, and the
    // value begins with its root, whose key (the id alone) comes before its
    // chunk 0. The walk goes down to the first child whose separator is not
    // below the root: a leaf that ends with the root is taken, and a leaf
    // taken too early leads on to the value along the chain of leaves. A
    // root page's tag 0 is its space header, not a key prefix.
    bool SeparatesBeforeValue(PageKind kind, const CColumnValue* prefix,
                              const BranchNode& node) const {
        const bool root = kind == PAGE_ROOT || kind == PAGE_LV_ROOT;
        const LongValueKey separator =
            LongValueKeyOf(root ? nullptr : prefix, node.prefixLength, node.key);
        return separator < LongValueKey::RootOf(CPageReader::HighDword(m_bound));
    }

    void SetBar(int position) const {
        if (position >= 0 && m_context.progressBar) m_context.progressBar->SetPos(position);
    }

    const CPageReader& m_reader;
    VisitedPageSet& m_seen;
    std::vector<uint32_t>* m_order;  // when given, receives every page added to seen
    CTableDef* m_table;
    int64_t m_bound;
    const std::string& m_longValuePath;
    RowTarget* m_target;
    const WalkContext& m_context;
    std::optional<uint32_t> m_owner;
    // A walk started from a row handler of this one borrows a buffer of its own.
    const CPageReader::ScratchLease m_scratch;
    PageHeader m_header;
    PageOwner m_pageOwner = PageOwner::kTree;  // of the page in the buffer
    std::vector<PageTag> m_tags;
    std::vector<BranchNode> m_nodes;
    std::vector<PendingChildren> m_stack;
};

void Walk(const CPageReader& reader, int64_t pageNumber, VisitedPageSet& seen,
          std::vector<uint32_t>* order, CTableDef* table, int64_t bound,
          const std::string& longValuePath, RowTarget* target, const WalkContext& context) {
    TreeWalk(reader, seen, order, table, bound, longValuePath, target, context).Run(pageNumber);
}

}  // namespace

void WalkBTree(const CPageReader& reader, int64_t pageNumber, VisitedPageSet& visited,
               CTableDef* table, int64_t bound, const std::string& longValuePath, RowTarget* target,
               const WalkContext& context) {
    Walk(reader, pageNumber, visited, nullptr, table, bound, longValuePath, target, context);
}

void CPageReader::WalkBTree(int64_t pageNumber, std::vector<uint32_t>& visited, CTableDef* table,
                            int64_t bound, const std::string& longValuePath, RowTarget* target,
                            const WalkContext& context) const {
    VisitedPageSet seen(visited.begin(), visited.end());
    Walk(*this, pageNumber, seen, &visited, table, bound, longValuePath, target, context);
}

void CPageReader::ReadTableFromIndex(CTableDef* table, uint32_t objectId, CTempRecordList& offPage,
                                     CTempRecordList& fdp, const WalkContext& context) const {
    offPage.Rewind();
    fdp.Rewind();
    const ScratchLease scratch = LeaseScratch();
    for (;;) {
        int64_t offset = 0;
        uint32_t owner = 0;
        if (!offPage.Next(&offset) || !fdp.Next(&owner)) break;
        if (StopRequested(context.progress, context.progressContext)) break;
        if (owner == objectId)
            DecodeIndexedPage(*scratch, offset, table, 0, nullptr, context.folderKey);
    }
}

CTableDef* FindTable(const std::vector<std::unique_ptr<CTableDef>>& tables,
                     const std::string& name) {
    for (const auto& table : tables)
        if (table && table->name == name) return table.get();
    return nullptr;
}

uint32_t LoadTableSchema(const CCatalogColumns& catalog, CTableDef& table, uint32_t objectId,
                         bool second) {
    const CCatalogColumns::Table* rows = catalog.Find(objectId);
    if (rows == nullptr) return 0;
    for (uint32_t i : rows->columns) {
        const CCatalogColumns::Column& c = catalog.At(i);
        table.AddColumn(catalog.Name(c), c.type, c.size, c.id, 1, catalog.DefaultValue(c), second,
                        c.codePage);
    }
    return rows->longValueTree;
}

uint32_t LoadTableSchema(const CTableDef& catalog, CTableDef& table, uint32_t objectId,
                         bool second) {
    return LoadTableSchema(catalog.CatalogColumns(), table, objectId, second);
}

uint32_t FindLongValueTree(const CCatalogColumns& catalog, uint32_t objectId) {
    const CCatalogColumns::Table* rows = catalog.Find(objectId);
    return rows ? rows->firstLongValueId : 0;
}

uint32_t FindLongValueTree(const CTableDef& catalog, uint32_t objectId) {
    return FindLongValueTree(catalog.CatalogColumns(), objectId);
}
