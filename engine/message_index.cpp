// The page indexes of the advance scan of the older layout: for every node
// of a message or attachment table's data pages the page number and the
// record id, and for every node of a long-value tree's pages the page number
// and the long-value id. Only the few bytes that lead to the id are looked
// at; no record is decoded. The long-value ids of every long-value page are
// gathered during the whole-file pass, while the page is at hand, as they
// need nothing of the catalog; the record ids need the table's columns and
// are read from the data pages afterwards.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/indexed_pages.h"
#include "engine/store_engine.h"
#include "ese/byte_view.h"
#include "ese/db_file.h"
#include "ese/page_reader.h"
#include "ese/record_decoder.h"

namespace {

struct IndexTarget {
    const char* table;
    IndexListPair AdvanceScanIndexes::*records;
    IndexListPair AdvanceScanIndexes::*longValues;
};
constexpr IndexTarget kTargets[] = {
    {"Msg", &AdvanceScanIndexes::msgIndex, &AdvanceScanIndexes::lvMsgIndex},
    {"1-23", &AdvanceScanIndexes::index1_23, &AdvanceScanIndexes::lvIndex1_23},
    {"1-A", &AdvanceScanIndexes::index1_A, &AdvanceScanIndexes::lvIndex1_A},
    {"1-24", &AdvanceScanIndexes::index1_24, &AdvanceScanIndexes::lvIndex1_24},
    {"1-25", &AdvanceScanIndexes::index1_25, &AdvanceScanIndexes::lvIndex1_25},
    {"1-26", &AdvanceScanIndexes::index1_26, &AdvanceScanIndexes::lvIndex1_26},
};

const IndexTarget* TargetOf(const CTableDef& table) {
    for (const IndexTarget& t : kTargets)
        if (table.name == t.table) return &t;
    return nullptr;
}

// Copies len bytes from pos of the page. The index once read pages from a
// zero-filled 64 KiB buffer, and its answers stay what they were: bytes past
// the page read as zero, and a read past 64 KiB fails.
bool InsidePageBuffer(int64_t pos, int64_t len) {
    return pos >= 0 && len >= 0 && pos + len <= static_cast<int64_t>(kPageBufferSize);
}
bool CopyPadded(ByteView page, int64_t pos, int64_t len, uint8_t* out) {
    if (!InsidePageBuffer(pos, len)) return false;
    if (const auto inside = page.Sub(static_cast<size_t>(pos), static_cast<size_t>(len))) {
        std::copy_n(inside->data(), len, out);
        return true;
    }
    for (int64_t j = 0; j < len; ++j) out[j] = page.U8(static_cast<size_t>(pos + j)).value_or(0);
    return true;
}

std::string CounterText(uint32_t count, uint32_t total) {
    char text[64];
    std::snprintf(text, sizeof text, "processing %u of %u ", count, total);
    return text;
}

using IdBytes = std::array<uint8_t, 8>;

// Where a table keeps the id the index lists: a fixed column at fixedOffset
// of the fixed data, or the variable column of the ordinal. For the latter,
// the number of variable offsets the set's columns expect for each last
// variable id a record header can name, worked out once for all records.
struct IdColumn {
    IdColumn(const CTableSchema& schema, int64_t fixedOffset, bool variable, uint16_t ordinal)
        : fixedOffset(fixedOffset), variable(variable), ordinal(ordinal) {
        if (!variable) return;
        for (size_t last = 0; last < expectedOffsets.size(); ++last)
            expectedOffsets[last] = ExpectedVariableOffsets(schema, static_cast<uint8_t>(last),
                                                            /*countUnlisted=*/false);
    }
    int64_t fixedOffset;
    bool variable;
    uint16_t ordinal;
    std::array<uint16_t, 256> expectedOffsets{};
};

// The id column's value in the variable area of the record, when the record
// holds an 8-byte value there. The number of variable offsets is the record
// header's, as the decoder takes it; where the header cannot say, the guess
// counts the set's variable columns alone, unlike the decoder's, which also
// takes the header's word when the record's last variable column is not in
// the set.
std::optional<IdBytes> VariableId(const RecordFrame& frame, const RecordHeader& header,
                                  const IdColumn& column, std::vector<VariableEntry>& entries) {
    const int64_t area = static_cast<int64_t>(header.VariableArray());
    const int64_t areaSize = int64_t{frame.size} - area;
    if (header.fixedEnd <= 6 || areaSize <= 0) return std::nullopt;
    const uint16_t expected = column.expectedOffsets[header.lastVariableId];
    const auto variableArray = static_cast<uint16_t>(area);
    const uint16_t count = VariableOffsetCount(
        frame, variableArray, static_cast<uint16_t>(areaSize), header.lastVariableId, expected);
    const uint16_t ordinal = column.ordinal;
    const int64_t index = static_cast<int64_t>(ordinal) - 1;
    if (ordinal == 0xFFFF || index < 0 || count <= index) return std::nullopt;
    uint16_t dataEnd = 0;
    ReadVariableEntries(frame, variableArray, static_cast<uint16_t>(index + 1), dataEnd, entries);
    const VariableEntry entry = entries.back();
    // Entries past the wanted one do not change where it lies, but its
    // start counts the whole array.
    const int64_t at = area + 2 * int64_t{count} + (entry.position - 2 * (index + 1));
    const auto bytes = frame.bytes.Sub(static_cast<size_t>(at), 8);
    if (entry.length < 8 || at >= frame.size || at + entry.length > frame.size || !bytes)
        return std::nullopt;
    IdBytes id;
    std::copy_n(bytes->data(), 8, id.begin());
    return id;
}

// The id of the record in the node of the tag (which lies inside the page).
std::optional<IdBytes> RecordId(ByteView page, int64_t pageSize, const PageTag& tag,
                                const IdColumn& column, std::vector<VariableEntry>& entries) {
    const std::optional<NodeFrame> node = NodeFrameOf(page, pageSize, tag);
    const std::optional<uint16_t> keyWord =
        node ? NodeKeyLengthWord(page, pageSize, *node) : std::nullopt;
    if (!keyWord) return std::nullopt;
    // The record's frame starts two bytes before its key-length field (at
    // the node's common-prefix length, or before the node when it has none)
    // and ends with the node.
    const size_t frameStart = node->keyField - 2;
    const size_t span = node->start + tag.size - frameStart;
    const uint16_t k = *keyWord;
    if (k >= span || k + 9 + column.fixedOffset >= pageSize) return std::nullopt;

    if (column.variable) {
        if (static_cast<int64_t>(span) >= pageSize) return std::nullopt;
        const RecordFrame frame{*page.Sub(frameStart, span), static_cast<uint16_t>(span)};
        const std::optional<RecordHeader> header = RecordHeaderOf(frame, k);
        return header ? VariableId(frame, *header, column, entries) : std::nullopt;
    }
    // The fixed id is read where the set's columns place it, whatever the
    // record's null bitmap says.
    IdBytes id{};
    const auto at = static_cast<int64_t>(frameStart + k + 8) + column.fixedOffset;
    if (!CopyPadded(page, at, 8, id.data())) return std::nullopt;
    return id;
}

// The long-value id of every node of a long-value leaf page, in tag order
// (tag 0 holds the key prefix the other nodes share); ids of 0 are left out.
// tags is the caller's list, reused from page to page.
template <typename Emit>
void ForEachLongValueId(ByteView page, int64_t pageSize, std::vector<PageTag>& tags, Emit emit) {
    PageTagSlots(page, pageSize, false, tags);
    if (tags.empty()) return;
    const auto h = static_cast<int64_t>(PageHeaderSize(pageSize));
    // A key is read as KeyWithPrefixToInt64 reads it: up to 7 bytes of the
    // prefix, and from the prefix length on up to 7 bytes of the suffix.
    uint8_t prefix[7] = {};
    int64_t prefixBytes = 0;
    if (InsidePageBuffer(h + tags[0].offset, tags[0].size)) {
        prefixBytes = std::min<int64_t>(7, tags[0].size);
        CopyPadded(page, h + tags[0].offset, prefixBytes, prefix);
    }
    for (size_t i = 1; i < tags.size(); ++i) {
        const PageTag& tag = tags[i];
        if (!TagFits(tag, pageSize)) continue;
        const std::optional<NodeFrame> node = NodeFrameOf(page, pageSize, tag);
        const std::optional<uint16_t> suffixWord =
            node ? NodeKeyLengthWord(page, pageSize, *node) : std::nullopt;
        if (!suffixWord) continue;
        const int64_t prefixLength = node->prefixLength;
        const auto suffixLength = static_cast<int16_t>(*suffixWord);
        const auto suffixStart = static_cast<int64_t>(node->keyField) + 2;
        if (suffixLength < 0 || suffixLength >= tag.size || suffixStart + suffixLength >= pageSize)
            continue;
        uint8_t key[8] = {};
        std::copy_n(prefix, prefixBytes, key);
        if (prefixLength < 8) {
            std::fill(key + prefixLength, key + 8, 0);
            const int64_t n = std::min<int64_t>({7, suffixLength, 8 - prefixLength});
            CopyPadded(page, suffixStart, n, key + prefixLength);
        }
        const auto longValueId = ByteView(key, sizeof key).U64BigEndian(0);
        const uint32_t id = CPageReader::HighDword(static_cast<int64_t>(*longValueId));
        if (id != 0) emit(id);
    }
}

// Reads pages of the database for the index passes below. Pages of one tree
// mostly lie next to each other in the file, and the index lists them in
// file order: one read for a run of wanted pages that follow each other
// saves a call per page, while the pages between two runs (other tables'
// pages) are not copied at all. A page is seen where the block holds it;
// bytes the file does not have read as zeros.
class PageRuns {
public:
    static constexpr int64_t kMaxRunBytes = int64_t{1} << 20;

