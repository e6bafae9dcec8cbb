/*
 * Runs the libesedb dump script as a child process with its standard output sent to a file, then
 * reads that file back as tab-separated lines. Each line starts with a kind letter. A T line opens
 * a table, and the C, R and value lines that follow fill it in. The filled table is handed to the
 * caller's function when the next T line arrives or the file ends, so only one table is in memory
 * at a time.
 */
#include "support/esedb_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// Debian's own interpreter has the pyesedb module; another python3 earlier on
// the PATH may not.
constexpr const char* kPython = "/usr/bin/python3";

// Splits on every tab with no merging, so "C\t3\t8\tName" gives four fields, "a\t" gives {"a",
// ""}, and an empty line gives one empty field, which keeps f[0] valid for every line read.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits per byte, in either case: "0aFF" gives the bytes 0x0a and 0xff. An odd length or a
// non-hex digit is refused.
bool FromHex(const std::string& hex, std::string& out) {
    out.clear();
    if (hex.size() % 2 != 0) return false;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Decimal only. Every character must be used, so "12x" fails; an empty or out-of-range text makes
// stoll throw, which also gives false.
bool ToNumber(const std::string& text, int64_t& out) {
    try {
        size_t used = 0;
        out = std::stoll(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

}  // namespace

bool WriteEsedbDump(const std::string& databasePath, const std::string& dumpPath,
                    std::string& error) {
    const std::string script = std::string(VALDOR_TOOLS_DIR) + "/esedb_reference_dump.py";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output is the dump file, created or truncated with mode 0600. Its
    // standard error stays the caller's, so the script's own messages still show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dumpPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()),
                    const_cast<char*>(databasePath.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot run " + std::string(kPython);
        return false;
    }
    int status = 0;
    // A wait cut short by a signal is retried. Any other waitpid failure leaves the child's fate
    // unknown.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost the dump process";
            return false;
        }
    }
    // A child killed by a signal counts as failed, just like one that exits with a nonzero status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "the dump script failed on " + databasePath;
        return false;
    }
    return true;
}

bool ForEachRefTable(const std::string& dumpPath, const std::function<void(RefTable&)>& fn,
                     std::string& error) {
    std::ifstream in(dumpPath);
    if (!in) {
        error = "cannot read " + dumpPath;
        return false;
    }
    RefTable table;
    bool haveTable = false;
    std::string line;
    size_t lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = dumpPath + ":" + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> f = SplitTabs(line);
        const std::string& kind = f[0];
        // F lines carry file-level facts that nothing here uses.
        if (kind == "F") continue;
        if (kind == "T") {
            if (f.size() != 6) return fail("bad table line");
            // The previous table is complete only once the next T line is seen, so it is delivered
            // here before the table is reset.
            if (haveTable) fn(table);
            table = RefTable();
            haveTable = true;
            int64_t id = 0;
            // Fields 1 and 5 are the object id and the record count; 2 and 3 give the name and
            // template name.
            if (!ToNumber(f[1], id) || !ToNumber(f[5], table.recordCount))
                return fail("bad table numbers");
            table.objectId = static_cast<uint32_t>(id);
            table.name = f[2];
            table.templateName = f[3];
            continue;
        }
        if (kind == "E") {
            // Errors that come before any table has begun are dropped rather than treated as
            // malformed.
            if (haveTable) table.errors.push_back(f.size() > 1 ? f[1] : "");
            continue;
        }
        // Any other kind, known or not, needs an open table. Once one is open, kinds not handled
        // below are skipped silently.
        if (!haveTable) return fail("item before any table");
        if (kind == "C") {
            int64_t id = 0, type = 0;
            if (f.size() != 4 || !ToNumber(f[1], id) || !ToNumber(f[2], type))
                return fail("bad column line");
            table.columns.push_back({static_cast<uint32_t>(id), static_cast<uint32_t>(type), f[3]});
        } else if (kind == "R") {
            // Each record is sized to the columns seen so far, so C lines must come before a
            // table's R lines for the value index check to accept them.
            table.records.emplace_back(table.columns.size());
        } else if (kind == "V" || kind == "L" || kind == "N" || kind == "S") {
            int64_t index = 0;
            // N lines need only the kind and the index; V, L and S lines also need a payload
            // field. The index must name a column slot in the most recent record.
            if (table.records.empty() || f.size() < (kind == "N" ? 2u : 3u) ||
                !ToNumber(f[1], index) || index < 0 ||
                static_cast<size_t>(index) >= table.records.back().size())
                return fail("bad value line");
            RefValue& value = table.records.back()[static_cast<size_t>(index)];
            if (kind == "V") {
                int64_t flags = 0;
                if (f.size() != 4 || !ToNumber(f[2], flags)) return fail("bad value line");
                value.flags = static_cast<uint32_t>(flags);
                // A "-" in place of hex means libesedb gave no data for the value.
                value.present = f[3] != "-";
                if (value.present && !FromHex(f[3], value.bytes)) return fail("bad hex");
            } else if (kind == "N") {
                value.nullByBitmap = true;
            } else if (kind == "S") {
                value.hasText = true;
                if (!FromHex(f[2], value.text)) return fail("bad hex");
                // The fourth field, the script's own decoding, is optional.
                value.hasDecodedText = f.size() > 3;
                if (value.hasDecodedText && !FromHex(f[3], value.decodedText))
                    return fail("bad hex");
            } else {
                value.hasLong = true;
                if (!FromHex(f[2], value.longBytes)) return fail("bad hex");
            }
        }
        // M lines (multi-value parts) are not needed: the stored bytes carry them.
    }
    // The last table has no T line after it, so it is delivered here.
    if (haveTable) fn(table);
    return true;
}
