/*
 * Builds byte images of database pages for tests, with every multi-byte value written low byte
 * first. The node helpers turn records, tagged areas, internal-page child entries and long-value
 * chunks into byte vectors. BuildPage places those nodes in a zeroed page after its header and
 * writes a tag array that grows down from the page end. BuildFile puts one zeroed page-sized block
 * before the built pages.
 */
#include "support/synthetic_pages.h"

#include <cstring>

namespace synthetic {

// Low byte first, so 0x1234 appends 0x34 and then 0x12.
void Append16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Two 16-bit halves, low half first, give the four bytes in little-endian order.
void Append32(Bytes& out, uint32_t v) {
    Append16(out, static_cast<uint16_t>(v));
    Append16(out, static_cast<uint16_t>(v >> 16));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

namespace {
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Overwrites bytes in place instead of appending, so at + bytes must stay within the string; v is
// shifted a byte at a time, lowest first.
void Put(std::string& out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}
}  // namespace

Bytes RecordNode(const RecordLayout& r) {
    Bytes node;
    Append16(node, static_cast<uint16_t>(r.key.size()));
    Append(node, r.key);
    node.push_back(r.lastFixed);
    node.push_back(r.lastVariable);
    // The stored word is the fixed data's length plus 4; for example, five bytes of fixed data
    // store 9.
    Append16(node, static_cast<uint16_t>(4 + r.fixed.size()));
    Append(node, r.fixed);
    for (uint16_t v : r.variableOffsets) Append16(node, v);
    Append(node, r.variableData);
    Append(node, r.tagged);
    return node;
}

Bytes TaggedArea(const std::vector<std::pair<uint16_t, uint16_t>>& entries, const Bytes& data) {
    Bytes area;
    for (const auto& [id, word] : entries) {
        Append16(area, id);
        Append16(area, word);
    }
    Append(area, data);
    return area;
}

Bytes IdRecordNode(uint32_t value, const Bytes& key) {
    RecordLayout r;
    r.key = key;
    r.lastFixed = 1;
    // The fixed data becomes the 4-byte value followed by one zero byte, five bytes in all, so
    // RecordNode stores 9 as the fixed-data word.
    Append32(r.fixed, value);
    r.fixed.push_back(0);  // null bitmap
    return RecordNode(r);
}

Bytes ChildNode(const Bytes& key, uint32_t child) {
    Bytes node;
    Append16(node, static_cast<uint16_t>(key.size()));
    Append(node, key);
    Append32(node, child);
    return node;
}

Bytes ChunkNode(const Bytes& key, const Bytes& data) {
    Bytes node;
    Append16(node, static_cast<uint16_t>(key.size()));
    Append(node, key);
    Append(node, data);
    return node;
}

std::string BuildPage(const PageLayout& layout, uint32_t pageSize) {
    std::string page(pageSize, '\0');
    // 32,768-byte pages have the 80-byte header of format update 17.
    const size_t h = pageSize == kLargePage ? 80 : 40;
    Put(page, 16, layout.prev, 4);
    Put(page, 20, layout.next, 4);
    Put(page, 24, static_cast<uint32_t>(layout.objectId), 4);
    // The count is the number of nodes plus one, because the prefix takes tag 0.
    Put(page, 34, static_cast<uint32_t>(layout.nodes.size() + 1), 2);
    Put(page, 36, layout.flags, 4);
    size_t offset = 0;
    // Packs each value right after the previous one, counting from the end of the header. Each
    // value's size and offset go into a 4-byte slot counted back from the page end: tag 0 uses the
    // last four bytes, tag 1 the four before those. On a 4096-byte page, a 10-byte prefix followed
    // by one node gives the node offset 10, which is absolute byte 50.
    auto add = [&](size_t tag, const Bytes& value) {
        // An empty value copies nothing but still gets a slot, with size 0 and the current offset.
        if (!value.empty()) std::memcpy(&page[h + offset], value.data(), value.size());
        const size_t slot = pageSize - 4 * (tag + 1);
        Put(page, slot, static_cast<uint32_t>(value.size()), 2);
        Put(page, slot + 2, static_cast<uint32_t>(offset), 2);
        offset += value.size();
    };
    add(0, layout.prefix);
    for (size_t i = 0; i < layout.nodes.size(); ++i) add(i + 1, layout.nodes[i]);
    return page;
}

std::string BuildFile(const std::vector<PageLayout>& pages, uint32_t pageSize) {
    // The leading zeroed block fills the first page-sized area, so the first built page starts at
    // byte pageSize.
    std::string file(pageSize, '\0');
    for (const PageLayout& p : pages) file += BuildPage(p, pageSize);
    return file;
}

}  // namespace synthetic
