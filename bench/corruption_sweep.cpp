// Damages stores of both layouts in the ways a failing disk or a bad copy
// does and browses every copy as a user would: the scan in both modes, every
// folder listed, every listed message extracted. Each copy runs in a child
// process, so a crash or a hang is counted instead of ending the sweep. For
// the advance scan it also counts the messages recovered out of those whose
// pages (the catalog or its shadow, the mailbox and folder tables, the
// message's listing row and record) are intact.
//   corruption_sweep [COPIES_PER_KIND]   (default 6)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/item_record.h"
#include "engine/store_engine.h"
#include "support/fakes.h"
#include "support/fixture/damage.h"
#include "support/fixture/store_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
constexpr uint64_t kTopId = 0x0100000000000100ull;
const uint64_t kFolderIds[] = {0x0100000000000101ull, 0x0100000000000102ull};
constexpr int kMessagesPerFolder = 120;
constexpr int kHangSeconds = 120;

fixture::StoreDesc Describe(const fixture::EseLayout& layout) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    desc.mailboxes = {{kMailboxId, "Mailbox One"}};
    desc.folders.push_back({kTopId, kMailboxId, kMailboxId, "Top", "IPF.Note", "/", {}});
    uint64_t next = 0x0100000000100000ull;
    for (int f = 0; f < 2; ++f) {
        fixture::FolderDesc folder{
            kFolderIds[f],           kTopId, kMailboxId, f ? "Other" : "Inbox", "IPF.Note",
            f ? "/Other" : "/Inbox", {}};
        for (int i = 0; i < kMessagesPerFolder; ++i) {
            fixture::ItemDesc item;
            item.id = ++next;
            item.subject = "message " + std::to_string(i);
            item.deliveryTime = fixture::FileTimeUtc(2020, 1 + i % 12, 1 + i % 28);
            if (i % 2) item.senderName = "Sender " + std::to_string(i);
            item.from = {{"From " + std::to_string(i), "f" + std::to_string(i) + "@example.com"}};
            item.plainBody = std::string(100 + i, static_cast<char>('a' + i % 26));
            if (i % 10 == 0) item.htmlBody = "<p>" + std::string(3000, 'h') + "</p>";
            if (i % 15 == 0)
                item.attachments.push_back({0, "a.txt", "", "", "", "", "text/plain", "", "",
                                            std::string(2000, 'x'), "1-23"});
            folder.items.push_back(std::move(item));
        }
        desc.folders.push_back(std::move(folder));
    }
    return desc;
}

struct Damage {
    const char* name;
    // Damages the file; returns the pages it changed (all pages from the cut
    // on for a truncation).
    std::set<uint32_t> (*apply)(std::string& file, const fixture::EseLayout& layout,
                                std::mt19937& random);
};

uint32_t PageCount(const std::string& file, const fixture::EseLayout& layout) {
    return static_cast<uint32_t>(file.size() / layout.pageSize);
}

std::set<uint32_t> PickPages(const std::string& file, const fixture::EseLayout& layout,
                             std::mt19937& random, double share) {
    std::set<uint32_t> pages;
    const uint32_t count = PageCount(file, layout);
    if (count < 3) return pages;
    const size_t want = std::max<size_t>(1, static_cast<size_t>((count - 2) * share));
    while (pages.size() < want) pages.insert(1 + random() % (count - 2));
    return pages;
}

template <int Percent>
std::set<uint32_t> RandomPages(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, Percent / 100.0);
    for (uint32_t p : pages) fixture::FillPageWithRandomBytes(file, layout, p, random());
    return pages;
}

std::set<uint32_t> ZeroedPages(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, 0.05);
    for (uint32_t p : pages) fixture::ZeroPage(file, layout, p);
    return pages;
}

// Flips one bit in a range of bytes of 5 % of the pages: the header, or the
// tag array at the page's end.
template <bool Header>
std::set<uint32_t> FlippedBits(std::string& file, const fixture::EseLayout& layout,
                               std::mt19937& random) {
    const std::set<uint32_t> pages = PickPages(file, layout, random, 0.05);
    const size_t span = Header ? layout.PageHeaderSize() : 64;
    for (uint32_t p : pages) {
        const size_t start = (static_cast<size_t>(p) + 1) * layout.pageSize;
        const size_t at =
            Header ? start + random() % span : start + layout.pageSize - 1 - random() % span;
        file[at] = static_cast<char>(file[at] ^ (1u << (random() % 8)));
    }
    return pages;
}

