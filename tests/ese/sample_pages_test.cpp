// Reads every page of the real sample databases: headers, tag arrays, page
// kinds, and the child pointers and keys of the internal pages of every tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ese/db_file.h"
#include "ese/page_reader.h"
#include "platform/db_header.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

struct Sample {
    const char* gzName;
    uint32_t pageSize;
};

void PrintTo(const Sample& sample, std::ostream* os) { *os << sample.gzName; }

const Sample kSamples[] = {
    {"basic.edb.gz", 4096},  {"binary.edb.gz", 4096}, {"default.edb.gz", 4096},
    {"index.edb.gz", 4096},  {"multi.edb.gz", 4096},  {"text.edb.gz", 4096},
    {"large.edb.gz", 32768}, {"SRUDB.dat.gz", 4096},  {"Current.mdb.gz", 4096},
};

constexpr int32_t kCatalogObjectId = 2;
constexpr int64_t kCatalogRootPage = 4;
constexpr uint32_t kIndexPageFlag = 0x40;

// The full key of an internal node: the first prefixLength bytes of the
// page's common prefix, then the node's own key bytes.
std::string FullKey(const CColumnValue& prefix, const BranchNode& node) {
    const size_t p = std::min<size_t>(node.prefixLength, prefix.Length());
    std::string key(reinterpret_cast<const char*>(prefix.Data()), p);
    key.append(reinterpret_cast<const char*>(node.key.data()), node.key.size());
    return key;
}

class SamplePages : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override {
        if (SamplesDir().empty())
            GTEST_SKIP() << "sample databases not found: set ESE_SAMPLES_DIR to the folder "
                            "that holds the .edb.gz files (../shared/testdata/ese)";
        path = UnpackSample(dir, GetParam().gzName);
        ASSERT_FALSE(path.empty()) << "cannot unpack " << GetParam().gzName;
        ASSERT_TRUE(file.Open(path));
        // Read as the file's own header says (the page size decides the layout).
        platform::DbHeaderInfo info;
        ASSERT_TRUE(platform::QueryDbHeader(path, info));
        reader.pageSize = info.pageSize;
        reader.formatUpdate = static_cast<int32_t>(info.formatUpdate);
        reader.fileSize = file.Size();
        reader.dbFile = &file;
        lastPage = reader.fileSize / reader.pageSize - 2;
    }

    // Reads page n into the buffer and its tags into tags.
    void Read(int64_t n, PageBuffer& page, PageHeader& header, std::vector<PageTag>& tags) {
        ReadPageAt(file, (n + 1) * reader.pageSize, reader.pageSize, page);
        header = *PageHeaderOf(BufferView(page));
        tags.clear();
        reader.ReadTags(page, tags);
    }

    struct TreeStats {
        int internalPages = 0;
        int leaves = 0;
    };

    // Walks a tree from page n down to its leaves, checking every internal page.
    void Walk(int64_t n, std::set<int64_t>& visited, TreeStats& stats) {
        SCOPED_TRACE("page " + std::to_string(n));
        auto page = NewPageBuffer();
        PageHeader header;
        std::vector<PageTag> tags;
        Read(n, *page, header, tags);
        const PageKind kind = ClassifyPageFlags(header.flags);
        if (kind == PAGE_LEAF || kind == PAGE_LV_LEAF) {
            ++stats.leaves;
            // Index leaves of 4 KB pages may carry bits above the 13-bit size
            // in a tag's size word; such tags reach past the page and are dropped.
            if (header.flags & kIndexPageFlag) {
                EXPECT_LE(tags.size(), header.tagCount);
            } else {
                EXPECT_EQ(tags.size(), header.tagCount) << "every tag of a data leaf is taken";
            }
            return;
        }
        EXPECT_EQ(tags.size(), header.tagCount) << "every tag of an internal page is taken";
        ++stats.internalPages;

        std::vector<BranchNode> nodes;
        const auto prefix = reader.SplitInternalNodes(*page, tags, reader.pageSize, nodes);
        ASSERT_NE(prefix, nullptr);
        ASSERT_EQ(nodes.size() + 1, tags.size()) << "no node of a real page is skipped";
        ASSERT_FALSE(nodes.empty());
        std::string previous;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const BranchNode& node = nodes[i];
            ASSERT_GE(node.childPage, 1u);
            ASSERT_LE(node.childPage, lastPage);
            EXPECT_LE(node.prefixLength, prefix->Length());
            const std::string key = FullKey(*prefix, node);
            // Separator keys ascend; the last child takes everything above.
            if (i + 1 == nodes.size()) {
                EXPECT_TRUE(key.empty());
            } else {
                EXPECT_FALSE(key.empty());
                EXPECT_LT(previous, key);
            }
            previous = key;

            auto child = NewPageBuffer();
            PageHeader childHeader;
            std::vector<PageTag> childTags;
            Read(node.childPage, *child, childHeader, childTags);
            EXPECT_EQ(childHeader.objId, header.objId) << "child " << node.childPage;
            EXPECT_NE(ClassifyPageFlags(childHeader.flags), PAGE_ROOT);
            if (visited.insert(node.childPage).second) Walk(node.childPage, visited, stats);
        }
    }

    TempDir dir;
    std::string path;
    CDbFile file;
    CPageReader reader;
    int64_t lastPage = 0;
};

