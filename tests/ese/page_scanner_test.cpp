/*
 * Tests CPageScanner, which walks a database file page by page and records each qualifying leaf
 * page's file offset and page id in two pairs of parallel lists: one pair for data leaves and one
 * for long-value leaves. Most tests write synthetic pages that carry an id at byte 24 and flags at
 * byte 36. They scan those pages through ScanRun and read the lists back in lockstep with
 * ReadIndex. Other tests pass single pages to ClassifyPage directly or check the catalog-candidate
 * search. The rest scan real or deliberately damaged sample files and confirm that every indexed
 * entry names a whole page inside the file.
 */
#include "ese/page_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ese/byte_order.h"
#include "ese/db_file.h"
#include "platform/db_header.h"
#include "support/fakes.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kPage = 8192;

// Writes value little-endian, low byte first, into bytes at to at+3; the caller must keep at+4
// within the string.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Builds a zeroed page that carries only the two fields the scanner reads: the id at byte 24 and
// the flags at byte 36.
std::string Page(int32_t id, uint32_t flags, size_t size = kPage) {
    std::string page(size, '\0');
    PutU32(page, 24, static_cast<uint32_t>(id));
    PutU32(page, 36, flags);
    return page;
}

std::string Repeat(const std::string& page, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += page;
    return out;
}

// One index row; the defaulted == lets EXPECT_EQ compare whole vectors of rows.
struct IndexEntry {
    int64_t offset;
    uint32_t id;
    bool operator==(const IndexEntry&) const = default;
};

// Rewinds both lists first, so repeated calls read from the start. It stops at the shorter list,
// so callers that need equal lengths must compare GetCount separately, as ExpectIndexMatchesFile
// does.
std::vector<IndexEntry> ReadIndex(CTempRecordList& offsets, CTempRecordList& ids) {
    std::vector<IndexEntry> out;
    offsets.Rewind();
    ids.Rewind();
    IndexEntry e{};
    while (offsets.Next(&e.offset) && ids.Next(&e.id)) out.push_back(e);
    return out;
}

// A scanner over one file with fake displays and callback.
struct ScanRun {
    // stopOnCall goes to FakeProgress, whose function and context become the scanner's progress
    // callback; the tests use 1 and 2 to stop before and after the first chunk.
    explicit ScanRun(const std::string& path, int stopOnCall = 0) : progress(stopOnCall) {
        EXPECT_TRUE(file.Open(path));
        scanner.dbFile = &file;
        scanner.statusText = &status;
        scanner.progressBar = &bar;
        scanner.progressCallback = progress.Fn();
        scanner.callbackContext = progress.Context();
    }
    std::vector<IndexEntry> Data() { return ReadIndex(*scanner.offPage, *scanner.fdp); }
    std::vector<IndexEntry> Long() { return ReadIndex(*scanner.offPageLong, *scanner.fdpLong); }

    CDbFile file;
    FakeStatusText status;
    FakeProgressBar bar;
    FakeProgress progress;
    // Declared last, so it is destroyed first, while the file, displays and progress fake that its
    // pointers refer to still exist.
    CPageScanner scanner;
};

TEST(PageScanner, ReportsProgressEveryTenChunksAndDropsThePartPage) {
    TempDir dir;
    // 25 chunks of 65536 bytes plus a 12288-byte tail. 1650688 / 8192 gives 201 whole pages, and
    // the extra 4096 zero bytes make the tail one and a half pages.
    const size_t size = 25 * 65536 + 12288;
    const std::string path =
        dir.Write("db", Repeat(Page(7, 0x802), size / kPage) + std::string(4096, '\0'));
    ScanRun run(path);
    run.scanner.ScanFile(kPage);

    EXPECT_EQ(run.scanner.fileSize, static_cast<int64_t>(size));
    EXPECT_EQ(run.scanner.pageReader.fileSize, static_cast<int64_t>(size));
    EXPECT_EQ(run.scanner.pageReader.pageSize, kPage);
    // Status and bar update only on every tenth chunk: 10 of 25 is 40 percent and 20 of 25 is 80,
    // and the 25th chunk gives no report.
    EXPECT_EQ(run.status.texts,
              (std::vector<std::string>{"Processing 10 of 25 ", "Processing 20 of 25 "}));
    EXPECT_EQ(run.bar.positions, (std::vector<int>{40, 80}));
    EXPECT_EQ(run.progress.calls, 25);
    const auto data = run.Data();
    // 25 chunks of 8 pages plus the tail's one whole page; the half page is never indexed.
    ASSERT_EQ(data.size(), 25u * 8 + 1);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(data[i], (IndexEntry{int64_t(i) * kPage, 7}));
}