std::set<uint32_t> Truncated(std::string& file, const fixture::EseLayout& layout,
                             std::mt19937& random) {
    const uint32_t count = PageCount(file, layout);
    const uint64_t cut = file.size() / 2 + random() % (file.size() / 2);
    fixture::TruncateFile(file, cut);
    std::set<uint32_t> pages;
    for (uint32_t p = static_cast<uint32_t>(cut / layout.pageSize) - 1; p < count; ++p)
        pages.insert(p);
    return pages;
}

const Damage kDamages[] = {
    {"random bytes in 1 % of pages", &RandomPages<1>},
    {"random bytes in 5 % of pages", &RandomPages<5>},
    {"random bytes in 20 % of pages", &RandomPages<20>},
    {"zeroed pages (5 %)", &ZeroedPages},
    {"bit flips in page headers (5 %)", &FlippedBits<true>},
    {"bit flips in tag arrays (5 %)", &FlippedBits<false>},
    {"truncated", &Truncated},
};

uint64_t IdOfKey(const GridRow& row) {
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = (id << 8) | row.key[i];
    return id;
}

// Scans the file in mode as the program would with the claimed layout, lists
// every folder, extracts every listed message; returns the listed ids.
std::set<uint64_t> Browse(const std::string& path, const std::string& work,
                          const fixture::EseLayout& claimed, int mode) {
    FakeFolderTree tree;
    FakeItemGrid grid;
    FakePlanner planner;
    FakePreviewView view;
    FakePreviewHost host;
    CStoreEngine engine(work);
    engine.database.pageSize = claimed.pageSize;
    engine.database.pageReader.pageSize = claimed.pageSize;
    engine.database.formatUpdate = static_cast<int32_t>(claimed.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.ports.planner = &planner;
    engine.ports.previewView = &view;
    engine.ports.previewHost = &host;
    engine.treeNodes.rootTreeItem = tree.InsertSorted(nullptr, path, 0, 0);
    std::set<uint64_t> listed;
    if (!engine.Scan(mode, path, "", claimed.pageSize, &tree)) return listed;
    for (TreeItem node : tree.AllItems()) {
        engine.LoadFolderItems(node, &grid);
        const std::vector<GridRow> rows = grid.rows;
        for (size_t i = 0; i < rows.size(); ++i) {
            listed.insert(IdOfKey(rows[i]));
            grid.selected = static_cast<int>(i);
            ItemRecord record;
            std::string to, from;
            engine.ExtractMessage(rows[i].images[1], rows[i].key.data(), to, from, "", "", record,
                                  false);
        }
    }
    return listed;
}

enum class Outcome { kOk, kCrash, kHang };

// Runs Browse in a child; the ids it listed come back through a pipe.
Outcome BrowseInChild(const std::string& path, const std::string& work,
                      const fixture::EseLayout& claimed, int mode, std::set<uint64_t>& listed) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(kHangSeconds);
        for (uint64_t id : Browse(path, work, claimed, mode))
            if (::write(fds[1], &id, sizeof id) != sizeof id) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    uint64_t id;
    while (::read(fds[0], &id, sizeof id) == sizeof id) listed.insert(id);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? Outcome::kHang : Outcome::kCrash;
    return WEXITSTATUS(status) == 0 ? Outcome::kOk : Outcome::kCrash;
}

