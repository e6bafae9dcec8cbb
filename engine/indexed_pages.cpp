// Reading a table from the advance scan's page index, page by page.

#include "engine/indexed_pages.h"

#include <algorithm>

#include "ese/db_file.h"
#include "ese/page_reader.h"
#include "ese/page_scanner.h"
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

// The database time in the page's header; 0 when it cannot be read.
uint64_t DbTimeOfPage(CDbFile* file, int64_t pageSize, uint32_t pageNumber) {
    uint8_t header[40] = {};  // the fields both page layouts share
    const int64_t offset = (int64_t{pageNumber} + 1) * pageSize;
    if (file == nullptr || pageSize <= 0 ||
        file->ReadAt(offset, header, sizeof header) != sizeof header)
        return 0;
    const std::optional<PageHeader> fields = PageHeaderOf(ByteView(header, sizeof header));
    return fields ? fields->dbTime : 0;
}

}  // namespace

std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds) {
    auto pages = OffsetsOf(scanner.offPage.get(), scanner.fdp.get(), objectIds);
    if (scanner.addTreeLeaves)
        for (auto& [id, offsets] : pages) scanner.addTreeLeaves(id, offsets);
    return pages;
}

std::vector<int64_t> IndexedLongValueLeaves(CPageScanner& scanner, uint32_t treeId) {
    if (treeId == 0) return {};
    return std::move(
        OffsetsOf(scanner.offPageLong.get(), scanner.fdpLong.get(), {treeId})[treeId]);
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
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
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

std::vector<int64_t> IndexedLeafPages(CPageScanner& scanner, uint32_t objectId) {
    if (objectId == 0) return {};
    return std::move(IndexedLeafPagesOf(scanner, {objectId})[objectId]);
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
