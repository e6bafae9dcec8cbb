// Reading a table from the advance scan's page index, page by page.

#include "engine/indexed_pages.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "ese/db_file.h"
#include "ese/page_reader.h"
#include "ese/page_scanner.h"
#include "ese/record_decoder.h"
#include "ese/table_schema.h"
#include "ese/temp_record_list.h"

namespace {

// The byte offsets paired with each wanted owner in a pair of page-index lists.
std::unordered_map<uint32_t, std::vector<int64_t>> OffsetsOf(
    CTempRecordList* offsets, CTempRecordList* owners,
    const std::unordered_set<uint32_t>& objectIds) {
    std::unordered_map<uint32_t, std::vector<int64_t>> pages;
    for (uint32_t id : objectIds) pages[id];
    if (!offsets || !owners || objectIds.empty()) return pages;
    offsets->Rewind();
    owners->Rewind();
    int64_t offset = 0;
    uint32_t owner = 0;
    while (offsets->Next(&offset) && owners->Next(&owner)) {
        if (owner == 0 || offset < 0) continue;
        auto found = pages.find(owner);
        if (found != pages.end()) found->second.push_back(offset);
    }
    return pages;
}

// The header of the page at the byte offset; nothing when it cannot be read.
std::optional<PageHeader> HeaderAt(CDbFile* file, int64_t offset) {
    uint8_t header[40] = {};  // the fields both page layouts share
    if (file == nullptr || offset < 0 ||
        file->ReadAt(offset, header, sizeof header) != sizeof header)
        return std::nullopt;
    return PageHeaderOf(ByteView(header, sizeof header));
}

// The byte offsets of the data leaf pages each wanted owner holds in the
// page index, in file order, read from the owners' runs of entries.
std::unordered_map<uint32_t, std::vector<int64_t>> DataLeafOffsetsOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds) {
    std::unordered_map<uint32_t, std::vector<int64_t>> pages;
    for (uint32_t id : objectIds) pages[id];
    CTempRecordList* offsets = scanner.offPage.get();
    CTempRecordList* owners = scanner.fdp.get();
    if (!offsets || !owners || objectIds.empty()) return pages;
    CPageScanner::OwnerRuns& made = scanner.dataLeafRuns;
    if (!made.made || made.entries != owners->GetCount()) {
        made.runs.clear();
        made.entries = owners->GetCount();
        made.made = true;
        owners->Rewind();
        uint32_t owner = 0;
        for (uint32_t i = 0; owners->Next(&owner); ++i) {
            auto& runs = made.runs[owner];
            if (!runs.empty() && runs.back().first + runs.back().second == i)
                ++runs.back().second;
            else
                runs.push_back({i, 1});
        }
    }
    for (auto& [id, found] : pages) {
        const auto runs = made.runs.find(id);
        if (id == 0 || runs == made.runs.end()) continue;
        for (const auto& [first, count] : runs->second) {
            const size_t at = found.size();
            found.resize(at + count);
            found.resize(at + offsets->ReadAt(first, count, found.data() + at));
        }
        std::erase_if(found, [](int64_t offset) { return offset < 0; });
    }
    return pages;
}

// The database time in the page's header; 0 when it cannot be read.
uint64_t DbTimeOfPage(CDbFile* file, int64_t pageSize, uint32_t pageNumber) {
    if (pageSize <= 0) return 0;
    const std::optional<PageHeader> fields = HeaderAt(file, (int64_t{pageNumber} + 1) * pageSize);
    return fields ? fields->dbTime : 0;
}

// The node's whole key: as many bytes of the page's key prefix as the node
// shares, then its own suffix. False when it does not lie in the page.
bool NodeKey(const CPageReader& reader, const PageBuffer& page, ByteView prefix, const PageTag& tag,
             std::string& key) {
    const std::optional<NodeFrame> node = reader.FrameNode(page, tag);
    const ByteView view = BufferView(page);
    const std::optional<uint16_t> length =
        node ? NodeKeyLengthWord(view, reader.pageSize, *node) : std::nullopt;
    const std::optional<ByteView> suffix =
        length ? view.Sub(node->keyField + 2, *length) : std::nullopt;
    if (!suffix || node->prefixLength > prefix.size()) return false;
    key.assign(reinterpret_cast<const char*>(prefix.data()), node->prefixLength);
    key.append(reinterpret_cast<const char*>(suffix->data()), suffix->size());
    return true;
}

