// The record id map against a plain map of each id's first entry, for lists
// of every shape: sorted in one run or in several runs written aside.

#include "engine/record_id_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ese/temp_record_list.h"

namespace {

struct Lists {
    std::vector<uint64_t> ids;    // as the 8 stored bytes read little-endian
    std::vector<uint32_t> pages;  // may be shorter than ids
};

// What reading the lists gives: each id's first entry, and page 0 for an id
// past the pages' end.
std::map<uint64_t, uint32_t> FirstEntries(const Lists& l) {
    std::map<uint64_t, uint32_t> first;
    for (size_t i = 0; i < l.ids.size(); ++i)
        first.emplace(l.ids[i], i < l.pages.size() ? l.pages[i] : 0);
    return first;
}

// An id counted up and stored most significant byte first, as the stores
// keep them.
uint64_t Stored(uint64_t counter) { return __builtin_bswap64(counter); }

Lists Sequential(uint32_t count) {
    Lists l;
    for (uint32_t i = 0; i < count; ++i) {
        l.ids.push_back(Stored(0x10000 + i));
        l.pages.push_back(100 + i / 40);
    }
    return l;
}

Lists Random(uint32_t count, uint32_t seed) {
    std::mt19937_64 random(seed);
    Lists l;
    for (uint32_t i = 0; i < count; ++i) {
        l.ids.push_back(random());
        l.pages.push_back(static_cast<uint32_t>(random()));
    }
    return l;
}

// Ids drawn from a few, so that most repeat, on pages far apart both ways.
Lists Repeated(uint32_t count, uint32_t seed) {
    std::mt19937_64 random(seed);
    Lists l;
    for (uint32_t i = 0; i < count; ++i) {
        l.ids.push_back(Stored(random() % 97));
        l.pages.push_back(i % 2 ? 7 + i : UINT32_MAX - i);
    }
    return l;
}

Lists Extremes() {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    return {{0, kMax, kMax - 1, 1, 0, kMax, uint64_t{1} << 63, (uint64_t{1} << 63) - 1},
            {5, 6, 7, 8, 9, 10, UINT32_MAX, 0}};
}

// Steps of the id just inside and outside of what one byte holds, with
// pages the same, one on, two on, one back and wrapping past the largest.
Lists ShortStepBoundaries() {
    Lists l;
    uint64_t counter = 1000;
    const uint64_t idSteps[] = {1, 64, 65, 63, 1, 1000000, 64, 1, 2};
    const uint32_t pages[] = {7, 7, 8, 10, 9, UINT32_MAX, 0, 1, 1, 0};
    l.ids.push_back(Stored(counter));
    l.pages.push_back(pages[0]);
    for (size_t i = 0; i < std::size(idSteps); ++i) {
        counter += idSteps[i];
        l.ids.push_back(Stored(counter));
        l.pages.push_back(pages[i + 1]);
    }
    return l;
}

Lists PagesEndEarly() {
    Lists l = Sequential(50);
    l.pages.resize(20);
    l.ids.push_back(l.ids[3]);  // a repeat past the end keeps its first page
    return l;
}

struct MapCase {
    const char* name;
    Lists lists;
    size_t runEntries;
};

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

const MapCase kMapCases[] = {
    {"Empty", {}, CRecordIdMap::kRunEntries},
    {"EmptyInSmallRuns", {}, 3},
    {"OneId", {{Stored(42)}, {9}}, CRecordIdMap::kRunEntries},
    {"Sequential", Sequential(5000), CRecordIdMap::kRunEntries},
    {"SequentialInRuns", Sequential(5000), 7},
    {"SequentialRunsOfOne", Sequential(300), 1},
    {"Random", Random(5000, 1), CRecordIdMap::kRunEntries},
    {"RandomInRuns", Random(5000, 2), 333},
    {"RepeatedFirstPageWins", Repeated(3000, 3), CRecordIdMap::kRunEntries},
    {"RepeatedAcrossRuns", Repeated(3000, 4), 64},
    {"ZeroAndLargestIds", Extremes(), CRecordIdMap::kRunEntries},
    {"ZeroAndLargestIdsInRuns", Extremes(), 3},
    {"ShortStepBoundaries", ShortStepBoundaries(), CRecordIdMap::kRunEntries},
    {"ShortStepBoundariesInRuns", ShortStepBoundaries(), 2},
    {"PagesEndEarly", PagesEndEarly(), CRecordIdMap::kRunEntries},
    {"PagesEndEarlyInRuns", PagesEndEarly(), 8},
    {"RunsOfExactlyTheListLength", Sequential(64), 64},
    {"LastRunOfOne", Random(65, 5), 64},
};

class RecordIdMapCases : public ::testing::TestWithParam<MapCase> {};

TEST_P(RecordIdMapCases, AnswersAsTheListsDo) {
    const MapCase& c = GetParam();
    CTempRecordList pages(4, "T_MAP_PG");
    CTempRecordList ids(8, "T_MAP_ID");
    for (uint32_t p : c.lists.pages) pages.Append(&p);
    for (uint64_t id : c.lists.ids) ids.Append(&id);

    CRecordIdMap map;
    map.Build(pages, ids, c.runEntries);
    ASSERT_TRUE(map.IsBuilt());
    const std::map<uint64_t, uint32_t> expected = FirstEntries(c.lists);
    EXPECT_EQ(map.Size(), expected.size());
    for (const auto& [id, page] : expected) {
        uint8_t bytes[8];
        std::memcpy(bytes, &id, 8);
        EXPECT_TRUE(map.Contains(bytes)) << std::hex << id;
        EXPECT_EQ(map.PageOf(static_cast<int64_t>(id)), page) << std::hex << id;
    }
    // Ids next to the listed ones, in both byte orders, are answered too.
    for (const auto& [id, page] : expected)
        for (uint64_t near : {id + 1, id - 1, Stored(Stored(id) + 1), Stored(Stored(id) - 1)}) {
            const bool listed = expected.count(near) != 0;
            uint8_t bytes[8];
            std::memcpy(bytes, &near, 8);
            EXPECT_EQ(map.Contains(bytes), listed) << std::hex << near;
            EXPECT_EQ(map.PageOf(static_cast<int64_t>(near)), listed ? expected.at(near) : 0u);
        }
    // A caller's cursor answers alike whatever order it asks in: by rising
    // key (going on from the last answer), by falling key, and at random.
    std::vector<uint64_t> asked;
    for (const auto& [id, page] : expected)
        for (uint64_t near : {id, id, Stored(Stored(id) + 1), Stored(Stored(id) - 1)})
            asked.push_back(near);
    std::sort(asked.begin(), asked.end(),
              [](uint64_t a, uint64_t b) { return Stored(a) < Stored(b); });
    std::vector<uint64_t> falling(asked.rbegin(), asked.rend());
    std::vector<uint64_t> shuffled = asked;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::vector<uint64_t>* order : {&asked, &falling, &shuffled}) {
        CRecordIdMap::Cursor cursor;
        for (uint64_t id : *order) {
            uint8_t bytes[8];
            std::memcpy(bytes, &id, 8);
            EXPECT_EQ(map.Contains(bytes, cursor), expected.count(id) != 0) << std::hex << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, RecordIdMapCases, ::testing::ValuesIn(kMapCases),
                         [](const ::testing::TestParamInfo<MapCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(RecordIdMap, RebuildReplacesAndClearEmpties) {
    CTempRecordList pages(4, "T_MAP_PG");
    CTempRecordList ids(8, "T_MAP_ID");
    const Lists l = Sequential(100);
    for (uint32_t p : l.pages) pages.Append(&p);
    for (uint64_t id : l.ids) ids.Append(&id);
    CRecordIdMap map;
    map.Build(pages, ids, 10);
    // A cursor of the first build is not followed into the second.
    CRecordIdMap::Cursor cursor;
    uint8_t last[8];
    std::memcpy(last, &l.ids[99], 8);
    EXPECT_TRUE(map.Contains(last, cursor));
    map.Build(pages, ids);
    EXPECT_TRUE(map.Contains(last, cursor));
    EXPECT_EQ(map.Size(), 100u);
    EXPECT_EQ(map.PageOf(static_cast<int64_t>(l.ids[99])), l.pages[99]);
    map.Clear();
    EXPECT_FALSE(map.IsBuilt());
    EXPECT_EQ(map.PageOf(static_cast<int64_t>(l.ids[99])), 0u);
    EXPECT_EQ(map.HeldBytes(), 0u);
}

// Lists of the wrong record sizes build nothing.
TEST(RecordIdMap, ListsOfOtherRecordSizesBuildNothing) {
    CTempRecordList pages(4, "T_MAP_PG");
    CTempRecordList shortIds(4, "T_MAP_ID");
    const uint32_t one = 1;
    pages.Append(&one);
    shortIds.Append(&one);
    CRecordIdMap map;
    map.Build(pages, shortIds);
    EXPECT_FALSE(map.IsBuilt());
}

// Ids counted up take about a byte each, whether built in one run or many.
TEST(RecordIdMap, SequentialIdsTakeAFewBytesEach) {
    const Lists l = Sequential(200000);
    CTempRecordList pages(4, "T_MAP_PG");
    CTempRecordList ids(8, "T_MAP_ID");
    for (uint32_t p : l.pages) pages.Append(&p);
    for (uint64_t id : l.ids) ids.Append(&id);
    for (size_t run : {size_t{10000}, CRecordIdMap::kRunEntries * 4}) {
        CRecordIdMap map;
        map.Build(pages, ids, run);
        EXPECT_LE(map.HeldBytes(), 2 * l.ids.size()) << run;
        EXPECT_EQ(map.PageOf(static_cast<int64_t>(l.ids[123456])), l.pages[123456]);
    }
}

}  // namespace
