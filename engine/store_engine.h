#pragma once
// Everything that belongs to one recovery of one database: the open files,
// the catalog and table descriptors, the mailbox and folder lists the scan
// collects, the page index of the advance scan, the engine settings, and the
// user-interface ports the engine writes to. One engine exists at a time:
// the index lists have fixed file names.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/indexed_pages.h"
#include "engine/item_record.h"
#include "engine/mailbox_folder_table.h"
#include "engine/message_parts.h"
#include "engine/ports.h"
#include "engine/record_id_map.h"
#include "ese/btree_walk.h"
#include "ese/catalog.h"
#include "ese/db_file.h"
#include "ese/long_value.h"
#include "ese/page_reader.h"
#include "ese/page_scanner.h"
#include "ese/table_schema.h"
#include "ese/temp_record_list.h"

// Two index lists appended in step: the n-th page number belongs to the n-th id.
struct IndexListPair {
    std::unique_ptr<CTempRecordList> pageNumbers;  // 4-byte page numbers
    std::unique_ptr<CTempRecordList> ids;          // 8-byte record ids or 4-byte long-value ids
    // A long-value pair held in memory by id, made at the first long value
    // read from it: a value's pages without reading the lists for each.
    CLongValueIndex longValuesById;
    // A record pair held in memory by id, made once the advance scan has
    // filled it: a message's attachments, thousands of ids, are looked up
    // without a read of the lists for each.
    CRecordIdMap recordsById;
};

// What one table read gathers its rows into, handed by the page reader to
// the engine's row sink: the wanted message's item record, one message's
// attachment list, or a listing's senders by message key (at most one set).
struct RowTarget {
    ItemRecord* item = nullptr;
    AttachmentList* attachments = nullptr;
    SenderRows* senders = nullptr;
};

// A new descriptor of the catalog table "MSysObjects" (object id 2, root
// page 4) with its fixed column list: 24 columns, whose values the readers of
// catalog records take by position.
std::unique_ptr<CTableDef> MakeCatalogDescriptor();

// The engine settings, by their check-box texts, and the scan mode.
struct EngineSettings {
    int32_t scanMode = 0;           // 0 automatic, 2 advance
    bool showAllItemTypes = false;  // "Show all type of items in folder"
    // "Show all messages in folder without checking the content existence"
    bool showAllMessages = false;
    bool allPagesCorrupted = false;     // "Consider all Pages of database as badly corrupted"
    bool fromFromMessageTable = false;  // "Get "From" field from message table"
    bool showDuplicateFolders = false;  // "Show duplicate folders"
};

// The user-interface ports the engine writes to; none is owned.
struct EnginePorts {
    IFolderTree* folderTree = nullptr;
    IItemGrid* itemGrid = nullptr;
    IPlanner* planner = nullptr;
    IPreviewView* previewView = nullptr;
    IPreviewHost* previewHost = nullptr;
    IStatusText* stepText = nullptr;     // status line 1: the step
    IStatusText* nameText = nullptr;     // status line 2: the mailbox or folder being read
    IStatusText* counterText = nullptr;  // status line 3: page counters
    IProgressBar* progressBar = nullptr;
    ProgressFn progressCallback = nullptr;
    void* callbackContext = nullptr;
};

// The open database: its files, what its header says, the catalog, the
// table descriptors and the readers of its pages.
struct OpenDatabase {
    CDbFile dbFile;  // no handle until the scan opens it
    int64_t fileSize = 0;
    int64_t pageSize = 8192;
    int32_t formatUpdate = 0;
    CDbFile streamFile;  // no handle when none was given or it could not be opened
    std::vector<std::unique_ptr<CTableDef>> tableList;  // the catalog descriptor "MSysObjects"
    CCatalog catalog;
    // What loading a table's columns reads of the catalog rows that the row
    // dispatcher saw; the rows themselves are not kept.
    CCatalogColumns catalogColumns;
    CPageReader pageReader;
    CPageScanner pageScanner;
    // What the tables' trees reach of the pages the page index holds, found
    // once per table for the reads of tables from the index; taken by the
    // advance scan once the catalog is read, forgotten by the next scan.
    TreeReachOfTables treeReach;
};

