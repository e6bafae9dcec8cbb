// The folder item listing: one grid row per message of the folder that is
// worth showing, and a planner appointment per calendar item.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "engine/date_texts.h"
#include "engine/indexed_pages.h"
#include "engine/item_class.h"
#include "engine/mailbox_tree.h"
#include "engine/selected_folder.h"
#include "engine/separated_value.h"
#include "engine/store_engine.h"
#include "ese/record_decoder.h"
#include "platform/text_codec.h"

uint32_t g_appointmentColour = 10;

namespace {

constexpr const char* kListingTableName = "To Display Folders";
constexpr int kAttachmentImage = 5;

// The columns a listing row reads, by their place in kListedColumns.
enum ListedColumn : size_t {
    kKeyColumn,
    kFolderColumn,
    kClassColumn,
    kDeletedColumn,
    kDeliveryColumn,
    kCreationColumn,
    kPrefixColumn,
    kTopicColumn,
    kFromColumn,
    kAttachmentColumn,
    kTaskStartColumn,
    kFirstStartColumn,                         // then the start columns in the order they are tried
    kFirstEndColumn = kFirstStartColumn + 10,  // then the end columns likewise
    kListedColumnCount = kFirstEndColumn + 9,
};

constexpr const char* kListedColumns[kListedColumnCount] = {
    "N67b0", "Q6748", "S1a", "T668f", "T39", "T3007", "S3d", "Se1d", "S42", "Be1b", "S3704",
    // A calendar item's start and end columns, each list in the order tried.
    "T814e", "T10c3", "S4031", "S39ff", "N7005", "T809d", "T8040", "T803d", "T60", "T8032", "T814d",
    "T10c4", "N65e3", "Se04", "N7004", "T809c", "T8041", "T803e", "T61"};

// The columns a sender lookup reads of the message (or body) rows.
constexpr const char* kSenderColumns[] = {"N67b0", "N67b5", "N67b6", "L3fde", "N6776"};

// Which columns of the set the names give, by position, for the decoder.
std::vector<bool> DecodedColumns(const CTableDef& table, const char* const* names, size_t count) {
    std::vector<bool> decoded(table.primary.GetCount(), false);
    for (size_t i = 0; i < count; ++i) {
        const int position = table.FindColumn(names[i]);
        if (position >= 0) decoded[static_cast<size_t>(position)] = true;
    }
    return decoded;
}

// A value that reads as a date text (valid and after 1900): its FILETIME
// and local date.
struct ColumnDate {
    int64_t fileTime = 0;
    platform::LocalDate date;
};

std::optional<ColumnDate> DateOfValue(const CColumnValue* value) {
    if (!value || value->Length() == 0 || value->Length() > 8) return std::nullopt;
    const int64_t fileTime = HighAlignedInt64(value->Data(), value->Length());
    const platform::LocalDate d =
        platform::FileTimeToLocalDate(static_cast<platform::FileTime>(fileTime));
    if (!d.valid || d.year <= 1900) return std::nullopt;
    return ColumnDate{fileTime, d};
}

// Whether the value's hex text (" hh hh ...") equals text, without making it.
bool HexTextEquals(const CColumnValue* value, const std::string& text) {
    const uint32_t length = value ? value->Length() : 0;
    if (text.size() != size_t{length} * 3) return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = value->Data()[i];
        if (text[3 * i] != ' ' || text[3 * i + 1] != kDigits[b >> 4] ||
            text[3 * i + 2] != kDigits[b & 0xF])
            return false;
    }
    return true;
}

// The deleted mark: the bytes C8 01 one after the other in the value.
bool HoldsDeletedMark(const CColumnValue* value) {
    const uint32_t length = value ? value->Length() : 0;
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (value->Data()[i] == 0xC8 && value->Data()[i + 1] == 0x01) return true;
    return false;
}

// Copies 8 bytes in reverse order (one swap rather than a loop of bytes).
void ReverseEightBytes(const uint8_t* from, uint8_t* to) {
    uint64_t v = 0;
    std::memcpy(&v, from, 8);
    v = (v & 0x00FF00FF00FF00FFu) << 8 | (v >> 8 & 0x00FF00FF00FF00FFu);
    v = (v & 0x0000FFFF0000FFFFu) << 16 | (v >> 16 & 0x0000FFFF0000FFFFu);
    v = v << 32 | v >> 32;
    std::memcpy(to, &v, 8);
}

