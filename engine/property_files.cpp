// Property values as files: inline bytes or a long value gathered from its
// table's long-value tree, and the small file readers the extraction shares.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <random>

#include "engine/indexed_pages.h"
#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "ese/btree_walk.h"
#include "ese/long_value.h"

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A regular file opened for reading with its size; -1 when it cannot be.
int OpenForReading(const std::string& path, int64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

size_t ReadUpTo(int fd, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// A long-value tree: its root page and its own object id (0 when the
// catalog does not say; the walk then takes the one its root page names).
struct LongValueTree {
    int64_t rootPage = 0;
    uint32_t objectId = 0;
};

// Gathers the long value into a new file at path by a walk of its tree down
// to the value's first page and along the chain of leaves. Where the walk
// does not reach the whole value (a lost page in mid-chain, a child pointer
// that leads out of the tree), the chunks it did not find come from the
// tree's other pages: otherPages, or without them every leaf of the tree and
// the leaves their links lead to. The chunks the walk found count first.
void GatherLongValue(const CPageReader& reader, const LongValueTree& tree, CTableDef* table,
                     int64_t key, const std::string& path, const WalkContext& context,
                     const std::function<std::vector<uint32_t>()>& otherPages, uint64_t keep) {
    const int fd = OpenLongValueFile(path);
    if (fd < 0) return;
    {
        LongValueChain chain(reader, fd, key, tree.objectId, keep);
        // A value can fill the file: its pages are read, and its chunks
        // written, only while no stop is asked for.
        chain.StopWhen(context.progress, context.progressContext);
        WalkContext walk = context;
        if (tree.objectId) walk.owner = tree.objectId;
        walk.longValueChain = &chain;
        std::vector<uint32_t> visited;
        reader.WalkBTree(tree.rootPage, visited, table, key, path, nullptr, walk);
        if (!chain.Complete() && !chain.Stopped()) {
            if (otherPages) {
                for (uint32_t page : otherPages()) {
                    if (keep != kWholeLongValue && chain.Complete()) break;
                    if (!chain.Handled(page)) chain.CopyPage(page);
                    if (chain.Stopped()) break;
                }
            } else {
                visited.clear();
                reader.WalkBTree(tree.rootPage, visited, table, 0, path, nullptr, walk);
            }
        }
    }
    CloseLongValueFile(fd, path);
}

}  // namespace

bool WriteNewFile(const std::string& path, const void* data, size_t size) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        platform::NoteFileWriteFailure(path, errno);
        return false;
    }
    const bool written = platform::WriteWholly(fd, data, size, path);
    if (platform::CloseWritten(fd, path) && written) return true;
    // A part of the bytes would pass for the whole.
    ::unlink(path.c_str());
    return false;
}

uint32_t LongValueIdOf(const CColumnValue& value) { return value.LowU32(); }

std::string CStoreEngine::SavePropertyToFile(const CColumnValue* value,
                                             const std::string& extensionOrPath,
                                             bool isAttachmentData,
                                             const std::string& attachmentTable) {
    std::string path = extensionOrPath;
    if (!isAttachmentData) {
        // Without a work folder the path would name the current folder.
        const std::string folder = WritableWorkFolder(database.pageReader);
        if (folder.empty()) return {};
        path = folder + NewGuidString() + extensionOrPath;
    }
    if (path.empty()) return {};
    const uint64_t failures = platform::WriteFailureCount();
    const bool extracted = ExtractLongValue(value, path, isAttachmentData, attachmentTable);
    if (platform::WriteFailureCount() != failures) {
        // Written in part: what is there would pass for the whole value.
        ::unlink(path.c_str());
        return {};
    }
    return extracted ? path : std::string();
}

// The long value of the table with that object id, through its tree; in the
// advance scan, which indexed every long-value page, the pages a damaged
// root or inner page of the tree hides complete it.
void CStoreEngine::GatherTableLongValue(uint32_t objectId, CTableDef* table, int64_t key,
                                        const std::string& path, uint64_t keep) {
    const CCatalogColumns* columns = CatalogColumns();
    const LongValueTree tree{database.catalog.GetRootPageOf(objectId, "LV"),
                             columns ? FindLongValueTree(*columns, objectId) : 0};
    const WalkContext context{ports.progressCallback, ports.callbackContext, ports.progressBar, 0};
    std::function<std::vector<uint32_t>()> indexed;
    if (settings.scanMode == 2)
        indexed = [&] { return IndexedLongValuePages(database.pageScanner, tree.objectId); };
    GatherLongValue(database.pageReader, tree, table, key, path, context, indexed, keep);
}