// Older layout: one entry per mailbox row and per folder row, the message
// table and the attachment tables.
struct OlderLayoutTables {
    std::vector<std::string> mailboxNames;
    std::vector<std::string> mailboxIds;  // hex text
    FolderRowLists folders;
    CTableDef msgTable;  // "Msg"
    CTableDef attTable1_23;
    CTableDef attTable1_24;
    CTableDef attTable1_25;
    CTableDef attTable1_26;
    CTableDef attTable1_A;
};

// Format update 17: one table per per-mailbox folder table, in catalog order.
struct MailboxFolderTables {
    std::vector<std::unique_ptr<CMailboxFolderTable>> folderTables;
    CMailboxFolderTable* currentFolderTable = nullptr;  // not owned
    // The table and row of every node the tree builder made for a row, so
    // that a selected node finds its folder without a search of every table.
    std::unordered_map<TreeItem, FolderOfNode> folderOfNode;
};

// The advance-scan indexes of the older layout.
struct AdvanceScanIndexes {
    IndexListPair msgIndex;  // "MSG_PG_NO", "MSG_MSG_ID"
    IndexListPair index1_23;
    IndexListPair index1_A;
    IndexListPair index1_24;
    IndexListPair index1_25;
    IndexListPair index1_26;
    IndexListPair lvIndex1_23;  // "1_23_LV_PG_NO", "1_23_LV_MSG_ID"
    IndexListPair lvIndex1_A;
    IndexListPair lvIndex1_24;
    IndexListPair lvIndex1_25;
    IndexListPair lvIndex1_26;
    IndexListPair lvMsgIndex;  // "MSG_LV_PG_NO", "MSG_LV_MSG_ID"
    // The message index pair held in memory once the advance scan has
    // filled it: the lists' answers without reading them for every row.
    CRecordIdMap msgIdMap;
    // The long-value ids of every long-value page the whole-file pass listed,
    // gathered while the pass had the page at hand: for each page in the
    // order of the page index the number of its ids (2 bytes), and the ids
    // (4 bytes) one after the other. Made only for the older layout.
    std::unique_ptr<CTempRecordList> lvIdCounts;  // "LV_ID_COUNT"
    std::unique_ptr<CTempRecordList> lvIds;       // "LV_ID"
};

// The tree builder's bookkeeping from tree nodes back to folders.
struct TreeBookkeeping {
    std::vector<std::string> handledMailboxIds;
    std::vector<std::string> handledFolderIds;
    std::vector<TreeItem> nodeItems;
    std::vector<std::string> nodeIds;
    // The id recorded first with each node of nodeItems, for lookups by node.
    std::unordered_map<TreeItem, std::string> nodeIdOfItem;
    TreeItem rootTreeItem = nullptr;  // its text is the database path
    bool noMailboxes = false;         // set by the tree builder: a public store
};

// What the folder listings keep while they run.
struct ListingState {
    int listingDepth = 0;  // listings running, nested ones included
    // The sender columns of every message row of the message (or body) page
    // that the last sender lookup decoded, by message key. Rows of one folder
    // lie together in the message table, so most lookups are answered without
    // reading a page; only one page's rows are kept.
    SenderRows listingSenders;
    std::unique_ptr<CTableDef> sendersTable;  // "Msg" or body columns, read as sender rows
    // The listing descriptor's column positions by the names a row asks for.
    const CTableDef* listingColumnTable = nullptr;
    std::vector<std::pair<const char*, int>> listingColumns;
    // Where the last row's look-up in the message index ended: rows come in
    // key order, and each goes on from there.
    CRecordIdMap::Cursor messageIdCursor;
};

// The message lookup's answer.
struct MessageLookup {
    bool wantedMessageFound = false;  // set when the wanted message row was met
};