// A text's tabs are shown as spaces.
void ReplaceTabs(std::string& text) {
    const size_t first = text.find('\t');
    if (first != std::string::npos) std::replace(text.begin() + first, text.end(), '\t', ' ');
}

// The name of the table the running listing reads, whose long values its
// rows' separated values are.
std::string& ListedTableName() {
    static std::string name;
    return name;
}

// Names the listed table while it lives; a nested listing's name is given
// back to the outer one.
class ListedTableScope {
public:
    explicit ListedTableScope(std::string name) : m_outer(std::move(ListedTableName())) {
        ListedTableName() = std::move(name);
    }
    ~ListedTableScope() { ListedTableName() = std::move(m_outer); }
    ListedTableScope(const ListedTableScope&) = delete;
    ListedTableScope& operator=(const ListedTableScope&) = delete;

private:
    std::string m_outer;
};

// The values of a listing row, read by column. A text the row keeps as a
// long value (a subject or name too long for the record) is read from the
// listed table's long values when first asked for; the other columns hold
// numbers, dates and flags, which a record always keeps in itself.
class RowValues {
public:
    RowValues(CTableDef& table, const CDbRecord& record, CStoreEngine& engine)
        : m_table(table), m_record(record), m_engine(engine), m_columns(Positions(table, engine)) {}

    const CColumnValue* Value(size_t column) const {
        return m_record.GetValue(m_columns[column].second);
    }
    const CColumnValue* TextValue(size_t column) const {
        const CColumnValue* value = Value(column);
        return value && value->IsLongValueReference() ? Separated(column, *value) : value;
    }
    std::string Text(size_t column) const {
        const CColumnValue* value = TextValue(column);
        return value ? value->AsString() : std::string();
    }
    std::string DateText(size_t column) const {
        const CColumnValue* value = Value(column);
        return value ? value->AsDateText(false) : std::string();
    }
    int64_t Int64(size_t column) const { return m_record.GetInt64(m_columns[column].second); }

    // The date of the first of count columns from first that has one.
    std::optional<ColumnDate> FirstDated(size_t first, size_t count) const {
        for (size_t i = first; i < first + count; ++i)
            if (std::optional<ColumnDate> date = DateOfValue(Value(i))) return date;
        return std::nullopt;
    }

private:
    // The text of the column's long value, read once for the row.
    const CColumnValue* Separated(size_t column, const CColumnValue& reference) const;

    // Positions found once per listing, in the order of kListedColumns: the
    // descriptor has hundreds of columns in a real store, and every row
    // asks for the same ones.
    static const std::vector<std::pair<const char*, int>>& Positions(const CTableDef& table,
                                                                     CStoreEngine& engine) {
        ListingState& state = engine.listingState;
        if (state.listingColumnTable != &table ||
            state.listingColumns.size() != kListedColumnCount) {
            state.listingColumnTable = &table;
            state.listingColumns.clear();
            for (const char* name : kListedColumns)
                state.listingColumns.emplace_back(name, table.FindColumn(name));
        }
        return state.listingColumns;
    }

    CTableDef& m_table;
    const CDbRecord& m_record;
    CStoreEngine& m_engine;
    const std::vector<std::pair<const char*, int>>& m_columns;
    // The texts read from long values, by column; most rows have none.
    mutable std::vector<std::pair<size_t, std::unique_ptr<CColumnValue>>> m_separated;
};

const CColumnValue* RowValues::Separated(size_t column, const CColumnValue& reference) const {
    for (const auto& [gatheredColumn, gathered] : m_separated)
        if (gatheredColumn == column) return gathered.get();
    m_separated.emplace_back(
        column, ReadSeparatedValueOfTable(m_engine, &reference, ListedTableName(), &m_table));
    return m_separated.back().second.get();
}

// The message id as stored ("N67b0"): 8 bytes, not all zero; null otherwise.
const uint8_t* StoredMessageId(const RowValues& row) {
    const CColumnValue* id = row.Value(kKeyColumn);
    if (!id || id->Length() != 8) return nullptr;
    uint64_t key = 0;
    std::memcpy(&key, id->Data(), 8);
    return key == 0 ? nullptr : id->Data();
}

