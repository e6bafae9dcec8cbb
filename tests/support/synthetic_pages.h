#pragma once
// Small hand-made database pages for the reader's unit tests: records as
// stored in leaf nodes, internal and leaf pages of the old layout (40-byte
// header, 13-bit tag offsets) or of the large one, and whole files made of
// such pages.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace synthetic {

using Bytes = std::vector<uint8_t>;

void Append16(Bytes& out, uint16_t v);
void Append32(Bytes& out, uint32_t v);
Bytes Text(const std::string& s);

// The parts of one record as stored in a leaf node.
struct RecordLayout {
    Bytes key{0x7F, 0x80, 0x00, 0x00, 0x01};
    uint8_t lastFixed = 0;
    uint8_t lastVariable = 0x7F;
    Bytes fixed;  // the fixed data, null bitmap included
    std::vector<uint16_t> variableOffsets;
    Bytes variableData;
    Bytes tagged;  // the whole tagged area
};

// A leaf node that begins with its key length (tag flags 0).
Bytes RecordNode(const RecordLayout& r);
// A tagged area: the 4-byte entries (id, offset word), then the data.
Bytes TaggedArea(const std::vector<std::pair<uint16_t, uint16_t>>& entries, const Bytes& data);
// A record of one fixed 32-bit column (id 1) holding value.
Bytes IdRecordNode(uint32_t value, const Bytes& key);

// A node of an internal page: key length, key, child page number.
Bytes ChildNode(const Bytes& key, uint32_t child);
// A node of a long-value leaf page: key length, key, data.
Bytes ChunkNode(const Bytes& key, const Bytes& data);

// One page of the old layout: header fields and the nodes after tag 0.
struct PageLayout {
    uint32_t prev = 0;
    uint32_t next = 0;
    int32_t objectId = 8;
    uint32_t flags = 0x0802;
    Bytes prefix;              // tag 0
    std::vector<Bytes> nodes;  // tags 1 and up, tag flags 0
};

constexpr uint32_t kSmallPage = 4096;
// Pages of the large layout: 80-byte header, tag flags in the node's first word.
constexpr uint32_t kLargePage = 32768;

std::string BuildPage(const PageLayout& page, uint32_t pageSize = kSmallPage);
// A file of the header block followed by the pages (page n is pages[n]).
std::string BuildFile(const std::vector<PageLayout>& pages, uint32_t pageSize = kSmallPage);

}  // namespace synthetic