    explicit PageRuns(CDbFile& file) : m_file(file), m_block(kMaxRunBytes) {}

    // The page's pageSize bytes. When the page is not at hand, runBytes()
    // bytes from its offset on are read (the page and those that follow it
    // and are wanted next; at least the page, at most kMaxRunBytes). A page
    // the file cuts short is copied with zeros in place of its missing bytes.
    template <typename RunBytes>
    ByteView Page(int64_t offset, int64_t pageSize, RunBytes runBytes) {
        int64_t have = 0;
        if (offset >= 0) {
            if (offset < m_start || offset + pageSize > m_start + m_length) {
                m_start = offset;
                const int64_t bytes = std::clamp<int64_t>(runBytes(), pageSize, kMaxRunBytes);
                m_length = m_file.ReadAt(offset, m_block.get(), static_cast<uint32_t>(bytes));
            }
            have = std::clamp<int64_t>(m_start + m_length - offset, 0, pageSize);
        }
        const uint8_t* bytes = m_block.get() + (offset - m_start);
        if (have == pageSize) return ByteView(bytes, static_cast<size_t>(pageSize));
        m_shortPage.assign(static_cast<size_t>(pageSize), 0);
        if (have > 0) std::copy_n(bytes, have, m_shortPage.begin());
        return ByteView(m_shortPage.data(), m_shortPage.size());
    }

private:
    CDbFile& m_file;
    ReadBuffer m_block;
    std::vector<uint8_t> m_shortPage;
    int64_t m_start = 0;
    int64_t m_length = 0;
};

// One entry of the page index with whether its owner is wanted.
struct IndexedPage {
    int64_t offset;
    uint32_t owner;
    bool wanted;
};

// The bytes from the batch's i-th page to the end of the run of wanted pages
// that directly follow it in the file (at most PageRuns::kMaxRunBytes).
int64_t RunBytes(const std::vector<IndexedPage>& batch, size_t i, int64_t pageSize) {
    size_t last = i;
    while (last + 1 < batch.size() && batch[last + 1].wanted &&
           batch[last + 1].offset == batch[last].offset + pageSize &&
           batch[last + 1].offset + pageSize - batch[i].offset <= PageRuns::kMaxRunBytes)
        ++last;
    return batch[last].offset + pageSize - batch[i].offset;
}

// Reads, in file order, every indexed page and hands those of a wanted
// owner to visit with their page number and owner; the counter and the bar
// are redrawn every drawEvery pages. A stop request ends the pass. skip,
// called for every page before it is read, may take the page without
// reading it. The index is read a batch of entries ahead, so that runs of
// wanted pages are read at once.
template <typename Wanted, typename Visit, typename Skip>
void ForEachOwnedPage(CStoreEngine& e, CTempRecordList& offsets, CTempRecordList& owners,
                      Wanted isWanted, uint32_t drawEvery, Visit visit, Skip skip) {
    const int64_t P = e.database.pageSize;
    if (P <= static_cast<int64_t>(PageHeaderSize(P)) || P > static_cast<int64_t>(kPageBufferSize))
        return;
    offsets.Rewind();
    owners.Rewind();
    const uint32_t total = offsets.GetCount();
    PageRuns file(e.database.dbFile);
    constexpr size_t kBatch = 512;
    std::vector<IndexedPage> batch;
    batch.reserve(kBatch);
    uint32_t count = 0;
    for (bool more = true; more;) {
        batch.clear();
        int64_t offset = 0;
        uint32_t owner = 0;
        while (batch.size() < kBatch && (more = offsets.Next(&offset) && owners.Next(&owner)))
            batch.push_back({offset, owner, isWanted(owner)});
        for (size_t i = 0; i < batch.size(); ++i) {
            if (StopRequested(e.ports.progressCallback, e.ports.callbackContext)) return;
            ++count;
            if (count % drawEvery == 0) {
                if (e.ports.progressBar)
                    e.ports.progressBar->SetPos(static_cast<int>(uint64_t{count} * 100 / total));
                if (e.ports.counterText) e.ports.counterText->SetText(CounterText(count, total));
            }
            const IndexedPage& entry = batch[i];
            const auto pageNumber = static_cast<uint32_t>(entry.offset / P - 1);
            if (skip(entry.wanted, pageNumber, entry.owner)) continue;
            if (!entry.wanted) continue;
            visit(file.Page(entry.offset, P, [&] { return RunBytes(batch, i, P); }), pageNumber,
                  entry.owner);
        }
    }
}

// A page of a record index: its records' ids lie in the list written aside
// from first on, in the page's tag order.
struct RecordPage {
    uint64_t rank;
    uint32_t page;
    uint32_t first;
    uint32_t count;
};

// Lookups take an id's first entry: where several pages hold one id, the
// copy on the page of the highest rank must come first. The pages are
// listed by rank, equal ranks in the order they were read, each with its
// records in tag order: only the pages are held in memory, the ids are
// read back from the list written aside.
void ListByRank(std::vector<RecordPage>& pages, const CTempRecordList& ids, IndexListPair& index) {
    SortByCopyRank(pages, [](const RecordPage& p) { return p.rank; });
    std::vector<IdBytes> pageIds;
    for (const RecordPage& p : pages) {
        pageIds.resize(p.count);
        const uint32_t got = ids.ReadAt(p.first, p.count, pageIds.data());
        for (uint32_t i = 0; i < got; ++i) {
            index.pageNumbers->Append(&p.page);
            index.ids->Append(pageIds[i].data());
        }
    }
}

// Where each long-value tree's index entries go.
class LongValueIndexTargets {
public:
    LongValueIndexTargets(CStoreEngine& e,
                          const std::vector<std::pair<CTableDef*, uint32_t>>& tablesAndTrees) {
        for (const auto& [table, treeId] : tablesAndTrees) {
            if (!table || treeId == 0) continue;
            if (const IndexTarget* target = TargetOf(*table))
                m_targets.push_back({treeId, &(e.advanceIndexes.*target->longValues)});
        }
    }
    bool Empty() const { return m_targets.empty(); }
    bool Wants(uint32_t owner) const {
        for (const auto& target : m_targets)
            if (target.first == owner) return true;
        return false;
    }
    void Add(uint32_t owner, uint32_t pageNumber, uint32_t longValueId) const {
        for (const auto& [treeId, index] : m_targets) {
            if (treeId != owner) continue;
            index->pageNumbers->Append(&pageNumber);
            index->ids->Append(&longValueId);
        }
    }

private:
    std::vector<std::pair<uint32_t, IndexListPair*>> m_targets;
};

// The long-value pages the page index files under each tree: their ids as
// the whole-file pass gathered them, page by page in the order of the page
// index; where those run out (a list that could not be written) the pages
// are read.
void IndexLongValuePagesOfTheIndex(CStoreEngine& e, const LongValueIndexTargets& targets) {
    CTempRecordList* counts = e.advanceIndexes.lvIdCounts.get();
    CTempRecordList* ids = e.advanceIndexes.lvIds.get();
    const bool gathered = counts && ids && counts->GetCount() != 0;
    if (gathered) {
        counts->Rewind();
        ids->Rewind();
    }
    bool haveIds = gathered;
    std::vector<uint32_t> pageIds;
    std::vector<PageTag> tags;
    CPageScanner& scanner = e.database.pageScanner;
    ForEachOwnedPage(
        e, *scanner.offPageLong, *scanner.fdpLong,
        [&](uint32_t owner) { return targets.Wants(owner); }, 1,
        [&](ByteView page, uint32_t pageNumber, uint32_t owner) {
            ForEachLongValueId(page, e.database.pageSize, tags,
                               [&](uint32_t id) { targets.Add(owner, pageNumber, id); });
        },
        [&](bool wanted, uint32_t pageNumber, uint32_t owner) {
            uint16_t count = 0;
            if (!haveIds || !counts->Next(&count)) return haveIds = false;
            pageIds.resize(count);
            for (uint32_t& id : pageIds)
                if (!ids->Next(&id)) return haveIds = false;
            if (wanted)
                for (uint32_t id : pageIds) targets.Add(owner, pageNumber, id);
            return true;
        });
}

// One long-value tree: the leaves the page index files under it and those
// its tree reaches (in tree order, and as a set).
struct LongValueTreeReach {
    const IndexTarget* target = nullptr;
    uint32_t treeId = 0;
    std::unordered_set<int64_t> indexed;
    std::vector<int64_t> leaves;
    std::unordered_set<int64_t> reached;