// Whether the row is a message of the listed folder: in the older layout's
// advance scan one the message index lists (unless every row is shown), in
// the large-page layout one whose folder id ("Q6748") is the folder's.
bool IsMessageOfListedFolder(CStoreEngine& engine, const RowValues& row, const uint8_t* storedId) {
    if (engine.database.formatUpdate < 17 && engine.settings.scanMode == 2 &&
        !engine.settings.showAllMessages) {
        const AdvanceScanIndexes& indexes = engine.advanceIndexes;
        return indexes.msgIdMap.IsBuilt()
                   ? indexes.msgIdMap.Contains(storedId, engine.listingState.messageIdCursor)
                   : indexes.msgIndex.ids && indexes.msgIndex.ids->Contains(storedId);
    }
    return engine.database.formatUpdate < 17 || g_selectedFolderId.empty() ||
           HexTextEquals(row.Value(kFolderColumn), g_selectedFolderId);
}

// The subject as shown: its prefix ("S3d") and its topic ("Se1d"). Most
// subjects have no prefix: the topic's text is then the subject itself.
std::string Subject(const RowValues& row) {
    const CColumnValue* prefix = row.Value(kPrefixColumn);
    return prefix && !prefix->IsEmpty() ? row.Text(kPrefixColumn) + row.Text(kTopicColumn)
                                        : row.Text(kTopicColumn);
}

// The start and end of a calendar item or a task, as the grid shows them.
struct ItemSpan {
    std::string startText, endText;
    platform::LocalDate startDate, endDate;
};

// A calendar item's span from the first of its start and end columns that
// holds a date. The grid keeps FILETIME numbers in decimal for calendar
// rows, which the preview reads back; a missing start or end is the other
// one a day (24 hours) away.
ItemSpan AppointmentSpan(const RowValues& row) {
    constexpr size_t kStarts = kFirstEndColumn - kFirstStartColumn;
    constexpr size_t kEnds = kListedColumnCount - kFirstEndColumn;
    const std::optional<ColumnDate> start = row.FirstDated(kFirstStartColumn, kStarts);
    const std::optional<ColumnDate> end = row.FirstDated(kFirstEndColumn, kEnds);
    ItemSpan span;
    if (start) span.startText = platform::FileTimeDecimalText(start->fileTime);
    if (end) span.endText = platform::FileTimeDecimalText(end->fileTime);
    if (!start && end)
        span.startText = FormatDateMinusDay(end->fileTime, true);
    else if (!end && start)
        span.endText = FormatDatePlusDay(start->fileTime, true);
    // A column's decimal text reads back as its own date.
    span.startDate = start ? start->date : FileTimeTextToDate(span.startText);
    span.endDate = end ? end->date : FileTimeTextToDate(span.endText);
    return span;
}

// A task's span: from its start date ("S3704", else the item's date) to the
// range between the start and the item's date.
ItemSpan TaskSpan(const RowValues& row, size_t dateColumn) {
    ItemSpan span;
    span.startText = row.DateText(kTaskStartColumn);
    span.endText = FormatDateRange(row.Int64(kTaskStartColumn), row.Int64(dateColumn), false);
    if (span.startText.empty()) span.startText = row.DateText(dateColumn);
    return span;
}

// The planner's appointment of a calendar item, in the next colour.
PlannerAppointment Appointment(const ItemSpan& span, const std::string& subject) {
    PlannerAppointment appointment;
    appointment.start = span.startDate;
    appointment.end = span.endDate;
    appointment.shownOn = span.startDate;
    appointment.text = subject;
    appointment.colour = NextAppointmentColor();
    g_appointmentColour += kAppointmentColourStep;
    appointment.allDay = false;
    return appointment;
}

// Marks the engine as listing for the scope's life; the last scope to end
// drops the sender lookups' descriptor and page.
class ListingScope {
public:
    explicit ListingScope(CStoreEngine& engine) : m_engine(engine) {
        ++m_engine.listingState.listingDepth;
    }
    ~ListingScope() {
        if (--m_engine.listingState.listingDepth == 0) {
            m_engine.listingState.sendersTable.reset();
            m_engine.listingState.listingSenders.Clear();
        }
    }
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

private:
    CStoreEngine& m_engine;
};

}  // namespace

