#pragma once
// Long values: a value too long for its record lies in chunks on the leaf
// pages of its table's long-value tree. These pieces assemble one into a file
// from the page index of the advance scan and look records up in an index.

#include <compare>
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
#include "ese/progress.h"

class CTempRecordList;

// A long value without its root node (which declares the value's size) is
// never written past this many bytes.
constexpr uint64_t kLongValueSizeCap = uint64_t{256} << 20;
// A gathering that keeps the whole long value, not only its first bytes.
constexpr uint64_t kWholeLongValue = UINT64_MAX;

// What a long-value tree's key says: the value's id and, for a chunk, the
// chunk's offset in the value. The value's root node (reference count and
// size) has a key of the id alone; a chunk's key adds its offset. Keys
// order as the tree orders them: by id, and within a value the root before
// the chunks, the chunks by offset. The root and chunk 0 are thus two keys,
// although their first eight bytes read as one number.
struct LongValueKey {
    uint32_t id = 0;
    std::optional<uint32_t> offset;

    friend auto operator<=>(const LongValueKey&, const LongValueKey&) = default;
    // Where the value starts in its tree.
    static LongValueKey RootOf(uint32_t id) { return {id, std::nullopt}; }
};

// The key of a node or separator of a long-value page: the first
// prefixLength bytes of the page's key prefix (zeros where the prefix is
// shorter) and the node's own key bytes. The first four bytes are the id;
// a key longer than that names an offset (its next four bytes, zeros where
// the key is shorter). A separator cut shorter than the keys it parts thus
// stands for a key no smaller than itself.
LongValueKey LongValueKeyOf(const CColumnValue* prefix, uint16_t prefixLength, ByteView key);

// The copy of one long value into an open file from the pages handed to it,
// along its chain of pages or in any order: every chunk is written at the
// offset its key gives, once (the first met of an offset counts). Nothing is
// written past the size the value's root declares (or the cap without a
// root), nor past twice the value's chunk count times the page size: a lost
// chunk leaves a hole, and no chunk holds more than a page. The chunks are
// gathered page by page and written when the chain ends (at Finish or
// destruction), each restored when stored compressed. A chain that keeps
// only the value's first bytes writes nothing past them, and ends once the
// chunks that hold them are gathered.
class LongValueChain {
public:
    // owner, when not 0, is the object id of the long-value tree: a page
    // that another object owns is not read.
    LongValueChain(const CPageReader& reader, int fd, int64_t longValueId, uint32_t owner = 0,
                   uint64_t keep = kWholeLongValue);
    ~LongValueChain();
    LongValueChain(const LongValueChain&) = delete;
    LongValueChain& operator=(const LongValueChain&) = delete;
    // The callback asked before each page is read and each chunk written: a
    // value can span every page of the file. Once it asks to stop, no page
    // is read and nothing more is written.
    void StopWhen(ProgressFn progress, void* context);
    // Whether the copy was asked to stop.
    bool Stopped() const { return m_stopped; }
    // Notes the value's root and chunks found on the page. When the page
    // held some, or lies wholly before the value (a walk may land on the
    // leaf before the value's first), and the chain goes on to a page not
    // yet handled: that page's number.
    std::optional<uint32_t> CopyPage(int64_t pageNumber);
    // Whether the page was handled by this chain.
    bool Handled(uint32_t pageNumber) const { return m_handled.count(pageNumber) != 0; }
    // Whether the chunks gathered hold the whole value its root declares
    // (or the bytes kept of it): a chunk at every stride up to there, or a
    // lone first chunk that holds it all once restored.
    bool Complete();
    // Writes the chunks gathered; later calls do nothing.
    void Finish();
    // The most bytes a value of that many chunks is written as.
    static uint64_t SizeBound(uint64_t chunkCount, int64_t pageSize);

private:
    struct ChunkAt {
        uint32_t page;
        uint32_t node;  // among the page's long-value nodes
    };
    // Where a chunk goes in the value: how many bytes it may fill (up to
    // the next chunk, the value's end, a page); its share of the value, the
    // stride the value's chunks use where they tell one; and how many bytes
    // it fills when that is known (a chunk before others fills the stride,
    // the last one the rest of the declared size).
    struct Place {
        uint64_t room = 0;
        uint64_t share = 0;
        std::optional<uint64_t> fills;
    };
    const std::vector<PageNode>& ReadNodes(uint32_t pageNumber);
    std::optional<uint64_t> Stride() const;
    uint64_t Limit() const;
    Place PlaceOf(std::map<uint32_t, ChunkAt>::const_iterator chunk, std::optional<uint64_t> stride,
                  uint64_t limit) const;
    ByteView Restored(ByteView stored, const Place& place, std::vector<uint8_t>& buffer) const;
    // The bytes the chunk gives the value, restored when stored compressed
    // and cut to its place; buffer holds them when restored.
    ByteView BytesOf(std::map<uint32_t, ChunkAt>::const_iterator chunk,
                     std::optional<uint64_t> stride, uint64_t limit, std::vector<uint8_t>& buffer);
    // Asks the callback until it says to stop.
    bool AskStop();

    const CPageReader& m_reader;
    int m_fd;
    uint32_t m_id;
    uint32_t m_owner;
    std::unique_ptr<PageBuffer> m_page;
    std::optional<uint32_t> m_pageInBuffer;
    std::unique_ptr<CColumnValue> m_prefix;  // of the page in the buffer
    std::vector<PageNode> m_nodes;           // of the page in the buffer
    uint32_t m_nextPage = 0;                 // of the page in the buffer
    std::unordered_set<uint32_t> m_handled;
    std::optional<uint32_t> m_declaredSize;
    std::map<uint32_t, ChunkAt> m_chunks;  // by offset
    // What a lone chunk 0 gives the value, once asked.
    std::optional<uint64_t> m_loneChunkReach;
    uint64_t m_keep;
    bool m_finished = false;
    ProgressFn m_progress = nullptr;
    void* m_progressContext = nullptr;
    bool m_stopped = false;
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
// The same from the pages given, each read once in the order given (with
// keep, only until the chunks of the bytes kept are gathered), until the
// callback, asked for each page, says to stop.
void ExtractLongValueFromPages(const CPageReader& reader, const std::vector<uint32_t>& pages,
                               const std::string& path, int64_t longValueId,
                               uint64_t keep = kWholeLongValue, ProgressFn progress = nullptr,
                               void* progressContext = nullptr);
// The same from the index held in memory.
void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, const CLongValueIndex& index,
                               uint64_t keep = kWholeLongValue, ProgressFn progress = nullptr,
                               void* progressContext = nullptr);

// The page paired with the first 8-byte id equal to recordId; 0 when none.
uint32_t FindPageOfRecordId(int64_t recordId, CTempRecordList& pages, CTempRecordList& ids);

// Opens path for writing a long value (created or truncated, private to the
// user); -1 when it cannot be opened.
int OpenLongValueFile(const std::string& path);
// Closes the file and deletes it when nothing was written to it.
void CloseLongValueFile(int fd, const std::string& path);
