// Real sample databases damaged on purpose: zeroed and scrambled pages,
// broken and looping links, truncated files, page indexes that name pages
// beyond the file. Reading them must never crash, hang or read outside a
// buffer (the sanitizer build watches), and what lies before the damage must
// still be read.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/store_engine.h"
#include "ese/byte_order.h"
#include "ese/long_value.h"
#include "support/sample_reader.h"
#include "support/samples.h"
#include "support/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Summary {
    size_t catalogRows = 0;
    size_t tableRows = 0;  // every table read by its tree
    size_t indexRows = 0;  // every table read from the page index
    size_t longValueBytes = 0;
};

// Reads everything the engine would read from the file, on both roads.
Summary ReadEverything(const std::string& path) {
    Summary s;
    SampleDatabase db;
    if (!db.Open(path)) return s;
    const CTableDef& catalog = db.ReadCatalogByTree();
    s.catalogRows = catalog.records.GetCount();
    for (const CatalogTable& t : SampleDatabase::CatalogTables(catalog)) {
        if (t.type != kCatalogTypeTable) continue;
        uint32_t lvTree = 0;
        auto byTree = db.Describe(t, &lvTree);
        db.ReadTableByTree(*byTree, t.rootPage);
        s.tableRows += byTree->records.GetCount();
        auto byIndex = db.Describe(t, nullptr, true);
        db.ReadTableByIndex(*byIndex, t.objectId);
        s.indexRows += byIndex->records.GetCount();
        for (const CatalogTable& lv : SampleDatabase::CatalogTables(catalog)) {
            if (lv.type != kCatalogTypeLongValue || lv.objectId != t.objectId) continue;
            for (uint32_t lid = 1; lid <= 8; ++lid) {
                s.longValueBytes += db.LongValueByTree(lv.rootPage, lid).size();
                s.longValueBytes += db.LongValueByIndex(lvTree, lid).size();
            }
        }
    }
    return s;
}

class DamagedSample : public ::testing::Test {
protected:
    // Unpacks a sample; skips the test when the samples are not there.
    bool Load(const std::string& gzName) {
        const std::string path = UnpackSample(m_dir, gzName);
        if (path.empty()) return false;
        m_bytes = ReadFile(path);
        m_pageSize = LoadU32(reinterpret_cast<const uint8_t*>(m_bytes.data()) + 236);
        return m_pageSize >= 4096 && m_bytes.size() >= 2 * m_pageSize;
    }

    size_t Pages() const { return m_bytes.size() / m_pageSize - 1; }
    char* Page(size_t n) { return &m_bytes[(n + 1) * m_pageSize]; }
    uint32_t Flags(size_t n) { return LoadU32(reinterpret_cast<const uint8_t*>(Page(n)) + 36); }
    int32_t Owner(size_t n) {
        return static_cast<int32_t>(LoadU32(reinterpret_cast<const uint8_t*>(Page(n)) + 24));
    }
    void Put32(size_t n, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) Page(n)[at + i] = static_cast<char>(v >> (8 * i));
    }

    Summary ReadAs(const std::string& bytes) {
        return ReadEverything(m_dir.Write("damaged.edb", bytes));
    }

    TempDir m_dir;
    std::string m_bytes;
    uint32_t m_pageSize = 0;
};

#define LOAD_OR_SKIP(name) \
    if (!Load(name)) GTEST_SKIP() << "sample " << name << " not found (ESE_SAMPLES_DIR)"

TEST_F(DamagedSample, EveryPageZeroedInTurn) {
    LOAD_OR_SKIP("text.edb.gz");
    const Summary intact = ReadAs(m_bytes);
    ASSERT_GT(intact.catalogRows, 0u);
    ASSERT_GT(intact.longValueBytes, 0u);
    const std::string original = m_bytes;
    for (size_t n = 0; n < Pages(); ++n) {
        if (Flags(n) == 0) continue;  // an unused page: nothing changes
        std::fill(Page(n), Page(n) + m_pageSize, '\0');
        const Summary s = ReadAs(m_bytes);
        EXPECT_LE(s.catalogRows, intact.catalogRows) << "page " << n;
        EXPECT_LE(s.tableRows, intact.tableRows) << "page " << n;
        m_bytes = original;
    }
}

// A catalog leaf page zeroed: the rows of the other leaf pages are kept.
TEST_F(DamagedSample, ZeroedCatalogLeafKeepsTheOtherLeaves) {
    LOAD_OR_SKIP("basic.edb.gz");
    const Summary intact = ReadAs(m_bytes);
    size_t leaves = 0;
    for (size_t n = 0; n < Pages(); ++n) {
        if (Owner(n) != 2 || (Flags(n) & 0x822) != 0x802) continue;
        ++leaves;
        const std::string original = m_bytes;
        const size_t tags = LoadU16(reinterpret_cast<const uint8_t*>(Page(n)) + 34);
        std::fill(Page(n), Page(n) + m_pageSize, '\0');
        const Summary s = ReadAs(m_bytes);
        EXPECT_EQ(s.catalogRows, intact.catalogRows - (tags - 1)) << "page " << n;
        m_bytes = original;
    }
    EXPECT_GE(leaves, 2u);
}

