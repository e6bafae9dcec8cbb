#include "ese/page_reader.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "ese/byte_view.h"
#include "ese/db_file.h"

namespace {

// The page header on disk: the first 40 bytes are common to both layouts
// (large pages add 40 bytes that nothing here interprets).
struct PageHeaderLayout {
    uint8_t checksum[4];
    uint8_t checkWord2[4];
    uint8_t dbTime[8];
    uint8_t prevPage[4];
    uint8_t nextPage[4];
    uint8_t objId[4];
    uint8_t freeBytes[2];
    uint8_t uncommittedFreeBytes[2];
    uint8_t firstFreeOffset[2];
    uint8_t tagCount[2];
    uint8_t flags[4];
};
static_assert(sizeof(PageHeaderLayout) == 40);

constexpr size_t kLargeHeaderSize = 80;
constexpr uint16_t kLargeTagMask = 0x7FFF;
constexpr uint16_t kOldOffsetMask = 0x1FFF;
constexpr uint16_t kLargePrefixMask = 0x1FFF;
// A value's first word with the version and deleted flags (bits 13 and 14)
// cleared, as ReadTags leaves it.
constexpr uint16_t kLargeFlagsCleared = 0x9FFF;

// The byte the large-page layout takes the tag flags from lies at most at
// header size + 0x7FFF + 1, which is why page buffers are 65,536 bytes.
static_assert(kLargeHeaderSize + kLargeTagMask + 1 < kPageBufferSize);

// The bytes of a page that a read writes into a page buffer.
size_t PageBytes(int64_t pageSize) {
    return static_cast<size_t>(std::clamp<int64_t>(pageSize, 0, kPageBufferSize));
}

// For every value offset x of the page, how many bytes before x hold what
// the header counts: the values of the first `counted` slots (those that
// fit the page) and their tag array at the page end.
void CountLiveBytes(const std::vector<PageTag>& slots, size_t counted, int64_t pageSize,
                    std::vector<uint32_t>& before) {
    const auto span = static_cast<size_t>(pageSize) - PageHeaderSize(pageSize);
    thread_local std::vector<int32_t> starts;
    starts.assign(span + 1, 0);
    for (size_t i = 0; i < counted && i < slots.size(); ++i) {
        const PageTag& tag = slots[i];
        if (!TagFits(tag, pageSize)) continue;
        ++starts[tag.offset];
        --starts[tag.offset + tag.size];
    }
    ++starts[span - std::min(span, 4 * counted)];
    before.assign(span + 1, 0);
    int32_t depth = 0;
    for (size_t x = 0; x < span; ++x) {
        depth += starts[x];
        before[x + 1] = before[x] + (depth > 0 ? 1 : 0);
    }
}

// Whether a slot that fits the page reaches live bytes with its value or
// its first word, the one whose flag bits a reading clears.
bool ReachesLiveBytes(const PageTag& tag, const std::vector<uint32_t>& liveBefore) {
    const size_t end = std::min(tag.offset + std::max<size_t>(tag.size, 2), liveBefore.size() - 1);
    return liveBefore[end] != liveBefore[tag.offset];
}

}  // namespace

void ReadPageAt(CDbFile& file, int64_t offset, int64_t pageSize, PageBuffer& page) {
    const auto count = static_cast<uint32_t>(PageBytes(pageSize));
    file.Seek(offset, 0);
    const uint32_t got = file.Read(page.data(), count);
    // A short read leaves no bytes of the page read before.
    if (got < count) std::fill(page.begin() + got, page.begin() + count, 0);
}

void PageScratch::ReadPage(CDbFile& file, int64_t offset, int64_t pageSize) {
    ReadPageAt(file, offset, pageSize, page);
    written = std::max(written, PageBytes(pageSize));
}

CPageReader::ScratchLease::~ScratchLease() {
    if (m_scratch) m_reader.m_spareScratch.push_back(std::move(m_scratch));
}

CPageReader::ScratchLease CPageReader::LeaseScratch() const {
    std::unique_ptr<PageScratch> scratch;
    if (m_spareScratch.empty()) {
        scratch = std::make_unique<PageScratch>();
    } else {
        scratch = std::move(m_spareScratch.back());
        m_spareScratch.pop_back();
    }
    // Bytes that a larger page left past this page size are cleared, as a
    // new buffer would have them.
    const size_t bytes = PageBytes(pageSize);
    if (scratch->written > bytes) {
        std::fill(scratch->page.begin() + bytes, scratch->page.begin() + scratch->written, 0);
        scratch->written = bytes;
    }
    scratch->tags.clear();
    return ScratchLease(*this, std::move(scratch));
}

