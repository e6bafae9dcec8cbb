// Long values: splitting a long-value leaf page into its chunks, copying the
// chunks of one long value along a chain of pages into a file, assembling one
// from the page index, and finding a record's page in an index.

#include "ese/long_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ese/byte_order.h"
#include "ese/db_file.h"
#include "ese/decompress.h"
#include "ese/keys.h"
#include "ese/temp_record_list.h"

namespace {

// A chunk key is the 4-byte long-value id followed by the chunk's 4-byte offset.
constexpr size_t kChunkKeyLength = 8;

}  // namespace

int OpenLongValueFile(const std::string& path) {
    if (path.empty()) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void CloseLongValueFile(int fd, const std::string& path) {
    if (fd < 0) return;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (length == 0) std::remove(path.c_str());
}

std::unique_ptr<CColumnValue> CPageReader::SplitLongValueNodes(const PageBuffer& page,
                                                               const std::vector<PageTag>& tags,
                                                               int64_t pageSizeLimit,
                                                               std::vector<PageNode>& nodes) const {
    if (tags.empty()) return nullptr;
    const ByteView view = BufferView(page);
    auto prefix = CopyTagValue(page, tags[0]);

    for (size_t i = 1; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        const uint16_t nodeSize = tag.size;
        const std::optional<NodeFrame> node = FrameNode(page, tag);
        const auto keyLength = node ? view.U16(node->keyField) : std::nullopt;
        if (!keyLength) continue;
        // The node is its prefix length (when flagged), key length, key and data.
        const auto beforeData = static_cast<uint16_t>(*keyLength + (tag.flags > 1 ? 4 : 2));
        if (!(*keyLength < nodeSize) || !(nodeSize > beforeData)) continue;
        if (!(static_cast<int64_t>(tag.offset) + nodeSize - *keyLength < pageSizeLimit)) continue;
        const auto key = view.Sub(node->keyField + 2, *keyLength);
        const auto data = view.Sub(node->start + beforeData, size_t{nodeSize} - beforeData);
        if (!key || !data) continue;
        PageNode out;
        out.prefixLength = node->prefixLength;
        out.key = *key;
        out.data = *data;
        nodes.push_back(out);
    }
    return prefix;
}

namespace {

// What a long-value node's key says: the value's id and, for a chunk, the
// chunk's offset in the value. The value's root node (reference count and
// size) has a key of the id alone; a chunk's key adds its offset.
struct LongValueKey {
    uint32_t id = 0;
    std::optional<uint32_t> offset;
};

// The node's whole key: the first prefixLength bytes of the page's key prefix
// (zeros where the prefix is shorter) and the node's own key bytes; only the
// first 8 bytes matter.
LongValueKey KeyOf(const CColumnValue* prefix, const PageNode& node) {
    uint8_t key[kChunkKeyLength] = {};
    const size_t fromPrefix = std::min<size_t>(node.prefixLength, kChunkKeyLength);
    const size_t prefixBytes = prefix ? std::min<size_t>(fromPrefix, prefix->Length()) : 0;
    if (prefixBytes) std::memcpy(key, prefix->Data(), prefixBytes);
    const size_t own = std::min(node.key.size(), kChunkKeyLength - fromPrefix);
    if (own) std::memcpy(key + fromPrefix, node.key.data(), own);
    const uint64_t number = LoadU64BigEndian(key);
    LongValueKey out;
    out.id = static_cast<uint32_t>(number >> 32);
    if (fromPrefix + node.key.size() >= kChunkKeyLength) out.offset = static_cast<uint32_t>(number);
    return out;
}

// Whether the first byte of a stored chunk names a compression scheme:
// 7-bit ASCII, 7-bit Unicode or Plain LZ77 (the scheme in its top five bits).
bool NamesCompressionScheme(uint8_t first) { return first >= 0x08 && first <= 0x1F; }

// Whether the page lies inside the file as the reader knows it.
bool IsReadablePage(const CPageReader& reader, int64_t pageNumber) {
    const int64_t pageSize = reader.pageSize;
    if (pageNumber < 0 || reader.dbFile == nullptr || pageSize <= 0) return false;
    return pageNumber <= (INT64_MAX / pageSize) - 1 &&
           (pageNumber + 1) * pageSize <= reader.fileSize;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LongValueChain::LongValueChain(const CPageReader& reader, int fd, int64_t longValueId)
    : m_reader(reader),
      m_fd(fd),
      m_id(CPageReader::HighDword(longValueId)),
      m_page(NewPageBuffer()) {}

LongValueChain::~LongValueChain() { Finish(); }

// Reads the page and splits it into nodes; nothing for a space-tree page of
// the long-value tree, which holds no chunks.
const std::vector<PageNode>& LongValueChain::ReadNodes(uint32_t pageNumber) {
    if (m_pageInBuffer == pageNumber) return m_nodes;
    m_pageInBuffer = pageNumber;
    m_nodes.clear();
    m_prefix.reset();
    ReadPageAt(*m_reader.dbFile, (int64_t{pageNumber} + 1) * m_reader.pageSize, m_reader.pageSize,
               *m_page);
    const PageHeader header = *PageHeaderOf(BufferView(*m_page));
    m_nextPage = header.nextPage;
    if (header.flags & kPageFlagSpaceTree) return m_nodes;
    std::vector<PageTag> tags;
    m_reader.ReadTags(*m_page, tags);
    m_prefix = m_reader.SplitLongValueNodes(*m_page, tags, m_reader.pageSize, m_nodes);
    return m_nodes;
}

std::optional<uint32_t> LongValueChain::CopyPage(int64_t pageNumber) {
    if (!IsReadablePage(m_reader, pageNumber)) return std::nullopt;
    const auto page = static_cast<uint32_t>(pageNumber);
    const std::vector<PageNode>& nodes = ReadNodes(page);
    bool matched = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LongValueKey key = KeyOf(m_prefix.get(), nodes[i]);
        if (key.id != m_id) continue;
        matched = true;
        if (!key.offset) {
            // The value's root: its reference count, then the size of the
            // whole value. The first one met counts.
            const auto size = nodes[i].data.U32(4);
            if (size && !m_declaredSize) m_declaredSize = *size;
            continue;
        }
        // An offset met again (a page read twice, or a damaged page whose
        // tags point at one node many times) is written once.
        m_chunks.emplace(*key.offset, ChunkAt{page, static_cast<uint32_t>(i)});
    }
    m_handled.insert(page);
    if (!matched || Handled(m_nextPage)) return std::nullopt;
    return m_nextPage;
}

void LongValueChain::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_fd < 0 || m_chunks.empty()) return;
    // Nothing is written past the size the value's root declares or, without
    // a root, past the cap.
    const uint64_t limit = m_declaredSize ? *m_declaredSize : kLongValueSizeCap;
    std::vector<uint8_t> data;
    for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
        const uint64_t offset = it->first;
        if (offset >= limit) break;
        // The chunk's place in the value: up to the next chunk, or for the
        // last one to the declared end (unknown without a root).
        const auto next = std::next(it);
        const bool placeKnown = next != m_chunks.end() || m_declaredSize.has_value();
        const uint64_t end =
            next != m_chunks.end() ? std::min<uint64_t>(next->first, limit) : limit;
        const std::vector<PageNode>& nodes = ReadNodes(it->second.page);
        if (it->second.node >= nodes.size()) continue;
        const ByteView stored = nodes[it->second.node].data;
        data.assign(stored.data(), stored.data() + stored.size());
        // The engine keeps a chunk compressed only when that makes it
        // shorter than its place: a chunk that fills its place is stored as
        // it is, whatever its first byte.
        if (m_reader.RestoresCompressedValues() && !data.empty() &&
            NamesCompressionScheme(data[0]) && (!placeKnown || data.size() < end - offset))
            DecompressColumn(data, kCompressedValueFlag);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(data.size(), end - offset));
        if (length) WriteAllAt(m_fd, data.data(), length, offset);
    }
}