TEST(PageScanner, SmallFileIsScannedFromItsPartChunkWithoutProgress) {
    TempDir dir;
    const std::string path =
        dir.Write("db", Page(3, 0x802) + Page(4, 0x882) + std::string(100, 'x'));
    ScanRun run(path);
    run.scanner.ScanFile(kPage);
    EXPECT_TRUE(run.status.texts.empty());
    EXPECT_TRUE(run.bar.positions.empty());
    EXPECT_EQ(run.Data(), (std::vector<IndexEntry>{{0, 3}}));
    EXPECT_EQ(run.Long(), (std::vector<IndexEntry>{{kPage, 4}}));
}

// The observer sees exactly the pages the index lists, with their bytes.
TEST(PageScanner, TheObserverSeesEveryIndexedPageOnceWithItsBytes) {
    TempDir dir;
    const std::string pages =
        Page(3, 0x802) + Page(4, 0x882) + Page(5, 0x801) + Repeat(Page(6, 0x802), 40);
    const std::string path = dir.Write("db", pages);
    ScanRun run(path);
    std::vector<IndexEntry> data, longValues;
    // The observer gets the page bytes at the same offset the index records, and lv tells which
    // list the page belongs to.
    run.scanner.onLeafPage = [&](const uint8_t* page, int64_t offset, uint32_t id, bool lv) {
        EXPECT_EQ(std::memcmp(page, pages.data() + offset, kPage), 0) << offset;
        (lv ? longValues : data).push_back({offset, id});
    };
    run.scanner.ScanFile(kPage);
    EXPECT_EQ(data, run.Data());
    EXPECT_EQ(longValues, run.Long());
    EXPECT_EQ(data.size(), 41u);
}

TEST(PageScanner, ClassifiesLeafPagesOfTheNewRecordFormatOnly) {
    struct Case {
        int32_t id;
        uint32_t flags;
        bool data;
        bool longValue;
    };
    // Data needs 0x802 set without 0x80, and long-value needs 0x882. Ids 0 and -5 are refused
    // whatever the flags.
    const Case cases[] = {
        {9, 0x0802, true, false},  {9, 0x2882, false, true},   {9, 0x0882, false, true},
        {9, 0x0002, false, false}, {9, 0x0801, false, false},  {9, 0x0082, false, false},
        {0, 0x0802, false, false}, {-5, 0x0882, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " flags 0x" << std::hex << c.flags);
        CPageScanner scanner;
        scanner.pageSize = kPage;
        const std::string page = Page(c.id, c.flags);
        // 5 * kPage is only the offset to record; the page bytes come from the pointer.
        scanner.ClassifyPage(reinterpret_cast<const uint8_t*>(page.data()), 5 * kPage);
        EXPECT_EQ(scanner.offPage->GetCount(), c.data ? 1u : 0u);
        EXPECT_EQ(scanner.fdp->GetCount(), c.data ? 1u : 0u);
        EXPECT_EQ(scanner.offPageLong->GetCount(), c.longValue ? 1u : 0u);
        EXPECT_EQ(scanner.fdpLong->GetCount(), c.longValue ? 1u : 0u);
    }
}

std::string WithText(std::string page, size_t at, const std::string& text) {
    page.replace(at, text.size(), text);
    return page;
}

TEST(PageScanner, CatalogCandidatesNeedAllSevenColumnNames) {
    std::string catalog = Page(2, 0x802);
    size_t at = 100;
    // The seven names go at bytes 100, 140, ..., 340 of a data page with id 2.
    for (const char* word :
         {"MSysObjects", "ObjidTable", "Type", "Id", "ColtypOrPgnoFDP", "SpaceUsage", "Flags"}) {
        catalog = WithText(catalog, at, word);
        at += 40;
    }
    // Bytes 100 to 399 hold all seven names; spoiling the first letter leaves six.
    std::string sixOfSeven = catalog.substr(100, 300);
    sixOfSeven[0] = 'Z';  // "ZSysObjects"
    TempDir dir;
    // The data pages are 5, the catalog, a bare id 2, 9 with six names, 6 with "Msg" at byte 0,
    // and a second catalog. Page 8 holds every name but has flags 0x801.
    const std::string path = dir.Write(
        "db", Page(5, 0x802) + catalog + Page(2, 0x802) +
                  WithText(Page(9, 0x802), 100, sixOfSeven) + WithText(Page(6, 0x802), 0, "Msg") +
                  WithText(Page(8, 0x801), 100, catalog.substr(100, 300)) + catalog);
    for (const bool corrupted : {false, true}) {
        ScanRun run(path);
        run.scanner.allPagesCorrupted = corrupted;
        run.scanner.ScanFile(kPage);
        EXPECT_EQ(run.Data().size(), 6u);  // the root page (0x801) is not a leaf
        // Id 2 is listed once, although two pages with that id carry all seven names. In corrupted
        // mode the "Msg" page 6 is a candidate too, while page 9 and the non-leaf page 8 never
        // are.
        if (corrupted)
            EXPECT_EQ(run.scanner.catalogCandidates, (std::vector<uint32_t>{2, 6}));
        else
            EXPECT_EQ(run.scanner.catalogCandidates, (std::vector<uint32_t>{2}));
    }
}