void CPageReader::DecodeIndexedPage(PageScratch& scratch, int64_t offset, CTableDef* table,
                                    int64_t messageKey, RowTarget* target, uint64_t folderKey,
                                    const NodeFilter& keepNodes) const {
    if (dbFile == nullptr || table == nullptr || offset < 0) return;
    scratch.ReadPage(*dbFile, offset, pageSize);
    const std::optional<PageHeader> header = PageHeaderOf(BufferView(scratch.page));
    if (!header || (header->flags & kPageFlagSpaceTree)) return;
    scratch.tags.clear();
    ReadTags(scratch.page, scratch.tags);
    if (keepNodes) keepNodes(scratch.page, scratch.tags);
    ReadLeafNodes(scratch.page, scratch.tags, table, messageKey, target, folderKey);
}

PageKind ClassifyPageFlags(uint32_t flags) {
    if ((flags & 0x882) == 0x882) return PAGE_LV_LEAF;
    if ((flags & 0x802) == 0x802) return PAGE_LEAF;
    if ((flags & 0x801) == 0x801) return PAGE_ROOT;
    if (flags & kPageFlagNewRecordFormat) return PAGE_INTERNAL;
    if ((flags & 0x82) == 0x82) return PAGE_LV_LEAF;
    if ((flags & 0x81) == 0x81) return PAGE_LV_ROOT;
    if (flags & kPageFlagLeaf) return PAGE_LEAF;
    if (flags & kPageFlagRoot) return PAGE_ROOT;
    return PAGE_INTERNAL;
}

std::optional<PageHeader> PageHeaderOf(ByteView page) {
    if (page.size() < sizeof(PageHeaderLayout)) return std::nullopt;
    // Every field lies inside the 40 bytes just checked.
    const auto u16 = [&](size_t field) { return page.U16(field).value_or(0); };
    const auto u32 = [&](size_t field) { return page.U32(field).value_or(0); };
    PageHeader out;
    out.checksum = u32(offsetof(PageHeaderLayout, checksum));
    out.checkWord2 = u32(offsetof(PageHeaderLayout, checkWord2));
    out.dbTime = page.U64(offsetof(PageHeaderLayout, dbTime)).value_or(0);
    out.prevPage = u32(offsetof(PageHeaderLayout, prevPage));
    out.nextPage = u32(offsetof(PageHeaderLayout, nextPage));
    out.objId = static_cast<int32_t>(u32(offsetof(PageHeaderLayout, objId)));
    out.freeBytes = u16(offsetof(PageHeaderLayout, freeBytes));
    out.uncommittedFreeBytes = u16(offsetof(PageHeaderLayout, uncommittedFreeBytes));
    out.firstFreeOffset = u16(offsetof(PageHeaderLayout, firstFreeOffset));
    out.tagCount = u16(offsetof(PageHeaderLayout, tagCount));
    out.flags = u32(offsetof(PageHeaderLayout, flags));
    return out;
}

void PageTagSlots(ByteView page, int64_t pageSize, bool allLeafSlots, std::vector<PageTag>& slots) {
    slots.clear();
    // A page size larger than the buffer only comes from a damaged header;
    // such a page cannot have been read whole, so it has no slots.
    if (pageSize > static_cast<int64_t>(kPageBufferSize)) return;
    const std::optional<PageHeader> header = PageHeaderOf(page);
    if (!header) return;
    const auto h = static_cast<int64_t>(PageHeaderSize(pageSize));
    auto count = static_cast<int16_t>(header->tagCount);
    if (allLeafSlots && (header->flags & 0x802) == 0x802)
        count = static_cast<int16_t>(static_cast<uint16_t>((pageSize - h) / 4));
    // Also keeps every tag slot between the header and the page end.
    if (count <= 0 || 4 * static_cast<int64_t>(count) > pageSize - h) return;

    const bool large = IsLargePageSize(pageSize);
    slots.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        // Inside the page: the count test above keeps every slot after the header.
        const auto slot = page.U32(static_cast<size_t>(pageSize - 4 * (i + 1)));
        if (!slot) break;
        const auto sizeWord = static_cast<uint16_t>(*slot);
        const auto offsetWord = static_cast<uint16_t>(*slot >> 16);
        PageTag tag;
        if (large) {
            tag.size = sizeWord & kLargeTagMask;
            tag.offset = offsetWord & kLargeTagMask;
            // The flags are the top bits of the value's first word.
            const auto flagByte = page.U8(static_cast<size_t>(h) + tag.offset + 1);
            tag.flags = static_cast<uint8_t>(flagByte.value_or(0) >> 5);
        } else {
            tag.size = sizeWord;
            tag.offset = offsetWord & kOldOffsetMask;
            tag.flags = static_cast<uint8_t>(offsetWord >> 13);
        }
        slots.push_back(tag);
    }
}