TEST_P(SamplePages, HeaderQueryReportsFormatAndPageSize) {
    platform::DbHeaderInfo info;
    ASSERT_TRUE(platform::QueryDbHeader(path, info));
    EXPECT_EQ(info.formatVersion, 0x620u);
    EXPECT_EQ(info.formatUpdate, 20u);
    EXPECT_EQ(info.pageSize, GetParam().pageSize);
    EXPECT_EQ(reader.fileSize % reader.pageSize, 0);
}

TEST_P(SamplePages, EveryPageReadsWithinBounds) {
    auto page = NewPageBuffer();
    PageHeader header;
    std::vector<PageTag> tags;
    std::set<PageKind> kinds;
    for (int64_t n = 1; n <= lastPage; ++n) {
        Read(n, *page, header, tags);
        if (header.flags == 0) continue;  // never used
        kinds.insert(ClassifyPageFlags(header.flags));
        const auto count = static_cast<int16_t>(header.tagCount);
        ASSERT_LE(tags.size(), static_cast<size_t>(std::max<int16_t>(count, 0)));
        for (const PageTag& t : tags)
            ASSERT_LT(reader.HeaderSize() + t.offset + t.size,
                      static_cast<size_t>(reader.pageSize));
        // Whatever the page holds, splitting it stays inside the buffer.
        std::vector<BranchNode> nodes;
        reader.SplitInternalNodes(*page, tags, reader.pageSize, nodes);
        for (const BranchNode& node : nodes) {
            ASSERT_GE(node.key.data(), page->data());
            ASSERT_LE(node.key.data() + node.key.size(), page->data() + page->size());
        }
    }
    EXPECT_TRUE(kinds.count(PAGE_LEAF));
    EXPECT_TRUE(kinds.count(PAGE_ROOT));
}

TEST_P(SamplePages, CatalogRootIsARootPageOfTheCatalog) {
    auto page = NewPageBuffer();
    PageHeader header;
    std::vector<PageTag> tags;
    Read(kCatalogRootPage, *page, header, tags);
    EXPECT_EQ(ClassifyPageFlags(header.flags), PAGE_ROOT);
    EXPECT_EQ(header.objId, kCatalogObjectId);
    EXPECT_FALSE(tags.empty());
}

TEST_P(SamplePages, EveryTreeHasSoundInternalPages) {
    auto page = NewPageBuffer();
    PageHeader header;
    std::vector<PageTag> tags;
    std::set<int64_t> visited;
    int roots = 0;
    for (int64_t n = 1; n <= lastPage; ++n) {
        Read(n, *page, header, tags);
        // Every page of these files has the new record format; the unused
        // blocks at the end of SRUDB.dat hold arbitrary bytes without it.
        if (!(header.flags & kPageFlagNewRecordFormat)) continue;
        if (ClassifyPageFlags(header.flags) != PAGE_ROOT || !visited.insert(n).second) continue;
        ++roots;
        TreeStats stats;
        Walk(n, visited, stats);
        EXPECT_GE(stats.internalPages, 1);
        EXPECT_GE(stats.leaves, 1);
        if (n == kCatalogRootPage && GetParam().pageSize == 32768) {
            // 65,068 catalog rows: a wide root over many leaves.
            EXPECT_GT(stats.leaves, 100);
        }
    }
    EXPECT_GE(roots, 3);
}

std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
    std::string name = info.param.gzName;
    name.resize(name.size() - 3);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePages, ::testing::ValuesIn(kSamples), SampleName);

}  // namespace
