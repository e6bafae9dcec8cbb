#pragma once
// Pages of a database file: addressing, the page header, the tag array, the
// kind of a page, and the split of an internal page into child pointers and
// keys. CPageReader is the reader state that the engine and the page scanner
// embed; the record decoding works on the same state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ese/byte_view.h"
#include "ese/column_value.h"

class CCatalog;
class CDbFile;
class CTableDef;
class CTempRecordList;
struct RecordFrame;  // ese/record_decoder.h
struct WalkContext;  // ese/btree_walk.h

// Every page is read into a buffer of this size whatever the page size: the
// tag reader rewrites bytes up to header size + 32,768, which stays inside it.
constexpr size_t kPageBufferSize = 65536;
using PageBuffer = std::array<uint8_t, kPageBufferSize>;

// The checked view of a whole page buffer.
inline ByteView BufferView(const PageBuffer& page) { return ByteView(page.data(), page.size()); }

// A zero-filled page buffer on the heap (the walks nest, so not on the stack).
inline std::unique_ptr<PageBuffer> NewPageBuffer() { return std::make_unique<PageBuffer>(); }

// The smallest page size with the large-page layout.
constexpr int64_t kLargePageSize = 16384;

// Page flags that the reader tests.
constexpr uint32_t kPageFlagRoot = 0x1;
constexpr uint32_t kPageFlagLeaf = 0x2;
// The space trees that record a tree's free pages.
constexpr uint32_t kPageFlagSpaceTree = 0x20;
constexpr uint32_t kPageFlagLongValue = 0x80;
constexpr uint32_t kPageFlagNewRecordFormat = 0x800;

// The page header as read from the first bytes of a page. Every reader of
// a header field goes through PageHeaderOf: the offsets live there only.
struct PageHeader {
    uint32_t checkWord2 = 0;
    int32_t objId = 0;
    uint32_t checksum = 0;
    uint64_t dbTime = 0;
    uint16_t freeBytes = 0;
    uint16_t firstFreeOffset = 0;
    uint16_t tagCount = 0;
    uint16_t uncommittedFreeBytes = 0;
    uint32_t nextPage = 0;
    uint32_t prevPage = 0;
    uint32_t flags = 0;
};

// One taken entry of a page's tag array. The value starts at page offset
// header size + offset.
struct PageTag {
    uint16_t size = 0;
    uint16_t offset = 0;
    uint8_t flags = 0;
};

// Tag flags: a node with flags 0 or 1 begins with its key length; any other
// node begins with a common-prefix length.
constexpr uint8_t kTagFlagDeleted = 0x2;
constexpr uint8_t kTagFlagCompressedKey = 0x4;

enum PageKind : uint16_t {
    PAGE_LV_LEAF = 1,
    PAGE_LEAF = 2,
    PAGE_ROOT = 3,
    PAGE_INTERNAL = 5,
    PAGE_LV_ROOT = 6,
};

PageKind ClassifyPageFlags(uint32_t flags);

// The header fields of the page at the start of the bytes; nothing when the
// bytes are shorter than the common 40-byte header.
std::optional<PageHeader> PageHeaderOf(ByteView page);

// One node of a page, as its tag frames it: the common-prefix length (0 for
// a node without one), the key-length field's page offset and the node's end.
struct NodeFrame {
    uint16_t prefixLength = 0;
    size_t keyField = 0;
    size_t start = 0;
};

// The page layout of a page size: pages of 16 KiB and more have the 80-byte
// header and 15-bit tags with the tag flags in the value; smaller pages the
// 40-byte header and 13-bit tag offsets with the flags in the tag.
inline bool IsLargePageSize(int64_t pageSize) { return pageSize >= kLargePageSize; }
inline size_t PageHeaderSize(int64_t pageSize) { return IsLargePageSize(pageSize) ? 80 : 40; }