void CPageReader::ReadTags(PageBuffer& page, std::vector<PageTag>& tags) const {
    const size_t h = HeaderSize();
    // Every slot is read before any value's flags are cleared: on a damaged
    // page a value may overlap the tag array. The lists are kept between
    // pages (ReadTags calls nothing that could read tags in turn).
    thread_local std::vector<PageTag> slots;
    thread_local std::vector<uint32_t> liveBytesBefore;
    const ByteView view = BufferView(page);
    PageTagSlots(view, pageSize, everySlot, slots);
    // Only the tags the header counts are nodes. The further slots that
    // every-slot reading takes lie mostly over record bytes: a slot that
    // reaches a counted node or the tag array is not taken (that node is
    // read already), so the stored nodes read as with the setting off.
    const auto counted = static_cast<size_t>(
        std::max<int16_t>(0, static_cast<int16_t>(PageHeaderOf(view)->tagCount)));
    if (slots.size() > counted) CountLiveBytes(slots, counted, pageSize, liveBytesBefore);
    for (size_t i = 0; i < slots.size(); ++i) {
        PageTag tag = slots[i];
        if (i >= counted && (!TagFits(tag, pageSize) || ReachesLiveBytes(tag, liveBytesBefore)))
            continue;
        if (IsLargePageLayout()) {
            // Clearing the version and deleted bits here is what later
            // readings of this buffer rely on. The flags are read again as
            // this loop leaves the buffer: two tags of one value (a damaged
            // page) see the first one's clearing.
            const size_t flagPos = h + tag.offset + 1;
            assert(flagPos < page.size());
            tag.flags = static_cast<uint8_t>(page[flagPos] >> 5);
            page[flagPos] &= 0x9F;
        }
        if (TagFits(tag, pageSize)) tags.push_back(tag);
    }
}

std::unique_ptr<CColumnValue> CPageReader::CopyTagValue(const PageBuffer& page,
                                                        const PageTag& tag) const {
    auto value = std::make_unique<CColumnValue>();
    if (const auto bytes = BufferView(page).Sub(HeaderSize() + tag.offset, tag.size))
        value->SetData(bytes->data(), tag.size);
    return value;
}

std::optional<NodeFrame> NodeFrameOf(ByteView page, int64_t pageSize, const PageTag& tag) {
    NodeFrame node;
    node.start = PageHeaderSize(pageSize) + tag.offset;
    node.keyField = node.start;
    if (tag.flags > 1) {
        const auto prefixLength = page.U16(node.start);
        if (!prefixLength) return std::nullopt;
        node.prefixLength =
            IsLargePageSize(pageSize) ? *prefixLength & kLargePrefixMask : *prefixLength;
        node.keyField = node.start + 2;
    }
    return node;
}

std::optional<uint16_t> NodeKeyLengthWord(ByteView page, int64_t pageSize, const NodeFrame& node) {
    const auto word = page.U16(node.keyField);
    if (!word || !IsLargePageSize(pageSize) || node.keyField != node.start) return word;
    return static_cast<uint16_t>(*word & kLargeFlagsCleared);
}

std::optional<NodeFrame> CPageReader::FrameNode(const PageBuffer& page, const PageTag& tag) const {
    return NodeFrameOf(BufferView(page), pageSize, tag);
}

std::unique_ptr<CColumnValue> CPageReader::SplitInternalNodes(
    const PageBuffer& page, const std::vector<PageTag>& tags, int64_t pageSizeLimit,
    std::vector<BranchNode>& nodes) const {
    if (tags.empty()) return nullptr;
    const size_t h = HeaderSize();
    const ByteView view = BufferView(page);
    auto prefix = CopyTagValue(page, tags[0]);

    for (size_t i = 1; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        const std::optional<NodeFrame> node = FrameNode(page, tag);
        if (!node) continue;
        const size_t keyBytes = node->keyField + 2;
        if (static_cast<int64_t>(tag.size) + static_cast<int64_t>(keyBytes - h) >= pageSizeLimit)
            continue;
        // A branch node is a node whose last four bytes are its child page.
        // Tags from ReadTags always fit; others must not lead the reads out of the buffer.
        const auto keyWord = view.U16(node->keyField);
        const auto childBytes = view.Sub(node->start + tag.size - 4, 4);  // start >= 40
        const auto childPage = childBytes ? childBytes->U32(0) : std::nullopt;
        if (!keyWord || !childPage) continue;
        auto keyLength = static_cast<int16_t>(*keyWord);
        if (keyLength < 0 || keyLength > tag.size) keyLength = 0;
        const auto key = view.Sub(keyBytes, static_cast<size_t>(keyLength));
        if (!key) continue;

        BranchNode out;
        out.prefixLength = node->prefixLength;
        out.key = *key;
        out.data = *childBytes;
        out.childPage = *childPage;
        nodes.push_back(out);
    }
    return prefix;
}