std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string FolderIdToTableName(const std::string& folderIdText) {
    std::string id;
    for (char c : folderIdText)
        if (c != ' ') id.push_back(c);
    if (id.size() < 3) return {};
    std::string name = id.substr(0, 2) + "-";
    if (name[0] == '0') name.erase(0, 1);
    const size_t first = id.find_first_not_of('0', 2);
    return first == std::string::npos ? name : name + id.substr(first);
}

uint32_t NextAppointmentColor() {
    if (g_appointmentColour > 0xFFFFFF) g_appointmentColour = 30;
    return g_appointmentColour;
}

bool CStoreEngine::LoadFolderItems(TreeItem node, IItemGrid* grid) {
    if (grid) {
        ports.itemGrid = grid;
        ports.itemGrid->RemoveAll();
    }
    g_selectedFolderId.clear();
    g_selectedFolderTable.clear();
    g_folderKey = 0;

    std::string tableName;
    if (database.formatUpdate >= 17) {
        std::string folderId;
        uint64_t rawFolderId = 0;
        tableName = FindFolderByTreeItem(mailboxTables.folderOfNode, node, folderId, rawFolderId);
        if (tableName.empty() || folderId.empty()) return false;
        g_selectedFolderId = folderId;
        g_folderKey = rawFolderId;
        tableName = platform::AsciiUpper(tableName);
        g_selectedFolderTable = tableName;
        tableName = ReplaceAllText(tableName, "FOLDERS", "MSGHEADER");
        if (treeNodes.noMailboxes) {
            tableName += "-" + FolderIdToTableName(folderId);
            g_selectedFolderTable =
                ReplaceAllText(platform::AsciiUpper(tableName), "MSGHEADER", "FOLDERS");
        }
    } else {
        tableName = FolderIdToTableName(FolderIdOfTreeItem(node));
    }
    tableName = platform::AsciiUpper(tableName);

    CTableDef listing;
    listing.SetName(kListingTableName);
    std::string templateName = database.catalog.GetTemplateName(tableName);
    if (templateName.empty()) templateName = tableName;
    LoadTableSchema(&listing, database.catalog.GetObjectId(templateName), false);
    if (tableName != platform::AsciiUpper(templateName))
        LoadTableSchema(&listing, database.catalog.GetObjectId(tableName), true);
    if (settings.scanMode == 2 || settings.allPagesCorrupted) listing.primary.SortByColumnId();

    // A table the catalog does not know has no rows to list: its root page
    // 0 would be the header's copy, and object id 0 names no table.
    if (database.catalog.GetObjectId(tableName) == 0) return true;

    listingState.listingColumnTable = nullptr;
    listingState.listingColumns.clear();
    const ListedTableScope listedTable(tableName);
    // The rows' sender lookups write nothing: the work folder is emptied
    // once for the listing, not for every row.
    EmptyExistingWorkFolder();

    // The body table's descriptor serves every sender lookup of this listing;
    // in the older layout the message table is read as sender rows.
    ListingScope scope(*this);
    if (!listingState.sendersTable) {
        listingState.sendersTable = std::make_unique<CTableDef>();
        listingState.sendersTable->SetName(kSenderRowsTableName);
        if (database.formatUpdate >= 17) {
            LoadTableSchema(listingState.sendersTable.get(),
                            database.catalog.GetObjectId(BodyTableName()), false);
        } else {
            LoadTableSchema(listingState.sendersTable.get(), database.catalog.GetObjectId("Msg"),
                            false);
            // Read as the scan prepared the message table's own descriptor.
            if (settings.scanMode == 2 || settings.allPagesCorrupted)
                listingState.sendersTable->primary.SortByColumnId();
        }
        listingState.listingSenders.Clear();
    }
    // The rows are decoded for the columns the listing and the sender
    // lookups read, not for the hundreds a message table has.
    const DecodedColumnsScope listedColumns(
        listing, DecodedColumns(listing, kListedColumns, std::size(kListedColumns)));
    const DecodedColumnsScope senderColumns(
        *listingState.sendersTable,
        DecodedColumns(*listingState.sendersTable, kSenderColumns, std::size(kSenderColumns)));
    if (settings.scanMode == 2) {
        // The pages are gathered before any is decoded: a row's sender lookup
        // may read the index itself.
        DecodeLiveCopies(
            database.pageReader, IndexedTablePages(database.catalog.GetObjectId(tableName)),
            &listing, 0, nullptr, g_folderKey,
            [this] { return StopRequested(ports.progressCallback, ports.callbackContext); });
    } else {
        ListInTreeOrder(database.catalog.GetRootPage(tableName), listing);
    }
    return true;
}

