// Reading a table from the advance scan's page index, page by page.

#include "engine/indexed_pages.h"

#include <algorithm>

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

}  // namespace

std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds) {
    auto pages = OffsetsOf(scanner.offPage.get(), scanner.fdp.get(), objectIds);
    if (scanner.addTreeLeaves)
        for (auto& [id, offsets] : pages) scanner.addTreeLeaves(id, offsets);
    return pages;
}

std::vector<uint32_t> IndexedLongValuePages(CPageScanner& scanner, uint32_t treeId) {
    std::vector<uint32_t> pages;
    const int64_t pageSize = scanner.pageSize;
    if (treeId == 0 || pageSize <= 0) return pages;
    auto offsets = OffsetsOf(scanner.offPageLong.get(), scanner.fdpLong.get(), {treeId});
    for (int64_t offset : offsets[treeId])
        if (offset >= pageSize && offset / pageSize - 1 <= UINT32_MAX)
            pages.push_back(static_cast<uint32_t>(offset / pageSize - 1));
    return pages;
}

std::vector<int64_t> TreeLeavesOutside(const CPageReader& reader, uint32_t rootPage,
                                       const std::unordered_set<int64_t>& known,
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
        if (known.count(offset) || offset >= reader.fileSize) continue;
        if (stopBefore && stopBefore()) break;
        scratch->ReadPage(*reader.dbFile, offset, pageSize);
        const std::optional<PageHeader> header = PageHeaderOf(BufferView(scratch->page));
        if (!header) continue;
        const PageKind kind = ClassifyPageFlags(header->flags);
        if (kind == PAGE_LEAF) {
            leaves.push_back(offset);
            continue;
        }
        if (kind == PAGE_LV_LEAF) continue;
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