void CLongValueIndex::Build(CTempRecordList& pages, CTempRecordList& ids) {
    m_entries.clear();
    m_built = false;
    if (pages.RecordSize() != 4 || ids.RecordSize() != 4) return;
    m_entries.reserve(std::min(pages.GetCount(), ids.GetCount()));
    pages.Rewind();
    ids.Rewind();
    uint32_t page = 0;
    uint32_t id = 0;
    while (pages.Next(&page) && ids.Next(&id)) m_entries.push_back({id, page});
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.id < b.id; });
    if (m_rank) {
        // Each page ranked once; only ids on more than one page need it.
        std::unordered_map<uint32_t, uint64_t> ranks;
        const auto rankOf = [&](uint32_t p) {
            const auto [at, isNew] = ranks.try_emplace(p, 0);
            if (isNew) at->second = m_rank(p);
            return at->second;
        };
        for (auto first = m_entries.begin(); first != m_entries.end();) {
            const auto last = std::find_if(first, m_entries.end(),
                                           [&](const Entry& e) { return e.id != first->id; });
            if (last - first > 1)
                std::stable_sort(first, last, [&](const Entry& a, const Entry& b) {
                    return rankOf(a.page) > rankOf(b.page);
                });
            first = last;
        }
    }
    m_entries.shrink_to_fit();
    m_built = true;
    m_pageCount = pages.GetCount();
    m_idCount = ids.GetCount();
}

bool CLongValueIndex::IsBuiltFrom(const CTempRecordList& pages, const CTempRecordList& ids) const {
    return m_built && m_pageCount == pages.GetCount() && m_idCount == ids.GetCount();
}

std::vector<uint32_t> CLongValueIndex::PagesOf(uint32_t id) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                               [](const Entry& e, uint32_t v) { return e.id < v; });
    std::vector<uint32_t> pages;
    for (; it != m_entries.end() && it->id == id; ++it) pages.push_back(it->page);
    return pages;
}

void ExtractLongValueFromPages(const CPageReader& reader, const std::vector<uint32_t>& pages,
                               const std::string& path, int64_t longValueId) {
    const int fd = OpenLongValueFile(path);
    if (fd < 0) return;
    {
        LongValueChain chain(reader, fd, longValueId);
        for (uint32_t pageNumber : pages)
            if (!chain.Handled(pageNumber)) chain.CopyPage(pageNumber);
    }
    CloseLongValueFile(fd, path);
}

void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, CTempRecordList& pages, CTempRecordList& ids) {
    CLongValueIndex index;
    index.Build(pages, ids);
    ExtractLongValueFromIndex(reader, path, longValueId, index);
}

void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, const CLongValueIndex& index) {
    ExtractLongValueFromPages(reader, index.PagesOf(CPageReader::HighDword(longValueId)), path,
                              longValueId);
}

uint32_t FindPageOfRecordId(int64_t recordId, CTempRecordList& pages, CTempRecordList& ids) {
    pages.Rewind();
    ids.Rewind();
    uint32_t pageNumber = 0;
    if (!pages.Next(&pageNumber)) return 0;
    for (;;) {
        int64_t id = 0;
        if (!ids.Next(&id)) return 0;
        if (id == recordId) return pageNumber;
        if (!pages.Next(&pageNumber)) return 0;
    }
}
