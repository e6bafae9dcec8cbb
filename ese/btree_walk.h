#pragma once
// Reading tables: the B-tree walk and the page-index read (CPageReader
// members), the table lookup by name and the schema loader that fills a
// table descriptor's columns from the decoded catalog rows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ese/page_reader.h"
#include "ese/progress.h"
#include "ese/table_schema.h"

class LongValueChain;

// Sees every data leaf a walk takes, with its page number, bytes and tags,
// before its records are decoded: false leaves them undecoded.
class IDataLeafGate {
public:
    virtual bool TakeLeaf(int64_t pageNumber, const PageBuffer& page,
                          const std::vector<PageTag>& tags) = 0;

protected:
    ~IDataLeafGate() = default;
};

// What a walk needs of its owner besides the reader: the progress callback
// (asked once per page; true stops the walk), the progress bar that a root
// page's children move, and the folder key handed to full-page leaf reads.
struct WalkContext {
    ProgressFn progress = nullptr;
    void* progressContext = nullptr;
    IProgressBar* progressBar = nullptr;  // not owned; may be null
    uint64_t folderKey = 0;
    // A bounded walk hands on every row of the leaf it reaches, not only the
    // rows of the bound (for callers that keep the whole page's rows).
    bool wholeLeaf = false;
    // The object id of the tree walked: a page that names another object is
    // not read. Unset, it is the one the walk's first page names.
    std::optional<uint32_t> owner = std::nullopt;
    // Where a walk that reaches a long-value leaf gathers the value's chunks
    // (not owned); null: into a file of the walk's own at the path given.
    LongValueChain* longValueChain = nullptr;
    // Asked for every data leaf the walk takes before its records are
    // decoded (not owned); null: every leaf is decoded.
    IDataLeafGate* leafGate = nullptr;
};

// Positions of the catalog descriptor's values that the schema loader reads.
enum CatalogValue : int {
    kCatalogObjidTable = 0,
    kCatalogType = 1,
    kCatalogId = 2,
    kCatalogColtypOrPgnoFDP = 3,
    kCatalogSpaceUsage = 4,
    kCatalogFlags = 5,
    kCatalogPagesOrLocale = 6,
    kCatalogName = 10,
    kCatalogTemplateTable = 12,
    kCatalogDefaultValue = 13,
};

// Catalog row types.
constexpr uint16_t kCatalogTypeTable = 1;
constexpr uint16_t kCatalogTypeColumn = 2;
constexpr uint16_t kCatalogTypeIndex = 3;
constexpr uint16_t kCatalogTypeLongValue = 4;

// The column id under which a table's long-value tree is added to its columns.
constexpr uint32_t kLongValueColumnId = 5000;

// The pages that walks sharing it have visited: a walk does not read a page
// in it, and adds every page it reads but its first one.
using VisitedPageSet = std::unordered_set<uint32_t>;

// CPageReader::WalkBTree with the visited pages kept by hash between walks,
// for callers that run many walks over one set: the member function makes
// its set anew from the list for every walk.
void WalkBTree(const CPageReader& reader, int64_t pageNumber, VisitedPageSet& visited,
               CTableDef* table, int64_t bound, const std::string& longValuePath, RowTarget* target,
               const WalkContext& context);

// The first descriptor named exactly name (case-sensitive); null when none.
CTableDef* FindTable(const std::vector<std::unique_ptr<CTableDef>>& tables,
                     const std::string& name);

// Appends to table the columns that the catalog rows give for the object id
// and returns the object id of the table's long-value tree (0 when the
// catalog has none). Of several rows with one column id the first counts; a
// long-value tree's row also adds a column with id kLongValueColumnId.
uint32_t LoadTableSchema(const CCatalogColumns& catalog, CTableDef& table, uint32_t objectId,
                         bool second);
// The same from the rows decoded into the catalog's descriptor.
uint32_t LoadTableSchema(const CTableDef& catalog, CTableDef& table, uint32_t objectId,
                         bool second);

// The object id of the long-value tree that the catalog rows give for the
// object id itself (0 when none). A table derived from a template has its
// own long-value tree, which its template's rows do not name.
uint32_t FindLongValueTree(const CCatalogColumns& catalog, uint32_t objectId);
uint32_t FindLongValueTree(const CTableDef& catalog, uint32_t objectId);
