#pragma once
// Long values: a value too long for its record lies in chunks on the leaf
// pages of its table's long-value tree. These pieces assemble one into a file
// from the page index of the advance scan and look records up in an index.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ese/column_value.h"
#include "ese/page_reader.h"

class CTempRecordList;

// A long value without its root node (which declares the value's size) is
// never written past this many bytes.
constexpr uint64_t kLongValueSizeCap = uint64_t{256} << 20;

// The copy of one long value into an open file from the pages handed to it,
// along its chain of pages or in any order: every chunk is written at the
// offset its key gives, once (the first met of an offset counts), and
// nothing past the size the value's root declares (or the cap without a
// root). The chunks are gathered page by page and written when the chain
// ends (at Finish or destruction), each restored when stored compressed.
class LongValueChain {
public:
    LongValueChain(const CPageReader& reader, int fd, int64_t longValueId);
    ~LongValueChain();
    LongValueChain(const LongValueChain&) = delete;
    LongValueChain& operator=(const LongValueChain&) = delete;
    // Notes the value's root and chunks found on the page; when some were
    // and the chain goes on to a page not yet handled, that page's number.
    std::optional<uint32_t> CopyPage(int64_t pageNumber);
    // Whether the page was handled by this chain.
    bool Handled(uint32_t pageNumber) const { return m_handled.count(pageNumber) != 0; }
    // Writes the chunks gathered; later calls do nothing.
    void Finish();

private:
    struct ChunkAt {
        uint32_t page;
        uint32_t node;  // among the page's long-value nodes
    };
    const std::vector<PageNode>& ReadNodes(uint32_t pageNumber);

    const CPageReader& m_reader;
    int m_fd;
    uint32_t m_id;
    std::unique_ptr<PageBuffer> m_page;
    std::optional<uint32_t> m_pageInBuffer;
    std::unique_ptr<CColumnValue> m_prefix;  // of the page in the buffer
    std::vector<PageNode> m_nodes;           // of the page in the buffer
    uint32_t m_nextPage = 0;                 // of the page in the buffer
    std::unordered_set<uint32_t> m_handled;
    std::optional<uint32_t> m_declaredSize;
    std::map<uint32_t, ChunkAt> m_chunks;  // by offset
    bool m_finished = false;
};

// The long-value index pair (page numbers with their 4-byte long-value ids,
// appended in step) held in memory, grouped by id: the pages of one value
// without reading the lists for every value.
class CLongValueIndex {
public:
    // How the pages of one value are ordered: a page of higher rank first.
    // Freed pages keep their bytes, so a chunk may lie on a stale copy of
    // its page too; the value is taken from the copy ranked first.
    using PageRank = std::function<uint64_t(uint32_t page)>;
    // Reads both lists from their start, pairing as far as both go; replaces
    // what the index held. The pages of one id keep their list order, or
    // with a rank, stand by rank and then list order.
    void Build(CTempRecordList& pages, CTempRecordList& ids);
    // The rank that the next Build orders the pages of one id by.
    void RankPagesBy(PageRank rank) { m_rank = std::move(rank); }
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
    std::vector<Entry> m_entries;  // by id; equal ids by rank, then in list order
    PageRank m_rank;
    bool m_built = false;
    uint32_t m_pageCount = 0;  // of the lists it was built from
    uint32_t m_idCount = 0;
};

// Writes the long value into a new file at path from the indexed long-value
// pages (page numbers with their 4-byte long-value ids, appended in step);
// every indexed page of the value is read once, and its chunks are placed at
// their offsets whatever the order of the pages. A file that receives no
// byte is deleted.
void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, CTempRecordList& pages, CTempRecordList& ids);
// The same from the pages given, each read once in the order given.
void ExtractLongValueFromPages(const CPageReader& reader, const std::vector<uint32_t>& pages,
                               const std::string& path, int64_t longValueId);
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
