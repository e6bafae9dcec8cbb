#pragma once
// A table's data leaf pages as the advance scan's page index lists them, read
// without trusting the table's B-tree: where a root or inner page is
// damaged, the records on intact leaf pages are still found.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ese/btree_walk.h"
#include "ese/page_reader.h"

class CPageReader;
class CPageScanner;
class CTableDef;
struct RowTarget;

// What the data trees of a store's tables reach of the leaf pages the page
// index holds, found once per table for every later read of the table from
// the index: the leaves a table's tree reaches beyond what the index holds
// for it (a damaged header names another owner), and those of its indexed
// pages that its tree does not reach (freed pages that keep older copies of
// its leaves; every page where its tree is lost). A leaf a table's tree
// reaches beyond the index is left to the table that both owns it (the index
// holds it for that table) and reaches it: that leaf is reached here through
// a damaged child pointer; and a page the index holds for a table whose tree
// does not reach it is left to another table whose tree does (a damaged
// header named the first). The engine owns one for the open store; what a
// walk cut short by a stop found is never kept.
class TreeReachOfTables {
public:
    // The data trees' root pages by object id, for the store the reader and
    // the scanner read; forgets what was found before.
    void Take(const CPageReader& reader, CPageScanner& scanner,
              std::unordered_map<uint32_t, uint32_t> roots);
    // Forgets what the trees were found to reach; the roots stay, and the
    // next read of a table walks its tree again.
    void Forget();
    bool Knows() const { return m_reader != nullptr; }

    // Appends to offsets (what the index holds for the object id) the leaves
    // its tree reaches beyond the index, takes out those that are another
    // table's, and gives the indexed pages the tree does not reach,
    // ascending; returns how many it appended. stopBefore, when given, is
    // asked before every page read: when it stops a walk, nothing that walk
    // found is kept, offsets and unreached are left empty and stopped is set.
    size_t AddTreeLeaves(uint32_t objectId, std::vector<int64_t>& offsets,
                         std::vector<int64_t>& unreached, const std::function<bool()>& stopBefore,
                         bool& stopped);

private:
    struct Reach {
        std::vector<int64_t> beyondIndex;  // in tree order
        std::vector<int64_t> unreached;    // ascending
        // Of the pages the tree does not reach, those another tree reaches
        // (ascending), once they were looked for.
        std::vector<int64_t> othersPages;
        bool othersChecked = false;
    };
    class Read;

    const CPageReader* m_reader = nullptr;
    CPageScanner* m_scanner = nullptr;
    std::unordered_map<uint32_t, uint32_t> m_roots;
    std::unordered_map<uint32_t, Reach> m_tables;
    // Of each table, the leaves the index holds for it that its tree reaches.
    std::unordered_map<uint32_t, std::unordered_set<int64_t>> m_ownedAndReached;
    // The pages that some table's tree reaches beyond what the index holds
    // for that table, for every table of the catalog; once found.
    std::unordered_set<int64_t> m_beyondTheirIndex;
    bool m_beyondTheirIndexFound = false;
};

// The byte offsets of the data leaf pages indexed for the object id, in file
// order, then those its tree reaches that the index misses (when reach knows
// the store's trees); empty before an advance scan. Gathered at once, so
// that decoding the pages may read the index again (a listing row's sender
// lookup does): the index has one reading position, which this moves.
std::vector<int64_t> IndexedLeafPages(CPageScanner& scanner, TreeReachOfTables* reach,
                                      uint32_t objectId);
// The same for several object ids in one reading of the index: an entry per
// id asked for (empty when none of its pages is indexed).
std::unordered_map<uint32_t, std::vector<int64_t>> IndexedLeafPagesOf(
    CPageScanner& scanner, TreeReachOfTables* reach, const std::unordered_set<uint32_t>& objectIds);