// Every tag slot that the header's tag count names, tag 0 first, read from
// a page of pageSize bytes without writing to it, whether or not the tag's
// value lies inside the page (TagFits says). In the large-page layout the
// flags are the top three bits of the value's first word as it stands.
// allLeafSlots reads every slot of a new-format leaf page as a tag (the
// reader's everySlot). Nothing when the count cannot be right. The slots
// replace what the list held (a list kept from page to page is not
// allocated again for every page).
void PageTagSlots(ByteView page, int64_t pageSize, bool allLeafSlots, std::vector<PageTag>& slots);

// Whether the tag's value ends inside a page of pageSize bytes.
inline bool TagFits(const PageTag& tag, int64_t pageSize) {
    return static_cast<int64_t>(PageHeaderSize(pageSize)) + tag.offset + tag.size < pageSize;
}

// Where a node's key-length field lies: after its common-prefix length
// when its tag flags say it has one (in the large-page layout the low 13
// bits of that word). Nothing when the prefix length lies outside the view.
std::optional<NodeFrame> NodeFrameOf(ByteView page, int64_t pageSize, const PageTag& tag);

// The node's key-length word as a reading after ReadTags sees it: in the
// large-page layout a node without a prefix length begins with it, and the
// version and deleted flags in its top bits, which ReadTags clears in the
// buffer, are left out. Nothing when it lies outside the view.
std::optional<uint16_t> NodeKeyLengthWord(ByteView page, int64_t pageSize, const NodeFrame& node);

// One node of a page: the number of bytes of the page's common key prefix
// (tag 0's value) that precede its key, its key suffix and its data. The
// views point into the page buffer the node was read from.
struct PageNode {
    uint16_t prefixLength = 0;
    ByteView key;
    ByteView data;
};

// A node of an internal page: its data is the number of its child page.
struct BranchNode : PageNode {
    uint32_t childPage = 0;
};