struct Totals {
    int copies = 0, runs = 0, crashes = 0, hangs = 0;
    size_t intact = 0, recovered = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const auto begin = std::chrono::steady_clock::now();
    TempDir dir;
    Totals all;
    for (const fixture::EseLayout& layout : {fixture::kOldLayout8K, fixture::kLargeLayout}) {
        const bool large = layout.LargePages();
        const fixture::StoreDesc desc = Describe(layout);
        const fixture::BuiltDatabase db = fixture::BuildStore(desc).database;
        const std::string suffix = fixture::MailboxIdToTableSuffix(kMailboxId);
        std::string upper = suffix;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        const fixture::BuiltTable* mailbox = db.Find("Mailbox");
        const fixture::BuiltTable* folders = db.Find(large ? "FOLDERS-" + suffix : "Folders");
        const fixture::BuiltTable* records = db.Find(large ? "BODY-" + upper : "Msg");
        if (!mailbox || !folders || !records) return 2;
        // The layouts a damaged header could make the program use on this file.
        const std::vector<fixture::EseLayout> claims =
            large ? std::vector<fixture::EseLayout>{layout, {16384, 17}, {32768, 9}}
                  : std::vector<fixture::EseLayout>{layout, {4096, 9}, {8192, 17}};

        for (const Damage& damage : kDamages) {
            Totals t;
            for (int copy = 0; copy < copies; ++copy) {
                std::mt19937 random(static_cast<uint32_t>(1000 * copy + 17));
                std::string bytes = db.bytes;
                const std::set<uint32_t> damaged = damage.apply(bytes, layout, random);
                const std::string path = dir.Path() + "/copy.edb";
                if (!fixture::WriteWholeFile(path, bytes)) return 2;
                ++t.copies;

                std::set<uint64_t> listedAdvance;
                for (size_t c = 0; c < claims.size(); ++c)
                    for (int mode : {0, 2}) {
                        std::set<uint64_t> listed;
                        const Outcome o =
                            BrowseInChild(path, dir.Path() + "/work/", claims[c], mode, listed);
                        ++t.runs;
                        t.crashes += o == Outcome::kCrash;
                        t.hangs += o == Outcome::kHang;
                        if (c == 0 && mode == 2) listedAdvance = listed;
                    }

                auto intact = [&](const std::vector<uint32_t>& pages) {
                    return std::none_of(pages.begin(), pages.end(),
                                        [&](uint32_t p) { return damaged.count(p) != 0; });
                };
                const bool catalog = intact(db.Find("MSysObjects")->leafPages) ||
                                     intact(db.Find("MSysObjectsShadow")->leafPages);
                if (!catalog || !intact(mailbox->leafPages) || !intact(folders->leafPages))
                    continue;
                for (size_t f = 1; f < desc.folders.size(); ++f) {
                    const fixture::FolderDesc& folder = desc.folders[f];
                    const fixture::BuiltTable* rows = db.Find(
                        large ? "MSGHEADER-" + upper : fixture::FolderIdToTableName(folder.id));
                    if (!rows) return 2;
                    for (const fixture::ItemDesc& item : folder.items) {
                        const std::string id = fixture::KeyBytes(fixture::IdBytes(item.id));
                        const std::string rowKey =
                            large ? fixture::KeyBytes(fixture::IdBytes(folder.id)) + id : id;
                        const auto at = std::find(rows->keys.begin(), rows->keys.end(), rowKey);
                        const auto recordAt =
                            std::find(records->keys.begin(), records->keys.end(), id);
                        if (at == rows->keys.end() || recordAt == records->keys.end()) return 2;
                        if (damaged.count(rows->rowPages[at - rows->keys.begin()]) ||
                            damaged.count(records->rowPages[recordAt - records->keys.begin()]))
                            continue;
                        ++t.intact;
                        t.recovered += listedAdvance.count(item.id);
                    }
                }
            }
            std::printf(
                "%-6s %-34s copies %3d  runs %4d  crashes %d  hangs %d  intact %5zu  "
                "recovered by the advance scan %5zu (%.1f %%)\n",
                large ? "large" : "old 8K", damage.name, t.copies, t.runs, t.crashes, t.hangs,
                t.intact, t.recovered, t.intact ? 100.0 * t.recovered / t.intact : 100.0);
            std::fflush(stdout);
            all.copies += t.copies;
            all.runs += t.runs;
            all.crashes += t.crashes;
            all.hangs += t.hangs;
            all.intact += t.intact;
            all.recovered += t.recovered;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf(
        "all: %d copies, %d runs, %d crashes, %d hangs; %zu of %zu intact messages "
        "recovered (%.1f %%); %.0f s\n",
        all.copies, all.runs, all.crashes, all.hangs, all.recovered, all.intact,
        all.intact ? 100.0 * all.recovered / all.intact : 100.0, seconds);
    return all.crashes || all.hangs ? 1 : 0;
}
