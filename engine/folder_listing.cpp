// The folder item listing: one grid row per message of the folder that is
// worth showing, and a planner appointment per calendar item.

#include <algorithm>
#include <cstring>

#include "engine/date_texts.h"
#include "engine/indexed_pages.h"
#include "engine/item_class.h"
#include "engine/mailbox_tree.h"
#include "engine/selected_folder.h"
#include "engine/store_engine.h"
#include "platform/text_codec.h"

uint32_t g_appointmentColour = 10;

namespace {

constexpr const char* kListingTableName = "To Display Folders";
constexpr int kAttachmentImage = 5;

// The columns a calendar item's start and end may come from, in the order
// they are tried.
constexpr const char* kStartColumns[] = {"T814e", "T10c3", "S4031", "S39ff", "N7005",
                                         "T809d", "T8040", "T803d", "T60",   "T8032"};
constexpr const char* kEndColumns[] = {"T814d", "T10c4", "N65e3", "Se04", "N7004",
                                       "T809c", "T8041", "T803e", "T61"};

// The values of a listing row, read by column name.
class RowValues {
public:
    RowValues(const CTableDef& table, const CDbRecord& record, CStoreEngine& engine)
        : m_table(table), m_record(record), m_engine(engine) {}

    // Positions found once per listing: the descriptor has hundreds of
    // columns in a real store, and every row asks for the same names.
    int Column(const char* name) const {
        if (m_engine.listingState.listingColumnTable != &m_table) {
            m_engine.listingState.listingColumnTable = &m_table;
            m_engine.listingState.listingColumns.clear();
        }
        for (const auto& [known, position] : m_engine.listingState.listingColumns)
            if (known == name) return position;
        const int position = m_table.FindColumn(name);
        m_engine.listingState.listingColumns.emplace_back(name, position);
        return position;
    }
    const CColumnValue* Value(const char* name) const { return m_record.GetValue(Column(name)); }
    std::string Text(const char* name) const { return m_record.GetString(Column(name)); }
    std::string Hex(const char* name) const { return m_record.GetHex(Column(name)); }
    std::string DateText(const char* name, bool raw = false) const {
        return m_record.GetDateText(Column(name), raw);
    }
    int64_t Int64(const char* name) const { return m_record.GetInt64(Column(name)); }

    // The first of the columns with a date; null when none has one.
    const char* FirstDated(const char* const* columns, size_t count) const {
        for (size_t i = 0; i < count; ++i)
            if (!DateText(columns[i]).empty()) return columns[i];
        return nullptr;
    }

private:
    const CTableDef& m_table;
    const CDbRecord& m_record;
    CStoreEngine& m_engine;
};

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
            m_engine.listingState.listingSenders.clear();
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
        tableName = FindFolderByTreeItem(mailboxTables.folderTables, node, folderId, rawFolderId);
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
        listingState.listingSenders.clear();
    }
    if (settings.scanMode == 2) {
        // The pages are gathered before any is decoded: a row's sender lookup
        // may read the index itself.
        DecodeIndexedPages(
            database.pageReader,
            IndexedLeafPages(database.pageScanner, database.catalog.GetObjectId(tableName)),
            &listing, 0, nullptr, g_folderKey,
            [this] { return StopRequested(ports.progressCallback, ports.callbackContext); });
    } else {
        std::vector<uint32_t> visited;
        WalkBTree(database.catalog.GetRootPage(tableName), visited, &listing, 0, std::string(),
                  nullptr);
    }
    return true;
}

