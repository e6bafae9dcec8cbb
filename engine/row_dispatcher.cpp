// Every record the engine's page reader decodes arrives here; the name of
// the table descriptor the read was started with tells what the row is.

#include <cstring>

#include "engine/attachments.h"
#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "ese/btree_walk.h"

namespace {

// The value's low four bytes as a number; a missing value gives 0.
uint32_t LowNumber(const CColumnValue* value) { return value ? value->LowU32() : 0; }

// Text and hex text of a named column; empty when the table lacks it.
std::string TextOf(const CTableDef& table, const CDbRecord& record, const char* column) {
    return record.GetString(table.FindColumn(column));
}

std::string HexOf(const CTableDef& table, const CDbRecord& record, const char* column) {
    return record.GetHex(table.FindColumn(column));
}

// The 8 bytes of a named column as stored, read little-endian like the
// folder key they become; 0 unless the value is exactly 8 bytes long.
uint64_t RawIdOf(const CTableDef& table, const CDbRecord& record, const char* column) {
    const CColumnValue* v = record.GetValue(table.FindColumn(column));
    if (!v || v->Length() != 8) return 0;
    uint64_t id = 0;
    std::memcpy(&id, v->Data(), 8);
    return id;
}

void AddCatalogRow(CCatalog& catalog, const CDbRecord& record) {
    const CColumnValue* type = record.GetValue(kCatalogType);
    if (!type || type->Length() != 2) return;
    const uint16_t t = static_cast<uint16_t>(type->Data()[0] | (type->Data()[1] << 8));
    // A long-value tree and an index are trees of their own, with ids of their own.
    if (t == kCatalogTypeLongValue || t == kCatalogTypeIndex)
        catalog.AddTree(LowNumber(record.GetValue(kCatalogId)));
    if (t != kCatalogTypeTable && t != kCatalogTypeLongValue) return;
    catalog.AddEntry(LowNumber(record.GetValue(kCatalogObjidTable)),
                     LowNumber(record.GetValue(kCatalogColtypOrPgnoFDP)),
                     record.GetString(kCatalogName), record.GetString(kCatalogTemplateTable));
}

void SetStatus(IStatusText* line, const std::string& text) {
    if (line) line->SetText(text);
}

// Whether the 8 bytes of a named column, read big-endian, are the message
// key; a value of any other length never matches.
bool IdMatchesKey(const CTableDef& table, const CDbRecord& record, const char* column,
                  int64_t messageKey) {
    const CColumnValue* v = record.GetValue(table.FindColumn(column));
    if (!v || v->Length() != 8) return false;
    uint64_t id = 0;
    for (uint32_t i = 0; i < 8; ++i) id = (id << 8) | v->Data()[i];
    return id == static_cast<uint64_t>(messageKey);
}

}  // namespace

bool CStoreEngine::OnRow(CTableDef& tableRef, CDbRecord* record, int64_t messageKey,
                         RowTarget* target) {
    if (!record) return false;
    CTableDef* table = &tableRef;
    const std::string& name = table->name;

    // A listing's sender lookup remembers the sender columns of every message
    // row of the page it reads (the last row of a key wins, as in the item
    // record). Asked first: a whole page of these rows comes for one lookup.
    if (name == kSenderRowsTableName) {
        if (target && target->senders) target->senders->Add(*record);
        return false;
    }

    if (name == "MSysObjects") {
        AddCatalogRow(database.catalog, *record);
        // Loading a table's columns reads only a few values of the column
        // rows: they are kept in compact form, and the row goes.
        database.catalogColumns.Add(*record);
        return false;
    }

    if (name == "Mailbox") {
        const std::string id = HexOf(*table, *record, "Q6764");
        const std::string mailbox = TextOf(*table, *record, "S3001");
        SetStatus(ports.nameText, mailbox);
        if (!mailbox.empty() && !id.empty()) {
            olderLayout.mailboxNames.push_back(mailbox);
            olderLayout.mailboxIds.push_back(id);
        }
        return false;
    }

    if (name == "Folders") {
        const std::string folderId = HexOf(*table, *record, "Q6748");
        const std::string parentId = HexOf(*table, *record, "Q6749");
        const std::string folder = TextOf(*table, *record, "S3001");
        const std::string mailboxId = HexOf(*table, *record, "Q6764");
        const std::string folderClass = TextOf(*table, *record, "S3613");
        const std::string path = TextOf(*table, *record, "S6707");
        const uint64_t rawId = RawIdOf(*table, *record, "Q6748");
        SetStatus(ports.nameText, folder);
        if (folder.empty() || folderId.empty() || parentId.empty() || mailboxId.empty())
            return false;
        // While a per-mailbox table is read its rows go there; the lists of
        // the receiving side stay parallel.
        FolderRowLists& lists = mailboxTables.currentFolderTable
                                    ? mailboxTables.currentFolderTable->rows
                                    : olderLayout.folders;
        lists.folderPaths.push_back(path);
        lists.folderNames.push_back(folder);
        lists.folderIds.push_back(folderId);
        lists.parentIds.push_back(parentId);
        lists.folderMailboxIds.push_back(mailboxId);
        lists.folderClasses.push_back(folderClass);
        lists.rawFolderIds.push_back(rawId);
        if (mailboxTables.currentFolderTable)
            mailboxTables.currentFolderTable->treeItems.push_back(nullptr);
        return false;
    }

    // The rows of the folder being listed.
    if (name == "To Display Folders") {
        AddMessageRow(table, record);
        return false;
    }

    // The wanted message's row fills the item record the extraction passed.
    if (name == "Msg" && messageKey != 0 && IdMatchesKey(*table, *record, "N67b0", messageKey)) {
        messageLookup.wantedMessageFound = true;
        LoadMessageDetail(*table, *record, target ? target->item : nullptr);
    }

    // Attachment rows reach here only from the gathering of one message's
    // attachments, which passes its list as the row target.
    if (target && target->attachments && IsAttachmentTableName(name) &&
        AttachmentRowMatches(*table, *record, messageKey, database.formatUpdate))
        LoadAttachmentRecord(*table, *record, *target->attachments);

    // The rows of folder listings are handed on by the feature that reads them.
    return false;
}
