// The extraction of one message: its record, found by the path the layout
// and scan mode allow, and its body files in the work folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/attachments.h"
#include "engine/indexed_pages.h"
#include "engine/item_details.h"
#include "engine/item_record.h"
#include "engine/mht_composer.h"
#include "engine/selected_folder.h"
#include "engine/separated_value.h"
#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "ese/btree_walk.h"
#include "ese/long_value.h"
#include "ese/work_folder.h"
#include "platform/temp_folder.h"
#include "platform/text_codec.h"
#include "platform/write_failures.h"

namespace {

// In the older layout's advance scan a message's row is read from the one
// page that the message index gives for its key.
void ReadIndexedMessagePage(CStoreEngine& engine, int64_t key, CTableDef* table,
                            RowTarget* target) {
    const auto stored = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(key)));
    AdvanceScanIndexes& indexes = engine.advanceIndexes;
    const uint32_t page =
        indexes.msgIdMap.IsBuilt()
            ? indexes.msgIdMap.PageOf(stored)
            : FindPageOfRecordId(stored, *indexes.msgIndex.pageNumbers, *indexes.msgIndex.ids);
    // An id the index does not list has no page; page 0 would be the
    // header's shadow, never a message page.
    OpenDatabase& database = engine.database;
    if (page == 0 || !database.dbFile.IsOpen()) return;
    const CPageReader::ScratchLease scratch = database.pageReader.LeaseScratch();
    scratch->ReadPage(database.dbFile, (int64_t{page} + 1) * database.pageSize, database.pageSize);
    database.pageReader.ParseLeafPage(scratch->page, table, key, target, 0);
}

// The sender of a message row's four sender columns, those kept as long
// values read from the message (or body) table's long values.
std::string PickSeparatedSender(CStoreEngine& engine,
                                std::vector<std::unique_ptr<CColumnValue>> values) {
    for (std::unique_ptr<CColumnValue>& value : values)
        if (value && value->IsLongValueReference())
            value = ReadSeparatedValue(engine, value.get(), false);
    return PickSenderAddress(values);
}

// The message row's sender and details texts, with the columns the row kept
// as long values read from the message (or body) table's long values; read
// only now that the walk is over.
void ReadSeparatedItemTexts(CStoreEngine& engine, const CTableDef& table, ItemRecord& item) {
    if (!item.separatedSenders.empty())
        item.sender = PickSeparatedSender(engine, std::move(item.separatedSenders));
    item.separatedSenders.clear();
    if (item.detailsRecord)
        item.detailsText = FormatItemDetails(item.itemType, table, *item.detailsRecord,
                                             [&engine](const CColumnValue& value) {
                                                 return ReadSeparatedValue(engine, &value, false);
                                             });
    item.detailsRecord.reset();
}

// The largest body in an 8-bit code page that is converted to UTF-8.
constexpr size_t kEightBitBodyLimit = size_t{64} << 20;

}  // namespace

std::string CStoreEngine::BodyTableName() const {
    return ReplaceAllText(g_selectedFolderTable, "FOLDERS", "BODY");
}

void CStoreEngine::EmptyExistingWorkFolder() { database.pageReader.EmptyWorkFolderIfUsed(); }

