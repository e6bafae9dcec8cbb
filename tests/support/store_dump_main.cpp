// Scans a database as the program does and prints what it finds as one JSON
// document: the folder tree, and every folder's listing (grid rows and
// planner appointments). With --extract KEY it lists folders until one shows
// the row with that key, extracts the message as a click on the row does,
// and prints the message's parts and the work folder's files. For tests,
// benchmarks and anyone checking a database by hand.

#include <dirent.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/attachments.h"
#include "engine/item_record.h"
#include "engine/mailbox_tree.h"
#include "engine/mht_composer.h"
#include "engine/store_engine.h"
#include "ese/work_folder.h"
#include "platform/db_header.h"
#include "platform/temp_folder.h"
#include "platform/termination_signals.h"
#include "platform/work_folders.h"
#include "support/fakes.h"
#include "support/sha256.h"
#include "support/termination_wait.h"

namespace {

// ------------------------------------------------------------ JSON text

// A JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced so that any reader takes the document.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool ok = n != 0 && i + n <= text.size();
        for (size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

std::string Hex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// {"size": n, "sha256": "..."} of a file; null when it cannot be read.
std::string FileFacts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "null";
    Sha256 sha;
    uint64_t size = 0;
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        const auto n = static_cast<size_t>(in.gcount());
        sha.Add(reinterpret_cast<const uint8_t*>(buffer.data()), n);
        size += n;
    }
    return "{\"size\": " + std::to_string(size) + ", \"sha256\": " + Quote(sha.HexDigest()) + "}";
}

// ------------------------------------------------------------ tree and grid

using Node = FakeFolderTree::Node;

// The tree below the top level as nested JSON, written without recursion:
// a damaged folder table can nest folders as deep as it has rows.
std::string TreeJson(const FakeFolderTree& tree) {
    std::string out = "[";
    struct Frame {
        const Node* node;
        size_t next;
    };
    std::vector<Frame> stack{{&tree.top, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.node->children.size()) {
            stack.pop_back();
            out += stack.empty() ? "]" : "]}";
            continue;
        }
        const Node& child = *f.node->children[f.next];
        out += f.next++ ? ", " : "";
        out += "{\"text\": " + Quote(child.text) + ", \"image\": " + std::to_string(child.image) +
               ", \"checked\": " + (child.checked ? "true" : "false") + ", \"children\": [";
        stack.push_back({&child, 0});
    }
    return out;
}

std::string RowJson(const GridRow& row) {
    std::string out = "{\"cells\": [";
    for (int c = 0; c < GridRow::kColumns; ++c) {
        std::string cell;
        if (c == GridRow::kKeyColumn)
            cell = Quote(Hex(row.key.data(), row.key.size()));
        else if (c == 1 || c == 2)
            cell = row.images[c] < 0 ? "\"\"" : Quote(std::to_string(row.images[c]));
        else
            cell = Quote(row.texts[c]);
        out += (c ? ", " : "") + cell;
    }
    return out + "], \"deleted\": " + (row.deleted ? "true" : "false") + "}";
}

// The grid of a dump: each row is written out as the listing adds it, so
// that a folder of a million rows is held neither as rows nor as text. The
// folder's opening is written with its first row, or by Open when it has
// none: a folder that cannot be listed adds no row and is left out.
class JsonRowGrid : public IItemGrid {
public:
    void RemoveAll() override {
        m_rows = 0;
        m_open = false;
    }
    void AddRow(GridRow row) override {
        Open();
        if (m_rows++) std::fputs(", ", stdout);
        std::fputs(RowJson(row).c_str(), stdout);
    }
    std::string CurrentRowText(int) const override { return {}; }

    // What the folder's next row starts with.
    void SetOpening(std::string opening) { m_opening = std::move(opening); }
    void Open() {
        if (m_open) return;
        m_open = true;
        std::fputs(m_opening.c_str(), stdout);
    }

private:
    std::string m_opening;
    size_t m_rows = 0;
    bool m_open = false;
};

std::string DateJson(const platform::LocalDate& d) {
    if (!d.valid) return "\"\"";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return Quote(text);
}

std::string AppointmentJson(const PlannerAppointment& a) {
    return "{\"start\": " + DateJson(a.start) + ", \"end\": " + DateJson(a.end) +
           ", \"text\": " + Quote(a.text) + ", \"colour\": " + std::to_string(a.colour) + "}";
}