// The key prefix a leaf page's nodes share (its tag 0); empty where tag 0
// lies outside the page. tags holds at least tag 0.
ByteView KeyPrefixOf(const CPageReader& reader, const PageBuffer& page,
                     const std::vector<PageTag>& tags) {
    return BufferView(page)
        .Sub(reader.HeaderSize() + tags[0].offset, tags[0].size)
        .value_or(ByteView());
}

// Calls visit(tag, key) for every record node of a leaf page whose tags
// were read (not tag 0, the key prefix, nor deleted nodes) whose key lies
// in the page.
template <typename Visit>
void ForEachRecordKey(const CPageReader& reader, const PageBuffer& page, std::vector<PageTag>& tags,
                      Visit visit) {
    if (tags.empty()) return;
    const ByteView prefix = KeyPrefixOf(reader, page, tags);
    std::string key;
    for (size_t i = 1; i < tags.size(); ++i)
        if (!(tags[i].flags & kTagFlagDeleted) && NodeKey(reader, page, prefix, tags[i], key))
            visit(tags[i], key);
}

// One page of a table in a read of its records by copies: whether the
// table's tree reaches it, its database time and the range of its records'
// keys.
struct PageCopy {
    int64_t offset = 0;
    bool reached = false;
    bool beyondIndex = false;
    uint64_t dbTime = 0;
    bool hasKeys = false;
    std::string low, high;
    // Another page's key range overlaps this one's: its records are taken
    // key by key.
    bool contested = false;
};

// The table's pages with their key ranges, in the order their records are
// taken: by rank, those of one rank in their order. None when a stop cut the
// reading of the pages short.
std::vector<PageCopy> RankedCopies(const CPageReader& reader, const TableLeafPages& pages,
                                   const std::function<bool()>& stopBefore) {
    std::vector<PageCopy> copies;
    copies.reserve(pages.offsets.size());
    const CPageReader::ScratchLease scratch = reader.LeaseScratch();
    for (size_t i = 0; i < pages.offsets.size(); ++i) {
        // Ranks of some pages alone would take an older copy for the live one.
        if (stopBefore && stopBefore()) return {};
        PageCopy& copy = copies.emplace_back();
        copy.offset = pages.offsets[i];
        copy.beyondIndex = i >= pages.indexedCount;
        copy.reached = copy.beyondIndex || !std::binary_search(pages.unreached.begin(),
                                                               pages.unreached.end(), copy.offset);
        if (reader.dbFile == nullptr) continue;
        scratch->ReadPage(*reader.dbFile, copy.offset, reader.pageSize);
        const std::optional<PageHeader> header = PageHeaderOf(BufferView(scratch->page));
        if (!header) continue;
        copy.dbTime = header->dbTime;
        scratch->tags.clear();
        reader.ReadTags(scratch->page, scratch->tags);
        ForEachRecordKey(reader, scratch->page, scratch->tags,
                         [&](PageTag&, const std::string& key) {
                             if (!copy.hasKeys || key < copy.low) copy.low = key;
                             if (!copy.hasKeys || key > copy.high) copy.high = key;
                             copy.hasKeys = true;
                         });
    }
    // Overlapping key ranges, found by a sweep over the ranges by their low
    // ends: a page overlaps one before it when it starts at or below the
    // highest end so far.
    std::vector<PageCopy*> byLow;
    for (PageCopy& copy : copies)
        if (copy.hasKeys) byLow.push_back(&copy);
    std::sort(byLow.begin(), byLow.end(),
              [](const PageCopy* a, const PageCopy* b) { return a->low < b->low; });
    PageCopy* highest = nullptr;
    for (PageCopy* copy : byLow) {
        if (highest && copy->low <= highest->high) copy->contested = highest->contested = true;
        if (!highest || copy->high > highest->high) highest = copy;
    }
    SortByCopyRank(copies,
                   [](const PageCopy& copy) { return PageCopyRank(copy.reached, copy.dbTime); });
    return copies;
}

}  // namespace

