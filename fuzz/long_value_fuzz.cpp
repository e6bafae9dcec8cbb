// Long values assembled from a database file on both roads: byte 0 chooses
// the layout, byte 1 the long-value id, the rest is the file. Every
// long-value root page starts a bounded walk; every long-value leaf page
// feeds the index road. No value may be longer than twice its chunk count
// times the page size, whatever its root declares.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ese/btree_walk.h"
#include "ese/db_file.h"
#include "ese/long_value.h"
#include "ese/page_reader.h"
#include "fuzz_files.h"
#include "fuzz_input.h"

namespace {

int64_t FileLength(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Aborts when the file at path is longer than the bound for the chunks.
void CheckBound(const std::string& path, size_t chunks, int64_t pageSize) {
    const uint64_t length = static_cast<uint64_t>(FileLength(path));
    if (length > LongValueChain::SizeBound(chunks, pageSize)) std::abort();
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const fuzz::Layout layout = fuzz::LayoutOf(data[0]);
    const uint32_t lid = data[1];
    const std::string input = fuzz::WriteInput("long-value.edb", data + 2, size - 2);
    CDbFile file;
    if (!file.Open(input)) return 0;
    CPageReader reader;
    reader.pageSize = layout.pageSize;
    reader.formatUpdate = layout.formatUpdate;
    reader.fileSize = file.Size();
    reader.dbFile = &file;

    // The chunks of the id anywhere in the file (each offset once), the
    // long-value leaves and the long-value roots.
    std::set<uint32_t> offsets;
    std::vector<uint32_t> leaves, roots;
    auto page = NewPageBuffer();
    const int64_t pages = reader.fileSize / layout.pageSize - 1;
    for (int64_t n = 0; n < pages && n < 4096; ++n) {
        ReadPageAt(file, (n + 1) * layout.pageSize, layout.pageSize, *page);
        const PageHeader header = *PageHeaderOf(BufferView(*page));
        if ((header.flags & kPageFlagLongValue) == 0) continue;
        if ((header.flags & kPageFlagLeaf) == 0) {
            roots.push_back(static_cast<uint32_t>(n));
            continue;
        }
        leaves.push_back(static_cast<uint32_t>(n));
        std::vector<PageTag> tags;
        reader.ReadTags(*page, tags);
        std::vector<PageNode> nodes;
        const auto prefix = reader.SplitLongValueNodes(*page, tags, layout.pageSize, nodes);
        for (const PageNode& node : nodes) {
            const LongValueKey key = LongValueKeyOf(prefix.get(), node.prefixLength, node.key);
            if (key.id == lid && key.offset) offsets.insert(*key.offset);
        }
    }
    const int64_t key = static_cast<int64_t>(uint64_t{lid} << 32);
    const std::string output = fuzz::Scratch().Path() + "/value";
    ExtractLongValueFromPages(reader, leaves, output, key);
    CheckBound(output, offsets.size(), layout.pageSize);
    for (uint32_t root : roots) {
        std::vector<uint32_t> visited{root};
        reader.WalkBTree(root, visited, nullptr, key, output, nullptr, WalkContext());
        CheckBound(output, offsets.size(), layout.pageSize);
    }
    return 0;
}
