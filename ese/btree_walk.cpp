// The B-tree walk, the read of a table from the page index, the table lookup
// and the schema loader.

#include "ese/btree_walk.h"

#include <cstring>

#include "ese/db_file.h"
#include "ese/keys.h"
#include "ese/long_value.h"
#include "ese/temp_record_list.h"

namespace {

uint32_t LoadFlags(const PageBuffer& page) { return PageHeaderOf(BufferView(page))->flags; }

// One internal page whose children are still to be walked.
struct PendingChildren {
    std::vector<uint32_t> children;
    std::vector<int> barPositions;  // sent before descending; -1 for none
    size_t next = 0;
};

// The walk proper; order, when given, receives every page added to seen.
// The walk keeps its own stack of pages still to visit instead of
// recursing: a damaged tree whose internal pages point on to further
// internal pages can then be as deep as the file without exhausting the
// stack. Pages are visited in the same order as a depth-first recursion.
void Walk(const CPageReader& reader, int64_t pageNumber, VisitedPageSet& seen,
          std::vector<uint32_t>* order, CTableDef* table, int64_t bound,
          const std::string& longValuePath, RowTarget* target, const WalkContext& context) {
    const int64_t pageSize = reader.pageSize;
    const int64_t fileSize = reader.fileSize;
    CDbFile* dbFile = reader.dbFile;
    std::vector<PendingChildren> stack;
    // Every read writes the page's bytes only; the rest of the buffer is
    // zero as the reader lends it (the tag reader only clears bits there).
    // A walk started from a row handler of this one borrows a buffer of its own.
    const CPageReader::ScratchLease scratch = reader.LeaseScratch();
    PageBuffer* const page = &scratch->page;
    std::vector<PageTag> tags;
    std::vector<BranchNode> nodes;

    // Reads one page and handles it; an internal page leaves its children on the stack.
    auto visit = [&](int64_t n) {
        if (StopRequested(context.progress, context.progressContext)) return;
        if (n < 0 || dbFile == nullptr || pageSize <= 0) return;
        if (n > (INT64_MAX / pageSize) - 1 || (n + 1) * pageSize > fileSize) return;
        scratch->ReadPage(*dbFile, (n + 1) * pageSize, pageSize);
        tags.clear();
        reader.ReadTags(*page, tags);
        const PageKind kind = ClassifyPageFlags(LoadFlags(*page));

        if (kind == PAGE_LV_LEAF) {
            const int fd = OpenLongValueFile(longValuePath);
            if (fd < 0) return;
            {
                LongValueChain chain(reader, fd, bound);
                int64_t current = n;
                while (const std::optional<uint32_t> next = chain.CopyPage(current))
                    current = *next;
            }
            CloseLongValueFile(fd, longValuePath);
            return;
        }
        if (kind == PAGE_LEAF) {
            if (table == nullptr) return;
            if (bound == 0) {
                reader.ParseLeafPage(*page, table, 0, target, context.folderKey);
                return;
            }
            std::vector<PageTag> again;
            reader.ReadTags(*page, again);
            reader.ReadLeafNodes(*page, again, table, context.wholeLeaf ? 0 : bound, target, 0);
            return;
        }

        nodes.clear();
        const std::unique_ptr<CColumnValue> prefix =
            reader.SplitInternalNodes(*page, tags, pageSize, nodes);
        if (nodes.empty()) return;
        PendingChildren pending;
        const size_t count = nodes.size();
        for (size_t i = 0; i < count; ++i) {
            const int position = kind == PAGE_ROOT ? static_cast<int>(100 * (i + 1) / count) : -1;
            if (bound != 0 && i + 1 < count) {
                const CColumnValue nodeKey = CopyOf(nodes[i].key);
                int64_t key = 0;
                if (kind == PAGE_ROOT)
                    key = KeyToInt64(&nodeKey);
                else if (kind == PAGE_LV_ROOT)
                    key = ValueToInt64(&nodeKey);
                else
                    key = PrefixedKeyToInt64(prefix.get(), &nodeKey, nodes[i].prefixLength);
                if (key <= bound) {
                    if (position >= 0 && context.progressBar) context.progressBar->SetPos(position);
                    continue;
                }
            }
            pending.children.push_back(nodes[i].childPage);
            pending.barPositions.push_back(position);
            if (bound != 0) break;  // a bounded walk follows one child only
        }
        stack.push_back(std::move(pending));
    };

    visit(pageNumber);
    while (!stack.empty()) {
        PendingChildren& top = stack.back();
        if (top.next >= top.children.size()) {
            stack.pop_back();
            continue;
        }
        const size_t i = top.next++;
        const uint32_t child = top.children[i];
        if (top.barPositions[i] >= 0 && context.progressBar)
            context.progressBar->SetPos(top.barPositions[i]);
        if (!seen.insert(child).second) continue;
        if (order) order->push_back(child);
        visit(child);  // may push onto the stack; top is not used after this
    }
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