bool CStoreEngine::LookUpListingSender(int64_t key, std::string& sender) {
    if (key == 0 || !listingState.sendersTable) return false;
    SenderRows& senders = listingState.listingSenders;
    if (!senders.Contains(key)) {
        // Read the page the key leads to; every row of it is remembered. Once
        // the whole body table was read from the page index, it all stays.
        const bool wholeBodyTable = senders.wholeBodyTableRead;
        if (!wholeBodyTable) senders.Clear();
        senders.columns = SenderColumnsOf(*listingState.sendersTable);
        RowTarget senderRows;
        senderRows.senders = &senders;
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
            ReadIndexedMessagePage(*this, key, listingState.sendersTable.get(), &senderRows);
        }
        // A page that does not hold the key is not the page the tree keeps
        // it on (a damaged child pointer led elsewhere, perhaps to an older
        // copy of another leaf): its rows answer for no key.
        if (!senders.Contains(key) && !wholeBodyTable) senders.Clear();
        // A damaged root or inner page of the body table hides records whose
        // own page is intact; the advance scan indexed those pages. The body
        // table is read once per listing, and the rows of all of it kept.
        if (!senders.Contains(key) && database.formatUpdate >= 17 && settings.scanMode == 2 &&
            !wholeBodyTable) {
            // The body table holds every folder's messages, so this read
            // can be long for a short folder: it moves the progress bar and
            // ends on Stop. A stopped read is not begun again by the rows
            // after it.
            // Where pages hold copies of one record, the copy of the highest
            // rank is read, as the listing and a click read it.
            const TableLeafPages pages =
                IndexedTablePages(database.catalog.GetObjectId(BodyTableName()));
            // Pages with copies are read twice: once for their ranks, once
            // for their rows.
            const size_t steps = pages.offsets.size() * (pages.unreached.empty() ? 1 : 2);
            size_t read = 0;
            DecodeLiveCopies(
                database.pageReader, pages, listingState.sendersTable.get(), 0, &senderRows, 0,
                [&] {
                    if (ports.progressBar)
                        ports.progressBar->SetPos(
                            static_cast<int>(std::min<size_t>(100 * read / steps, 100)));
                    ++read;
                    return StopRequested(ports.progressCallback, ports.callbackContext);
                });
            senders.wholeBodyTableRead = true;
        }
        if (!senders.Contains(key)) return false;
    }
    if (sender.empty())
        sender = senders.HasSeparated(key) ? PickSeparatedSender(*this, senders.Values(key))
                                           : senders.Pick(key);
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
    CTableDef body;
    if (database.formatUpdate >= 17) {
        const std::string bodyName = BodyTableName();
        body.SetName("Msg");
        LoadTableSchema(&body, database.catalog.GetObjectId(bodyName), false);
        // The body table holds the rows of every folder of the mailbox: no
        // folder filter applies to it.
        const WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar,
                                  0};
        database.pageReader.WalkBTree(database.catalog.GetRootPage(bodyName), visited, &body, key,
                                      std::string(), &itemRow, context);
        // Not found by the walk: in the advance scan, the body table's
        // indexed pages, as for the listing's sender lookup: the copy of the
        // highest rank, the one the listing shows, comes first.
        if (!messageLookup.wantedMessageFound && settings.scanMode == 2)
            DecodeLiveCopies(
                database.pageReader, IndexedTablePages(database.catalog.GetObjectId(bodyName)),
                &body, key, &itemRow, 0, [this] {
                    return messageLookup.wantedMessageFound ||
                           StopRequested(ports.progressCallback, ports.callbackContext);
                });
    } else if (settings.scanMode != 2) {
        WalkBTree(database.catalog.GetRootPage("Msg"), visited, &olderLayout.msgTable, key,
                  std::string(), &itemRow);
    } else {
        ReadIndexedMessagePage(*this, key, &olderLayout.msgTable, &itemRow);
    }
    const bool found = messageLookup.wantedMessageFound;
    messageLookup.wantedMessageFound = outer;
    ReadSeparatedItemTexts(*this, database.formatUpdate >= 17 ? body : olderLayout.msgTable,
                           itemRecord);
    return found;
}