// One read's use of the reach: a stop asked for during it stays for the rest
// of it (the walks after it ask no more), and what it added to the reach is
// taken out again when it was stopped.
class TreeReachOfTables::Read {
public:
    Read(TreeReachOfTables& reach, const std::function<bool()>& stopBefore)
        : m_reach(reach), m_stopBefore(stopBefore) {}
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() {
        if (!m_stopped) return;
        for (uint32_t id : m_newTables) m_reach.m_tables.erase(id);
        for (uint32_t id : m_newOwned) m_reach.m_ownedAndReached.erase(id);
        if (m_madeBeyondTheirIndex) {
            m_reach.m_beyondTheirIndex.clear();
            m_reach.m_beyondTheirIndexFound = false;
        }
    }

    bool Stopped() {
        if (!m_stopped && m_stopBefore && m_stopBefore()) m_stopped = true;
        return m_stopped;
    }

    // The table's reach, found once; indexed, when given, is what the index
    // holds for it.
    Reach& ReachOfTable(uint32_t objectId, uint32_t rootPage, const std::vector<int64_t>* indexed) {
        auto [found, isNew] = m_reach.m_tables.try_emplace(objectId);
        if (isNew) {
            m_newTables.push_back(objectId);
            found->second = ReachOf(
                objectId, rootPage,
                indexed ? *indexed : DataLeafOffsetsOf(*m_reach.m_scanner, {objectId})[objectId]);
        }
        return found->second;
    }

    // The pages that some table's tree reaches beyond what the index holds
    // for that table, found once for every table of the catalog.
    const std::unordered_set<int64_t>& ReachedBeyondTheirIndex() {
        if (!m_reach.m_beyondTheirIndexFound) {
            m_madeBeyondTheirIndex = true;
            m_reach.m_beyondTheirIndexFound = true;
            for (const auto& [id, root] : m_reach.m_roots) {
                if (Stopped()) break;
                const Reach& reach = ReachOfTable(id, root, nullptr);
                m_reach.m_beyondTheirIndex.insert(reach.beyondIndex.begin(),
                                                  reach.beyondIndex.end());
            }
        }
        return m_reach.m_beyondTheirIndex;
    }

private:
    Reach ReachOf(uint32_t objectId, uint32_t rootPage, const std::vector<int64_t>& indexed) {
        const std::unordered_set<int64_t> known(indexed.begin(), indexed.end());
        const std::vector<int64_t> leaves =
            TreeLeaves(*m_reach.m_reader, rootPage, known, PAGE_LEAF, StopBefore());
        const std::unordered_set<int64_t> reached(leaves.begin(), leaves.end());
        Reach reach;
        for (int64_t offset : leaves)
            if (!known.count(offset) && !OwnedAndReachedByAnother(objectId, offset))
                reach.beyondIndex.push_back(offset);
        for (int64_t offset : indexed)
            if (!reached.count(offset)) reach.unreached.push_back(offset);
        std::sort(reach.unreached.begin(), reach.unreached.end());
        return reach;
    }

    // The page's header names another table of the catalog, which holds it
    // in the index and whose tree reaches it.
    bool OwnedAndReachedByAnother(uint32_t objectId, int64_t offset) {
        const std::optional<PageHeader> header = HeaderAt(m_reach.m_reader->dbFile, offset);
        const auto owner = header ? static_cast<uint32_t>(header->objId) : 0;
        const auto root = m_reach.m_roots.find(owner);
        if (owner == 0 || owner == objectId || root == m_reach.m_roots.end()) return false;
        auto [found, isNew] = m_reach.m_ownedAndReached.try_emplace(owner);
        if (isNew) {
            m_newOwned.push_back(owner);
            const std::vector<int64_t> owned =
                std::move(DataLeafOffsetsOf(*m_reach.m_scanner, {owner})[owner]);
            const std::unordered_set<int64_t> known(owned.begin(), owned.end());
            for (int64_t leaf :
                 TreeLeaves(*m_reach.m_reader, root->second, known, PAGE_LEAF, StopBefore()))
                if (known.count(leaf)) found->second.insert(leaf);
        }
        return found->second.count(offset) != 0;
    }