    bool OwnsAndReaches(int64_t offset) const {
        return indexed.count(offset) != 0 && reached.count(offset) != 0;
    }
};

std::vector<LongValueTreeReach> ReachOfLongValueTrees(
    CStoreEngine& e, const std::vector<std::pair<CTableDef*, uint32_t>>& tablesAndTrees) {
    std::vector<LongValueTreeReach> trees;
    for (const auto& [table, treeId] : tablesAndTrees) {
        const IndexTarget* target = table && treeId != 0 ? TargetOf(*table) : nullptr;
        if (!target) continue;
        LongValueTreeReach tree;
        tree.target = target;
        tree.treeId = treeId;
        for (int64_t offset : IndexedLongValueLeaves(e.database.pageScanner, treeId))
            tree.indexed.insert(offset);
        const uint32_t root =
            e.database.catalog.GetRootPageOf(e.database.catalog.GetObjectId(table->name), "LV");
        tree.leaves = TreeLeaves(e.database.pageReader, root, tree.indexed, PAGE_LV_LEAF, [&e] {
            return StopRequested(e.ports.progressCallback, e.ports.callbackContext);
        });
        tree.reached.insert(tree.leaves.begin(), tree.leaves.end());
        trees.push_back(std::move(tree));
    }
    return trees;
}

// The leaves the tree reaches that the page index files under another owner
// (a damaged header): the walk reads them, so do these. A leaf that another
// of these trees both owns and reaches is that tree's, reached here through
// a damaged child pointer: long-value ids repeat from table to table, so its
// chunks would pass for this one's. And where a freed page's stale copy
// holds chunks of a value too, the copy the tree reaches is read first,
// else the newest.
void IndexLeavesTheTreeReaches(CStoreEngine& e, const LongValueIndexTargets& targets,
                               const std::vector<LongValueTreeReach>& trees,
                               const LongValueTreeReach& tree) {
    const auto ownedAndReachedByAnother = [&](int64_t offset) {
        return std::any_of(trees.begin(), trees.end(), [&](const LongValueTreeReach& other) {
            return &other != &tree && other.OwnsAndReaches(offset);
        });
    };
    PageRuns file(e.database.dbFile);
    const int64_t P = e.database.pageSize;
    std::vector<PageTag> tags;
    std::unordered_set<uint32_t> reached;
    for (int64_t offset : tree.leaves) {
        const bool indexed = tree.indexed.count(offset) != 0;
        if (!indexed && ownedAndReachedByAnother(offset)) continue;
        const auto pageNumber = static_cast<uint32_t>(offset / P - 1);
        reached.insert(pageNumber);
        if (indexed) continue;
        ForEachLongValueId(file.Page(offset, P, [P] { return P; }), P, tags,
                           [&](uint32_t id) { targets.Add(tree.treeId, pageNumber, id); });
    }
    (e.advanceIndexes.*tree.target->longValues)
        .longValuesById.RankPagesBy(
            [&reader = e.database.pageReader, reached = std::move(reached)](uint32_t page) {
                return PageCopyRank(reader, page, reached.count(page) != 0);
            });
}

}  // namespace