class CStoreEngine : public IRowSink {
public:
    // workBase is the folder the work folder "CommonFunctions/" is made in.
    explicit CStoreEngine(const std::string& workBase);
    CStoreEngine(const CStoreEngine&) = delete;
    CStoreEngine& operator=(const CStoreEngine&) = delete;
    virtual ~CStoreEngine();

    // The first descriptor of the table list named exactly name; null when none.
    CTableDef* FindTable(const std::string& name) const;

    // Receives every record the page reader decodes. Decides by the table's
    // name what the row is and takes what it needs; true keeps the record
    // (catalog rows), false frees it.
    bool OnRow(CTableDef& table, CDbRecord* record, int64_t messageKey, RowTarget* target) override;

    // Opens the files and reads catalog, mailboxes and folders into the
    // engine, builds the folder tree and, for the older layout, prepares the
    // message and attachment tables (and in mode 2 their indexes). mode is 0
    // (automatic) or 2 (advance). False only when the database cannot be opened.
    bool Scan(int32_t mode, const std::string& databasePath, const std::string& streamPath,
              int64_t pageSize, IFolderTree* tree);
    // Reads one folder table by a B-tree walk; its rows arrive as "Folders"
    // rows. The walks of all folder tables share the visited pages.
    // Reads every folder table of the store (in the advance scan, mode 2,
    // from the page index); their rows arrive as "Folders" rows.
    void ReadFolderTables(int32_t mode);
    void ReadFoldersTable(const std::string& tableName, VisitedPageSet& visited);

    // The table reads with the engine's reader, progress and folder key.
    // leafGate, when given, sees every data leaf first (WalkContext).
    void WalkBTree(int64_t pageNumber, std::vector<uint32_t>& visited, CTableDef* table,
                   int64_t bound, const std::string& longValuePath, RowTarget* target,
                   IDataLeafGate* leafGate = nullptr);
    void ReadTableFromIndex(CTableDef* table, uint32_t objectId);
    // A table's leaf pages from the page index, with what its tree reaches;
    // the walks of its tree ask the progress callback.
    TableLeafPages IndexedTablePages(uint32_t objectId);
    uint32_t LoadTableSchema(CTableDef* table, uint32_t objectId, bool second);
    // The catalog rows that loads read: the dispatcher's compact ones, or,
    // where the catalog was read without the dispatcher, the rows its
    // descriptor kept. Null without a catalog descriptor.
    const CCatalogColumns* CatalogColumns() const;

    // Advance scan of the older layout: page numbers of the records of a
    // message or attachment table by record id, and of a table's long-value
    // pages by long-value id.
    void IndexMessageIds(CTableDef* table, uint32_t objectId);
    void IndexLongValues(CTableDef* table, uint32_t longValueTreeId);
    // IndexLongValues for several tables in one pass over the page index;
    // each table's pairs are the ones its own pass gives.
    void IndexLongValueTrees(const std::vector<std::pair<CTableDef*, uint32_t>>& tablesAndTrees);
    // Gathers the long-value ids of a long-value leaf page of the whole-file
    // pass (its page-size bytes at page) into advanceIndexes.lvIds; tags is
    // a list the caller keeps from page to page.
    void GatherLongValueIds(const uint8_t* page, std::vector<PageTag>& tags);

    // The mailbox and folder tree below the root item (mailbox_tree.cpp).
    bool BuildMailboxTree();
    void InsertFolderTree(TreeItem parent, const std::string& parentId);
    bool HasSubfolders(const std::string& folderId) const;
    bool IsDuplicateSibling(const std::string& name, TreeItem parent) const;
    bool IsFolderHandled(const std::string& mailboxId, const std::string& folderId) const;
    // The id recorded with a node of the older layout; empty when none.
    std::string FolderIdOfTreeItem(TreeItem item) const;