    std::function<bool()> StopBefore() {
        return [this] { return Stopped(); };
    }

    TreeReachOfTables& m_reach;
    const std::function<bool()>& m_stopBefore;
    bool m_stopped = false;
    std::vector<uint32_t> m_newTables;
    std::vector<uint32_t> m_newOwned;
    bool m_madeBeyondTheirIndex = false;
};

void TreeReachOfTables::Take(const CPageReader& reader, CPageScanner& scanner,
                             std::unordered_map<uint32_t, uint32_t> roots) {
    Forget();
    m_reader = &reader;
    m_scanner = &scanner;
    m_roots = std::move(roots);
}

void TreeReachOfTables::Forget() {
    m_tables.clear();
    m_ownedAndReached.clear();
    m_beyondTheirIndex.clear();
    m_beyondTheirIndexFound = false;
}

size_t TreeReachOfTables::AddTreeLeaves(uint32_t objectId, std::vector<int64_t>& offsets,
                                        std::vector<int64_t>& unreached,
                                        const std::function<bool()>& stopBefore, bool& stopped) {
    stopped = false;
    const auto root = m_roots.find(objectId);
    if (!Knows() || root == m_roots.end()) {
        unreached = offsets;
        std::sort(unreached.begin(), unreached.end());
        return 0;
    }
    Read read(*this, stopBefore);
    Reach& reach = read.ReachOfTable(objectId, root->second, &offsets);
    // A page the index holds for this table that its tree does not reach
    // but another table's does is that table's: its header was damaged into
    // this table's object id.
    if (!reach.unreached.empty() && !reach.othersChecked && !read.Stopped()) {
        const std::unordered_set<int64_t>& others = read.ReachedBeyondTheirIndex();
        if (!read.Stopped()) {
            reach.othersChecked = true;
            std::vector<int64_t> own;
            for (int64_t offset : reach.unreached)
                (others.count(offset) ? reach.othersPages : own).push_back(offset);
            reach.unreached = std::move(own);
        }
    }
    if (read.Stopped()) {
        stopped = true;
        offsets.clear();
        unreached.clear();
        return 0;
    }
    if (!reach.othersPages.empty())
        std::erase_if(offsets, [&](int64_t offset) {
            return std::binary_search(reach.othersPages.begin(), reach.othersPages.end(), offset);
        });
    offsets.insert(offsets.end(), reach.beyondIndex.begin(), reach.beyondIndex.end());
    unreached = reach.unreached;
    return reach.beyondIndex.size();
}

TableLeafPages IndexedTablePages(CPageScanner& scanner, TreeReachOfTables* reach, uint32_t objectId,
                                 const std::function<bool()>& stopBefore) {
    if (objectId == 0) return {};
    return std::move(IndexedTablePagesOf(scanner, reach, {objectId}, stopBefore)[objectId]);
}

std::unordered_map<uint32_t, TableLeafPages> IndexedTablePagesOf(
    CPageScanner& scanner, TreeReachOfTables* reach, const std::unordered_set<uint32_t>& objectIds,
    const std::function<bool()>& stopBefore) {
    std::unordered_map<uint32_t, TableLeafPages> tables;
    for (auto& [id, offsets] : DataLeafOffsetsOf(scanner, objectIds)) {
        TableLeafPages& table = tables[id];
        table.indexedCount = offsets.size();
        if (reach && reach->Knows()) {
            table.indexedCount = offsets.size() - reach->AddTreeLeaves(id, offsets, table.unreached,
                                                                       stopBefore, table.stopped);
        } else {
            table.unreached = offsets;
            std::sort(table.unreached.begin(), table.unreached.end());
        }
        table.offsets = std::move(offsets);
    }
    return tables;
}