TEST(PageScanner, PatternEndingAtTheLastByteIsNotFound) {
    struct Case {
        size_t at;
        bool found;
    };
    // At kPage - 4, "Msg" ends at byte 8190 and is found, but "1-23" ends at 8191, the last byte,
    // and is not. At kPage - 3, each word is moved so that its last byte is the page's last byte.
    for (const Case c : {Case{0, true}, Case{kPage - 4, true}, Case{kPage - 3, false}}) {
        SCOPED_TRACE(c.at);
        for (const char* word : {"Mailbox", "Folders", "Msg", "1-23"}) {
            const std::string text(word);
            // "Mailbox" and "Folders" do not fit in either end case and are skipped.
            if (c.at + text.size() > kPage) continue;
            const size_t start = c.at == kPage - 3 ? kPage - text.size() : c.at;
            const bool expected = c.at == kPage - 4 ? start + text.size() < kPage : c.found;
            CPageScanner scanner;
            scanner.pageSize = kPage;
            scanner.allPagesCorrupted = true;
            const std::string page = WithText(Page(11, 0x802), start, text);
            scanner.ClassifyPage(reinterpret_cast<const uint8_t*>(page.data()), 0);
            EXPECT_EQ(scanner.catalogCandidates.size(), expected ? 1u : 0u) << word;
        }
    }
}

TEST(PageScanner, StopRequestStillScansTheFinalPartChunk) {
    TempDir dir;
    // 17 pages: two full 65536-byte chunks and a one-page tail at offset 131072.
    const std::string path = dir.Write("db", Repeat(Page(4, 0x802), 2 * 65536 / kPage + 1));
    {
        ScanRun run(path, 1);  // stop before the first chunk
        run.scanner.ScanFile(kPage);
        EXPECT_EQ(run.progress.calls, 1);
        // Stopping before any chunk still scans the tail, so only its page is indexed.
        EXPECT_EQ(run.Data(), (std::vector<IndexEntry>{{2 * 65536, 4}}));
    }
    {
        ScanRun run(path, 2);  // stop after the first chunk
        run.scanner.ScanFile(kPage);
        // The first chunk's 8 pages plus the tail page.
        EXPECT_EQ(run.Data().size(), 65536 / kPage + 1);
    }
}

TEST(PageScanner, UnusablePageSizesIndexNothing) {
    TempDir dir;
    // 40 pages of 4096 bytes; each page size in the list below must leave the data index empty.
    const std::string path = dir.Write("db", Repeat(Page(4, 0x802, 4096), 40));
    for (const int32_t size : {0, -4096, 16, 39, 65537, 1 << 30}) {
        SCOPED_TRACE(size);
        ScanRun run(path);
        run.scanner.ScanFile(size);
        EXPECT_EQ(run.scanner.offPage->GetCount(), 0u);
    }
}

// Every indexed page is a whole page of the file with the indexed owner and kind.
void ExpectIndexMatchesFile(ScanRun& run, const std::string& path, int64_t pageSize) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // mask is the set of flag bits each list requires: 0x802 for data, 0x882 for long values.
    const auto check = [&](const std::vector<IndexEntry>& index, uint32_t mask, size_t count) {
        EXPECT_EQ(index.size(), count);
        for (const IndexEntry& e : index) {
            ASSERT_GE(e.offset, 0);
            ASSERT_EQ(e.offset % pageSize, 0);
            ASSERT_LE(e.offset + pageSize, static_cast<int64_t>(bytes.size()));
            const auto* page = reinterpret_cast<const uint8_t*>(bytes.data() + e.offset);
            EXPECT_EQ(LoadU32(page + 24), e.id);
            EXPECT_EQ(LoadU32(page + 36) & mask, mask);
        }
    };
    check(run.Data(), 0x802, run.scanner.offPage->GetCount());
    check(run.Long(), 0x882, run.scanner.offPageLong->GetCount());
    // ReadIndex stops at the shorter list, so the parallel lists' equal lengths are checked here.
    EXPECT_EQ(run.scanner.fdp->GetCount(), run.scanner.offPage->GetCount());
    EXPECT_EQ(run.scanner.fdpLong->GetCount(), run.scanner.offPageLong->GetCount());
}

class PageScannerSample : public testing::TestWithParam<const char*> {};

