#pragma once
// Reads a real database through the page reader the way the engine does, on
// both of its roads: the automatic one walks the catalog's and every table's
// B-tree, the advance one reads every table from the page index of the
// whole-file pass. Conformance and damage tests compare what comes out.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ese/btree_walk.h"
#include "ese/db_file.h"
#include "ese/page_reader.h"
#include "ese/page_scanner.h"
#include "ese/table_schema.h"
#include "ese/temp_record_list.h"

// One table or long-value tree named by a catalog row.
struct CatalogTable {
    uint16_t type = 0;  // 1 table, 4 long-value tree
    uint32_t objectId = 0;
    uint32_t id = 0;  // a long-value tree's own object id
    uint32_t rootPage = 0;
    std::string name;
    std::string templateName;
};

class SampleDatabase {
public:
    // Opens the file and sets the reader up as the engine does: the page
    // size from the header, format update 17 for 32,768-byte pages and 9
    // otherwise. False when the file cannot be opened or has no header.
    bool Open(const std::string& path);

    // The catalog read by walking its B-tree from page 4.
    std::unique_ptr<CTableDef> ReadCatalogByTree() const;
    // Runs the whole-file pass (once) and reads the catalog from its index:
    // the pages of every object id that looks like a catalog.
    std::unique_ptr<CTableDef> ReadCatalogByIndex();

    // The tables (type 1) and long-value trees (type 4) of the catalog rows.
    static std::vector<CatalogTable> CatalogTables(const CTableDef& catalog);

    // A descriptor for the table with its columns loaded from the catalog;
    // the catalog tables themselves get the catalog's fixed column list.
    // The advance scan sorts the columns by id: its catalog rows come in
    // file order, not in key order.
    static std::unique_ptr<CTableDef> Describe(const CTableDef& catalog, const CatalogTable& t,
                                               uint32_t* longValueTree = nullptr,
                                               bool sortById = false);

    void ReadTableByTree(CTableDef& table, uint32_t rootPage) const;
    void ReadTableByIndex(CTableDef& table, uint32_t objectId);

    // The long value with that id (its 4-byte reference read little-endian),
    // assembled by a bounded walk of the long-value tree, or from the page
    // index of the long-value tree with that object id. Empty when none.
    std::string LongValueByTree(uint32_t longValueRoot, uint32_t lid) const;
    std::string LongValueByIndex(uint32_t longValueTree, uint32_t lid);

    CPageReader& Reader() { return m_reader; }
    const CPageReader& Reader() const { return m_reader; }
    CPageScanner& Scanner();
    int64_t PageSize() const { return m_reader.pageSize; }
    const std::string& Path() const { return m_path; }

private:
    // The long-value index of one tree as the engine keeps it: a page number
    // and a long-value id for every long value met on each indexed page.
    struct LongValueIndex {
        std::unique_ptr<CTempRecordList> pages;
        std::unique_ptr<CTempRecordList> ids;
    };
    LongValueIndex& IndexOfTree(uint32_t longValueTree);

    std::string m_path;
    CDbFile m_file;
    CPageReader m_reader;
    std::unique_ptr<CPageScanner> m_scanner;
    bool m_scanned = false;
    std::map<uint32_t, LongValueIndex> m_lvIndexes;
};