void DecodeLiveCopies(const CPageReader& reader, const TableLeafPages& pages, CTableDef* table,
                      int64_t messageKey, RowTarget* target, uint64_t folderKey,
                      const std::function<bool()>& stopBefore) {
    if (!table || pages.stopped) return;
    const NodeFilter fitting = [&](const PageBuffer& page, std::vector<PageTag>& tags) {
        KeepFittingRecords(reader, *table, page, tags);
    };
    const CPageReader::ScratchLease scratch = reader.LeaseScratch();
    if (pages.unreached.empty() && !pages.reachedCopies) {
        for (size_t i = 0; i < pages.offsets.size(); ++i) {
            if (stopBefore && stopBefore()) break;
            reader.DecodeIndexedPage(*scratch, pages.offsets[i], table, messageKey, target,
                                     folderKey, i < pages.indexedCount ? NodeFilter() : fitting);
        }
        return;
    }
    // Copies of a leaf: the keys of pages whose ranges overlap are taken
    // once, from the first page in rank order that holds them.
    std::unordered_set<std::string> taken;
    const std::vector<PageCopy> copies = RankedCopies(reader, pages, stopBefore);
    for (const PageCopy& copy : copies) {
        if (stopBefore && stopBefore()) break;
        if (!copy.contested && !copy.beyondIndex) {
            reader.DecodeIndexedPage(*scratch, copy.offset, table, messageKey, target, folderKey);
            continue;
        }
        reader.DecodeIndexedPage(
            *scratch, copy.offset, table, messageKey, target, folderKey,
            [&](const PageBuffer& page, std::vector<PageTag>& tags) {
                if (copy.beyondIndex) KeepFittingRecords(reader, *table, page, tags);
                if (copy.contested)
                    ForEachRecordKey(reader, page, tags, [&](PageTag& tag, const std::string& key) {
                        if (!taken.insert(key).second) tag.flags |= kTagFlagDeleted;
                    });
            });
    }
}

bool LeafKeyOrder::TakeLeaf(int64_t pageNumber, const PageBuffer& page,
                            const std::vector<PageTag>& tags) {
    // The first and the last record keys: a page keeps its nodes in key order.
    size_t first = 1, last = tags.size();
    while (first < last && (tags[first].flags & kTagFlagDeleted)) ++first;
    while (last > first && (tags[last - 1].flags & kTagFlagDeleted)) --last;
    // A leaf without a record to read is no copy of any.
    if (first >= last) return !m_broken;
    m_leaves.push_back((pageNumber + 1) * m_reader.pageSize);
    if (m_broken) return false;
    const ByteView prefix = KeyPrefixOf(m_reader, page, tags);
    if (!NodeKey(m_reader, page, prefix, tags[first], m_key)) return true;
    if (m_keyed && m_key <= m_lastKey) {
        m_broken = true;
        return false;
    }
    if (NodeKey(m_reader, page, prefix, tags[last - 1], m_key)) {
        m_lastKey.swap(m_key);
        m_keyed = true;
    }
    return true;
}

TableLeafPages LeafKeyOrder::ReachedCopies() const {
    TableLeafPages pages;
    pages.offsets = m_leaves;
    std::sort(pages.offsets.begin(), pages.offsets.end());
    pages.indexedCount = pages.offsets.size();
    pages.reachedCopies = true;
    return pages;
}

std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, TreeReachOfTables* reach,
    const std::unordered_set<uint32_t>& objectIds) {
    std::unordered_map<uint32_t, std::vector<int64_t>> pages;
    for (auto& [id, table] : IndexedTablePagesOf(scanner, reach, objectIds))
        pages[id] = std::move(table.offsets);
    return pages;
}

std::vector<int64_t> IndexedLongValueLeaves(CPageScanner& scanner, uint32_t treeId) {
    if (treeId == 0) return {};
    return std::move(OffsetsOf(scanner.offPageLong.get(), scanner.fdpLong.get(), {treeId})[treeId]);
}

