// The extraction of one message: its record, found by the path the layout
// and scan mode allow, and its body files in the work folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/item_record.h"
#include "engine/mht_composer.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "ese/btree_walk.h"
#include "ese/long_value.h"
#include "ese/work_folder.h"
#include "platform/temp_folder.h"
#include "platform/text_codec.h"

namespace {

// The largest plain-text body converted to UTF-8; a larger one stays as stored.
constexpr size_t kPlainBodyLimit = size_t{64} << 20;

}  // namespace

std::string CStoreEngine::BodyTableName() const {
    return ReplaceAllText(g_selectedFolderTable, "FOLDERS", "BODY");
}

std::string CStoreEngine::WorkFolderPath() const {
    if (!database.pageReader.workFolder.empty()) return database.pageReader.workFolder;
    const std::string& temp = platform::PrivateTempFolder();
    return temp.empty() ? std::string() : temp + kFallbackWorkFolderName;
}

void CStoreEngine::EmptyExistingWorkFolder() {
    const std::string folder = WorkFolderPath();
    struct stat st {};
    if (!folder.empty() && ::lstat(folder.c_str(), &st) == 0) DeleteFolderTree(folder);
}

bool CStoreEngine::LookUpListingSender(int64_t key, std::string& sender) {
    if (key == 0 || !listingState.sendersTable) return false;
    auto known = listingState.listingSenders.find(key);
    if (known == listingState.listingSenders.end()) {
        // Read the page the key leads to; every row of it is remembered.
        listingState.listingSenders.clear();
        RowTarget senderRows;
        senderRows.senders = &listingState.listingSenders;
        if (database.formatUpdate >= 17) {
            std::vector<uint32_t> visited;
            WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                                0};
            context.wholeLeaf = true;
            database.pageReader.WalkBTree(database.catalog.GetRootPage(BodyTableName()), visited,
                                          listingState.sendersTable.get(), key, std::string(),
                                          &senderRows, context);
        } else if (settings.scanMode != 2) {
            std::vector<uint32_t> visited;
            WalkBTree(database.catalog.GetRootPage("Msg"), visited, listingState.sendersTable.get(),
                      key, std::string(), &senderRows);
        } else {
            const auto stored = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(key)));
            const uint32_t page =
                advanceIndexes.msgIdMap.IsBuilt()
                    ? advanceIndexes.msgIdMap.PageOf(stored)
                    : FindPageOfRecordId(stored, *advanceIndexes.msgIndex.pageNumbers,
                                         *advanceIndexes.msgIndex.ids);
            if (page != 0 && database.dbFile.IsOpen()) {
                auto buffer = NewPageBuffer();
                ReadPageAt(database.dbFile, (int64_t{page} + 1) * database.pageSize,
                           database.pageSize, *buffer);
                database.pageReader.ParseLeafPage(*buffer, listingState.sendersTable.get(), key,
                                                  &senderRows, 0);
            }
        }
        known = listingState.listingSenders.find(key);
        if (known == listingState.listingSenders.end()) return false;
    }
    if (sender.empty()) sender = known->second;
    return true;
}

bool CStoreEngine::LookUpMessage(int64_t key, ItemRecord& itemRecord) {
    if (key == 0) return false;
    // The found flag belongs to this call: a lookup nested in another's walk
    // (a preview served while a listing runs) must not answer for it.
    const bool outer = messageLookup.wantedMessageFound;
    messageLookup.wantedMessageFound = false;
    RowTarget itemRow;
    itemRow.item = &itemRecord;
    std::vector<uint32_t> visited;
    if (database.formatUpdate >= 17) {
        const std::string bodyName = BodyTableName();
        CTableDef body;
        body.SetName("Msg");
        LoadTableSchema(&body, database.catalog.GetObjectId(bodyName), false);
        // The body table holds the rows of every folder of the mailbox: no
        // folder filter applies to it.
        const WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                                  0};
        database.pageReader.WalkBTree(database.catalog.GetRootPage(bodyName), visited, &body, key,
                                      std::string(), &itemRow, context);
    } else if (settings.scanMode != 2) {
        WalkBTree(database.catalog.GetRootPage("Msg"), visited, &olderLayout.msgTable, key,
                  std::string(), &itemRow);
    } else {
        const auto stored = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(key)));
        const uint32_t page = advanceIndexes.msgIdMap.IsBuilt()
                                  ? advanceIndexes.msgIdMap.PageOf(stored)
                                  : FindPageOfRecordId(stored, *advanceIndexes.msgIndex.pageNumbers,
                                                       *advanceIndexes.msgIndex.ids);
        // An id the index does not list has no page; page 0 would be the
        // header's shadow, never a message page.
        if (page != 0 && database.dbFile.IsOpen()) {
            auto buffer = NewPageBuffer();
            ReadPageAt(database.dbFile, (int64_t{page} + 1) * database.pageSize, database.pageSize,
                       *buffer);
            database.pageReader.ParseLeafPage(*buffer, &olderLayout.msgTable, key, &itemRow, 0);
        }
    }
    const bool found = messageLookup.wantedMessageFound;
    messageLookup.wantedMessageFound = outer;
    return found;
}