// The planner of the dump: a folder's appointments follow its rows in the
// JSON but arrive among them, so each is written as it arrives into a file
// of the private folder (removed from its folder at once) and copied out
// after the rows. Nothing of a folder is held whole in memory.
class JsonAppointmentSpool : public IPlanner {
public:
    explicit JsonAppointmentSpool(const std::string& folder) {
        const std::string path = folder + "/appointments.json";
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        ::unlink(path.c_str());
        m_file = ::fdopen(fd, "w+");
        if (!m_file) ::close(fd);
    }
    ~JsonAppointmentSpool() override {
        if (m_file) std::fclose(m_file);
    }
    bool Usable() const { return m_file != nullptr; }

    void RemoveAll() override {
        m_count = 0;
        std::rewind(m_file);
    }
    void AddAppointment(PlannerAppointment appointment) override {
        if (m_count++) std::fputs(", ", m_file);
        std::fputs(AppointmentJson(appointment).c_str(), m_file);
    }
    void SetDate(const platform::LocalDate&) override {}

    // Writes the appointments added since RemoveAll to out.
    void CopyTo(std::FILE* out) {
        const long end = std::ftell(m_file);
        std::rewind(m_file);
        char buffer[1 << 16];
        for (long left = end; left > 0;) {
            const size_t got = std::fread(buffer, 1, std::min<long>(left, sizeof buffer), m_file);
            if (got == 0) break;
            std::fwrite(buffer, 1, got, out);
            left -= static_cast<long>(got);
        }
        std::fseek(m_file, end, SEEK_SET);
    }

private:
    std::FILE* m_file = nullptr;
    size_t m_count = 0;
};

// Every node below the mailbox level, depth first in tree order, with its
// path of texts from the mailbox down.
std::vector<std::pair<const Node*, std::vector<std::string>>> FolderNodes(
    const FakeFolderTree& tree) {
    std::vector<std::pair<const Node*, std::vector<std::string>>> nodes;
    std::vector<std::pair<const Node*, size_t>> stack;
    for (auto it = tree.top.children.rbegin(); it != tree.top.children.rend(); ++it)
        stack.push_back({it->get(), 0});
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth >= 2) {
            std::vector<std::string> path;
            for (const Node* n = node; n && n->parent && n->parent->parent; n = n->parent)
                path.insert(path.begin(), n->text);
            nodes.push_back({node, std::move(path)});
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({it->get(), depth + 1});
    }
    return nodes;
}

std::string PathJson(const std::vector<std::string>& path) {
    std::string out = "[";
    for (size_t i = 0; i < path.size(); ++i) out += (i ? ", " : "") + Quote(path[i]);
    return out + "]";
}

std::string FolderIdOf(CStoreEngine& e, TreeItem item) {
    if (e.database.formatUpdate < 17) return e.FolderIdOfTreeItem(item);
    std::string id;
    uint64_t raw = 0;
    FindFolderByTreeItem(e.mailboxTables.folderOfNode, item, id, raw);
    return id;
}

std::string WorkFolderJson(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"name\": " + Quote(names[i]) +
               ", \"file\": " + FileFacts(folder + names[i]) + "}";
    return out + "]";
}

std::string PartsJson(const MessageParts& parts) {
    std::string out = "{\"texts\": [";
    for (int i = 0; i < MessageParts::kTextCount; ++i) {
        const std::string& t = parts.texts[i];
        const bool isPath = i >= MessageParts::kTextPart1 && i <= MessageParts::kStreamContent;
        out += i ? ", " : "";
        if (isPath && !t.empty())
            out += "{\"path\": " + Quote(t) + ", \"file\": " + FileFacts(t) + "}";
        else
            out += Quote(t);
    }
    out += "], \"attachmentNames\": [";
    for (size_t i = 0; i < parts.attachmentNames.size(); ++i)
        out += (i ? ", " : "") + Quote(parts.attachmentNames[i]);
    return out + "], \"details\": " + Quote(parts.details) + ", \"from\": " + Quote(parts.from) +
           ", \"subject\": " + Quote(parts.subject) + "}";
}