std::vector<uint32_t> IndexedLongValuePages(CPageScanner& scanner, uint32_t treeId) {
    std::vector<uint32_t> pages;
    const int64_t pageSize = scanner.pageSize;
    if (treeId == 0 || pageSize <= 0) return pages;
    for (int64_t offset : IndexedLongValueLeaves(scanner, treeId))
        if (offset >= pageSize && offset / pageSize - 1 <= UINT32_MAX)
            pages.push_back(static_cast<uint32_t>(offset / pageSize - 1));
    // A value's chunks are taken from the first page met that holds them:
    // the newest copy of a page first.
    std::vector<std::pair<uint64_t, uint32_t>> ranked;
    ranked.reserve(pages.size());
    for (uint32_t page : pages)
        ranked.push_back({PageCopyRank(false, DbTimeOfPage(scanner.dbFile, pageSize, page)), page});
    SortByCopyRank(ranked, [](const auto& copy) { return copy.first; });
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = ranked[i].second;
    return pages;
}

std::vector<int64_t> TreeLeaves(const CPageReader& reader, uint32_t rootPage,
                                const std::unordered_set<int64_t>& known, PageKind leafKind,
                                const std::function<bool()>& stopBefore) {
    std::vector<int64_t> leaves;
    const int64_t pageSize = reader.pageSize;
    if (rootPage == 0 || reader.dbFile == nullptr || pageSize <= 0) return leaves;
    const CPageReader::ScratchLease scratch = reader.LeaseScratch();
    std::vector<BranchNode> nodes;
    std::unordered_set<uint32_t> seen{rootPage};
    std::vector<uint32_t> pending{rootPage};
    while (!pending.empty()) {
        const uint32_t n = pending.back();
        pending.pop_back();
        const int64_t offset = (int64_t{n} + 1) * pageSize;
        if (offset >= reader.fileSize) continue;
        if (known.count(offset)) {
            leaves.push_back(offset);
            continue;
        }
        if (stopBefore && stopBefore()) break;
        scratch->ReadPage(*reader.dbFile, offset, pageSize);
        const std::optional<PageHeader> header = PageHeaderOf(BufferView(scratch->page));
        if (!header) continue;
        const PageKind kind = ClassifyPageFlags(header->flags);
        if (kind == leafKind) {
            leaves.push_back(offset);
            continue;
        }
        if (kind == PAGE_LV_LEAF || kind == PAGE_LEAF) continue;
        scratch->tags.clear();
        reader.ReadTags(scratch->page, scratch->tags);
        nodes.clear();
        reader.SplitInternalNodes(scratch->page, scratch->tags, pageSize, nodes);
        // Taken from the stack last child first, so leaves come in tree order.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if (seen.insert(it->childPage).second) pending.push_back(it->childPage);
    }
    return leaves;
}

std::vector<int64_t> TreeLeavesOutside(const CPageReader& reader, uint32_t rootPage,
                                       const std::unordered_set<int64_t>& known,
                                       const std::function<bool()>& stopBefore) {
    std::vector<int64_t> leaves = TreeLeaves(reader, rootPage, known, PAGE_LEAF, stopBefore);
    std::erase_if(leaves, [&](int64_t offset) { return known.count(offset) != 0; });
    return leaves;
}

uint64_t PageCopyRank(bool reachedByTree, uint64_t dbTime) {
    constexpr uint64_t kReached = uint64_t{1} << 63;
    return (reachedByTree ? kReached : 0) | (dbTime & ~kReached);
}

uint64_t PageCopyRank(const CPageReader& reader, uint32_t pageNumber, bool reachedByTree) {
    return PageCopyRank(reachedByTree, DbTimeOfPage(reader.dbFile, reader.pageSize, pageNumber));
}

std::vector<int64_t> IndexedLeafPages(CPageScanner& scanner, TreeReachOfTables* reach,
                                      uint32_t objectId) {
    if (objectId == 0) return {};
    return std::move(IndexedLeafPagesOf(scanner, reach, {objectId})[objectId]);
}

void DecodeIndexedPages(const CPageReader& reader, const std::vector<int64_t>& offsets,
                        CTableDef* table, int64_t messageKey, RowTarget* target, uint64_t folderKey,
                        const std::function<bool()>& stopBefore) {
    const CPageReader::ScratchLease scratch = reader.LeaseScratch();
    for (int64_t offset : offsets) {
        if (stopBefore && stopBefore()) break;
        reader.DecodeIndexedPage(*scratch, offset, table, messageKey, target, folderKey);
    }
}
