#pragma once
// The whole-file pass of the advance scan: every page of the database is read
// once and each leaf page indexed by the object id of the tree that owns it,
// so that tables can later be read without trusting their B-trees. The pass
// also collects the object ids whose pages look like catalog pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ese/page_reader.h"
#include "ese/progress.h"
#include "ese/temp_record_list.h"

class CDbFile;

// The low byte of each UTF-16 unit of the text, without a terminator: the
// 8-bit form in which names are stored in pages.
std::vector<uint8_t> ToAnsiBytes(const std::string& text);

class CPageScanner {
public:
    static constexpr uint32_t kChunkSize = 65536;

    CPageScanner();
    CPageScanner(const CPageScanner&) = delete;
    CPageScanner& operator=(const CPageScanner&) = delete;
    // Deletes the four index lists with their files.
    virtual ~CPageScanner();

    // Reads the whole database file in 64 KB chunks and classifies every
    // whole page; calls the progress callback once per chunk and ends early
    // (still scanning the final part-chunk) when it asks to stop.
    void ScanFile(int32_t pageSize);
    // Classifies every whole page of length bytes read at file offset.
    void ScanChunk(const uint8_t* buffer, int32_t length, int64_t offset);
    // Indexes one data or long-value leaf page of the new record format by
    // its owning object id; page holds pageSize bytes.
    void ClassifyPage(const uint8_t* page, int64_t offset);
    // Whether the page holds the seven catalog column names (or, with
    // allPagesCorrupted, one of the store's table names).
    bool IsCatalogPage(const uint8_t* page) const;
    // Whether the pattern occurs in the page at a start before
    // pageSize - length: a match ending at the page's last byte is not found.
    bool FindPattern(const uint8_t* pattern, const uint8_t* page, int16_t length) const;

    // Set by the scan driver before the pass.
    CDbFile* dbFile = nullptr;            // not owned
    IProgressBar* progressBar = nullptr;  // not owned
    IStatusText* statusText = nullptr;    // not owned
    bool allPagesCorrupted = false;
    ProgressFn progressCallback = nullptr;
    void* callbackContext = nullptr;  // not owned
    // Shown every indexed leaf page while its bytes are at hand (pageSize
    // bytes at page), with its file offset, owning object id and whether it
    // is a long-value page, so that what else is wanted of the pages is
    // gathered without reading the file again. May be empty.
    std::function<void(const uint8_t* page, int64_t offset, uint32_t objectId, bool longValue)>
        onLeafPage;
    // Where each owner's entries lie in the data-leaf lists, as runs of
    // consecutive entries (first entry, count), for the count of entries they
    // were made from: made by the first read of an owner's pages after the
    // pass, so that reading one table's pages (a listing does) costs that
    // table's entries and not the whole index.
    struct OwnerRuns {
        uint32_t entries = 0;
        bool made = false;
        std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> runs;
    };
    OwnerRuns dataLeafRuns;

    // The index: byte offsets of leaf pages with their owning object ids,
    // appended in step in file order.
    std::unique_ptr<CTempRecordList> offPage;      // "OFF_PAGE", 8-byte offsets of data leaves
    std::unique_ptr<CTempRecordList> fdp;          // "FDP", 4-byte object ids
    std::unique_ptr<CTempRecordList> offPageLong;  // "OFF_PAGE_LONG", long-value leaves
    std::unique_ptr<CTempRecordList> fdpLong;      // "FDP_LONG"
    // Object ids whose pages look like catalog pages, each once, in order found.
    std::vector<uint32_t> catalogCandidates;

    int64_t fileSize = 0;
    int64_t pageSize = 4096;

    // Gets the pass's page size and file size; nothing else uses it.
    CPageReader pageReader;

private:
    enum Pattern {
        kMailbox,
        kFolders,
        kMsg,
        k1_23,
        kMSysObjects,
        kObjidTable,
        kType,
        kId,
        kColtypOrPgnoFDP,
        kSpaceUsage,
        kFlags,
        kPatternCount
    };
    bool HasPattern(const uint8_t* page, Pattern which) const;

    std::vector<uint8_t> m_patterns[kPatternCount];
    std::unordered_set<uint32_t> m_candidateSet;  // the candidates, for lookup
};
