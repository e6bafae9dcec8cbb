// The long-value index held in memory: the pages of one value in the order
// their copies are to be read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ese/long_value.h"
#include "ese/temp_record_list.h"

namespace {

void Append(CTempRecordList& pages, CTempRecordList& ids,
            const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    for (const auto& [page, id] : pairs) {
        pages.Append(&page);
        ids.Append(&id);
    }
}

// Where pages of one value hold copies of one chunk, the copy ranked first
// is read first: the pages of one value stand by rank, in list order among
// equal ranks; a value on one page is not ranked.
TEST(LongValueIndex, PagesOfOneValueStandByRank) {
    CTempRecordList pages(4, "H37_TEST_LV_PG"), ids(4, "H37_TEST_LV_ID");
    Append(pages, ids, {{5, 1}, {6, 2}, {7, 1}, {8, 1}, {9, 3}, {5, 1}});

    CLongValueIndex inListOrder;
    inListOrder.Build(pages, ids);
    EXPECT_EQ(inListOrder.PagesOf(1), (std::vector<uint32_t>{5, 7, 8, 5}));

    CLongValueIndex ranked;
    std::vector<uint32_t> asked;
    ranked.RankPagesBy([&](uint32_t page) {
        asked.push_back(page);
        return page == 7 || page == 8 ? uint64_t{10} : uint64_t{1};
    });
    ranked.Build(pages, ids);
    EXPECT_EQ(ranked.PagesOf(1), (std::vector<uint32_t>{7, 8, 5, 5}));
    EXPECT_EQ(ranked.PagesOf(2), std::vector<uint32_t>{6});
    EXPECT_EQ(ranked.PagesOf(3), std::vector<uint32_t>{9});
    EXPECT_TRUE(ranked.IsBuiltFrom(pages, ids));
    // Each page of a value on several pages is ranked once.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<uint32_t>{5, 7, 8}));
}

}  // namespace