// A table's data leaf pages for a read of its records from the page index:
// the offsets IndexedLeafPages gives (those the index holds for its object
// id, then those beyond it that its tree reaches), how many of them the
// index holds, and which of those its tree does not reach, ascending:
// freed pages that keep older copies of its leaves, or every page where its
// tree is lost. A read whose walk of the trees was stopped has no pages.
struct TableLeafPages {
    std::vector<int64_t> offsets;
    size_t indexedCount = 0;
    std::vector<int64_t> unreached;
    bool stopped = false;
    // The tree reaches pages that hold copies of one another's records (a
    // damaged child pointer leads to an older copy of a leaf): their records
    // are taken by rank even where the tree reaches every page.
    bool reachedCopies = false;
};
TableLeafPages IndexedTablePages(CPageScanner& scanner, TreeReachOfTables* reach, uint32_t objectId,
                                 const std::function<bool()>& stopBefore = {});
std::unordered_map<uint32_t, TableLeafPages> IndexedTablePagesOf(
    CPageScanner& scanner, TreeReachOfTables* reach, const std::unordered_set<uint32_t>& objectIds,
    const std::function<bool()>& stopBefore = {});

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
// key for one table, the one to take is the copy of the higher rank: the
// one the table's tree reaches, then the one whose header holds the newest
// database time; of copies of one rank, the first in file order.
uint64_t PageCopyRank(bool reachedByTree, uint64_t dbTime);
// The same with the database time read from the page's header (0 when the
// page cannot be read).
uint64_t PageCopyRank(const CPageReader& reader, uint32_t pageNumber, bool reachedByTree);
// Puts copies given in file order in the order they are taken: by rank
// (rankOf, a PageCopyRank), highest first, those of one rank as they were.
template <typename Copy, typename RankOf>
void SortByCopyRank(std::vector<Copy>& copies, RankOf rankOf) {
    std::stable_sort(copies.begin(), copies.end(),
                     [&](const Copy& a, const Copy& b) { return rankOf(a) > rankOf(b); });
}

// Decodes a table's records from its leaf pages, one record per key: where
// several pages hold a key, from the best copy (the page the table's tree
// reaches, else the one of the newest database time, else the first in file
// order). A record that only an unreached page holds is still decoded, once.
// Where the tree reaches every page the index holds, the pages are decoded
// in their order as they are; otherwise in rank order (SortByCopyRank). A
// read whose walk of the trees was stopped decodes nothing. Records of the
// pages beyond the index are taken only where their shape fits the table's
// columns: such a page names another owner, and a record of another table
// is not one of this table's.
void DecodeLiveCopies(const CPageReader& reader, const TableLeafPages& pages, CTableDef* table,
                      int64_t messageKey, RowTarget* target, uint64_t folderKey,
                      const std::function<bool()>& stopBefore = {});

// The data leaves a walk of a table's tree takes, in the order it takes
// them, and whether their keys follow one another. A sound tree's walk meets
// its leaves in ascending key order; a leaf whose first key does not follow
// the previous leaf's last one is the sign of a child pointer damaged to
// lead to another copy of a leaf, whose records then come twice.
class LeafKeyOrder final : public IDataLeafGate {
public:
    explicit LeafKeyOrder(const CPageReader& reader) : m_reader(reader) {}
    // Takes the leaf the walk meets next; false from the first leaf whose
    // keys do not follow on (its records and those of every later leaf are
    // left for ReachedCopies).
    bool TakeLeaf(int64_t pageNumber, const PageBuffer& page,
                  const std::vector<PageTag>& tags) override;
    bool Broken() const { return m_broken; }
    // Every leaf taken, in file order, to be decoded by rank: the copy of a
    // key from the page of the newest database time, else the first in file
    // order.
    TableLeafPages ReachedCopies() const;

private:
    const CPageReader& m_reader;
    std::vector<int64_t> m_leaves;
    std::string m_lastKey;
    std::string m_key;
    bool m_keyed = false;  // m_lastKey holds the last key of a leaf taken
    bool m_broken = false;
};

// Decodes the pages at the byte offsets in order, through one page buffer of
// the reader's (CPageReader::DecodeIndexedPage), handing their records to
// the reader's row sink with the key filters and the target. stopBefore,
// when given, is asked before every page; true ends the read.
void DecodeIndexedPages(const CPageReader& reader, const std::vector<int64_t>& offsets,
                        CTableDef* table, int64_t messageKey, RowTarget* target, uint64_t folderKey,
                        const std::function<bool()>& stopBefore = {});