    // Folder item listing (folder_listing.cpp). Lists the folder behind the
    // node into the grid (which becomes the engine's item grid when given)
    // and its calendar items into the planner; false when, at format update
    // 17, no folder is behind the node.
    bool LoadFolderItems(TreeItem node, IItemGrid* grid);
    // One row of the listing's table: shown or left out, as its values say.
    void AddMessageRow(CTableDef* table, CDbRecord* record);
    // The automatic scan's listing: the listing table's rows as its tree
    // from the root page leads, each key once, from its newest copy where
    // the tree reaches two.
    void ListInTreeOrder(uint32_t rootPage, CTableDef& listing);

    // Message extraction (message_extraction.cpp). Finds the message whose
    // grid key (8 bytes) is given, fills the caller's item record and, unless
    // headerOnly, writes its body files into the emptied work folder and
    // returns what the preview shows. An empty fromText receives the
    // record's sender. found, when given, tells whether this call met the
    // message's row.
    MessageParts ExtractMessage(int32_t itemType, const uint8_t* messageKey, std::string& toText,
                                std::string& fromText, const std::string& subject,
                                const std::string& dateOverride, ItemRecord& itemRecord,
                                bool headerOnly, bool* found = nullptr);
    // The header-only form: the record lookup and the sender fallback; true
    // when the message's row was met.
    bool ExtractMessageHeader(int32_t itemType, const uint8_t* messageKey, std::string& fromText,
                              ItemRecord& itemRecord);

    // Format update 17: the mailbox's body table, named after the selected
    // folder table.
    std::string BodyTableName() const;
    // The message row's lookup by the layout's path; true when this call met
    // the row (the engine's found flag is left as the caller had it).
    bool LookUpMessage(int64_t key, ItemRecord& itemRecord);
    // The plain-text body as a UTF-8 file in the work folder; empty when
    // there is none.
    std::string SavePlainBody(const CColumnValue* value);

    // Property files (property_files.cpp). Writes a property value, inline or
    // gathered from a long-value tree, to a new file in the work folder
    // (message data, extensionOrPath an extension) or to extensionOrPath
    // itself (attachment data); returns the path, empty when nothing was
    // written. Attachment data of the older layout is gathered from the long
    // values of attachmentTable (the table its row came from) and no other:
    // every table numbers its long values from 1, so another table's value
    // of the same id holds another attachment's bytes.
    std::string SavePropertyToFile(const CColumnValue* value, const std::string& extensionOrPath,
                                   bool isAttachmentData,
                                   const std::string& attachmentTable = std::string());
    // Whether the file at path holds the property afterwards.
    // With keep, only the value's first keep bytes are read and written.
    bool ExtractLongValue(const CColumnValue* value, const std::string& path, bool isAttachmentData,
                          const std::string& attachmentTable = std::string(),
                          uint64_t keep = kWholeLongValue);
    // Writes the long value of key (its id in the high 32 bits) of the table
    // with that object id (read with the descriptor table) into a new file
    // at path, at most its first keep bytes: through the table's long-value
    // tree, completed in the advance scan from the indexed long-value pages
    // where the tree does not reach the whole value. No file when none is found.
    void GatherTableLongValue(uint32_t objectId, CTableDef* table, int64_t key,
                              const std::string& path, uint64_t keep = kWholeLongValue);

    // Streaming-file content (stream_content.cpp): copies the ranges that the
    // saved range list names out of the streaming file into a new ".mht"
    // file; its path, or empty when the list is refused or there is no
    // streaming file.
    std::string ExtractMhtBody(const std::string& rangeListPath);

    // Compressed RTF (compressed_rtf.cpp): decodes the saved body into
    // "rrrtf.rtf" in the work folder and returns that path; the given path
    // when nothing was decoded.
    std::string DecompressRtfFile(const std::string& path);

    // Attachments (attachments.cpp). Empties the list and gathers into it the
    // attachment rows that the id list ("N67b3" of the message record) names.
    void CollectAttachments(const CColumnValue* attachmentIds, AttachmentList& list);
    // Writes the data of every named attachment into folder (which ends with
    // '/') under a safe name of its own, records each written file's path
    // in its entry (empty when none was written) and lists those paths in
    // the program's attachment list file.
    void SaveAttachments(const std::string& folder, AttachmentList& list);

