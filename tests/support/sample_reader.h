#pragma once
// Reads a real database through the engine's table reads, on both of its
// roads: the automatic one walks the catalog's and every table's B-tree, the
// advance one reads every table from the page index of the whole-file pass.
// Conformance and damage tests compare what comes out.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/store_engine.h"
#include "ese/btree_walk.h"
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
    SampleDatabase();
    ~SampleDatabase();
    SampleDatabase(const SampleDatabase&) = delete;
    SampleDatabase& operator=(const SampleDatabase&) = delete;

    // Opens the file in a new engine and sets it up as a recovery does: the
    // page size and the format update from the file's own header. The engine's row dispatcher is
    // left out, so that every decoded record stays in its table. False when the file cannot be
    // opened or has no header.
    bool Open(const std::string& path);

    // The catalog read into the engine's catalog descriptor by walking its
    // B-tree from page 4.
    const CTableDef& ReadCatalogByTree();
    // Runs the whole-file pass (once) and reads the catalog into the engine's
    // catalog descriptor from the pages of every object id that looks like a
    // catalog, as the advance scan does.
    const CTableDef& ReadCatalogByIndex();

    // The tables (type 1) and long-value trees (type 4) of the catalog rows.
    static std::vector<CatalogTable> CatalogTables(const CTableDef& catalog);

    // A descriptor for the table with its columns loaded from the catalog
    // last read; a catalog table that the catalog does not describe gets
    // the catalog's fixed column list. The advance scan sorts the columns by
    // id: its catalog rows come in file order, not in key order.
    std::unique_ptr<CTableDef> Describe(const CatalogTable& t, uint32_t* longValueTree = nullptr,
                                        bool sortById = false);

    void ReadTableByTree(CTableDef& table, uint32_t rootPage);
    void ReadTableByIndex(CTableDef& table, uint32_t objectId);

    // The long value with that id (its 4-byte reference read little-endian),
    // assembled by a bounded walk of the long-value tree, or from the page
    // index of the long-value tree with that object id. Empty when none.
    std::string LongValueByTree(uint32_t longValueRoot, uint32_t lid);
    std::string LongValueByIndex(uint32_t longValueTree, uint32_t lid);

    CStoreEngine& Engine() { return *m_engine; }
    CPageReader& Reader() { return m_engine->database.pageReader; }
    CPageScanner& Scanner();

private:
    // The long-value index of one tree as the engine keeps it: a page number
    // and a long-value id for every long value met on each indexed page.
    struct LongValueIndex {
        std::unique_ptr<CTempRecordList> pages;
        std::unique_ptr<CTempRecordList> ids;
    };
    LongValueIndex& IndexOfTree(uint32_t longValueTree);
    CTableDef& Catalog();

    std::unique_ptr<CStoreEngine> m_engine;
    bool m_scanned = false;
    std::map<uint32_t, LongValueIndex> m_lvIndexes;
};