void CStoreEngine::AddMessageRow(CTableDef* table, CDbRecord* record) {
    if (!table || !record) return;
    const RowValues row(*table, *record, *this);

    const CColumnValue* keyValue = row.Value("N67b0");
    const int64_t key = keyValue ? keyValue->AsInt64() : 0;
    if (key == 0) return;
    uint8_t storedKey[8];
    std::memcpy(storedKey, keyValue->Data(), 8);

    if (database.formatUpdate < 17 && settings.scanMode == 2 && !settings.showAllMessages) {
        const bool listed =
            advanceIndexes.msgIdMap.IsBuilt()
                ? advanceIndexes.msgIdMap.Contains(storedKey)
                : advanceIndexes.msgIndex.ids && advanceIndexes.msgIndex.ids->Contains(storedKey);
        if (!listed) return;
    }
    if (database.formatUpdate >= 17 && !g_selectedFolderId.empty() &&
        row.Hex("Q6748") != g_selectedFolderId)
        return;

    const std::string messageClass = row.Text("S1a");
    if (IsSystemMessageClass(messageClass)) return;
    const std::string deletedMarker = row.Hex("T668f");

    std::string dateText = row.DateText("T39");
    const char* dateColumn = "T39";
    if (dateText.empty()) {
        dateText = row.DateText("T3007");
        dateColumn = "T3007";
    }

    std::string subject = row.Text("S3d") + row.Text("Se1d");
    std::string from = row.Text("S42");
    if (settings.fromFromMessageTable) from.clear();
    const CColumnValue* attachmentFlag = row.Value("Be1b");
    const bool hasAttachment = attachmentFlag && attachmentFlag->FirstByte() != 0;

    const int itemType = ItemTypeFromMessageClass(messageClass);
    std::string startText, endText;
    platform::LocalDate startDate = FileTimeTextToDate("0");
    platform::LocalDate endDate = startDate;
    if (itemType == kItemCalendar) {
        const char* startColumn = row.FirstDated(kStartColumns, std::size(kStartColumns));
        const char* endColumn = row.FirstDated(kEndColumns, std::size(kEndColumns));
        std::string startNumber, endNumber;
        if (startColumn) {
            startText = row.DateText(startColumn);
            startNumber = row.DateText(startColumn, true);
        }
        if (endColumn) {
            endText = row.DateText(endColumn);
            endNumber = row.DateText(endColumn, true);
        }
        if (startText.empty() && !endText.empty()) {
            const int64_t end = row.Int64(endColumn);
            startText = FormatDateMinusDay(end, false);
            startNumber = FormatDateMinusDay(end, true);
        } else if (endText.empty() && !startText.empty()) {
            const int64_t start = row.Int64(startColumn);
            endText = FormatDatePlusDay(start, false);
            endNumber = FormatDatePlusDay(start, true);
        }
        startDate = FileTimeTextToDate(startNumber);
        endDate = FileTimeTextToDate(endNumber);
        // Calendar rows keep the raw numbers, which the preview reads back.
        startText = startNumber;
        endText = endNumber;
    } else if (itemType == kItemTask) {
        startText = row.DateText("S3704");
        endText = FormatDateRange(row.Int64("S3704"), row.Int64(dateColumn), false);
        if (startText.empty()) startText = row.DateText(dateColumn);
    }

    GridRow gridRow;
    for (int i = 0; i < 8; ++i) gridRow.key[i] = storedKey[7 - i];

    // No sender in the row: the message record's, as the header-only
    // extraction gives it.
    if (from.empty()) {
        int64_t rowKey = 0;
        std::memcpy(&rowKey, gridRow.key.data(), 8);
        if (!LookUpListingSender(rowKey, from)) return;
    }

    std::replace(subject.begin(), subject.end(), '\t', ' ');
    std::replace(from.begin(), from.end(), '\t', ' ');
    if (from.empty() && subject.empty() && dateText.empty()) return;
    if (!IsUserMessageClass(messageClass, settings.showAllItemTypes)) return;

    gridRow.images[1] = itemType;
    if (hasAttachment) gridRow.images[2] = kAttachmentImage;
    gridRow.texts[3] = from;
    gridRow.texts[4] = subject;
    gridRow.texts[7] = dateText;
    gridRow.deleted = deletedMarker.find("c8 01") != std::string::npos;
    gridRow.texts[8] = gridRow.deleted ? " DELETED" : "";
    gridRow.texts[9] = startText;
    gridRow.texts[10] = endText;

    if (itemType == kItemCalendar) {
        PlannerAppointment appointment;
        appointment.start = startDate;
        appointment.end = endDate;
        appointment.shownOn = startDate;
        appointment.text = subject;
        appointment.colour = NextAppointmentColor();
        g_appointmentColour += kAppointmentColourStep;
        appointment.allDay = false;
        if (ports.planner) ports.planner->AddAppointment(std::move(appointment));
    }
    if (ports.itemGrid) ports.itemGrid->AddRow(std::move(gridRow));
}