void CStoreEngine::ListInTreeOrder(uint32_t rootPage, CTableDef& listing) {
    // The rows are listed as the walk meets them while its leaves follow one
    // another by key. Where two leaves hold the same keys, what was listed
    // goes, and the rows come from every leaf the walk reached, each key
    // from its newest copy.
    const uint32_t firstColour = g_appointmentColour;
    LeafKeyOrder order(database.pageReader);
    std::vector<uint32_t> visited;
    WalkBTree(rootPage, visited, &listing, 0, std::string(), nullptr, &order);
    if (!order.Broken()) return;
    if (ports.itemGrid) ports.itemGrid->RemoveAll();
    if (ports.planner) ports.planner->RemoveAll();
    g_appointmentColour = firstColour;
    DecodeLiveCopies(
        database.pageReader, order.ReachedCopies(), &listing, 0, nullptr, g_folderKey,
        [this] { return StopRequested(ports.progressCallback, ports.callbackContext); });
}

void CStoreEngine::AddMessageRow(CTableDef* table, CDbRecord* record) {
    if (!table || !record) return;
    const RowValues row(*table, *record, *this);
    const uint8_t* storedId = StoredMessageId(row);
    if (!storedId || !IsMessageOfListedFolder(*this, row, storedId)) return;
    const MessageClassAnswers messageClass =
        AnswersForStoredMessageClass(row.TextValue(kClassColumn));
    if (messageClass.system) return;

    // The delivery time, else the creation time.
    size_t dateColumn = kDeliveryColumn;
    std::string dateText = row.DateText(kDeliveryColumn);
    if (dateText.empty()) {
        dateColumn = kCreationColumn;
        dateText = row.DateText(kCreationColumn);
    }
    std::string subject = Subject(row);
    std::string from = settings.fromFromMessageTable ? std::string() : row.Text(kFromColumn);
    const int itemType = messageClass.type;
    ItemSpan span;
    if (itemType == kItemCalendar) span = AppointmentSpan(row);
    if (itemType == kItemTask) span = TaskSpan(row, dateColumn);

    std::array<uint8_t, 8> shownKey{};  // the key as the grid shows it
    ReverseEightBytes(storedId, shownKey.data());
    // No sender name in the row: the message record's sender, as the
    // header-only extraction gives it.
    if (from.empty()) {
        int64_t rowKey = 0;
        std::memcpy(&rowKey, shownKey.data(), 8);
        if (!LookUpListingSender(rowKey, from)) return;
    }
    ReplaceTabs(subject);
    ReplaceTabs(from);
    if (from.empty() && subject.empty() && dateText.empty()) return;
    if (!settings.showAllItemTypes && !messageClass.user) return;

    if (itemType == kItemCalendar) {
        PlannerAppointment appointment = Appointment(span, subject);
        if (ports.planner) ports.planner->AddAppointment(std::move(appointment));
    }
    if (!ports.itemGrid) return;
    const bool deleted = HoldsDeletedMark(row.Value(kDeletedColumn));
    const CColumnValue* attachments = row.Value(kAttachmentColumn);
    // The row is made where AddRow takes it: moving a row of eleven texts
    // costs about as much as making it.
    ports.itemGrid->AddRow([&] {
        GridRow gridRow;
        gridRow.key = shownKey;
        gridRow.images[1] = itemType;
        if (attachments && attachments->FirstByte() != 0) gridRow.images[2] = kAttachmentImage;
        gridRow.texts[3] = std::move(from);
        gridRow.texts[4] = std::move(subject);
        gridRow.texts[7] = std::move(dateText);
        gridRow.deleted = deleted;
        if (deleted) gridRow.texts[8] = " DELETED";
        gridRow.texts[9] = std::move(span.startText);
        gridRow.texts[10] = std::move(span.endText);
        return gridRow;
    }());
}
