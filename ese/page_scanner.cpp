#include "ese/page_scanner.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ese/byte_order.h"
#include "ese/byte_search.h"
#include "ese/db_file.h"
#include "platform/text_codec.h"

namespace {

// A page must at least hold the header fields the pass reads (the owning
// object id at 24, the flags at 36) and fit in one chunk.
constexpr int64_t kMinPageSize = 40;
constexpr int64_t kMaxPageSize = CPageScanner::kChunkSize;

constexpr int64_t kChunksPerRead = 8;

constexpr uint32_t kLongValueLeafFlags = 0x882;
constexpr uint32_t kDataLeafFlags = 0x802;

}  // namespace

std::vector<uint8_t> ToAnsiBytes(const std::string& text) {
    const std::string utf16 = platform::Utf8ToUtf16Le(text);
    std::vector<uint8_t> bytes;
    bytes.reserve(utf16.size() / 2);
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(utf16[i]));
    return bytes;
}

CPageScanner::CPageScanner() {
    // Built in the order of the Pattern enumeration.
    static const char* const kTexts[kPatternCount] = {
        "Mailbox", "Folders",         "Msg",        "1-23", "MSysObjects", "ObjidTable", "Type",
        "Id",      "ColtypOrPgnoFDP", "SpaceUsage", "Flags"};
    for (int i = 0; i < kPatternCount; ++i) m_patterns[i] = ToAnsiBytes(kTexts[i]);
    offPage = std::make_unique<CTempRecordList>(8, "OFF_PAGE");
    fdp = std::make_unique<CTempRecordList>(4, "FDP");
    offPageLong = std::make_unique<CTempRecordList>(8, "OFF_PAGE_LONG");
    fdpLong = std::make_unique<CTempRecordList>(4, "FDP_LONG");
}

CPageScanner::~CPageScanner() = default;

void CPageScanner::ScanFile(int32_t size) {
    pageSize = size;
    pageReader.pageSize = size;
    fileSize = dbFile != nullptr ? dbFile->Size() : 0;
    if (fileSize < 0) fileSize = 0;
    pageReader.fileSize = fileSize;
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize) return;

    const int64_t chunks = fileSize / kChunkSize;
    const int64_t rest = fileSize % kChunkSize;
    // Chunks are read a few at a time, which saves system calls, but are
    // classified, reported and stopped one by one.
    const int64_t batch = kChunksPerRead;
    const ReadBuffer buffer(static_cast<size_t>(batch * kChunkSize));
    int64_t loadedFrom = -batch;
    uint32_t loaded = 0;
    for (int64_t i = 0; i < chunks; ++i) {
        if (StopRequested(progressCallback, callbackContext)) break;
        if (i > 0 && i % 10 == 0) {
            if (statusText != nullptr) {
                char text[80];
                std::snprintf(text, sizeof text, "Processing %" PRId64 " of %" PRId64 " ", i,
                              chunks);
                statusText->SetText(text);
            }
            if (progressBar != nullptr) progressBar->SetPos(static_cast<int>(100 * i / chunks));
        }
        if (i >= loadedFrom + batch) {
            loadedFrom = i;
            const int64_t count = std::min(batch, chunks - i);
            loaded = dbFile->ReadAt(i * kChunkSize, buffer.get(),
                                    static_cast<uint32_t>(count * kChunkSize));
        }
        // Only the bytes really read are classified: a short read (the file
        // shrank) must not index stale bytes under the new offsets.
        const int64_t at = (i - loadedFrom) * kChunkSize;
        const int64_t got = std::clamp<int64_t>(loaded - at, 0, kChunkSize);
        ScanChunk(buffer.get() + at, static_cast<int32_t>(got), i * kChunkSize);
    }
    if (rest > 0) {
        const int64_t offset = fileSize - rest;
        const uint32_t got = dbFile->ReadAt(offset, buffer.get(), static_cast<uint32_t>(rest));
        ScanChunk(buffer.get(), static_cast<int32_t>(got), offset);
    }
}

void CPageScanner::ScanChunk(const uint8_t* buffer, int32_t length, int64_t offset) {
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize || length <= 0) return;
    const int64_t pages = length / pageSize;
    for (int64_t j = 0; j < pages; ++j) ClassifyPage(buffer + j * pageSize, offset + j * pageSize);
}

void CPageScanner::ClassifyPage(const uint8_t* page, int64_t offset) {
    const std::optional<PageHeader> header = PageHeaderOf(ByteView(page, size_t(pageSize)));
    if (!header) return;
    const int32_t id = header->objId;
    const uint32_t flags = header->flags;
    if (id <= 0) return;
    const auto objectId = static_cast<uint32_t>(id);
    if ((flags & kLongValueLeafFlags) == kLongValueLeafFlags) {
        offPageLong->Append(&offset);
        fdpLong->Append(&objectId);
        if (onLeafPage) onLeafPage(page, offset, objectId, true);
    } else if ((flags & kDataLeafFlags) == kDataLeafFlags) {
        offPage->Append(&offset);
        fdp->Append(&objectId);
        if (onLeafPage) onLeafPage(page, offset, objectId, false);
    } else {
        return;
    }
    if (m_candidateSet.contains(objectId)) return;
    if (IsCatalogPage(page)) {
        catalogCandidates.push_back(objectId);
        m_candidateSet.insert(objectId);
    }
}

bool CPageScanner::HasPattern(const uint8_t* page, Pattern which) const {
    const std::vector<uint8_t>& pattern = m_patterns[which];
    return FindPattern(pattern.data(), page, static_cast<int16_t>(pattern.size()));
}

bool CPageScanner::IsCatalogPage(const uint8_t* page) const {
    // All seven must occur, so the order of the searches only decides how
    // soon an ordinary page is rejected: the longest name first, as a longer
    // pattern lets the search skip further.
    bool all = true;
    for (Pattern p : {kColtypOrPgnoFDP, kMSysObjects, kObjidTable, kSpaceUsage, kFlags, kType, kId})
        if (!HasPattern(page, p)) {
            all = false;
            break;
        }
    if (all) return true;
    if (allPagesCorrupted)
        for (Pattern p : {kMailbox, kFolders, kMsg, k1_23})
            if (HasPattern(page, p)) return true;
    return false;
}

bool CPageScanner::FindPattern(const uint8_t* pattern, const uint8_t* page, int16_t length) const {
    if (length <= 0 || pageSize - length <= 0) return false;
    // Starts 0 .. pageSize - length - 1: the page without its last byte.
    return ContainsBytes(page, static_cast<size_t>(pageSize - 1), pattern,
                         static_cast<size_t>(length));
}
