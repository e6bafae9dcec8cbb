// Gathering a message's attachment rows from the attachment tables and
// writing their data into the work folder.

#include "engine/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/attachment_files.h"
#include "engine/selected_folder.h"
#include "engine/separated_value.h"
#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "ese/long_value.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_error.h"
#include "platform/write_failures.h"

namespace {

constexpr const char* kAttachmentTableNames[] = {"1-23", "1-24", "1-A", "1-25", "1-26"};

// The 8 bytes of a named column read big-endian; 0 unless exactly 8 bytes.
uint64_t BigEndianIdOf(const CTableDef& table, const CDbRecord& record, const char* column) {
    const CColumnValue* v = record.GetValue(table.FindColumn(column));
    if (!v || v->Length() != 8) return 0;
    uint64_t id = 0;
    for (uint32_t i = 0; i < 8; ++i) id = (id << 8) | v->Data()[i];
    return id;
}

std::string TextOf(const CTableDef& table, const CDbRecord& record, const char* column) {
    return record.GetString(table.FindColumn(column));
}

// The columns an attachment's name is taken from, in the order tried, and
// every text column an entry reads.
constexpr const char* kNameColumns[] = {"S3001", "S3704", "S3707", "S10f3", "Se1d"};
constexpr const char* kTextColumns[] = {"S370e", "S3712", "S3001", "S3704", "S3707",
                                        "S10f3", "Se1d",  "S678e", "S4031"};

// The program's "Temp/" folder in the private temporary folder, made when
// missing: 0 with its path in folder, or the errno with folder naming what
// could not be had.
int MakeProgramTempFolder(std::string& folder) {
    const std::string& temp = platform::PrivateTempFolder();
    if (temp.empty()) {
        folder = platform::SystemTempFolder();
        const int error = platform::PrivateTempFolderError();
        return error != 0 ? error : EIO;
    }
    folder = temp + "Temp/";
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The attachment list file, deleted and, when create is set, made anew:
// its descriptor, or -1 (with the failure noted when it was to be made).
int RenewAttachmentListFile(bool create, std::string& path) {
    std::string folder;
    if (const int error = MakeProgramTempFolder(folder); error != 0) {
        if (create) platform::NoteFolderFailure(folder, error);
        return -1;
    }
    path = folder + kAttachmentListFileName;
    ::unlink(path.c_str());
    if (!create) return -1;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) platform::NoteFileWriteFailure(path, errno);
    return fd;
}

// Fills the entry's texts from the text of each column that text gives.
template <typename Text>
void FillTexts(AttachmentEntry& entry, Text text) {
    entry.mimeType = text("S370e");
    entry.contentId = text("S3712");
    for (const char* column : kNameColumns) {
        entry.name = text(column);
        if (!entry.name.empty()) break;
    }
    entry.fallbackContentId = text("S678e");
    if (entry.fallbackContentId.empty()) entry.fallbackContentId = text("S4031");
}

}  // namespace

bool IsAttachmentTableName(const std::string& name) {
    return std::any_of(std::begin(kAttachmentTableNames), std::end(kAttachmentTableNames),
                       [&](const char* n) { return name == n; });
}

bool AttachmentRowMatches(const CTableDef& table, const CDbRecord& record, int64_t key,
                          int32_t formatUpdate) {
    if (key == 0) return false;
    const auto wanted = static_cast<uint64_t>(key);
    const char* own = formatUpdate >= 17 ? "N65f9" : "Q3f88";
    return BigEndianIdOf(table, record, own) == wanted ||
           BigEndianIdOf(table, record, "Q674a") == wanted;
}