    // The preview filler (preview_filler.cpp): shows what an extraction
    // brought out through the preview ports, writing the attachment files
    // and composing the MIME HTML file on the way. details may be extended.
    void ShowPreview(MessageParts& parts, int32_t itemType, AttachmentList& list);

    // The sender of a listing row's message as the header-only extraction
    // gives it (the listing has emptied the work folder once for all its
    // rows); false when the message row is not found.
    bool LookUpListingSender(int64_t key, std::string& sender);
    // Empties the work folder when something may have been written into it
    // since it was last emptied, without making it.
    void EmptyExistingWorkFolder();

    EngineSettings settings;
    EnginePorts ports;
    OpenDatabase database;
    OlderLayoutTables olderLayout;
    MailboxFolderTables mailboxTables;
    AdvanceScanIndexes advanceIndexes;
    TreeBookkeeping treeNodes;
    ListingState listingState;
    MessageLookup messageLookup;
};

// A new GUID text in braces, upper-case hex digits: the name of every file
// the extraction writes.
std::string NewGuidString();

// The first maxLength bytes of the file (all of it when shorter); null when
// it cannot be opened (length unchanged) or is empty (length 0).
std::unique_ptr<uint8_t[]> ReadWholeFile(const std::string& path, size_t& length, size_t maxLength);

// Reads the whole file into buffer (at least kSmallFileLimit bytes) and
// returns its length; 0 when it cannot be opened or is longer than the limit.
constexpr size_t kSmallFileLimit = 65536;
size_t ReadSmallFile(const std::string& path, uint8_t* buffer);

// The text with every occurrence of from replaced by to.
std::string ReplaceAllText(std::string text, const std::string& from, const std::string& to);

// The table name the older layout gives a folder's messages, made from the
// folder id text ("01000000000000a2" gives "1-a2"); empty for fewer than three
// characters.
std::string FolderIdToTableName(const std::string& folderIdText);

// The colour of the next planner appointment; the caller then adds
// kAppointmentColourStep to g_appointmentColour.
uint32_t NextAppointmentColor();
constexpr uint32_t kAppointmentColourStep = 7000;
extern uint32_t g_appointmentColour;  // 10 at start, grows over the whole run

// Creates (or truncates) the file, private to the user and never through a
// symbolic link, and writes the bytes; false when not all were written.
bool WriteNewFile(const std::string& path, const void* data, size_t size);

// Writes the little-endian UTF-16 text of the file from as UTF-8 to the file
// to (made private, never through a link), reading chunkBytes at a time: the
// same bytes as converting the whole text at once. False, and no file to,
// when a file cannot be opened or written or progress asked to stop.
constexpr size_t kUtf16ChunkBytes = size_t{1} << 20;
bool ConvertUtf16FileToUtf8(const std::string& from, const std::string& to, size_t chunkBytes,
                            ProgressFn progress, void* progressContext);

// The long-value id of a reference: its first 4 bytes, little-endian.
uint32_t LongValueIdOf(const CColumnValue& value);

// Appends length bytes from offset of source to the open file target;
// nothing when the range does not lie inside the source. Ends where the
// callback, asked for each block, says to stop.
void CopyFileRange(CDbFile& source, int target, int64_t offset, int64_t length,
                   ProgressFn progress = nullptr, void* progressContext = nullptr);

// Whether "LZFu" starts somewhere before the buffer's last byte.
bool ContainsLzfuSignature(const uint8_t* data, size_t length);
// The RTF text of a saved compressed-RTF value; empty when it gives none.
std::string DecodeCompressedRtf(const uint8_t* data, size_t length);

// The descriptor name under which the listing's sender lookups read message
// rows: every row of the page read gives its sender.
inline constexpr const char* kSenderRowsTableName = "Msg Senders";
