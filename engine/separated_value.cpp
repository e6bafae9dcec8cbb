#include "engine/separated_value.h"

#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "platform/charset.h"

namespace {

// The long value that gather writes into a new file of the work folder
// (its first limit bytes), read back and removed; an empty value when
// gather finds none. It is a value of the reference's column: read as text
// in that column's code page, and a text longer than the limit is cut at
// its last whole character before it.
template <typename Gather>
std::unique_ptr<CColumnValue> Gathered(CStoreEngine& engine, const CColumnValue& reference,
                                       size_t limit, Gather gather) {
    auto gathered = std::make_unique<CColumnValue>();
    const std::string folder = WritableWorkFolder(engine.database.pageReader);
    if (!folder.empty()) {
        const std::string path = folder + NewGuidString() + ".lv";
        // One byte more tells a value cut at the limit from one that ends there.
        const size_t probe = limit < SIZE_MAX ? limit + 1 : limit;
        const uint64_t failures = platform::WriteFailureCount();
        gather(path, uint64_t{probe});
        size_t length = 0;
        // A value written in part is no value.
        if (platform::WriteFailureCount() == failures) {
            if (const auto bytes = ReadWholeFile(path, length, probe)) {
                if (length > limit) {
                    const std::string_view kept(reinterpret_cast<const char*>(bytes.get()), limit);
                    length = reference.CodePage()
                                 ? platform::WholeCharactersLength(kept, reference.CodePage())
                                 : limit;
                }
                gathered->SetData(bytes.get(), static_cast<uint32_t>(length));
            }
        }
        ::unlink(path.c_str());
    }
    gathered->SetLongValueMark(CColumnValue::LongValueMark::kInline);
    gathered->SetCodePage(reference.CodePage());
    return gathered;
}

}  // namespace

std::unique_ptr<CColumnValue> ReadSeparatedValue(CStoreEngine& engine, const CColumnValue* value,
                                                 bool isAttachmentData,
                                                 const std::string& attachmentTable, size_t limit) {
    if (!value || value->IsEmpty()) return std::make_unique<CColumnValue>();
    if (!value->IsLongValueReference()) return value->Clone();
    // Gathered as its property file would be.
    return Gathered(engine, *value, limit, [&](const std::string& path, uint64_t keep) {
        engine.ExtractLongValue(value, path, isAttachmentData, attachmentTable, keep);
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
    return Gathered(engine, *value, limit, [&](const std::string& path, uint64_t keep) {
        if (id != 0 && objectId != 0)
            engine.GatherTableLongValue(objectId, table, static_cast<int64_t>(uint64_t{id} << 32),
                                        path, keep);
    });
}
