// Reading a table from the advance scan's page index, page by page.

#include "engine/indexed_pages.h"

#include "ese/long_value.h"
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
    return OffsetsOf(scanner.offPage.get(), scanner.fdp.get(), objectIds);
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

void ExtractLongValueFromPages(const CPageReader& reader, const std::vector<uint32_t>& pages,
                               const std::string& path, int64_t longValueId) {
    const int fd = OpenLongValueFile(path);
    if (fd < 0) return;
    LongValueChain chain(reader, fd, longValueId);
    for (uint32_t page : pages)
        if (!chain.Handled(page)) chain.CopyPage(page);
    CloseLongValueFile(fd, path);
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
