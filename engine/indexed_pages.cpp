// Reading a table from the advance scan's page index, page by page.

#include "engine/indexed_pages.h"

#include "ese/page_reader.h"
#include "ese/page_scanner.h"
#include "ese/temp_record_list.h"

std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds) {
    std::unordered_map<uint32_t, std::vector<int64_t>> pages;
    for (uint32_t id : objectIds) pages[id];
    if (!scanner.offPage || !scanner.fdp || objectIds.empty()) return pages;
    scanner.offPage->Rewind();
    scanner.fdp->Rewind();
    int64_t offset = 0;
    uint32_t owner = 0;
    while (scanner.offPage->Next(&offset) && scanner.fdp->Next(&owner)) {
        if (owner == 0 || offset < 0) continue;
        auto found = pages.find(owner);
        if (found != pages.end()) found->second.push_back(offset);
    }
    return pages;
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