std::string CStoreEngine::SavePlainBody(const CColumnValue* value) {
    // The body is written as UTF-8 text whatever its stored form: UTF-16
    // in the record or its long value, or 8-bit text where the large-page
    // layout packed a short body into 7-bit characters.
    if (!value || value->IsEmpty()) return {};
    const bool reference = value->GetLongValueMark() == CColumnValue::LongValueMark::kSeparated ||
                           (value->GetLongValueMark() == CColumnValue::LongValueMark::kUnknown &&
                            value->Length() <= 6);
    if (!reference) {
        const std::string folder = database.pageReader.GetWorkFolder();
        if (folder.empty()) return {};
        const std::string path = folder + NewGuidString() + ".txt";
        const std::string text = value->AsString();
        return WriteNewFile(path, text.data(), text.size()) ? path : std::string();
    }
    const std::string path = SavePropertyToFile(value, ".txt", false);
    if (path.empty()) return path;
    size_t length = 0;
    auto bytes = ReadWholeFile(path, length, kPlainBodyLimit + 1);
    if (!bytes || length > kPlainBodyLimit) return path;
    const std::string text = platform::Utf16LeToUtf8(bytes.get(), length / 2);
    WriteNewFile(path, text.data(), text.size());
    return path;
}

MessageParts CStoreEngine::ExtractMessage(int32_t itemType, const uint8_t* messageKey,
                                          std::string& toText, std::string& fromText,
                                          const std::string& subject,
                                          const std::string& dateOverride, ItemRecord& itemRecord,
                                          bool headerOnly, bool* found) {
    MessageParts parts;
    if (found) *found = false;
    try {
        itemRecord.Reset(false);
        itemRecord.itemType = itemType;

        // The work folder holds only what this extraction writes. The
        // header-only form, run for many rows of a listing, writes nothing
        // and so does not make the folder again only to delete it.
        if (headerOnly) {
            EmptyExistingWorkFolder();
        } else {
            const std::string folder = database.pageReader.GetWorkFolder();
            if (!folder.empty()) DeleteFolderTree(folder);
        }

        int64_t key = 0;
        if (messageKey) std::memcpy(&key, messageKey, 8);
        const bool met = LookUpMessage(key, itemRecord);
        if (found) *found = met;

        if (fromText.empty()) fromText = itemRecord.sender;
        if (headerOnly) return parts;

        AttachmentList attachments;
        CollectAttachments(itemRecord.attachmentKeys.get(), attachments);

        parts.details = itemRecord.detailsText;

        // The To text; a list kept as a long value is gathered to a file
        // and parsed from there.
        std::string to = itemRecord.recipients ? itemRecord.recipients->ParseAddressList() : "";
        if (to.empty()) {
            const std::string path = SavePropertyToFile(itemRecord.recipients.get(), ".txt", false);
            if (!path.empty()) {
                auto buffer = std::make_unique<uint8_t[]>(kSmallFileLimit);
                const size_t n = ReadSmallFile(path, buffer.get());
                const CColumnValue gathered(buffer.get(), static_cast<uint32_t>(n));
                to = gathered.ParseAddressList();
            }
        }
        toText = to;
        parts.texts[MessageParts::kToText] = to;

        struct Part {
            int index;
            const std::unique_ptr<CColumnValue>* value;
            const char* extension;
        };
        const Part partFiles[] = {
            {MessageParts::kTextPart1, &itemRecord.textBody1, ".txt"},
            {MessageParts::kTextPart2, &itemRecord.textBody2, ".txt"},
            {MessageParts::kPlainBody, &itemRecord.textBody3, ".txt"},
            {MessageParts::kTextPart4, &itemRecord.textBody4, ".txt"},
            {MessageParts::kTextPart5, &itemRecord.textBody5, ".txt"},
            {MessageParts::kHtmlBody1, &itemRecord.htmlBody1, ".html"},
            {MessageParts::kHtmlBody2, &itemRecord.htmlBody2, ".html"},
            {MessageParts::kRtfBody, &itemRecord.rtfCompressed, ".txt"},
            {MessageParts::kStreamContent, &itemRecord.stmRangeList, ".eml"},
        };
        for (const Part& p : partFiles)
            parts.texts[p.index] = p.index == MessageParts::kPlainBody
                                       ? SavePlainBody(p.value->get())
                                       : SavePropertyToFile(p.value->get(), p.extension, false);

        parts.from = fromText;
        parts.subject = subject;

        parts.texts[MessageParts::kRtfBody] =
            DecompressRtfFile(parts.texts[MessageParts::kRtfBody]);
        if (!parts.texts[MessageParts::kStreamContent].empty())
            parts.texts[MessageParts::kStreamContent] =
                ExtractMhtBody(parts.texts[MessageParts::kStreamContent]);

        // Attachment names: the rows' first, then the MIME file's parts.
        for (const AttachmentEntry& entry : attachments.entries)
            parts.attachmentNames.push_back(entry.name);
        if (!parts.texts[MessageParts::kStreamContent].empty())
            ListEmlAttachments(parts.texts[MessageParts::kStreamContent], parts.attachmentNames);

        parts.texts[MessageParts::kDateText] =
            dateOverride.empty() ? itemRecord.dateText : dateOverride;

        ShowPreview(parts, itemType, attachments);
    } catch (...) {
        // Whatever was written stays; the caller sees a normal return.
    }
    return parts;
}

bool CStoreEngine::ExtractMessageHeader(int32_t itemType, const uint8_t* messageKey,
                                        std::string& fromText, ItemRecord& itemRecord) {
    std::string toText;
    bool found = false;
    ExtractMessage(itemType, messageKey, toText, fromText, std::string(), std::string(), itemRecord,
                   true, &found);
    return found;
}
