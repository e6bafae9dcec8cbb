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

// Decodes the pages at the byte offsets in order, through one page buffer of
// the reader's (CPageReader::DecodeIndexedPage), handing their records to
// the reader's row sink with the key filters and the target. stopBefore,
// when given, is asked before every page; true ends the read.
void DecodeIndexedPages(const CPageReader& reader, const std::vector<int64_t>& offsets,
                        CTableDef* table, int64_t messageKey, RowTarget* target, uint64_t folderKey,
                        const std::function<bool()>& stopBefore = {});