TEST_F(DamagedSample, ScrambledPagesAndFlags) {
    LOAD_OR_SKIP("multi.edb.gz");
    std::mt19937 random(7);
    const std::string original = m_bytes;
    for (int round = 0; round < 16; ++round) {
        for (size_t n = 0; n < Pages(); ++n) {
            if (Flags(n) == 0) continue;
            char* page = Page(n);
            if (round % 2 == 0) {
                // Random bytes, keeping the page's owner and flags.
                for (size_t i = 40; i < m_pageSize; ++i)
                    if (random() % 8 == 0) page[i] = static_cast<char>(random());
            } else {
                // A random kind and tag count on otherwise intact pages.
                Put32(n, 36, static_cast<uint32_t>(random()) & 0x08A7);
                page[34] = static_cast<char>(random());
                page[35] = static_cast<char>(random() % 4);
            }
        }
        ReadAs(m_bytes);
        m_bytes = original;
    }
}

// Children that point back to the root: the walk reads the root once and
// still reads every other child.
TEST_F(DamagedSample, LinksThatLoop) {
    LOAD_OR_SKIP("large.edb.gz");
    const Summary intact = ReadAs(m_bytes);
    const size_t root = 4;  // the catalog's root page, a parent of its leaves
    const uint8_t* page = reinterpret_cast<const uint8_t*>(Page(root));
    const size_t tags = LoadU16(page + 34);
    ASSERT_GT(tags, 3u);
    std::string looped = m_bytes;
    for (size_t t = 1; t < tags; t += 2) {
        const size_t slot = m_pageSize - 4 * (t + 1);
        const size_t size = LoadU16(page + slot) & 0x7FFF;
        const size_t offset = LoadU16(page + slot + 2) & 0x7FFF;
        const size_t child = (root + 1) * m_pageSize + 80 + offset + size - 4;
        for (int i = 0; i < 4; ++i) looped[child + i] = static_cast<char>(i == 0 ? root : 0);
    }
    const Summary s = ReadAs(looped);
    EXPECT_LT(s.catalogRows, intact.catalogRows);
    EXPECT_GT(s.catalogRows, intact.catalogRows / 3);
}

// The chains of long-value pages looping back onto themselves.
TEST_F(DamagedSample, LongValueChainsThatLoop) {
    LOAD_OR_SKIP("text.edb.gz");
    const Summary intact = ReadAs(m_bytes);
    size_t chained = 0;
    for (size_t n = 0; n < Pages(); ++n) {
        if ((Flags(n) & 0x8A2) != 0x882) continue;
        Put32(n, 20, static_cast<uint32_t>(n));  // next page: itself
        ++chained;
    }
    ASSERT_GT(chained, 0u);
    const Summary self = ReadAs(m_bytes);
    EXPECT_LE(self.longValueBytes, intact.longValueBytes);
    EXPECT_GT(self.longValueBytes, 0u);
}

TEST_F(DamagedSample, TruncatedFiles) {
    LOAD_OR_SKIP("index.edb.gz");
    const Summary intact = ReadAs(m_bytes);
    // Beyond the last used page nothing is lost.
    size_t lastUsed = 0;
    for (size_t n = 0; n < Pages(); ++n)
        if (Flags(n) != 0) lastUsed = n;
    const Summary cutAfterUse = ReadAs(m_bytes.substr(0, (lastUsed + 2) * m_pageSize));
    EXPECT_EQ(cutAfterUse.catalogRows, intact.catalogRows);
    EXPECT_EQ(cutAfterUse.tableRows, intact.tableRows);
    EXPECT_EQ(cutAfterUse.longValueBytes, intact.longValueBytes);
    // Any cut, at page boundaries and inside pages.
    for (size_t length = 0; length < (lastUsed + 2) * m_pageSize; length += m_pageSize / 3 + 1) {
        const Summary s = ReadAs(m_bytes.substr(0, length));
        EXPECT_LE(s.catalogRows, intact.catalogRows);
    }
}

TEST_F(DamagedSample, PageIndexNamingPagesBeyondTheEnd) {
    LOAD_OR_SKIP("text.edb.gz");
    SampleDatabase db;
    ASSERT_TRUE(db.Open(m_dir.Write("text.edb", m_bytes)));
    // One real catalog leaf page, then offsets no page lies at: only the
    // real page's rows are read, once.
    size_t leaf = 0;
    for (size_t n = 0; n < Pages() && leaf == 0; ++n)
        if (Owner(n) == 2 && (Flags(n) & 0x822) == 0x802) leaf = n;
    ASSERT_NE(leaf, 0u);
    const size_t rows = LoadU16(reinterpret_cast<const uint8_t*>(Page(leaf)) + 34) - 1;
    CTempRecordList offsets(8, "H5_DAMAGE_OFF"), owners(4, "H5_DAMAGE_FDP");
    const auto size = static_cast<int64_t>(m_bytes.size());
    for (int64_t offset : {static_cast<int64_t>((leaf + 1) * m_pageSize), int64_t{-4096},
                           int64_t{1} << 40, size, size - 100, int64_t{-1}}) {
        const uint32_t owner = 2;
        offsets.Append(&offset);
        owners.Append(&owner);
    }
    const auto catalog = MakeCatalogDescriptor();
    db.Reader().ReadTableFromIndex(catalog.get(), 2, offsets, owners, WalkContext());
    EXPECT_EQ(catalog->records.GetCount(), rows);

    CTempRecordList pages(4, "H5_DAMAGE_LV_PG"), ids(4, "H5_DAMAGE_LV_ID");
    for (uint32_t page : {0xFFFFFFFFu, static_cast<uint32_t>(Pages()), 0x7FFFFFFFu}) {
        const uint32_t lid = 1;
        pages.Append(&page);
        ids.Append(&lid);
    }
    const std::string path = m_dir.Path() + "/lv";
    ExtractLongValueFromIndex(db.Reader(), path, int64_t{1} << 32, pages, ids);
    EXPECT_TRUE(ReadFile(path).empty());
}

}  // namespace
