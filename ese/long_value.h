#pragma once
// Long values: a value too long for its record lies in chunks on the leaf
// pages of its table's long-value tree. These pieces assemble one into a file
// from the page index of the advance scan and look records up in an index.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ese/column_value.h"
#include "ese/page_reader.h"

class CTempRecordList;

// The copy of one long value along its chain of pages into an open file,
// with the pages already handled kept by hash and one page buffer for the
// whole chain, so that a value of many pages costs one read per page.
class LongValueChain {
public:
    LongValueChain(const CPageReader& reader, int fd, int64_t longValueId);
    // Appends the value's chunks found on the page; when some were and the
    // chain goes on to a page not yet handled, that page's number.
    std::optional<uint32_t> CopyPage(int64_t pageNumber);
    // Whether the page was handled by this chain.
    bool Handled(uint32_t pageNumber) const { return m_handled.count(pageNumber) != 0; }

private:
    const CPageReader& m_reader;
    int m_fd;
    int64_t m_longValueId;
    std::unique_ptr<PageBuffer> m_page;
    std::unordered_set<uint32_t> m_handled;
};

// The long-value index pair (page numbers with their 4-byte long-value ids,
// appended in step) held in memory, grouped by id: the pages of one value
// without reading the lists for every value.
class CLongValueIndex {
public:
    // Reads both lists from their start, pairing as far as both go; replaces
    // what the index held.
    void Build(CTempRecordList& pages, CTempRecordList& ids);
    bool IsBuilt() const { return m_built; }
    // Whether it was built from the lists as long as they are now (lists
    // only grow).
    bool IsBuiltFrom(const CTempRecordList& pages, const CTempRecordList& ids) const;
    // The pages paired with the id, in list order (a page as often as listed).
    std::vector<uint32_t> PagesOf(uint32_t id) const;

private:
    struct Entry {
        uint32_t id;
        uint32_t page;
    };
    std::vector<Entry> m_entries;  // by id; equal ids in list order
    bool m_built = false;
    uint32_t m_pageCount = 0;  // of the lists it was built from
    uint32_t m_idCount = 0;
};

// Writes the long value into a new file at path from the indexed long-value
// pages (page numbers with their 4-byte long-value ids, appended in step);
// every indexed page of the value is read once, in index order. A file that
// receives no byte is deleted.
void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, CTempRecordList& pages, CTempRecordList& ids);
// The same from the index held in memory.
void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, const CLongValueIndex& index);

// The page paired with the first 8-byte id equal to recordId; 0 when none.
uint32_t FindPageOfRecordId(int64_t recordId, CTempRecordList& pages, CTempRecordList& ids);

// Opens path for writing a long value (created or truncated, private to the
// user); -1 when it cannot be opened.
int OpenLongValueFile(const std::string& path);
// Closes the file and deletes it when nothing was written to it.
void CloseLongValueFile(int fd, const std::string& path);