std::string CStoreEngine::SavePlainBody(const CColumnValue* value) {
    // The body is written as UTF-8 text whatever its stored form: UTF-16
    // in the record or its long value, or 8-bit text where the large-page
    // layout packed a short body into 7-bit characters.
    if (!value || value->IsEmpty()) return {};
    if (!value->IsLongValueReference()) {
        const std::string folder = WritableWorkFolder(database.pageReader);
        if (folder.empty()) return {};
        const std::string path = folder + NewGuidString() + ".txt";
        const std::string text = value->AsString();
        return WriteNewFile(path, text.data(), text.size()) ? path : std::string();
    }
    const std::string path = SavePropertyToFile(value, ".txt", false);
    if (path.empty()) return path;
    if (value->CodePage() != 0 && value->CodePage() != CColumnValue::kUtf16CodePage) {
        // A body kept in an 8-bit code page is converted whole: a multi-byte
        // code page cannot be cut anywhere, and such bodies are small.
        size_t length = 0;
        auto bytes = ReadWholeFile(path, length, kEightBitBodyLimit + 1);
        if (!bytes || length > kEightBitBodyLimit) return path;
        const std::string text = LongValueText(bytes.get(), length, value->CodePage());
        return WriteNewFile(path, text.data(), text.size()) ? path : std::string();
    }
    // Converted beside the gathered value and put in its place: a body of
    // any size costs one chunk of memory, never the whole text.
    const std::string converted = path + ".utf8";
    const uint64_t failures = platform::WriteFailureCount();
    if (ConvertUtf16FileToUtf8(path, converted, kUtf16ChunkBytes, ports.progressCallback,
                               ports.callbackContext) &&
        ::rename(converted.c_str(), path.c_str()) != 0)
        ::unlink(converted.c_str());
    if (platform::WriteFailureCount() != failures) {
        // The UTF-16 bytes are no text to show.
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

bool ConvertUtf16FileToUtf8(const std::string& from, const std::string& to, size_t chunkBytes,
                            ProgressFn progress, void* progressContext) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        platform::NoteFileWriteFailure(to, errno);
        ::close(in);
        return false;
    }
    // Whole units only, and at least one surrogate pair with an odd byte held back.
    chunkBytes = std::max<size_t>(chunkBytes & ~size_t{1}, 2);
    std::vector<uint8_t> buffer(chunkBytes + 3);
    size_t held = 0;  // bytes of the last chunk that belong to the next one
    bool ok = true;
    for (;;) {
        if (StopRequested(progress, progressContext)) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(in, buffer.data() + held, chunkBytes);
        if (n < 0) {
            ok = false;
            break;
        }
        const bool end = n == 0;
        const size_t bytes = held + static_cast<size_t>(n);
        size_t units = bytes / 2;
        // A high surrogate at the border waits for its low half in the next
        // chunk; at the end, alone, it is converted as the whole text would be.
        if (!end && units > 0) {
            const unsigned last = buffer[2 * units - 2] | (buffer[2 * units - 1] << 8);
            if (last >= 0xD800 && last <= 0xDBFF) --units;
        }
        const std::string text = platform::Utf16LeToUtf8(buffer.data(), units);
        if (!platform::WriteWholly(out, text.data(), text.size(), to)) {
            ok = false;
            break;
        }
        if (end) break;  // an odd byte left over is no character
        held = bytes - 2 * units;
        std::memmove(buffer.data(), buffer.data() + 2 * units, held);
    }
    ::close(in);
    if (!platform::CloseWritten(out, to)) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

MessageParts CStoreEngine::ExtractMessage(int32_t itemType, const uint8_t* messageKey,
                                          std::string& toText, std::string& fromText,
                                          const std::string& subject,
                                          const std::string& dateOverride, ItemRecord& itemRecord,
                                          bool headerOnly, bool* found) {
    MessageParts parts;
    if (found) *found = false;
    const platform::WriteFailureScope writeFailures;
    try {
        itemRecord.Reset(false);
        itemRecord.itemType = itemType;

        // The work folder holds only what this extraction writes; it is
        // made once and emptied, not made again for every message. The
        // header-only form, run for many rows of a listing, writes nothing
        // and empties it only when something may be in it.
        if (headerOnly)
            EmptyExistingWorkFolder();
        else
            database.pageReader.EmptyWorkFolder();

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
            parts.attachmentNames.push_back(ListedAttachmentName(entry));
        if (!parts.texts[MessageParts::kStreamContent].empty())
            ListEmlAttachments(parts.texts[MessageParts::kStreamContent], parts.attachmentNames);

        parts.texts[MessageParts::kDateText] =
            dateOverride.empty() ? itemRecord.dateText : dateOverride;
        parts.deliveryTime = itemRecord.deliveryTime;
        parts.writeFailure = writeFailures.First();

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
