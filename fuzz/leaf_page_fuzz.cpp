// One page of any kind: byte 0 chooses the layout, the rest is the page. The
// page goes through the tag reader, the split of internal and long-value
// nodes and the record decoder with a table of every kind of column.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ese/long_value.h"
#include "ese/page_reader.h"
#include "ese/table_schema.h"
#include "fuzz_input.h"

namespace {

void AddColumns(CTableDef& t) {
    t.AddColumn("Id", kColumnLong, 4, 1, 1, nullptr, false);
    t.AddColumn("Q6748", kColumnCurrency, 8, 2, 1, nullptr, false);
    t.AddColumn("T39", kColumnDateTime, 8, 3, 1, nullptr, false);
    t.AddColumn("B1", kColumnBit, 1, 4, 1, nullptr, false);
    t.AddColumn("S3001", kColumnText, 255, 128, 1, nullptr, false);
    t.AddColumn("N67b0", kColumnBinary, 255, 129, 1, nullptr, false);
    t.AddColumn("S1000", kColumnLongText, 0, 256, 1, nullptr, false);
    t.AddColumn("Ne1f", kColumnLongBinary, 0, 257, 1, nullptr, false);
    t.AddColumn("MS1", kColumnLongText, 0, 258, 1, nullptr, false);
}

// One table for every input: building it is most of a small input's cost.
CTableDef& Table() {
    static CTableDef table;
    static const bool filled = (AddColumns(table), true);
    (void)filled;
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fuzz::Layout layout = fuzz::LayoutOf(data[0]);
    CPageReader reader;
    reader.pageSize = layout.pageSize;
    reader.formatUpdate = layout.formatUpdate;
    reader.everySlot = (data[0] & 0x80) != 0;

    auto page = NewPageBuffer();
    std::copy_n(data + 1, std::min(size - 1, page->size()), page->begin());

    std::vector<PageTag> tags;
    auto tagged = NewPageBuffer();
    *tagged = *page;
    reader.ReadTags(*tagged, tags);
    std::vector<BranchNode> children;
    reader.SplitInternalNodes(*tagged, tags, layout.pageSize, children);
    std::vector<PageNode> chunks;
    reader.SplitLongValueNodes(*tagged, tags, layout.pageSize, chunks);

    CTableDef& table = Table();
    reader.ParseLeafPage(*page, &table, 0, nullptr, (data[0] & 0x40) ? 0x0102030405060708ull : 0);
    table.records.RemoveAll();
    return 0;
}