bool CStoreEngine::ExtractLongValue(const CColumnValue* value, const std::string& path,
                                    bool isAttachmentData, const std::string& attachmentTable,
                                    uint64_t keep) {
    if (!value || value->IsEmpty()) return FileExists(path);
    if (!value->IsLongValueReference()) return WriteNewFile(path, value->Data(), value->Length());

    const uint32_t id = LongValueIdOf(*value);
    if (id == 0) return FileExists(path);
    const int64_t key = static_cast<int64_t>(uint64_t{id} << 32);

    if (database.formatUpdate >= 17) {
        const uint32_t objectId = database.catalog.GetObjectId(BodyTableName());
        CTableDef table;
        table.SetName(isAttachmentData ? "1-23" : "Msg");
        LoadTableSchema(&table, objectId, false);
        GatherTableLongValue(objectId, &table, key, path, keep);
        return FileExists(path);
    }

    struct Source {
        CTableDef* table;
        const char* name;
        IndexListPair* index;
    };
    const Source sources[] = {{&olderLayout.msgTable, "Msg", &advanceIndexes.lvMsgIndex},
                              {&olderLayout.attTable1_23, "1-23", &advanceIndexes.lvIndex1_23},
                              {&olderLayout.attTable1_24, "1-24", &advanceIndexes.lvIndex1_24},
                              {&olderLayout.attTable1_A, "1-A", &advanceIndexes.lvIndex1_A},
                              {&olderLayout.attTable1_25, "1-25", &advanceIndexes.lvIndex1_25},
                              {&olderLayout.attTable1_26, "1-26", &advanceIndexes.lvIndex1_26}};
    // Long-value ids are numbered per table: only the value's own table holds it.
    const std::string owner = isAttachmentData ? attachmentTable : std::string("Msg");
    const auto s = std::find_if(std::begin(sources), std::end(sources),
                                [&](const Source& source) { return owner == source.name; });
    if (s == std::end(sources) || (isAttachmentData && s == std::begin(sources)))
        return FileExists(path);
    if (settings.scanMode == 2) {
        IndexListPair& index = *s->index;
        if (!index.pageNumbers || !index.ids) return FileExists(path);
        if (!index.longValuesById.IsBuiltFrom(*index.pageNumbers, *index.ids))
            index.longValuesById.Build(*index.pageNumbers, *index.ids);
        ExtractLongValueFromIndex(database.pageReader, path, key, index.longValuesById, keep,
                                  ports.progressCallback, ports.callbackContext);
    } else {
        GatherTableLongValue(database.catalog.GetObjectId(s->name), s->table, key, path, keep);
    }
    return FileExists(path);
}

std::string NewGuidString() {
    // A version 4 GUID from the system's random source.
    static std::random_device source;
    uint8_t b[16];
    for (size_t i = 0; i < 16; i += 4) {
        const uint32_t r = source();
        for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[b[i] >> 4]);
        text.push_back(kDigits[b[i] & 0xF]);
    }
    text.push_back('}');
    return text;
}

std::unique_ptr<uint8_t[]> ReadWholeFile(const std::string& path, size_t& length,
                                         size_t maxLength) {
    int64_t size = 0;
    const int fd = OpenForReading(path, size);
    if (fd < 0) return nullptr;
    const size_t wanted = std::min(static_cast<uint64_t>(size), static_cast<uint64_t>(maxLength));
    if (wanted == 0) {
        ::close(fd);
        length = 0;
        return nullptr;
    }
    auto buffer = std::make_unique<uint8_t[]>(wanted);
    length = ReadUpTo(fd, buffer.get(), wanted);
    ::close(fd);
    if (length == 0) return nullptr;
    return buffer;
}

size_t ReadSmallFile(const std::string& path, uint8_t* buffer) {
    int64_t size = 0;
    const int fd = OpenForReading(path, size);
    if (fd < 0) return 0;
    if (size > static_cast<int64_t>(kSmallFileLimit)) {
        ::close(fd);
        return 0;
    }
    const size_t n = ReadUpTo(fd, buffer, static_cast<size_t>(size));
    ::close(fd);
    return n;
}