void CStoreEngine::GatherLongValueIds(const uint8_t* page, std::vector<PageTag>& tags) {
    AdvanceScanIndexes& a = advanceIndexes;
    if (!a.lvIdCounts || !a.lvIds) return;
    const int64_t P = database.pageSize;
    uint16_t count = 0;
    if (P > static_cast<int64_t>(PageHeaderSize(P)) && P <= static_cast<int64_t>(kPageBufferSize))
        ForEachLongValueId(ByteView(page, static_cast<size_t>(P)), P, tags, [&](uint32_t id) {
            a.lvIds->Append(&id);
            ++count;
        });
    a.lvIdCounts->Append(&count);
}

void CStoreEngine::IndexMessageIds(CTableDef* table, uint32_t objectId) {
    if (!table || objectId == 0) return;
    const IndexTarget* target = TargetOf(*table);
    CPageScanner& scanner = database.pageScanner;
    if (!target || !scanner.offPage || !scanner.fdp) return;
    IndexListPair& index = advanceIndexes.*target->records;

    const CTableSchema& schema = table->primary;
    const std::string idName = table->name == "Msg" ? "N67b0" : "Q3f88";
    const uint16_t type = schema.ColumnType(idName);
    const IdColumn idColumn(schema, schema.FixedColumnOffset(idName), IsVariableColumnType(type),
                            schema.VarColumnOrdinal(idName));
    // The column's type says whether the table has it: an offset of 0 is
    // where the first fixed column lies.
    if (type == 0) return;

    // The table's pages as the index holds them and those its tree reaches
    // beyond the index (a damaged header names another owner), the tree's
    // own leaves marked: they rank first among copies of one record.
    const std::vector<int64_t> pages = IndexedLeafPages(scanner, &database.treeReach, objectId);
    const std::vector<int64_t> treeLeaves =
        TreeLeaves(database.pageReader, database.catalog.GetRootPage(table->name),
                   std::unordered_set<int64_t>(pages.begin(), pages.end()), PAGE_LEAF,
                   [this] { return StopRequested(ports.progressCallback, ports.callbackContext); });
    const std::unordered_set<int64_t> reached(treeLeaves.begin(), treeLeaves.end());

    const int64_t P = database.pageSize;
    std::vector<PageTag> tags;
    std::vector<VariableEntry> entries;
    CTempRecordList ids(8, "RECORD_INDEX_IDS");
    std::vector<RecordPage> read;
    const auto indexPage = [&](ByteView page, uint32_t pageNumber) {
        const std::optional<PageHeader> header = PageHeaderOf(page);
        const uint64_t rank = PageCopyRank(reached.count((int64_t{pageNumber} + 1) * P) != 0,
                                           header ? header->dbTime : 0);
        RecordPage& entry = read.emplace_back(RecordPage{rank, pageNumber, ids.GetCount(), 0});
        // The index reads every node the header counts: unlike ReadTags,
        // it does not take every slot of a leaf page for a tag when the
        // reader is told to.
        PageTagSlots(page, P, false, tags);
        for (const PageTag& tag : tags) {
            if (!TagFits(tag, P)) continue;
            if (const std::optional<IdBytes> id = RecordId(page, P, tag, idColumn, entries)) {
                ids.Append(id->data());
                ++entry.count;
            }
        }
    };
    ForEachOwnedPage(
        *this, *scanner.offPage, *scanner.fdp, [&](uint32_t owner) { return owner == objectId; },
        10, [&](ByteView page, uint32_t pageNumber, uint32_t) { indexPage(page, pageNumber); },
        [](bool, uint32_t, uint32_t) { return false; });
    // The pages the tree reaches beyond the page index, each read once.
    std::vector<uint32_t> indexed(read.size());
    std::transform(read.begin(), read.end(), indexed.begin(),
                   [](const RecordPage& p) { return p.page; });
    std::sort(indexed.begin(), indexed.end());
    std::unordered_set<uint32_t> beyond;
    PageRuns file(database.dbFile);
    for (int64_t offset : pages) {
        const auto pageNumber = static_cast<uint32_t>(offset / P - 1);
        if (std::binary_search(indexed.begin(), indexed.end(), pageNumber) ||
            !beyond.insert(pageNumber).second)
            continue;
        if (StopRequested(ports.progressCallback, ports.callbackContext)) break;
        indexPage(file.Page(offset, P, [P] { return P; }), pageNumber);
    }
    ListByRank(read, ids, index);
}

void CStoreEngine::IndexLongValues(CTableDef* table, uint32_t longValueTreeId) {
    IndexLongValueTrees({{table, longValueTreeId}});
}

void CStoreEngine::IndexLongValueTrees(
    const std::vector<std::pair<CTableDef*, uint32_t>>& tablesAndTrees) {
    const LongValueIndexTargets targets(*this, tablesAndTrees);
    CPageScanner& scanner = database.pageScanner;
    if (targets.Empty() || !scanner.offPageLong || !scanner.fdpLong) return;
    IndexLongValuePagesOfTheIndex(*this, targets);
    const std::vector<LongValueTreeReach> trees = ReachOfLongValueTrees(*this, tablesAndTrees);
    for (const LongValueTreeReach& tree : trees)
        IndexLeavesTheTreeReaches(*this, targets, trees, tree);
}
