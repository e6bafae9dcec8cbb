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
#include <vector>

#include "ese/byte_order.h"
#include "ese/db_file.h"
#include "ese/decompress.h"
#include "ese/keys.h"
#include "ese/temp_record_list.h"

namespace {

// A chunk key is the 4-byte long-value id followed by the chunk's 4-byte offset.
constexpr size_t kChunkKeyLength = 8;

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    if (::lseek(fd, 0, SEEK_END) < 0) return false;
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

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

// Reads the page into the buffer and appends the long value's chunks found
// on it to fd; when some were, the page's next page.
std::optional<uint32_t> CopyChunksOfPage(const CPageReader& reader, PageBuffer& page,
                                         int64_t pageNumber, int fd, int64_t longValueId) {
    ReadPageAt(*reader.dbFile, (pageNumber + 1) * reader.pageSize, reader.pageSize, page);
    const PageHeader header = *PageHeaderOf(BufferView(page));
    // A space-tree page of the long-value tree holds no chunks.
    const bool spaceTree = (header.flags & kPageFlagSpaceTree) != 0;

    std::vector<PageTag> tags;
    if (!spaceTree) reader.ReadTags(page, tags);
    std::vector<PageNode> nodes;
    const std::unique_ptr<CColumnValue> prefix =
        reader.SplitLongValueNodes(page, tags, reader.pageSize, nodes);

    bool matched = false;
    const uint32_t wanted = CPageReader::HighDword(longValueId);
    for (const PageNode& node : nodes) {
        const CColumnValue nodeKey = CopyOf(node.key);
        const int64_t key = KeyWithPrefixToInt64(prefix.get(), &nodeKey, node.prefixLength);
        if (CPageReader::HighDword(key) != wanted) continue;
        matched = true;
        CColumnValue data = CopyOf(node.data);
        // The long value's own root node holds 8 bytes (reference count and
        // size) under a key of the id alone; a chunk's key adds its offset, so a
        // last chunk of exactly 8 bytes is data and must not be dropped.
        const size_t fullKeyLength = size_t{node.prefixLength} + node.key.size();
        if (data.Length() == 8 && fullKeyLength < kChunkKeyLength) continue;
        if (reader.RestoresCompressedValues() && !data.IsEmpty() && data.Data()[0] == kLz77Header)
            DecompressColumn(data, kCompressedValueFlag);
        if (fd >= 0 && !data.IsEmpty()) WriteAll(fd, data.Data(), data.Length());
    }
    if (!matched) return std::nullopt;
    return header.nextPage;
}

// Whether the page lies inside the file as the reader knows it.
bool IsReadablePage(const CPageReader& reader, int64_t pageNumber) {
    const int64_t pageSize = reader.pageSize;
    if (pageNumber < 0 || reader.dbFile == nullptr || pageSize <= 0) return false;
    return pageNumber <= (INT64_MAX / pageSize) - 1 &&
           (pageNumber + 1) * pageSize <= reader.fileSize;
}

}  // namespace

LongValueChain::LongValueChain(const CPageReader& reader, int fd, int64_t longValueId)
    : m_reader(reader), m_fd(fd), m_longValueId(longValueId), m_page(NewPageBuffer()) {}

std::optional<uint32_t> LongValueChain::CopyPage(int64_t pageNumber) {
    if (!IsReadablePage(m_reader, pageNumber)) return std::nullopt;
    const std::optional<uint32_t> next =
        CopyChunksOfPage(m_reader, *m_page, pageNumber, m_fd, m_longValueId);
    m_handled.insert(static_cast<uint32_t>(pageNumber));
    if (!next || Handled(*next)) return std::nullopt;
    return next;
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

namespace {

// Copies every listed page of the value once, in list order.
void CopyListedPages(const CPageReader& reader, const std::string& path, int64_t longValueId,
                     const std::vector<uint32_t>& pages) {
    const int fd = OpenLongValueFile(path);
    if (fd < 0) return;
    LongValueChain chain(reader, fd, longValueId);
    for (uint32_t pageNumber : pages)
        if (!chain.Handled(pageNumber)) chain.CopyPage(pageNumber);
    CloseLongValueFile(fd, path);
}

}  // namespace

void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, CTempRecordList& pages, CTempRecordList& ids) {
    CLongValueIndex index;
    index.Build(pages, ids);
    ExtractLongValueFromIndex(reader, path, longValueId, index);
}

void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, const CLongValueIndex& index) {
    CopyListedPages(reader, path, longValueId, index.PagesOf(CPageReader::HighDword(longValueId)));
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