// The attachment files the preview wrote, as the program's attachment list
// file names them: [{"path", "file"}].
std::string AttachmentFilesJson() {
    std::ifstream in(GetProgramTempFolder() + kAttachmentListFileName, std::ios::binary);
    std::string out = "[";
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += (first ? "" : ", ") + std::string("{\"path\": ") + Quote(line) +
               ", \"file\": " + FileFacts(line) + "}";
    }
    return out + "]";
}

// The part tree of a MIME file as nested JSON: {"type", "encoding",
// "contentId", "fileName", "size" (of the decoded content), "parts": [...]}.
// Written without recursion, as the tree of the shown file.
std::string MimeTreeJson(const std::string& path) {
    MimeMessagePtr message = LoadEmlMessage(path);
    if (!message) return "null";
    auto text = [](const char* t) { return Quote(t ? t : ""); };
    std::string out;
    struct Frame {
        GMimeObject* object;
        int next;  // the next child of a multipart to write; -1 before the part itself
    };
    std::vector<Frame> stack{{g_mime_message_get_mime_part(message.get()), -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        GMimeObject* object = f.object;
        const int count =
            GMIME_IS_MULTIPART(object) ? g_mime_multipart_get_count(GMIME_MULTIPART(object)) : 0;
        if (f.next < 0) {
            char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
            out += "{\"type\": " + text(type);
            g_free(type);
            if (GMIME_IS_PART(object)) {
                GMimePart* part = GMIME_PART(object);
                GMimeStream* sink = g_mime_stream_null_new();
                if (GMimeDataWrapper* content = g_mime_part_get_content(part))
                    g_mime_data_wrapper_write_to_stream(content, sink);
                out += ", \"encoding\": " +
                       text(g_mime_content_encoding_to_string(
                           g_mime_part_get_content_encoding(part))) +
                       ", \"contentId\": " + text(g_mime_object_get_content_id(object)) +
                       ", \"fileName\": " + text(g_mime_part_get_filename(part)) +
                       ", \"size\": " + std::to_string(GMIME_STREAM_NULL(sink)->written);
                g_object_unref(sink);
            }
            out += ", \"parts\": [";
            f.next = 0;
            continue;
        }
        if (f.next < count) {
            GMimeObject* child = g_mime_multipart_get_part(GMIME_MULTIPART(object), f.next);
            out += f.next++ ? ", " : "";
            stack.push_back({child, -1});
            continue;
        }
        out += "]}";
        stack.pop_back();
    }
    return out;
}

// The MIME HTML file the preview composed and showed: {"path", "file",
// "tree"}; null when it showed none.
std::string ComposedJson(const FakePreviewHost& host, const MessageParts& parts) {
    for (auto it = host.calls.rbegin(); it != host.calls.rend(); ++it) {
        if (it->rfind("file:", 0) != 0) continue;
        const std::string path = it->substr(5);
        const bool isPart =
            std::find(parts.texts.begin(), parts.texts.end(), path) != parts.texts.end();
        if (isPart || path.size() < 4 || path.compare(path.size() - 4, 4, ".mht") != 0) continue;
        return "{\"path\": " + Quote(path) + ", \"file\": " + FileFacts(path) +
               ", \"tree\": " + MimeTreeJson(path) + "}";
    }
    return "null";
}

// Whether a signal (SIGTERM, SIGHUP, SIGINT) asked the dump to end. The scan,
// the listing and the extraction stop at their next progress call, and the
// dump ends through its normal exit, which removes its temporary folders;
// its status is then 128 plus the signal's number, however far the work had
// got (settled once the exit is over). A second signal ends it at once.
bool Ending() { return platform::CaughtTerminationSignal() != 0; }

// Test hooks: the environment variable STORE_DUMP_TEST_HOLD names places
// where the dump announces itself on stderr (the place's name, one line)
// and waits until a signal comes, once each, so that a test sends its
// signals there and nowhere else:
//   scan          the scan's first progress call;
//   listing       the first listing's first progress call;
//   extraction    the extraction's first progress call;
//   output        the extraction done, its output about to be written;
//   work-folder   the work folder about to be removed;
//   temp-folder   the exit about to remove the private temporary folder;
//   exit          the last exit handler before the status is settled and the
//                 output flushed;
//   ending        once a signal came, at a progress call: waits until a
//                 second signal ends the dump.
std::string g_holds;
const char* g_phase = nullptr;  // the hold place that progress calls reach now

void Announce(const char* state) {
    std::fprintf(stderr, "%s\n", state);
    std::fflush(stderr);
}

// Whether the test named the place; true once only.
bool TakeHold(const std::string& place) {
    if (g_holds.empty()) return false;
    const std::string word = " " + place + " ";
    const size_t at = g_holds.find(word);
    if (at == std::string::npos) return false;
    g_holds.erase(at + 1, place.size());
    return true;
}

void HoldAt(const char* place) {
    if (!TakeHold(place)) return;
    Announce(place);
    WaitForTerminationSignal();
}

// Holds at a place as the object leaves its scope.
struct HoldOnLeaving {
    const char* place;
    ~HoldOnLeaving() { HoldAt(place); }
};

bool EndingRequested(void*) {
    if (g_phase) HoldAt(g_phase);
    if (Ending() && TakeHold("ending")) {
        Announce("ending");
        for (;;) ::pause();  // until a signal's default action ends the dump
    }
    return Ending();
}

void CatchTerminationSignals() {
    platform::CatchFirstTerminationSignal();
    const char* holds = std::getenv("STORE_DUMP_TEST_HOLD");
    if (!holds) return;
    g_holds = " " + std::string(holds) + " ";
    // Exit handlers run in the reverse order of their registration: this one
    // just before the status is settled, the next one before the private
    // temporary folder (made here, if not yet) is removed.
    std::atexit([] { HoldAt("exit"); });
    platform::PrivateTempFolder();
    std::atexit([] { HoldAt("temp-folder"); });
}

// The place that progress calls reach for the time of the object.
class Phase {
public:
    explicit Phase(const char* place) : m_outer(g_phase) { g_phase = place; }
    ~Phase() { g_phase = m_outer; }
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

private:
    const char* m_outer;
};

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--advance] [--show-duplicates] [--show-all-messages] "
                 "[--show-all-types] [--from-message-table] [--all-pages-corrupted] "
                 "[--extract KEY] DATABASE [STREAMFILE]\n",
                 program);
    return 2;
}