TEST_P(PageScannerSample, IndexesLeafPagesAndFindsTheCatalog) {
    TempDir dir;
    const std::string path = UnpackSample(dir, GetParam());
    // An empty path means the sample could not be unpacked, and the test is skipped rather than
    // failed.
    if (path.empty()) GTEST_SKIP() << "sample " << GetParam() << " not available";
    platform::DbHeaderInfo info;
    ASSERT_TRUE(platform::QueryDbHeader(path, info));
    ScanRun run(path);
    // The page size comes from the file header, not from kPage.
    run.scanner.ScanFile(static_cast<int32_t>(info.pageSize));
    EXPECT_GT(run.scanner.offPage->GetCount(), 0u);
    ExpectIndexMatchesFile(run, path, info.pageSize);
    // The catalog is the tree with object id 2.
    ASSERT_FALSE(run.scanner.catalogCandidates.empty());
    EXPECT_EQ(run.scanner.catalogCandidates.front(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Samples, PageScannerSample,
                         testing::Values("basic.edb.gz", "binary.edb.gz", "default.edb.gz",
                                         "index.edb.gz", "large.edb.gz", "multi.edb.gz",
                                         "text.edb.gz", "SRUDB.dat.gz", "Current.mdb.gz"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Names each instance by the parameter up to its first dot, so
                             // "SRUDB.dat.gz" becomes "SRUDB".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PageScannerDamaged, TruncatedAndScrambledCopiesIndexOnlyWholePagesOfTheFile) {
    TempDir dir;
    const std::string path = UnpackSample(dir, "multi.edb.gz");
    if (path.empty()) GTEST_SKIP() << "sample not available";
    platform::DbHeaderInfo info;
    ASSERT_TRUE(platform::QueryDbHeader(path, info));
    const size_t p = info.pageSize;
    const std::string original = ReadFile(path);

    // A fixed seed makes the damaged copies the same on every run.
    std::mt19937 random(1234);
    std::string scrambled = original;
    // Overwrites pages 1, 4, 7, ... with random bytes, leaving page 0 and two of every three pages
    // intact.
    for (size_t page = 1; page * p < scrambled.size(); page += 3)
        for (size_t i = 0; i < p; ++i) scrambled[page * p + i] = static_cast<char>(random());
    std::string noise(original.size() / 2, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Leaf pages whose neighbour links point far past the end and at each other.
    std::string links = original;
    // Bytes 16 and 20 of every page after the first; page 0 is left unchanged.
    for (size_t page = 1; page * p < links.size(); ++page) {
        PutU32(links, page * p + 16, 0xFFFFFFF0u);
        PutU32(links, page * p + 20, static_cast<uint32_t>(page));
    }

    // Both truncations end inside a page, at 10.5 pages and at 65536 + 12345 bytes, so the
    // trailing part page must not be indexed.
    const struct {
        const char* name;
        std::string bytes;
    } copies[] = {
        {"truncated-mid-page", original.substr(0, 10 * p + p / 2)},
        {"truncated-odd", original.substr(0, 65536 + 12345)},
        {"scrambled", scrambled},
        {"noise", noise},
        {"links", links},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        const std::string copyPath = dir.Write(copy.name, copy.bytes);
        ScanRun run(copyPath);
        run.scanner.allPagesCorrupted = true;
        run.scanner.ScanFile(static_cast<int32_t>(p));
        ExpectIndexMatchesFile(run, copyPath, p);
    }
}

// Shrinks the file being scanned while the pass runs.
struct Shrinker {
    std::string path;
    off_t newSize;
    int calls = 0;
    // Returns false on every call, so the scan goes on; only the first call shrinks the file.
    static bool Callback(void* context) {
        auto* self = static_cast<Shrinker*>(context);
        if (++self->calls == 1) {  // before the first read
            EXPECT_EQ(::truncate(self->path.c_str(), self->newSize), 0);
        }
        return false;
    }
};

TEST(PageScannerDamaged, FileShrinkingDuringThePassIndexesNoPagePastItsEnd) {
    TempDir dir;
    const std::string path = dir.Write("db", Repeat(Page(4, 0x802), 10 * 65536 / kPage + 3));
    // The new size is two chunks and three pages, 131072 + 24576 = 155648 bytes, so 19 of the 83
    // pages written remain.
    Shrinker shrinker{path, 2 * 65536 + 3 * kPage};
    ScanRun run(path);
    // Replaces the FakeProgress callback that ScanRun installed.
    run.scanner.progressCallback = &Shrinker::Callback;
    run.scanner.callbackContext = &shrinker;
    run.scanner.ScanFile(kPage);
    // The file shrinks after it was opened, yet exactly the 19 pages still present must be
    // indexed.
    EXPECT_EQ(run.Data().size(), static_cast<size_t>(shrinker.newSize / kPage));
    for (const IndexEntry& e : run.Data()) EXPECT_LT(e.offset, shrinker.newSize);
}

}  // namespace
