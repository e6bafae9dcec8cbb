#pragma once
// The tables found in the database: object id, root page, name and template
// table name of each, in the order found. Names match without regard to case.
// And the catalog rows that describe the tables' columns, in the compact
// form that loading a table's columns reads.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ese/column_value.h"

class CCatalog {
public:
    CCatalog() = default;
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    // Entries that differ are all kept, and lookups take the first match; an
    // entry equal in every field to one already kept (the catalog's shadow
    // copy repeats every row) adds nothing.
    void AddEntry(uint32_t objectId, uint32_t rootPage, const std::string& name,
                  const std::string& templateName);
    std::string GetTemplateName(const std::string& name) const;  // "" when none
    uint32_t GetObjectId(const std::string& name) const;         // 0 when none
    uint32_t GetRootPage(const std::string& name) const;         // 0 when none
    // Root page of the first entry with both the object id and the name; 0 when none.
    uint32_t GetRootPageOf(uint32_t objectId, const std::string& name) const;

    // Notes the object id of a tree the catalog names besides its tables'
    // own (a long-value tree's or an index's).
    void AddTree(uint32_t objectId) { m_trees.insert(objectId); }
    // Whether the object id is a table's or another tree's of the catalog.
    bool NamesTree(uint32_t objectId) const { return m_trees.count(objectId) != 0; }
    // The object id of the first entry whose root page is the page; 0 when none.
    uint32_t GetObjectIdAtRoot(uint32_t rootPage) const {
        const auto it = m_rootOwners.find(rootPage);
        return it == m_rootOwners.end() ? 0 : it->second;
    }

    size_t GetCount() const { return m_entries.size(); }
    // Name of the i-th entry in the order found; empty past the end.
    std::string GetName(size_t i) const {
        return i < m_entries.size() ? m_entries[i].name : std::string();
    }

private:
    // Stores hold thousands of tables, and the scan looks names up for each
    // of them: entries are found by hash. Each kind of key links the entries
    // whose keys hash alike in the order found, so the first match is the
    // first entry of the chain that matches; no key is stored twice.
    enum ChainKind { kByName, kByObject, kWhole, kChainKinds };
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    struct Entry {
        uint32_t objectId;
        uint32_t rootPage;
        std::string name;
        std::string templateName;
        uint32_t next[kChainKinds] = {kNoEntry, kNoEntry, kNoEntry};  // same hash, found later
    };
    struct Chain {
        uint32_t first;
        uint32_t last;
    };

    // The first entry of the chain that match accepts; null when none.
    template <typename Match>
    const Entry* First(ChainKind kind, size_t hash, Match match) const {
        const auto it = m_chains[kind].find(hash);
        if (it == m_chains[kind].end()) return nullptr;
        for (uint32_t i = it->second.first; i != kNoEntry; i = m_entries[i].next[kind])
            if (match(m_entries[i])) return &m_entries[i];
        return nullptr;
    }
    void Link(ChainKind kind, size_t hash, uint32_t at);
    const Entry* Find(const std::string& name) const;

    std::vector<Entry> m_entries;
    std::unordered_map<size_t, Chain> m_chains[kChainKinds];  // by the hash of the kind's key
    std::unordered_set<uint32_t> m_trees;  // the object ids of every entry and AddTree
    std::unordered_map<uint32_t, uint32_t> m_rootOwners;  // root page: first entry's object id
};

// Whose a page is to a walk of one tree, by the owner id in its header.
enum class PageOwner {
    kTree,     // the tree's own id
    kNone,     // 0, or an id no tree of the catalog has: a damaged id that
               // says nothing of another tree
    kAnother,  // another tree's (without a catalog, any other id but 0)
};
PageOwner OwnerOfPage(const CCatalog* catalog, uint32_t pageOwner, uint32_t treeOwner);

// What loading a table's columns reads of the catalog rows, per object id.
// A store holds one set of tables per mailbox, each with its columns, and
// the whole decoded rows (two dozen values each, and every row twice where
// the catalog's shadow copy is read too) made most of a scan's memory. A row
// that could change no load is not kept: a row of a table or an index, one
// without a 4-byte object id or a 2-byte type, and one whose column id (5000
// for a long-value tree) an earlier row of the object already gave. The
// per-mailbox tables describe the same columns over and over: a column
// equal in every field to one already kept is kept once and shared.
class CCatalogColumns {
public:
    struct Column {
        uint64_t text = 0;  // where the name (UTF-8) and the default value's bytes start
        uint32_t nameLength = 0;
        uint32_t defaultLength = 0;
        uint32_t id = 0;
        uint32_t type = 0;
        int16_t size = 0;
        uint16_t codePage = 0;  // of a text column; 0 when the row names none
        CColumnValue::LongValueMark defaultMark = CColumnValue::LongValueMark::kUnknown;
    };
    struct Table {
        std::vector<uint32_t> columns;  // first row of every column id, in row order (At)
        // Their ids while the catalog is read; given back by ShrinkToFit and
        // made again from the columns should a row come after that.
        std::unordered_set<uint32_t> ids;
        // The first non-zero id of the long-value rows: the tree the table's
        // columns are loaded with.
        uint32_t longValueTree = 0;
        // The id of the first long-value row, even 0: the table's own tree.
        uint32_t firstLongValueId = 0;
        bool hasLongValue = false;
    };

    CCatalogColumns() = default;
    CCatalogColumns(const CCatalogColumns&) = delete;
    CCatalogColumns& operator=(const CCatalogColumns&) = delete;

    // Takes one decoded catalog row, its values in the catalog descriptor's order.
    void Add(const CDbRecord& row);
    // The rows of the object id; null when none was kept.
    const Table* Find(uint32_t objectId) const;
    // A column of a table's list.
    const Column& At(uint32_t i) const { return m_columns[i]; }
    std::string Name(const Column& column) const {
        return m_text.substr(column.text, column.nameLength);
    }
    // A new value holding the column's default value (empty when none).
    std::unique_ptr<CColumnValue> DefaultValue(const Column& column) const;
    void Clear();
    // Gives back what the lists hold beyond their rows, once the catalog is read.
    void ShrinkToFit();

private:
    // The position of the column equal to the one made in m_scratch,
    // adding it when there is none.
    uint32_t Shared(const Column& column);

    std::unordered_map<uint32_t, Table> m_tables;
    std::vector<Column> m_columns;  // every different column once
    std::string m_text;             // every column's name and default value, one after the other
    std::unordered_map<size_t, uint32_t> m_firstByHash;  // columns by hash,
    std::vector<uint32_t> m_nextSameHash;                // those of one hash linked in order
    std::string m_scratch;  // the name and default value of the row being added
};