// A value of its own holding a copy of the bytes (a node's key or data).
inline CColumnValue CopyOf(ByteView bytes) {
    return CColumnValue(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// What one table read gathers its rows into. The reader hands it to the row
// sink as it was given; the sink's owner defines it (engine/store_engine.h).
struct RowTarget;

// Receives every decoded record. False frees the record; true (or no sink)
// hands it to the table's record list.
class IRowSink {
public:
    virtual bool OnRow(CTableDef& table, CDbRecord* record, int64_t messageKey,
                       RowTarget* target) = 0;

protected:
    ~IRowSink() = default;
};

// Reads one page at a byte offset into the buffer: exactly one page size of
// bytes (never more than the buffer holds); what a short read leaves of the
// page is zero. The bytes past the page size are never written, so a buffer
// that starts zero-filled needs no fill before each read.
void ReadPageAt(CDbFile& file, int64_t offset, int64_t pageSize, PageBuffer& page);

// Marks the tags of a leaf page whose nodes are not to be decoded as deleted.
using NodeFilter = std::function<void(const PageBuffer& page, std::vector<PageTag>& tags)>;

// What one read of pages works in: the page buffer and the tag list of the
// page in it, both kept from page to page.
struct PageScratch {
    PageBuffer page{};
    std::vector<PageTag> tags;
    // How far reads have written into the buffer; past that it is zero.
    size_t written = 0;

    // ReadPageAt into the buffer.
    void ReadPage(CDbFile& file, int64_t offset, int64_t pageSize);
};

class CPageReader {
public:
    CPageReader() = default;
    CPageReader(const CPageReader&) = delete;
    CPageReader& operator=(const CPageReader&) = delete;
    // Deletes the work folder with everything in it (work_folder.cpp).
    ~CPageReader();

    // The work folder, created if missing, with a trailing '/': workFolder,
    // or when that is empty the fallback folder in the private temporary
    // folder, and then empty when that folder is unavailable (work_folder.cpp).
    // The folder is made once; every call checks that it is still a real
    // folder of this user with mode 0700, and gives an empty path otherwise.
    // A folder made here that cannot be marked as the run's is removed. With
    // an empty path, errno tells why (ENOSPC, EDQUOT, EIO: the folder or its
    // mark could not be written; EEXIST: the name is taken by something else).
    std::string GetWorkFolder() const;
    // Empties the work folder (making it again when it has gone) before an
    // extraction that writes into it.
    void EmptyWorkFolder();
    // Empties it only when it was handed out since it was last emptied, so
    // that an extraction that writes nothing costs no file-system work.
    void EmptyWorkFolderIfUsed();
    // Deletes the work folder with everything in it.
    void DeleteWorkFolder();

    // The page size decides the page layout, whatever the format update:
    // pages of 16 KiB and more have the 80-byte header and 15-bit tags with
    // the tag flags in the value; smaller pages the 40-byte header and 13-bit
    // tag offsets with the flags in the tag. (Exchange 2013 and later write
    // format update 20 with 32 KiB pages; other ESE files format update 20
    // with 4 KiB pages.)
    bool IsLargePageLayout() const { return IsLargePageSize(pageSize); }
    size_t HeaderSize() const { return PageHeaderSize(pageSize); }
    // What the format update itself changes: from 17 on, tagged values and
    // long-value chunks may be stored compressed (and the store has one set
    // of tables per mailbox, which the engine decides).
    bool RestoresCompressedValues() const { return formatUpdate >= 17; }

    // Where a node's key-length field lies: after its common-prefix length
    // when its tag flags say it has one (in the large-page layout the low 13
    // bits of that word). Nothing when the prefix length lies outside the buffer.
    std::optional<NodeFrame> FrameNode(const PageBuffer& page, const PageTag& tag) const;

    // Appends the taken tags of the page, tag 0 first. In the large-page
    // layout it clears bits 5 and 6 of the second byte of every examined
    // value in the buffer, so a later reading sees the flags 0 or 4 only.
    void ReadTags(PageBuffer& page, std::vector<PageTag>& tags) const;

    // For an internal page whose tags were read: returns a copy of tag 0's
    // value (the common key prefix; null when there are no tags) and appends
    // every further node as a branch node (views into the page).
    // A copy of one tag's value (a page's key prefix, for tag 0); empty when it
    // would leave the page buffer.
    std::unique_ptr<CColumnValue> CopyTagValue(const PageBuffer& page, const PageTag& tag) const;
    std::unique_ptr<CColumnValue> SplitInternalNodes(const PageBuffer& page,
                                                     const std::vector<PageTag>& tags,
                                                     int64_t pageSizeLimit,
                                                     std::vector<BranchNode>& nodes) const;

    static uint32_t HighDword(int64_t number) {
        return static_cast<uint32_t>(static_cast<uint64_t>(number) >> 32);
    }

    // Record decoding (record_decoder.cpp). The message key and the folder
    // key filter records in the large-page layout (0: no filter); the
    // message key and the row target go on to the row sink unchanged.
    bool ParseLeafPage(PageBuffer& page, CTableDef* table, int64_t messageKey, RowTarget* target,
                       uint64_t folderKey) const;
    // Decodes every node of a leaf page whose tags were read (tag 0, the
    // page's key prefix, and deleted nodes are skipped).
    void ReadLeafNodes(const PageBuffer& page, const std::vector<PageTag>& tags, CTableDef* table,
                       int64_t messageKey, RowTarget* target, uint64_t folderKey) const;
    // Decodes the record framed frameSize bytes from frameStart of the page
    // and hands it on; false when the frame holds no record.
    bool ReadRecord(CTableDef* table, const PageBuffer& page, size_t frameStart, uint16_t frameSize,
                    int64_t messageKey, RowTarget* target, uint64_t folderKey) const;
    // The decoding proper; null when a key filter refuses the record.
    // The fixed data starts at fixedStart of the frame, the variable-offset
    // array at variableArray; variableAreaSize bytes of variable data and
    // tagged area follow the array to the frame's end.
    std::unique_ptr<CDbRecord> DecodeRecord(const CTableDef* table, const RecordFrame& frame,
                                            uint16_t fixedStart, uint16_t variableArray,
                                            uint16_t variableAreaSize, uint64_t folderKey,
                                            int64_t messageKey, uint8_t lastVariableId,
                                            uint8_t lastFixedId) const;
    static uint16_t FixedColumnSize(uint32_t columnType);
    bool MatchKeyColumn(const CTableDef* table, const RecordFrame& frame, uint16_t c, uint16_t vS,
                        uint64_t wanted, const std::string& columnName) const;

    // B-tree walk and table reads (btree_walk.cpp).
    void WalkBTree(int64_t pageNumber, std::vector<uint32_t>& visited, CTableDef* table,
                   int64_t bound, const std::string& longValuePath, RowTarget* target,
                   const WalkContext& context) const;
    // Decodes every indexed data leaf page of the object id, in file order.
    void ReadTableFromIndex(CTableDef* table, uint32_t objectId, CTempRecordList& offPage,
                            CTempRecordList& fdp, const WalkContext& context) const;
    // Reads the data leaf page that the page index lists at the byte offset
    // into the scratch and hands its records, decoded with the table's
    // descriptor, to the row sink with the key filters and the target. The
    // space trees that record a table's free pages carry the table's object
    // id on leaf pages too: their nodes are not records, so such a page is
    // skipped. Nothing is read without a table or a file, nor at a negative
    // offset (a failed positioning would decode the page read before again).
    // keepNodes, when given, may mark tags of the page deleted before its
    // nodes are decoded, so that those nodes are not.
    void DecodeIndexedPage(PageScratch& scratch, int64_t offset, CTableDef* table,
                           int64_t messageKey, RowTarget* target, uint64_t folderKey,
                           const NodeFilter& keepNodes = {}) const;

    // A page scratch of the reader's, lent for one read of pages and given
    // back when the lease ends: reads that follow one another share one
    // buffer instead of clearing 64 KiB each, while a read nested in another
    // (a row handler that reads pages itself) gets one of its own. The
    // buffer is zero past the reader's page size, as a new one is.
    class ScratchLease {
    public:
        ScratchLease(const ScratchLease&) = delete;
        ScratchLease& operator=(const ScratchLease&) = delete;
        ~ScratchLease();
        PageScratch& operator*() const { return *m_scratch; }
        PageScratch* operator->() const { return m_scratch.get(); }

    private:
        friend class CPageReader;
        ScratchLease(const CPageReader& reader, std::unique_ptr<PageScratch> scratch)
            : m_reader(reader), m_scratch(std::move(scratch)) {}
        const CPageReader& m_reader;
        std::unique_ptr<PageScratch> m_scratch;
    };
    ScratchLease LeaseScratch() const;

    // Long values (long_value.cpp).
    std::unique_ptr<CColumnValue> SplitLongValueNodes(const PageBuffer& page,
                                                      const std::vector<PageTag>& tags,
                                                      int64_t pageSizeLimit,
                                                      std::vector<PageNode>& nodes) const;

    // Set by the owner.
    bool everySlot = false;  // read every slot of new-format leaf pages as a tag
    // The trees of the database once its catalog is read, which say whose a
    // page that names another owner than the tree read is; not owned, null
    // before (only the id 0 is then known to name no tree).
    const CCatalog* catalog = nullptr;
    int64_t pageSize = 8192;
    int64_t fileSize = 0;
    CDbFile* dbFile = nullptr;  // not owned
    std::string workFolder;
    IRowSink* rowSink = nullptr;  // not owned
    int32_t formatUpdate = 0;

private:
    // The work folder as it was last made, and whether it was handed out
    // since it was last emptied (work_folder.cpp).
    mutable std::string m_madeWorkFolder;
    mutable bool m_workFolderUsed = false;
    // The scratches not lent at the moment.
    mutable std::vector<std::unique_ptr<PageScratch>> m_spareScratch;
};

// Whether a record fits the shape the table's columns give a record: its
// last fixed and variable column ids are among the table's, and its fixed
// data is as long as the table's columns up to its last fixed id (where
// the table knows them all).
bool RecordShapeFits(const CTableDef& table, uint8_t lastFixedId, uint8_t lastVariableId,
                     uint16_t fixedEnd);
// Marks deleted the record nodes of a leaf page whose tags were read whose
// records do not fit the table's shape: they are another table's.
void KeepFittingRecords(const CPageReader& reader, const CTableDef& table, const PageBuffer& page,
                        std::vector<PageTag>& tags);