void LoadAttachmentRecord(const CTableDef& table, const CDbRecord& record, AttachmentList& list) {
    AttachmentEntry entry;
    FillTexts(entry, [&](const char* column) { return TextOf(table, record, column); });
    // A text kept as a long value reads as its reference here; the row's
    // texts are kept to be read again once the rows are gathered.
    const auto separated = [&](const char* column) {
        const CColumnValue* v = record.GetValue(table.FindColumn(column));
        return v && v->IsLongValueReference();
    };
    if (std::any_of(std::begin(kTextColumns), std::end(kTextColumns), separated))
        for (const char* column : kTextColumns)
            if (const CColumnValue* v = record.GetValue(table.FindColumn(column)))
                entry.separatedTexts.emplace_back(column, v->Clone());
    if (const CColumnValue* data = record.GetValue(table.FindColumn("N3701")))
        entry.data->Assign(data);
    if (const CColumnValue* id = record.GetValue(table.FindColumn("N67b0"));
        id && id->Length() == 8)
        std::memcpy(&entry.recordId, id->Data(), 8);
    entry.table = table.name;
    list.entries.push_back(std::move(entry));
}

std::string ListedAttachmentName(const AttachmentEntry& entry) {
    return entry.name.empty() ? std::string(kUnnamedAttachment) : entry.name;
}

std::string GetProgramTempFolder() {
    std::string folder;
    return MakeProgramTempFolder(folder) == 0 ? folder : std::string();
}

// Reads again the texts of the entries whose rows kept one as a long value,
// from their own attachment table's long values.
void ReadSeparatedTexts(CStoreEngine& engine, AttachmentList& list) {
    for (AttachmentEntry& entry : list.entries) {
        if (entry.separatedTexts.empty()) continue;
        if (StopRequested(engine.ports.progressCallback, engine.ports.callbackContext)) return;
        for (auto& [column, value] : entry.separatedTexts)
            if (value->IsLongValueReference())
                value = ReadSeparatedValue(engine, value.get(), true, entry.table);
        FillTexts(entry, [&](const char* column) {
            for (const auto& [name, value] : entry.separatedTexts)
                if (name == column) return value->AsString();
            return std::string();
        });
        entry.separatedTexts.clear();
    }
}

void CStoreEngine::CollectAttachments(const CColumnValue* attachmentIds, AttachmentList& list) {
    list.Clear();
    RowTarget target;
    target.attachments = &list;
    // A list of more ids than the record holds is kept as a long value of
    // the message's own table.
    const std::unique_ptr<CColumnValue> gatheredIds =
        attachmentIds && attachmentIds->IsLongValueReference()
            ? ReadSeparatedValue(*this, attachmentIds, false)
            : nullptr;
    if (gatheredIds) attachmentIds = gatheredIds.get();
    if (!attachmentIds) return;
    const uint32_t count = attachmentIds->Length() / kAttachmentIdEntrySize;
    if (count == 0) return;

    // From format update 17 on the attachments are rows of the mailbox's
    // body table; named "1-23", its rows reach the dispatcher as attachment
    // rows. Its columns are loaded once for all entries.
    CTableDef bodyTable;
    uint32_t bodyRoot = 0;
    if (database.formatUpdate >= 17) {
        const std::string bodyName = BodyTableName();
        bodyTable.SetName("1-23");
        LoadTableSchema(&bodyTable, database.catalog.GetObjectId(bodyName), false);
        bodyRoot = database.catalog.GetRootPage(bodyName);
    }

    const struct {
        CTableDef* table;
        IndexListPair* index;
    } oldTables[] = {{&olderLayout.attTable1_23, &advanceIndexes.index1_23},
                     {&olderLayout.attTable1_24, &advanceIndexes.index1_24},
                     {&olderLayout.attTable1_A, &advanceIndexes.index1_A},
                     {&olderLayout.attTable1_25, &advanceIndexes.index1_25},
                     {&olderLayout.attTable1_26, &advanceIndexes.index1_26}};

    auto page = std::make_unique<PageBuffer>();
    for (uint32_t i = 0; i < count; ++i) {
        // A list of thousands of ids: each lookup is short, the whole is not.
        if (StopRequested(ports.progressCallback, ports.callbackContext)) return;
        const uint8_t* stored = attachmentIds->Data() + i * kAttachmentIdEntrySize;
        uint64_t asStored = 0;  // the 8 bytes read little-endian
        std::memcpy(&asStored, stored, 8);
        // The 8 bytes read big-endian: the key rows are matched against.
        const auto key = static_cast<int64_t>(__builtin_bswap64(asStored));
        // A zero id names no attachment; looked up, it would only walk the
        // whole table to find nothing.
        if (key == 0) continue;

        // A table the catalog does not hold has no root page to walk from;
        // page 0 would only be the header's shadow.
        if (database.formatUpdate >= 17) {
            std::vector<uint32_t> visited;
            if (bodyRoot != 0)
                WalkBTree(bodyRoot, visited, &bodyTable, key, std::string(), &target);
            continue;
        }
        // Every table is searched for every entry, whatever an earlier one found.
        for (const auto& [table, index] : oldTables) {
            if (settings.scanMode != 2) {
                std::vector<uint32_t> visited;
                if (const uint32_t root = database.catalog.GetRootPage(table->name); root != 0)
                    WalkBTree(root, visited, table, key, std::string(), &target);
                continue;
            }
            if (!index->pageNumbers || !index->ids) continue;
            const uint32_t pageNumber =
                index->recordsById.IsBuilt()
                    ? index->recordsById.PageOf(static_cast<int64_t>(asStored))
                    : FindPageOfRecordId(static_cast<int64_t>(asStored), *index->pageNumbers,
                                         *index->ids);
            // Page 0 stands for "not listed" (and is the header's shadow):
            // nothing to read.
            if (pageNumber == 0) continue;
            ReadPageAt(database.dbFile, (static_cast<int64_t>(pageNumber) + 1) * database.pageSize,
                       database.pageSize, *page);
            database.pageReader.ParseLeafPage(*page, table, key, &target, 0);
        }
    }
    ReadSeparatedTexts(*this, list);
}

