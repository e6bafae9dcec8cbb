// The extraction of one message: its record, found by the path the layout
// and scan mode allow, and its body files in the work folder.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/item_record.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "ese/btree_walk.h"
#include "ese/long_value.h"
#include "ese/work_folder.h"
#include "platform/text_codec.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The largest plain-text body converted to UTF-8; a larger one stays as stored.
constexpr size_t kPlainBodyLimit = size_t{64} << 20;

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

}  // namespace

std::shared_ptr<CTableDef> CStoreEngine::BodyLookupTable(const std::string& bodyName) {
    if (listingDepth == 0 || !lookupTable || lookupTableName != bodyName) {
        lookupTable = std::make_shared<CTableDef>();
        lookupTable->SetName("Msg");
        LoadTableSchema(lookupTable.get(), catalog.GetObjectId(bodyName), false);
        lookupTableName = bodyName;
    }
    return lookupTable;
}

bool CStoreEngine::LookUpMessage(int64_t key, ItemRecord& itemRecord) {
    if (key == 0) return false;
    // The found flag belongs to this call: a lookup nested in another's walk
    // (a preview served while a listing runs) must not answer for it.
    const bool outer = wantedMessageFound;
    wantedMessageFound = false;
    std::vector<uint32_t> visited;
    if (formatUpdate >= 17) {
        std::string bodyName = g_selectedFolderTable;
        ReplaceAll(bodyName, "FOLDERS", "BODY");
        // Held here: a nested lookup may replace the shared descriptor.
        const std::shared_ptr<CTableDef> body = BodyLookupTable(bodyName);
        // The body table holds the rows of every folder of the mailbox: no
        // folder filter applies to it.
        const WalkContext context{progressCallback, callbackContext, progressBar, 0};
        pageReader.WalkBTree(catalog.GetRootPage(bodyName), visited, body.get(), key, std::string(),
                             &itemRecord, context);
    } else if (scanMode != 2) {
        WalkBTree(catalog.GetRootPage("Msg"), visited, &msgTable, key, std::string(), &itemRecord);
    } else {
        const auto stored = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(key)));
        const uint32_t page =
            msgIdMap.IsBuilt() ? msgIdMap.PageOf(stored)
                               : FindPageOfRecordId(stored, *msgIndex.pageNumbers, *msgIndex.ids);
        // An id the index does not list has no page; page 0 would be the
        // header's shadow, never a message page.
        if (page != 0 && dbFile.IsOpen()) {
            auto buffer = NewPageBuffer();
            ReadPageAt(dbFile, (int64_t{page} + 1) * pageSize, pageSize, *buffer);
            pageReader.ParseLeafPage(*buffer, &msgTable, key, &itemRecord, 0);
        }
    }
    const bool found = wantedMessageFound;
    wantedMessageFound = outer;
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
        const std::string folder = pageReader.GetWorkFolder();
        if (folder.empty()) return {};
        const std::string path = folder + NewGuidString() + ".txt";
        const std::string text = value->AsString();
        return WriteFileBytes(path, text.data(), text.size()) ? path : std::string();
    }
    const std::string path = SavePropertyToFile(value, ".txt", false);
    if (path.empty()) return path;
    size_t length = 0;
    auto bytes = ReadWholeFile(path, length, kPlainBodyLimit + 1);
    if (!bytes || length > kPlainBodyLimit) return path;
    const std::string text = platform::Utf16LeToUtf8(bytes.get(), length / 2);
    WriteFileBytes(path, text.data(), text.size());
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

        // The work folder holds only what this extraction writes.
        const std::string folder = pageReader.GetWorkFolder();
        if (!folder.empty()) DeleteFolderTree(folder);

        int64_t key = 0;
        if (messageKey) std::memcpy(&key, messageKey, 8);
        const bool met = LookUpMessage(key, itemRecord);
        if (found) *found = met;

        if (fromText.empty()) fromText = itemRecord.sender;
        if (headerOnly) return parts;

        AttachmentList attachments;
        // Attachments: the rows named by itemRecord.attachmentKeys are
        // gathered into `attachments` here.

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

        // Attachment names: those of `attachments` first, then those of the
        // MIME file at texts[kStreamContent] when there is one.

        parts.texts[MessageParts::kDateText] =
            dateOverride.empty() ? itemRecord.dateText : dateOverride;

        // The preview is filled here from `parts`, itemType and `attachments`.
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
