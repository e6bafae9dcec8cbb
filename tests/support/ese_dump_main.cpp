// Dumps any ESE database as JSON lines, for comparing the program's readers
// with other readers of the format: the file's page size and format update,
// then every table of the catalog in catalog order with its record count and,
// for every record and every non-empty value, the column id, the length and
// the SHA-256 of the bytes (long values assembled, compressed values
// restored). The tables are read by walking their B-trees; with --index they
// are read again from the page index of the whole-file pass (the advance
// scan's road), with "road":"index" on every line of that reading.
//
//   ese_dump [--index] FILE

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/db_header.h"
#include "support/sample_reader.h"
#include "support/sha256.h"

namespace {

// A JSON string of a name: quotes, backslashes and control characters escaped.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The long-value tree (object id and root page) of a table, from the catalog rows.
struct LongValueTree {
    uint32_t objectId = 0;
    uint32_t rootPage = 0;
};

LongValueTree TreeOf(const std::vector<CatalogTable>& entries, uint32_t tableObjectId) {
    for (const CatalogTable& t : entries)
        if (t.type == kCatalogTypeLongValue && t.objectId == tableObjectId)
            return {t.id, t.rootPage};
    return {};
}

// A value's bytes as the dump gives them: a reference to a long value is
// replaced by the long value assembled on the road's own way.
std::string ValueBytes(SampleDatabase& db, const CColumnValue* v, const LongValueTree& tree,
                       bool index) {
    if (v == nullptr || v->IsEmpty()) return {};
    if (v->GetLongValueMark() == CColumnValue::LongValueMark::kSeparated && v->Length() == 4) {
        const uint32_t lid = v->LowU32();
        return index ? db.LongValueByIndex(tree.objectId, lid)
                     : db.LongValueByTree(tree.rootPage, lid);
    }
    return std::string(reinterpret_cast<const char*>(v->Data()), v->Length());
}

void DumpTables(SampleDatabase& db, const std::vector<CatalogTable>& tables,
                const std::vector<CatalogTable>& entries, bool index) {
    const std::string road = index ? ",\"road\":\"index\"" : "";
    for (const CatalogTable& entry : tables) {
        const std::unique_ptr<CTableDef> table = db.Describe(entry, nullptr, index);
        if (index)
            db.ReadTableByIndex(*table, entry.objectId);
        else
            db.ReadTableByTree(*table, entry.rootPage);
        const std::string name = JsonString(entry.name);
        std::printf("{\"kind\":\"table\",\"t\":%s,\"records\":%zu%s}\n", name.c_str(),
                    static_cast<size_t>(table->records.GetCount()), road.c_str());
        const LongValueTree tree = TreeOf(entries, entry.objectId);
        const auto& columns = table->primary.Columns();
        for (uint32_t r = 0; r < table->records.GetCount(); ++r) {
            const CDbRecord* record = table->records.GetAt(r);
            for (size_t c = 0; c < columns.size(); ++c) {
                const std::string bytes =
                    ValueBytes(db, record->GetValue(static_cast<int>(c)), tree, index);
                if (bytes.empty()) continue;
                std::printf(
                    "{\"kind\":\"val\",\"t\":%s,\"r\":%u,\"id\":%u,\"len\":%zu,"
                    "\"sha256\":\"%s\"%s}\n",
                    name.c_str(), r, columns[c].id, bytes.size(), Sha256Hex(bytes).c_str(),
                    road.c_str());
            }
        }
    }
}

std::vector<CatalogTable> TablesOf(const std::vector<CatalogTable>& entries) {
    std::vector<CatalogTable> tables;
    for (const CatalogTable& t : entries)
        if (t.type == kCatalogTypeTable) tables.push_back(t);
    return tables;
}

}  // namespace

int main(int argc, char** argv) {
    bool index = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--index") == 0)
            index = true;
        else if (path.empty())
            path = argv[i];
        else
            path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: ese_dump [--index] FILE\n");
        return 2;
    }
    platform::DbHeaderInfo header;
    SampleDatabase db;
    if (!platform::QueryDbHeader(path, header) || !db.Open(path)) {
        std::fprintf(stderr, "ese_dump: %s is not an ESE database\n", path.c_str());
        return 1;
    }
    std::printf("{\"kind\":\"file\",\"page_size\":%u,\"format_update\":%u}\n", header.pageSize,
                header.formatUpdate);
    const std::vector<CatalogTable> entries = SampleDatabase::CatalogTables(db.ReadCatalogByTree());
    const std::vector<CatalogTable> tables = TablesOf(entries);
    DumpTables(db, tables, entries, false);
    if (index) {
        // The schemas come from the catalog as the page index gives it.
        db.ReadCatalogByIndex();
        DumpTables(db, tables, entries, true);
    }
    return 0;
}
