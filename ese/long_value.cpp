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
#include "ese/catalog.h"
#include "ese/db_file.h"
#include "ese/decompress.h"
#include "ese/keys.h"
#include "ese/temp_record_list.h"
#include "platform/write_failures.h"

namespace {

// A chunk key is the 4-byte long-value id followed by the chunk's 4-byte offset.
constexpr size_t kLongValueIdLength = 4;
constexpr size_t kChunkKeyLength = 8;

}  // namespace

int OpenLongValueFile(const std::string& path) {
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) platform::NoteFileWriteFailure(path, errno);
    return fd;
}

void CloseLongValueFile(int fd, const std::string& path) {
    if (fd < 0) return;
    const off_t length = ::lseek(fd, 0, SEEK_END);
    platform::CloseWritten(fd, path);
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

LongValueKey LongValueKeyOf(const CColumnValue* prefix, uint16_t prefixLength, ByteView key) {
    uint8_t bytes[kChunkKeyLength] = {};
    const size_t fromPrefix = std::min<size_t>(prefixLength, kChunkKeyLength);
    const size_t prefixBytes = prefix ? std::min<size_t>(fromPrefix, prefix->Length()) : 0;
    if (prefixBytes) std::memcpy(bytes, prefix->Data(), prefixBytes);
    const size_t own = std::min(key.size(), kChunkKeyLength - fromPrefix);
    if (own) std::memcpy(bytes + fromPrefix, key.data(), own);
    const uint64_t number = LoadU64BigEndian(bytes);
    LongValueKey out;
    out.id = static_cast<uint32_t>(number >> 32);
    if (fromPrefix + key.size() > kLongValueIdLength) out.offset = static_cast<uint32_t>(number);
    return out;
}

namespace {

// Whether the page lies inside the file as the reader knows it.
bool IsReadablePage(const CPageReader& reader, int64_t pageNumber) {
    const int64_t pageSize = reader.pageSize;
    if (pageNumber < 0 || reader.dbFile == nullptr || pageSize <= 0) return false;
    return pageNumber <= (INT64_MAX / pageSize) - 1 &&
           (pageNumber + 1) * pageSize <= reader.fileSize;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset) {
    return platform::WriteWholly(fd, data, length, std::string(), static_cast<int64_t>(offset));
}

}  // namespace

LongValueChain::LongValueChain(const CPageReader& reader, int fd, int64_t longValueId,
                               uint32_t owner, uint64_t keep)
    : m_reader(reader),
      m_fd(fd),
      m_id(CPageReader::HighDword(longValueId)),
      m_owner(owner),
      m_page(NewPageBuffer()),
      m_keep(keep) {}

LongValueChain::~LongValueChain() { Finish(); }

void LongValueChain::StopWhen(ProgressFn progress, void* context) {
    m_progress = progress;
    m_progressContext = context;
}

bool LongValueChain::AskStop() {
    if (!m_stopped) m_stopped = StopRequested(m_progress, m_progressContext);
    return m_stopped;
}

uint64_t LongValueChain::SizeBound(uint64_t chunkCount, int64_t pageSize) {
    return 2 * chunkCount * static_cast<uint64_t>(std::max<int64_t>(pageSize, 0));
}

// Reads the page and splits it into nodes; nothing for a space-tree page of
// the long-value tree, which holds no chunks, nor for a page of another
// tree, whose ids are not this tree's. A long-value page whose owner id
// names no tree (the id alone damaged) is this tree's.
const std::vector<PageNode>& LongValueChain::ReadNodes(uint32_t pageNumber) {
    if (m_pageInBuffer == pageNumber) return m_nodes;
    m_pageInBuffer = pageNumber;
    m_nodes.clear();
    m_prefix.reset();
    ReadPageAt(*m_reader.dbFile, (int64_t{pageNumber} + 1) * m_reader.pageSize, m_reader.pageSize,
               *m_page);
    const PageHeader header = *PageHeaderOf(BufferView(*m_page));
    m_nextPage = header.nextPage;
    const PageOwner owner =
        m_owner == 0 ? PageOwner::kTree
                     : OwnerOfPage(m_reader.catalog, static_cast<uint32_t>(header.objId), m_owner);
    const bool ownPage = owner == PageOwner::kTree ||
                         (owner == PageOwner::kNone && (header.flags & kPageFlagLongValue));
    if (!ownPage || (header.flags & kPageFlagSpaceTree)) return m_nodes;
    std::vector<PageTag> tags;
    m_reader.ReadTags(*m_page, tags);
    m_prefix = m_reader.SplitLongValueNodes(*m_page, tags, m_reader.pageSize, m_nodes);
    return m_nodes;
}

std::optional<uint32_t> LongValueChain::CopyPage(int64_t pageNumber) {
    if (AskStop() || !IsReadablePage(m_reader, pageNumber)) return std::nullopt;
    const auto page = static_cast<uint32_t>(pageNumber);
    const std::vector<PageNode>& nodes = ReadNodes(page);
    const LongValueKey root = LongValueKey::RootOf(m_id);
    bool matched = false;
    bool before = !nodes.empty();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LongValueKey key =
            LongValueKeyOf(m_prefix.get(), nodes[i].prefixLength, nodes[i].key);
        before = before && key < root;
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
        if (m_chunks.emplace(*key.offset, ChunkAt{page, static_cast<uint32_t>(i)}).second)
            m_loneChunkReach.reset();
    }
    m_handled.insert(page);
    if (!(matched || before) || Handled(m_nextPage)) return std::nullopt;
    // The chain holds the chunks in key order: past a chunk beyond the
    // bytes kept, it holds none of them.
    if (!m_chunks.empty() && m_chunks.rbegin()->first >= m_keep) return std::nullopt;
    return m_nextPage;
}