// A private folder for the engine's work folder, removed at the end. It is
// marked as this run's; what ended dumps left (theirs and their private
// temporary folders) is removed first.
class PrivateFolder {
public:
    PrivateFolder() {
        platform::RemoveLeftoverTempFolders(kFolderPrefix);
        platform::RemoveLeftoverTempFolders(platform::kPrivateFolderPrefix);
        m_path = platform::MakeMarkedTempFolder(kFolderPrefix);
    }
    ~PrivateFolder() {
        if (!m_path.empty()) DeleteFolderTree(m_path);
    }
    const std::string& Path() const { return m_path; }

private:
    static constexpr const char* kFolderPrefix = "store_dump.";
    std::string m_path;
};

int Dump(int argc, char** argv);

}  // namespace

// A dump whose output could not be written whole (a full disk, a closed
// pipe's reader gone) is a failure, never a short JSON with status 0.
int main(int argc, char** argv) {
    const int status = Dump(argc, argv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "store_dump: the output could not be written: %s\n",
                     std::strerror(error ? error : EIO));
        return 1;
    }
    return status;
}

namespace {

int Dump(int argc, char** argv) {
    int mode = 0;
    bool duplicates = false, allMessages = false, allTypes = false, fromTable = false,
         corrupted = false;
    std::string extractKey;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--advance")
            mode = 2;
        else if (a == "--show-duplicates")
            duplicates = true;
        else if (a == "--show-all-messages")
            allMessages = true;
        else if (a == "--show-all-types")
            allTypes = true;
        else if (a == "--from-message-table")
            fromTable = true;
        else if (a == "--all-pages-corrupted")
            corrupted = true;
        else if (a == "--extract" && i + 1 < argc)
            extractKey = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return Usage(argv[0]);
        else
            files.push_back(a);
    }
    if (files.empty() || files.size() > 2) return Usage(argv[0]);
    // From here on a signal's status replaces the one returned below.
    CatchTerminationSignals();

