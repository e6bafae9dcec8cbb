#include "engine/separated_value.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/indexed_pages.h"
#include "engine/store_engine.h"
#include "ese/btree_walk.h"
#include "ese/long_value.h"

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The long value that gather writes into a new file of the work folder,
// read back (at most limit bytes) and removed; an empty value when gather
// finds none.
template <typename Gather>
std::unique_ptr<CColumnValue> Gathered(CStoreEngine& engine, size_t limit, Gather gather) {
    auto gathered = std::make_unique<CColumnValue>();
    const std::string folder = engine.database.pageReader.GetWorkFolder();
    if (!folder.empty()) {
        const std::string path = folder + NewGuidString() + ".lv";
        if (gather(path)) {
            size_t length = 0;
            if (const auto bytes = ReadWholeFile(path, length, limit))
                gathered->SetData(bytes.get(), static_cast<uint32_t>(length));
        }
        ::unlink(path.c_str());
    }
    gathered->SetLongValueMark(CColumnValue::LongValueMark::kInline);
    return gathered;
}

}  // namespace

std::unique_ptr<CColumnValue> ReadSeparatedValue(CStoreEngine& engine, const CColumnValue* value,
                                                 bool isAttachmentData,
                                                 const std::string& attachmentTable, size_t limit) {
    if (!value || value->IsEmpty()) return std::make_unique<CColumnValue>();
    if (!value->IsLongValueReference()) return value->Clone();
    // Gathered as its property file would be.
    return Gathered(engine, limit, [&](const std::string& path) {
        return engine.ExtractLongValue(value, path, isAttachmentData, attachmentTable);
    });
}

std::unique_ptr<CColumnValue> ReadSeparatedValueOfTable(CStoreEngine& engine,
                                                        const CColumnValue* value,
                                                        const std::string& tableName,
                                                        CTableDef* table, size_t limit) {
    if (!value || value->IsEmpty()) return std::make_unique<CColumnValue>();
    if (!value->IsLongValueReference()) return value->Clone();
    const uint32_t id = LongValueIdOf(*value);
    const uint32_t objectId = engine.database.catalog.GetObjectId(tableName);
    const int64_t key = static_cast<int64_t>(uint64_t{id} << 32);
    return Gathered(engine, limit, [&](const std::string& path) {
        if (id == 0 || objectId == 0) return false;
        if (const uint32_t root = engine.database.catalog.GetRootPageOf(objectId, "LV")) {
            std::vector<uint32_t> visited;
            const WalkContext context{engine.ports.progressCallback, engine.ports.callbackContext,
                                      engine.ports.progressBar, 0};
            engine.database.pageReader.WalkBTree(root, visited, table, key, path, nullptr, context);
        }
        // A damaged tree hides chunks whose own pages are intact; the
        // advance scan indexed those pages.
        if (!FileExists(path) && engine.settings.scanMode == 2)
            if (const CCatalogColumns* columns = engine.CatalogColumns())
                ExtractLongValueFromPages(
                    engine.database.pageReader,
                    IndexedLongValuePages(engine.database.pageScanner,
                                          FindLongValueTree(*columns, objectId)),
                    path, key, engine.ports.progressCallback, engine.ports.callbackContext);
        return FileExists(path);
    });
}