// The common distance between consecutive chunks, which every chunk but the
// last fills: the most frequent one (the smaller of equals), so that a lost
// chunk does not widen its neighbour's place. None for a single chunk, or
// when it is more than a page (no chunk holds that much).
std::optional<uint64_t> LongValueChain::Stride() const {
    std::map<uint64_t, size_t> counts;
    for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
        const auto next = std::next(it);
        if (next == m_chunks.end()) break;
        ++counts[next->first - it->first];
    }
    std::optional<uint64_t> stride;
    size_t most = 0;
    for (const auto& [distance, count] : counts)
        if (count > most) stride = distance, most = count;
    if (stride && *stride > static_cast<uint64_t>(m_reader.pageSize)) return std::nullopt;
    return stride;
}

// Nothing is written past the size the value's root declares (or the cap
// without a root), nor past what its chunks can hold, holes included.
uint64_t LongValueChain::Limit() const {
    const uint64_t declared = m_declaredSize ? *m_declaredSize : kLongValueSizeCap;
    return std::min(declared, SizeBound(m_chunks.size(), m_reader.pageSize));
}

LongValueChain::Place LongValueChain::PlaceOf(std::map<uint32_t, ChunkAt>::const_iterator chunk,
                                              std::optional<uint64_t> stride,
                                              uint64_t limit) const {
    const uint64_t offset = chunk->first;
    const auto next = std::next(chunk);
    Place place;
    place.room = std::min<uint64_t>(limit - offset, static_cast<uint64_t>(m_reader.pageSize));
    if (next != m_chunks.end()) place.room = std::min<uint64_t>(place.room, next->first - offset);
    // The share of a chunk is the stride the value's chunks use; a single
    // chunk tells no stride, and may hold only the first of several shares.
    place.share = stride ? std::min(place.room, *stride) : place.room;
    if ((stride && next != m_chunks.end()) || m_declaredSize) place.fills = place.share;
    return place;
}

