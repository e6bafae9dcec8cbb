#pragma once
// A table's data leaf pages as the advance scan's page index lists them, read
// without trusting the table's B-tree: where a root or inner page is
// damaged, the records on intact leaf pages are still found.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ese/page_reader.h"

class CPageReader;
class CPageScanner;
class CTableDef;
struct RowTarget;

// The byte offsets of the data leaf pages indexed for the object id, in file
// order, then those its tree reaches that the index misses (the scanner's
// addTreeLeaves); empty before an advance scan. Gathered at once, so that decoding the
// pages may read the index again (a listing row's sender lookup does): the
// index has one reading position, which this moves.
std::vector<int64_t> IndexedLeafPages(CPageScanner& scanner, uint32_t objectId);
// The same for several object ids in one reading of the index: an entry per
// id asked for (empty when none of its pages is indexed).
std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds);

// A table's data leaf pages for a read of its records from the page index:
// the offsets IndexedLeafPages gives (those the index holds for its object
// id, then those beyond it that its tree reaches), how many of them the
// index holds, and which of those its tree does not reach, ascending:
// freed pages that keep older copies of its leaves, or every page where its
// tree is lost.
struct TableLeafPages {
    std::vector<int64_t> offsets;
    size_t indexedCount = 0;
    std::vector<int64_t> unreached;
};
TableLeafPages IndexedTablePages(CPageScanner& scanner, uint32_t objectId);
std::unordered_map<uint32_t, TableLeafPages> IndexedTablePagesOf(
    CPageScanner& scanner, const std::unordered_set<uint32_t>& objectIds);

// The scanner's addTreeLeaves for the tables whose data trees have the root
// pages given by object id. A leaf a table's tree reaches beyond the index
// is left to the table that both owns it (the index holds it for that
// table) and reaches it: that leaf is reached here through a damaged child
// pointer; and a page the index holds for a table whose tree does not
// reach it is left to another table whose tree does (a damaged header named
// the first). What a tree reaches is found once per table: listings and
// lookups ask again. stopBefore, when given, is asked before every page read.
std::function<size_t(uint32_t, std::vector<int64_t>&, std::vector<int64_t>&)> TreeLeavesOfTables(
    const CPageReader& reader, CPageScanner& scanner, std::unordered_map<uint32_t, uint32_t> roots,
    std::function<bool()> stopBefore);

// The byte offsets of the long-value leaf pages indexed for the object id of
// a long-value tree, in file order; empty before an advance scan.
std::vector<int64_t> IndexedLongValueLeaves(CPageScanner& scanner, uint32_t treeId);
// The page numbers of the long-value leaf pages indexed for the object id of
// a long-value tree, the newest first (by the database time of their
// headers, in file order where it is the same); empty before an advance scan.
std::vector<uint32_t> IndexedLongValuePages(CPageScanner& scanner, uint32_t treeId);

// The byte offsets of the leaf pages of the kind (data or long-value leaves)
// that the tree from the root page reaches, in tree order. A page in known
// is taken for a leaf and not read; every other page is read once: a leaf
// of the kind is taken whatever object its header names, a leaf of the
// other kind is left, any other page's children are followed. stopBefore,
// when given, is asked before every page read.
std::vector<int64_t> TreeLeaves(const CPageReader& reader, uint32_t rootPage,
                                const std::unordered_set<int64_t>& known, PageKind leafKind,
                                const std::function<bool()>& stopBefore = {});
// The byte offsets of the data leaf pages that the tree from the root page
// reaches and that are not among known, in tree order. A page in known is
// taken for a leaf and not read; every other page is read once: a leaf is
// taken whatever object its header names, any other page's children are
// followed. stopBefore, when given, is asked before every page read.
std::vector<int64_t> TreeLeavesOutside(const CPageReader& reader, uint32_t rootPage,
                                       const std::unordered_set<int64_t>& known,
                                       const std::function<bool()>& stopBefore = {});

// Freed pages keep their bytes, so the page index may hold a stale copy of a
// page beside the live one. Where two pages hold the same record or chunk
// key for one table, the one to take is the one the table's tree reaches,
// else the one whose header holds the newest database time: the copy of
// the higher rank.
uint64_t PageCopyRank(bool reachedByTree, uint64_t dbTime);
// The same with the database time read from the page's header (0 when the
// page cannot be read).
uint64_t PageCopyRank(const CPageReader& reader, uint32_t pageNumber, bool reachedByTree);

// Decodes a table's records from its leaf pages, one record per key: where
// several pages hold a key, from the best copy (the page the table's tree
// reaches, else the one of the newest database time, else the first in file
// order). A record that only an unreached page holds is still decoded, once.
// Where the tree reaches every page the index holds, the pages are decoded
// in their order as they are; otherwise the pages the tree reaches come
// first, then the others by rank. Records of the pages beyond the index are
// taken only where their shape fits the table's columns: such a page names
// another owner, and a record of another table is not one of this table's.
void DecodeLiveCopies(const CPageReader& reader, const TableLeafPages& pages, CTableDef* table,
                      int64_t messageKey, RowTarget* target, uint64_t folderKey,
                      const std::function<bool()>& stopBefore = {});

// Whether a record of the frame fits the shape the table's columns give a
// record: its last fixed and variable column ids are among the table's, and
// its fixed data is as long as the table's columns up to its last fixed id
// (where the table knows them all).
bool RecordShapeFits(const CTableDef& table, uint8_t lastFixedId, uint8_t lastVariableId,
                     uint16_t fixedEnd);

// Decodes the pages at the byte offsets in order, through one page buffer of
// the reader's (CPageReader::DecodeIndexedPage), handing their records to
// the reader's row sink with the key filters and the target. stopBefore,
// when given, is asked before every page; true ends the read.
void DecodeIndexedPages(const CPageReader& reader, const std::vector<int64_t>& offsets,
                        CTableDef* table, int64_t messageKey, RowTarget* target, uint64_t folderKey,
                        const std::function<bool()>& stopBefore = {});
