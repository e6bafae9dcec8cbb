#include "ese/page_reader.h"

#include <algorithm>
#include <cassert>

#include "ese/byte_order.h"
#include "ese/db_file.h"

namespace {

constexpr size_t kTagCountOffset = 34;
constexpr size_t kPageFlagsOffset = 36;
constexpr size_t kLargeHeaderSize = 80;
constexpr uint16_t kLargeTagMask = 0x7FFF;
constexpr uint16_t kOldOffsetMask = 0x1FFF;
constexpr uint16_t kLargePrefixMask = 0x1FFF;

// The byte the large-page layout takes the tag flags from lies at most at
// header size + 0x7FFF + 1, which is why page buffers are 65,536 bytes.
static_assert(kLargeHeaderSize + kLargeTagMask + 1 < kPageBufferSize);

}  // namespace

void ReadPageAt(CDbFile& file, int64_t offset, int64_t pageSize, PageBuffer& page) {
    const auto count = static_cast<uint32_t>(std::clamp<int64_t>(pageSize, 0, kPageBufferSize));
    file.Seek(offset, 0);
    file.Read(page.data(), count);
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

void CPageReader::ReadPageHeader(const PageBuffer& page, PageHeader& out) {
    const uint8_t* p = page.data();
    out.checksum = LoadU32(p);
    out.checkWord2 = LoadU32(p + 4);
    out.dbTime = LoadU64(p + 8);
    out.prevPage = LoadU32(p + 16);
    out.nextPage = LoadU32(p + 20);
    out.objId = static_cast<int32_t>(LoadU32(p + 24));
    out.freeBytes = LoadU16(p + 28);
    out.uncommittedFreeBytes = LoadU16(p + 30);
    out.firstFreeOffset = LoadU16(p + 32);
    out.tagCount = LoadU16(p + kTagCountOffset);
    out.flags = LoadU32(p + kPageFlagsOffset);
}

void CPageReader::ReadTags(PageBuffer& page, std::vector<PageTag>& tags) const {
    // A page size larger than the buffer only comes from a damaged header;
    // such a page cannot have been read whole, so it has no tags.
    if (pageSize > static_cast<int64_t>(kPageBufferSize)) return;
    const auto h = static_cast<int64_t>(HeaderSize());
    auto count = static_cast<int16_t>(LoadU16(page.data() + kTagCountOffset));
    const uint32_t pageFlags = LoadU32(page.data() + kPageFlagsOffset);
    if (everySlot && (pageFlags & 0x802) == 0x802)
        count = static_cast<int16_t>(static_cast<uint16_t>((pageSize - h) / 4));
    // Also keeps every tag slot between the header and the page end.
    if (count <= 0 || 4 * static_cast<int64_t>(count) > pageSize - h) return;

    const bool large = IsLargePageLayout();
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* slot = page.data() + (pageSize - 4 * (i + 1));
        const uint16_t sizeWord = LoadU16(slot);
        const uint16_t offsetWord = LoadU16(slot + 2);
        PageTag tag;
        if (large) {
            tag.size = sizeWord & kLargeTagMask;
            tag.offset = offsetWord & kLargeTagMask;
            // The flags are the top bits of the value's first word; clearing
            // the version and deleted bits here is what later readings of
            // this buffer rely on.
            const size_t flagPos = static_cast<size_t>(h) + tag.offset + 1;
            assert(flagPos < page.size());
            tag.flags = static_cast<uint8_t>(page[flagPos] >> 5);
            page[flagPos] &= 0x9F;
        } else {
            tag.size = sizeWord;
            tag.offset = offsetWord & kOldOffsetMask;
            tag.flags = static_cast<uint8_t>(offsetWord >> 13);
        }
        if (h + tag.offset + tag.size < pageSize) tags.push_back(tag);
    }
}

std::unique_ptr<CColumnValue> CPageReader::CopyTagValue(const PageBuffer& page,
                                                        const PageTag& tag) const {
    auto value = std::make_unique<CColumnValue>();
    const size_t at = HeaderSize() + tag.offset;
    if (InPageBuffer(at, tag.size)) value->SetData(page.data() + at, tag.size);
    return value;
}

std::unique_ptr<CColumnValue> CPageReader::SplitInternalNodes(
    const PageBuffer& page, const std::vector<PageTag>& tags, int64_t pageSizeLimit,
    std::vector<InternalNode>& nodes) const {
    if (tags.empty()) return nullptr;
    const size_t h = HeaderSize();
    const uint8_t* p = page.data();

    auto prefix = CopyTagValue(page, tags[0]);

    const bool large = IsLargePageLayout();
    for (size_t i = 1; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        const size_t node = h + tag.offset;
        size_t keyField = node;
        uint16_t prefixLength = 0;
        if (tag.flags > 1) {
            if (!InPageBuffer(node, 2)) continue;
            prefixLength = LoadU16(p + node);
            if (large) prefixLength &= kLargePrefixMask;
            keyField = node + 2;
        }
        const size_t keyBytes = keyField + 2;
        if (static_cast<int64_t>(tag.size) + static_cast<int64_t>(keyBytes - h) >= pageSizeLimit)
            continue;
        const size_t childPos = node + tag.size - 4;
        // Tags from ReadTags always fit; others must not lead the reads out of the buffer.
        if (!InPageBuffer(keyField, 2) || !InPageBuffer(childPos, 4)) continue;
        auto keyLength = static_cast<int16_t>(LoadU16(p + keyField));
        if (keyLength < 0 || keyLength > tag.size) keyLength = 0;
        if (!InPageBuffer(keyBytes, static_cast<size_t>(keyLength))) continue;

        InternalNode out;
        out.childPage = LoadU32(p + childPos);
        out.key = std::make_unique<CColumnValue>(p + keyBytes, static_cast<uint32_t>(keyLength));
        out.prefixLength = prefixLength;
        nodes.push_back(std::move(out));
    }
    return prefix;
}