    platform::DbHeaderInfo header;
    if (!platform::QueryDbHeader(files[0], header)) {
        std::fprintf(stderr, "%s: not a database file\n", files[0].c_str());
        return 1;
    }
    const PrivateFolder work;
    if (work.Path().empty()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    FakeFolderTree tree;
    FakeItemGrid grid;
    JsonRowGrid dumpGrid;
    JsonAppointmentSpool planner(work.Path());
    if (!planner.Usable()) {
        std::fprintf(stderr, "no temporary file\n");
        return 1;
    }
    CStoreEngine engine(work.Path() + "/");
    engine.database.formatUpdate = static_cast<int32_t>(header.formatUpdate);
    engine.database.pageReader.formatUpdate = engine.database.formatUpdate;
    engine.settings.showDuplicateFolders = duplicates;
    engine.settings.showAllMessages = allMessages;
    engine.settings.showAllItemTypes = allTypes;
    engine.settings.fromFromMessageTable = fromTable;
    engine.settings.allPagesCorrupted = corrupted;
    engine.ports.planner = &planner;
    // The preview is filled as on screen: it writes the attachment files and
    // composes the MIME HTML file.
    FakePreviewView view;
    FakePreviewHost host;
    engine.ports.previewView = &view;
    engine.ports.previewHost = &host;
    engine.ports.itemGrid = &grid;
    engine.ports.progressCallback = &EndingRequested;
    engine.database.pageScanner.progressCallback = &EndingRequested;
    // Left first: the engine's end removes the work folder.
    const HoldOnLeaving workFolderRemoval{"work-folder"};
    engine.treeNodes.rootTreeItem =
        tree.InsertSorted(nullptr, files[0], kImageDatabase, kImageDatabase);
    {
        const Phase scan("scan");
        if (!engine.Scan(mode, files[0], files.size() > 1 ? files[1] : std::string(),
                         header.pageSize, &tree)) {
            std::fprintf(stderr, "%s: cannot be opened\n", files[0].c_str());
            return 1;
        }
    }
    if (Ending()) return 0;

    std::string out = "{\"pageSize\": " + std::to_string(header.pageSize) +
                      ", \"formatUpdate\": " + std::to_string(header.formatUpdate) +
                      ", \"mode\": " + (mode == 2 ? "\"advance\"" : "\"automatic\"");
    if (extractKey.empty()) out += ", \"tree\": " + TreeJson(tree) + ", \"folders\": [";
    std::fputs(out.c_str(), stdout);

    bool first = true;
    const Phase listing("listing");
    for (const auto& [node, path] : FolderNodes(tree)) {
        if (Ending()) break;
        const TreeItem item = FakeFolderTree::ItemOf(const_cast<Node*>(node));
        planner.RemoveAll();
        if (extractKey.empty()) {
            dumpGrid.SetOpening(std::string(first ? "" : ", ") + "{\"path\": " + PathJson(path) +
                                ", \"id\": " + Quote(FolderIdOf(engine, item)) + ", \"rows\": [");
            if (!engine.LoadFolderItems(item, &dumpGrid)) continue;
            if (Ending()) break;
            dumpGrid.Open();
            first = false;
            std::fputs("], \"appointments\": [", stdout);
            planner.CopyTo(stdout);
            std::fputs("]}", stdout);
            continue;
        }
        if (!engine.LoadFolderItems(item, &grid)) continue;
        for (size_t r = 0; r < grid.rows.size(); ++r) {
            const GridRow& row = grid.rows[r];
            if (Hex(row.key.data(), row.key.size()) != extractKey) continue;
            grid.selected = static_cast<int>(r);
            std::string to, from;
            ItemRecord record;
            bool found = false;
            const MessageParts parts = [&] {
                const Phase extraction("extraction");
                return engine.ExtractMessage(row.images[1], row.key.data(), to, from, "", "",
                                             record, false, &found);
            }();
            // A stopped extraction wrote only part of the message.
            if (Ending()) return 0;
            HoldAt("output");
            out =
                ", \"folder\": " + PathJson(path) + ", \"row\": " + RowJson(row) +
                ", \"found\": " + (found ? "true" : "false") + ", \"parts\": " + PartsJson(parts) +
                ", \"attachmentFiles\": " + AttachmentFilesJson() +
                ", \"composed\": " + ComposedJson(host, parts) +
                ", \"workFolder\": " + WorkFolderJson(engine.database.pageReader.GetWorkFolder()) +
                "}\n";
            std::fputs(out.c_str(), stdout);
            return 0;
        }
    }
    if (Ending()) return 0;
    std::fputs(extractKey.empty() ? "]}\n" : ", \"folder\": null}\n", stdout);
    return 0;
}

}  // namespace