// The chunk's bytes as the value holds them. A chunk as long as its share
// of the value, or longer, is stored as it is whatever its first byte: the
// engine keeps a chunk compressed only when that makes it shorter than the
// bytes it holds, and no chunk holds more than its share. Whether a shorter
// one is compressed its own header decides (see RestoreChunk); one whose
// stream is broken is stored as it is. An LZ77 stream restored whole is
// the chunk's bytes also when they fill less than its place (a lone chunk,
// or one beside a lost neighbour, tells no stride); a 7-bit text restores
// from any bytes, and one that would not fill its known share is raw bytes
// that only begin like one.
ByteView LongValueChain::Restored(ByteView stored, const Place& place,
                                  std::vector<uint8_t>& buffer) const {
    if (!m_reader.RestoresCompressedValues() || stored.size() >= place.share) return stored;
    if (RestoreChunk(stored.data(), stored.size(), place.share, buffer) != ChunkRestore::kWhole)
        return stored;
    if (place.fills && buffer.size() < *place.fills &&
        !RestoreIsChecked(stored.data(), stored.size()))
        return stored;
    return ByteView(buffer.data(), buffer.size());
}

ByteView LongValueChain::BytesOf(std::map<uint32_t, ChunkAt>::const_iterator chunk,
                                 std::optional<uint64_t> stride, uint64_t limit,
                                 std::vector<uint8_t>& buffer) {
    const std::vector<PageNode>& nodes = ReadNodes(chunk->second.page);
    if (chunk->second.node >= nodes.size()) return {};
    const Place place = PlaceOf(chunk, stride, limit);
    const ByteView bytes = Restored(nodes[chunk->second.node].data, place, buffer);
    return bytes.size() > place.room ? ByteView(bytes.data(), static_cast<size_t>(place.room))
                                     : bytes;
}

bool LongValueChain::Complete() {
    if (!m_declaredSize) return false;
    const uint64_t wanted = std::min<uint64_t>(*m_declaredSize, m_keep);
    if (wanted == 0) return true;
    if (m_chunks.empty() || m_chunks.begin()->first != 0) return false;
    const std::optional<uint64_t> stride = Stride();
    if (stride && *stride > 0) {
        for (uint64_t offset = 0; offset < wanted; offset += *stride)
            if (offset > UINT32_MAX || m_chunks.count(static_cast<uint32_t>(offset)) == 0)
                return false;
        return true;
    }
    // Without a stride, the first chunk alone must hold the bytes wanted:
    // what it holds is known once it is restored. Chunks are only added, so
    // the answer holds until the next one is.
    if (m_chunks.size() > 1) return false;
    if (!m_loneChunkReach) {
        std::vector<uint8_t> buffer;
        m_loneChunkReach = BytesOf(m_chunks.begin(), std::nullopt, Limit(), buffer).size();
    }
    return *m_loneChunkReach >= wanted;
}

void LongValueChain::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_fd < 0 || m_chunks.empty()) return;
    const uint64_t limit = Limit();
    const std::optional<uint64_t> stride = Stride();
    std::vector<uint8_t> buffer;
    for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
        const uint64_t offset = it->first;
        if (offset >= limit || offset >= m_keep || AskStop()) break;
        const ByteView bytes = BytesOf(it, stride, limit, buffer);
        // Cut to the bytes kept only once restored: the chunk's place
        // decides how it is read.
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(bytes.size(), m_keep - offset));
        if (length) WriteAllAt(m_fd, bytes.data(), length, offset);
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
                               const std::string& path, int64_t longValueId, uint64_t keep,
                               ProgressFn progress, void* progressContext) {
    const int fd = OpenLongValueFile(path);
    if (fd < 0) return;
    {
        LongValueChain chain(reader, fd, longValueId, 0, keep);
        chain.StopWhen(progress, progressContext);
        for (uint32_t pageNumber : pages) {
            // Later pages cannot change a chunk gathered (the first met
            // counts): once the bytes kept are there, the rest is not read.
            if (keep != kWholeLongValue && chain.Complete()) break;
            if (!chain.Handled(pageNumber)) chain.CopyPage(pageNumber);
            if (chain.Stopped()) break;
        }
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
                               int64_t longValueId, const CLongValueIndex& index, uint64_t keep,
                               ProgressFn progress, void* progressContext) {
    ExtractLongValueFromPages(reader, index.PagesOf(CPageReader::HighDword(longValueId)), path,
                              longValueId, keep, progress, progressContext);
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