void CStoreEngine::SaveAttachments(const std::string& folder, AttachmentList& list) {
    for (AttachmentEntry& entry : list.entries) entry.path.clear();
    const bool anyData = std::any_of(list.entries.begin(), list.entries.end(),
                                     [](const AttachmentEntry& e) { return !e.data->IsEmpty(); });
    std::string listPath;
    const int listFile = RenewAttachmentListFile(anyData, listPath);
    if (!anyData) return;
    if (folder.empty()) {
        WritableWorkFolder(database.pageReader);  // says why there is none
        if (listFile >= 0) platform::CloseWritten(listFile, listPath);
        return;
    }

    // The list only records what was written: the attachments are written
    // whether or not it can be.
    bool listed = listFile >= 0;
    CUniqueFileNamer files(folder);
    for (AttachmentEntry& entry : list.entries) {
        if (StopRequested(ports.progressCallback, ports.callbackContext)) break;
        // An attachment without a name is saved under a made-up one.
        if (entry.data->IsEmpty()) continue;
        // The data goes first to a file of the program's own unguessable
        // name, which then takes the attachment's name only where that is
        // free: an attachment can neither replace another file nor write
        // through a link.
        const std::string part = folder + NewGuidString() + ".part";
        if (SavePropertyToFile(entry.data.get(), part, true, entry.table).empty()) {
            ::unlink(part.c_str());
            continue;
        }
        errno = 0;
        entry.path = files.Place(part, SafeFileName(entry.name));
        if (entry.path.empty()) {
            // Without a reason of the system's, every name was taken.
            platform::NoteFileWriteFailure(part, errno != 0 ? errno : EEXIST);
            ::unlink(part.c_str());
            continue;
        }
        const std::string line = entry.path + "\r\n";
        if (listed) listed = platform::WriteWholly(listFile, line.data(), line.size(), listPath);
    }
    if (listFile >= 0) platform::CloseWritten(listFile, listPath);
}
