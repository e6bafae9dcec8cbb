// Every table, record and value of every database in the samples folder,
// read as its own header says (page size, format update) through the page
// reader on both roads (the tree walks of the automatic scan and the page
// index of the advance scan), must equal what libesedb reads from the same
// file. libesedb gives compressed values as stored: they are restored by the
// independent decoder in tests/tools before the comparison. A long value
// libesedb cannot assemble is joined from the long-value pages by that tool
// instead; where nothing is known about a value, or libesedb fails on a
// whole table, the case is reported and does not fail: the test runs on any
// folder of real files (ESE_SAMPLES_DIR) without knowing their names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "ese/decompress.h"
#include "platform/db_header.h"
#include "platform/text_codec.h"
#include "support/esedb_reference.h"
#include "support/fixture/libesedb_dump.h"
#include "support/sample_reader.h"
#include "support/samples.h"
#include "support/sha256.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> SampleNames() {
    std::vector<std::string> names;
    const std::string dir = SamplesDir();
    if (dir.empty()) return names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(const CColumnValue* v) {
    return v == nullptr || v->IsEmpty()
               ? std::string()
               : std::string(reinterpret_cast<const char*>(v->Data()), v->Length());
}

std::string Hex(const std::string& bytes, size_t max = 48) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    if (bytes.size() > max) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

uint32_t Lid(const std::string& reference) {
    uint32_t n = 0;
    for (size_t i = 0; i < reference.size() && i < 4; ++i)
        n |= uint32_t{static_cast<unsigned char>(reference[i])} << (8 * i);
    return n;
}

struct Counts {
    size_t tables = 0, tablesMatched = 0;
    size_t records = 0, recordsMatched = 0;
    size_t values = 0, valuesMatched = 0;
    size_t longValues = 0, longValuesMatched = 0;
    size_t knownContent = 0, knownContentMatched = 0;  // long values joined by the tool
    size_t unknown = 0;                                // nothing known to compare with: reported
    size_t restored = 0;      // libesedb's compressed values restored by the tool
    size_t defaults = 0;      // absent for libesedb, the column's default for us
    size_t nullByBitmap = 0;  // filler for libesedb, empty for us
    size_t texts = 0, textsMatched = 0;  // text columns' values read as text by code page
};

// Columns of our descriptor that libesedb also has (same id and name), by
// libesedb's column index; -1 when ours lacks the column.
std::vector<int> MapColumns(const RefTable& ref, const CTableDef& ours) {
    std::vector<int> map;
    for (const RefColumn& col : ref.columns) {
        int found = -1;
        const auto& columns = ours.primary.Columns();
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].id == col.id && columns[i].name == col.name) {
                found = static_cast<int>(i);
                break;
            }
        map.push_back(found);
    }
    return map;
}

// libesedb's value flag of a value stored compressed.
constexpr uint32_t kRefCompressed = 0x02;

// Restores, with the independent decoder, the values libesedb gives as
// stored in compressed form; returns how many.
size_t RestoreCompressed(RefTable& ref) {
    std::vector<std::string*> packed;
    for (auto& record : ref.records)
        for (RefValue& v : record)
            if (v.present && (v.flags & kRefCompressed) && !(v.flags & kRefLongValue))
                packed.push_back(&v.bytes);
    if (packed.empty()) return 0;
    std::vector<std::string> in;
    for (const std::string* p : packed) in.push_back(*p);
    const std::vector<std::string> out = fixture::InflateWithTool(in);
    if (out.size() != in.size()) return 0;
    for (size_t i = 0; i < packed.size(); ++i) *packed[i] = out[i];
    return packed.size();
}

// The nodes of every long-value leaf page by owning object id, read by the
// tool straight from the pages: key and data.
using LongValuePages = std::map<uint32_t, std::vector<std::pair<std::string, std::string>>>;

LongValuePages ReadLongValuePages(const std::string& path) {
    LongValuePages pages;
    int status = 0;
    const std::string out = fixture::dump_detail::RunCommand(
        "/usr/bin/python3 " + fixture::dump_detail::Quote(fixture::dump_detail::ToolPath()) +
            " --lv " + fixture::dump_detail::Quote(path) + " 2>/dev/null",
        status);
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag, key, data;
        uint32_t objid = 0;
        if (ls >> tag >> objid >> key >> data && tag == "L")
            pages[objid].emplace_back(fixture::dump_detail::FromHex(key),
                                      fixture::dump_detail::FromHex(data));
    }
    return pages;
}

// The long value lid of the tree, joined from its chunks (key: the id and
// the chunk's offset, both big-endian), each at its offset and none past the
// size its root node (key: the id alone; data: reference count and size)
// declares. Where the format compresses chunks, a chunk shorter than its
// place in the value whose first byte names a scheme (7-bit ASCII or
// Unicode, Xpress) is restored by the tool. Empty when no chunk is there.
std::string JoinLongValue(const LongValuePages& pages, uint32_t tree, uint32_t lid,
                          bool compressed) {
    const auto at = pages.find(tree);
    if (at == pages.end()) return {};
    auto be = [](const std::string& bytes, size_t from) {
        uint32_t n = 0;
        for (size_t i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[from + i]);
        return n;
    };
    std::map<uint32_t, std::string> chunks;
    std::optional<uint64_t> size;
    for (const auto& [key, data] : at->second) {
        if (key.size() == 4 && be(key, 0) == lid && data.size() >= 8 && !size)
            size = static_cast<unsigned char>(data[4]) | static_cast<unsigned char>(data[5]) << 8 |
                   static_cast<unsigned char>(data[6]) << 16 |
                   uint64_t{static_cast<unsigned char>(data[7])} << 24;
        if (key.size() == 8 && be(key, 0) == lid) chunks.emplace(be(key, 4), data);
    }
    std::vector<std::string*> packed;
    for (auto it = chunks.begin(); it != chunks.end(); ++it) {
        std::string& data = it->second;
        const auto next = std::next(it);
        const std::optional<uint64_t> end =
            next != chunks.end() ? std::optional<uint64_t>(next->first) : size;
        const bool scheme = !data.empty() && static_cast<unsigned char>(data[0]) >= 0x08 &&
                            static_cast<unsigned char>(data[0]) <= 0x1F;
        if (compressed && scheme && (!end || data.size() < *end - it->first))
            packed.push_back(&data);
    }
    if (!packed.empty()) {
        std::vector<std::string> in;
        for (const std::string* p : packed) in.push_back(*p);
        const std::vector<std::string> out = fixture::InflateWithTool(in);
        for (size_t i = 0; i < packed.size() && i < out.size(); ++i) *packed[i] = out[i];
    }
    std::string joined;
    for (auto it = chunks.begin(); it != chunks.end(); ++it) {
        const auto next = std::next(it);
        uint64_t end = it->first + it->second.size();
        if (next != chunks.end()) end = std::min<uint64_t>(end, next->first);
        if (size) end = std::min(end, *size);
        if (end <= it->first) continue;
        if (joined.size() < end) joined.resize(end, '\0');
        joined.replace(it->first, end - it->first, it->second.substr(0, end - it->first));
    }
    return joined;
}

// The long-value ids of a multi-valued value: its offsets array marks the
// values kept in the long-value tree with bit 15.
std::vector<uint32_t> MultiValueLids(const std::string& v) {
    std::vector<uint32_t> lids;
    auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<unsigned char>(v[at]) |
                                     (static_cast<unsigned char>(v[at + 1]) << 8));
    };
    if (v.size() < 2) return lids;
    const size_t count = (u16(0) & 0x7FFF) / 2;
    for (size_t i = 0; i < count && 2 * i + 1 < v.size(); ++i) {
        const uint16_t word = u16(2 * i);
        const size_t at = word & 0x7FFF;
        if ((word & 0x8000) && at + 4 <= v.size()) lids.push_back(Lid(v.substr(at, 4)));
    }
    return lids;
}

class Conformance : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string name = GetParam();
        const std::string source = SamplesDir() + "/" + name;
        if (name.ends_with(".gz")) {
            m_path = UnpackSample(m_dir, name);
            m_sample = name.substr(0, name.size() - 3);
        } else {
            m_path = source;
            m_sample = name;
        }
        ASSERT_FALSE(m_path.empty()) << "cannot unpack " << source;
        ASSERT_TRUE(platform::QueryDbHeader(m_path, m_header)) << "no header: " << m_path;
        ASSERT_TRUE(m_db.Open(m_path)) << "not a database: " << m_path;
        // libesedb takes a minute over the largest sample: its dump is made
        // once per sample and kept for the test program's run.
        static TempDir dumps;
        static std::map<std::string, std::string> made;
        m_dump = dumps.Path() + "/" + m_sample + ".txt";
        if (made.count(m_sample) == 0) {
            std::string error;
            ASSERT_TRUE(WriteEsedbDump(m_path, m_dump, error)) << error;
            made[m_sample] = m_dump;
        }
        static std::map<std::string, LongValuePages> lvPages;
        if (lvPages.count(m_sample) == 0) lvPages[m_sample] = ReadLongValuePages(m_path);
        m_lvPages = &lvPages[m_sample];
    }

    bool Compresses() const { return m_header.formatUpdate >= 17; }

    // Compares one value; reports a mismatch with its place.
    void CompareValue(const std::string& where, const RefValue& ref, const CColumnValue* ours,
                      const CColumnValue* defaultValue, Counts& counts) {
        ++counts.values;
        const std::string got = Bytes(ours);
        if (ref.nullByBitmap) {
            if (got.empty()) {
                ++counts.valuesMatched;
                ++counts.nullByBitmap;
            } else {
                Note(where + ": null by the record's bitmap, ours " + Hex(got));
            }
            return;
        }
        const std::string expected = ref.present ? ref.bytes : std::string();
        if (expected == got) {
            ++counts.valuesMatched;
        } else if (!ref.present && !got.empty() && got == Bytes(defaultValue)) {
            // libesedb does not apply default values; the database engine
            // returns a column's default for a record that lacks the column.
            ++counts.valuesMatched;
            ++counts.defaults;
        } else {
            Note(where + ": libesedb " + Hex(expected) + ", ours " + Hex(got));
        }
    }

    // Compares the text libesedb reads from a text column's value, by the
    // column's code page, with ours. Where libesedb's text is not what the
    // bytes say in that code page (it decodes UTF-16 surrogate pairs to other
    // characters, and reads a fixed-size UTF-16 column as one letter), the
    // independent decoding of the same bytes is the reference, and the case
    // is reported.
    void CompareText(const std::string& where, const RefValue& ref, const CColumnValue* ours,
                     Counts& counts) {
        if (!ref.hasText || ours == nullptr || ref.nullByBitmap) return;
        ++counts.texts;
        const std::string got = ours->AsString();
        std::string expected = ref.text;
        if (ref.hasDecodedText && ref.decodedText != ref.text) {
            Unknown(where + ": libesedb reads \"" + ref.text + "\" where the bytes say \"" +
                    ref.decodedText + "\"");
            expected = ref.decodedText;
        }
        if (got == expected)
            ++counts.textsMatched;
        else
            Note(where + ": text by code page " + std::to_string(ours->CodePage()) +
                 ": libesedb \"" + ref.text + "\", ours \"" + got + "\"");
    }

    void CompareLongValue(const std::string& where, const std::string& column, const RefValue& ref,
                          uint32_t tree, uint32_t lid, const std::string& byTree,
                          const std::string& byIndex, Counts& counts) {
        if (ref.hasLong) {
            ++counts.longValues;
            if (byTree == ref.longBytes && byIndex == ref.longBytes)
                ++counts.longValuesMatched;
            else
                Note(where + " long value: libesedb " + Hex(ref.longBytes) + ", by tree " +
                     Hex(byTree) + ", by index " + Hex(byIndex));
            return;
        }
        // libesedb gives nothing: the tool joins the chunks from the pages.
        (void)column;
        const std::string joined = JoinLongValue(*m_lvPages, tree, lid, Compresses());
        if (joined.empty()) {
            ++counts.unknown;
            Unknown(where + " long value neither libesedb nor the tool can read: by tree " +
                    Hex(byTree) + ", by index " + Hex(byIndex));
            return;
        }
        ++counts.knownContent;
        if (byTree == joined && byIndex == joined)
            ++counts.knownContentMatched;
        else
            Note(where + " long value libesedb cannot read: tool " + Hex(joined) + ", by tree " +
                 Hex(byTree) + ", by index " + Hex(byIndex));
    }

    // A case the test knows nothing about: said, not failed.
    void Unknown(const std::string& text) {
        if (m_reports++ < 20)
            std::printf("  [%s] not compared: %s\n", m_sample.c_str(), text.c_str());
    }

    void Note(const std::string& text) {
        if (m_notes.size() < 40) m_notes.push_back(text);
        ++m_noteCount;
    }

    void Report(const char* road, const Counts& c) {
        std::printf(
            "[%s %s] page size %u, format update %u: tables %zu/%zu, records %zu/%zu, values "
            "%zu/%zu (restored by the tool %zu), long values %zu/%zu, long values joined by the "
            "tool %zu/%zu, not compared %zu, defaults %zu, null by bitmap %zu, texts %zu/%zu\n",
            m_sample.c_str(), road, m_header.pageSize, m_header.formatUpdate, c.tablesMatched,
            c.tables, c.recordsMatched, c.records, c.valuesMatched, c.values, c.restored,
            c.longValuesMatched, c.longValues, c.knownContentMatched, c.knownContent, c.unknown,
            c.defaults, c.nullByBitmap, c.textsMatched, c.texts);
        FailOnNotes(road);
    }

    // Every difference noted fails the test.
    void FailOnNotes(const char* road) {
        for (const std::string& n : m_notes) ADD_FAILURE() << road << ": " << n;
        if (m_noteCount > m_notes.size())
            ADD_FAILURE() << road << ": " << m_noteCount - m_notes.size() << " more differences";
        m_notes.clear();
        m_noteCount = 0;
    }

    // Our catalog's row of the table libesedb names; null (and noted) when none.
    const CatalogTable* EntryOf(const std::vector<CatalogTable>& entries, const RefTable& ref,
                                Counts& counts) {
        for (const CatalogTable& t : entries)
            if (t.type == kCatalogTypeTable && t.objectId == ref.objectId && t.name == ref.name)
                return &t;
        ++counts.tables;
        Note("table " + ref.name + " not in our catalog");
        return nullptr;
    }

    TempDir m_dir;
    platform::DbHeaderInfo m_header;
    const LongValuePages* m_lvPages = nullptr;
    size_t m_reports = 0;
    std::string m_path, m_sample, m_dump;
    SampleDatabase m_db;
    std::vector<std::string> m_notes;
    size_t m_noteCount = 0;
};

TEST_P(Conformance, AutomaticRoadMatchesLibesedb) {
    const CTableDef& catalog = m_db.ReadCatalogByTree();
    const std::vector<CatalogTable> entries = SampleDatabase::CatalogTables(catalog);
    Counts counts;
    std::string error;
    const bool ok = ForEachRefTable(
        m_dump,
        [&](RefTable& ref) {
            const CatalogTable* entry = EntryOf(entries, ref, counts);
            if (entry == nullptr) return;
            uint32_t lvTree = 0;
            std::unique_ptr<CTableDef> table = m_db.Describe(*entry, &lvTree);
            uint32_t lvRoot = 0;
            for (const CatalogTable& t : entries)
                if (t.type == kCatalogTypeLongValue && t.objectId == entry->objectId)
                    lvRoot = t.rootPage;
            // The catalog is compared as the engine reads it, with its fixed
            // column list; the advance road reads it with the columns the
            // catalog gives for itself.
            const CTableDef* ours = table.get();
            if (ref.name == "MSysObjects")
                ours = &catalog;
            else
                m_db.ReadTableByTree(*table, entry->rootPage);
            if (!ref.errors.empty()) {
                ++counts.unknown;
                Unknown(ref.name + ": libesedb failed: " + ref.errors.front());
                return;
            }
            counts.restored += Compresses() ? RestoreCompressed(ref) : 0;
            ++counts.tables;
            const std::vector<int> map = MapColumns(ref, *ours);
            bool tableOk = ours->records.GetCount() == ref.records.size() && ref.errors.empty();
            if (ours->records.GetCount() != ref.records.size())
                Note(ref.name + ": " + std::to_string(ours->records.GetCount()) +
                     " records, libesedb " + std::to_string(ref.records.size()));
            for (size_t r = 0; r < ref.records.size(); ++r) {
                ++counts.records;
                const CDbRecord* record = ours->records.GetAt(r);
                const size_t before = counts.values - counts.valuesMatched + m_noteCount;
                for (size_t c = 0; c < ref.columns.size(); ++c) {
                    if (map[c] < 0) continue;  // a catalog column our fixed list leaves out
                    const RefValue& value = ref.records[r][c];
                    const std::string where =
                        ref.name + " record " + std::to_string(r) + " " + ref.columns[c].name;
                    const CColumnValue* mine = record ? record->GetValue(map[c]) : nullptr;
                    CompareValue(
                        where, value, mine,
                        ours->primary.Column(static_cast<size_t>(map[c])).defaultValue.get(),
                        counts);
                    CompareText(where, value, mine, counts);
                    if ((value.flags & kRefLongValue) && !(value.flags & kRefMultiValue)) {
                        const uint32_t lid = Lid(value.bytes);
                        CompareLongValue(where, ref.columns[c].name, value, lvTree, lid,
                                         m_db.LongValueByTree(lvRoot, lid),
                                         m_db.LongValueByIndex(lvTree, lid), counts);
                    }
                    if (value.flags & kRefMultiValue) {
                        const RefValue unread;  // libesedb does not assemble these
                        for (uint32_t lid : MultiValueLids(value.bytes))
                            CompareLongValue(where + " long value " + std::to_string(lid),
                                             ref.columns[c].name, unread, lvTree, lid,
                                             m_db.LongValueByTree(lvRoot, lid),
                                             m_db.LongValueByIndex(lvTree, lid), counts);
                    }
                }
                if (record && counts.values - counts.valuesMatched + m_noteCount == before)
                    ++counts.recordsMatched;
                else
                    tableOk = false;
            }
            if (tableOk) ++counts.tablesMatched;
        },
        error);
    ASSERT_TRUE(ok) << error;
    // Every database has text columns: the catalog's names at least.
    EXPECT_GT(counts.texts, 0u);
    Report("automatic", counts);
}

// The advance road reads pages in file order, so records are compared as a
// multiset: every libesedb record must be met once among ours.
TEST_P(Conformance, AdvanceRoadMatchesLibesedb) {
    const CTableDef& catalog = m_db.ReadCatalogByIndex();
    const std::vector<CatalogTable> entries = SampleDatabase::CatalogTables(catalog);
    Counts counts;
    std::string error;
    const bool ok = ForEachRefTable(
        m_dump,
        [&](RefTable& ref) {
            const CatalogTable* entry = EntryOf(entries, ref, counts);
            if (entry == nullptr) return;
            uint32_t lvTree = 0;
            std::unique_ptr<CTableDef> table = m_db.Describe(*entry, &lvTree, true);
            m_db.ReadTableByIndex(*table, entry->objectId);
            const CTableDef* ours = table.get();
            if (!ref.errors.empty()) {
                ++counts.unknown;
                Unknown(ref.name + ": libesedb failed: " + ref.errors.front());
                return;
            }
            counts.restored += Compresses() ? RestoreCompressed(ref) : 0;
            ++counts.tables;
            const std::vector<int> map = MapColumns(ref, *ours);
            auto key = [&](const std::function<std::string(size_t)>& valueOf) {
                std::string k;
                for (size_t c = 0; c < map.size(); ++c) {
                    if (map[c] < 0) continue;
                    const std::string v = valueOf(c);
                    k += std::to_string(v.size()) + ":" + v;
                }
                return k;
            };
            std::multiset<std::string> mine;
            for (size_t r = 0; r < ours->records.GetCount(); ++r) {
                const CDbRecord* record = ours->records.GetAt(r);
                mine.insert(key([&](size_t c) { return Bytes(record->GetValue(map[c])); }));
            }
            size_t compared = 0;
            for (int m : map) compared += m >= 0;
            bool tableOk = ours->records.GetCount() == ref.records.size();
            for (size_t r = 0; r < ref.records.size(); ++r) {
                ++counts.records;
                counts.values += compared;
                // libesedb does not apply default values nor the null bitmap
                // (see CompareValue).
                auto expected = [&](size_t c) {
                    const RefValue& v = ref.records[r][c];
                    if (v.nullByBitmap) return std::string();
                    if (v.present) return v.bytes;
                    return Bytes(
                        ours->primary.Column(static_cast<size_t>(map[c])).defaultValue.get());
                };
                const auto found = mine.find(key(expected));
                if (found != mine.end()) {
                    mine.erase(found);
                    ++counts.recordsMatched;
                    counts.valuesMatched += compared;
                    for (size_t c = 0; c < map.size(); ++c)
                        counts.nullByBitmap += map[c] >= 0 && ref.records[r][c].nullByBitmap;
                } else {
                    tableOk = false;
                    // Name the values that differ from our closest record.
                    size_t best = 0, bestEqual = 0;
                    for (size_t o = 0; o < ours->records.GetCount(); ++o) {
                        size_t equal = 0;
                        for (size_t c = 0; c < map.size(); ++c) {
                            if (map[c] < 0) continue;
                            const RefValue& v = ref.records[r][c];
                            (void)v;
                            equal += Bytes(ours->records.GetAt(o)->GetValue(map[c])) == expected(c);
                        }
                        if (equal > bestEqual) bestEqual = equal, best = o;
                    }
                    std::string diff;
                    for (size_t c = 0; c < map.size() && ours->records.GetCount(); ++c) {
                        if (map[c] < 0) continue;
                        const RefValue& v = ref.records[r][c];
                        const std::string mineValue =
                            Bytes(ours->records.GetAt(best)->GetValue(map[c]));
                        if (mineValue != expected(c))
                            diff += " " + ref.columns[c].name + ": libesedb " + Hex(v.bytes, 16) +
                                    ", ours " + Hex(mineValue, 16) + ";";
                    }
                    Note(ref.name + " record " + std::to_string(r) + " not met;" + diff);
                }
            }
            for (const std::string& extra : mine)
                Note(ref.name + ": a record libesedb does not have: " + Hex(extra, 120));
            if (tableOk)
                ++counts.tablesMatched;
            else
                Note(ref.name + ": " + std::to_string(ours->records.GetCount()) +
                     " records, libesedb " + std::to_string(ref.records.size()));
        },
        error);
    ASSERT_TRUE(ok) << error;
    Report("advance", counts);
}

// What tests/ese_dump prints of a file: per road ("tree", "index") and table
// its records in the road's order, each the column ids of its non-empty
// values with their length and SHA-256.
using DumpRecord = std::map<uint32_t, std::string>;  // id -> "len:sha256"
struct DumpedTable {
    size_t records = 0;
    std::vector<DumpRecord> values;
};
using DumpedRoad = std::map<std::string, DumpedTable>;

// The text between "key": and the next comma or brace, quotes dropped.
std::string Field(const std::string& line, const std::string& key) {
    const std::string at = "\"" + key + "\":";
    const size_t from = line.find(at);
    if (from == std::string::npos) return {};
    size_t begin = from + at.size();
    size_t end = begin;
    if (line[begin] == '"') {
        end = line.find('"', ++begin);
    } else {
        while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
    }
    return line.substr(begin, end - begin);
}

bool ReadDump(const std::string& output, std::map<std::string, DumpedRoad>& roads,
              uint32_t& pageSize, bool sawFile = false) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::string kind = Field(line, "kind");
        const std::string road = Field(line, "road").empty() ? "tree" : Field(line, "road");
        if (kind == "file") {
            sawFile = true;
            pageSize = static_cast<uint32_t>(std::stoul(Field(line, "page_size")));
        } else if (kind == "table") {
            roads[road][Field(line, "t")].records = std::stoul(Field(line, "records"));
        } else if (kind == "val") {
            DumpedTable& t = roads[road][Field(line, "t")];
            const size_t r = std::stoul(Field(line, "r"));
            if (t.values.size() <= r) t.values.resize(r + 1);
            t.values[r][static_cast<uint32_t>(std::stoul(Field(line, "id")))] =
                Field(line, "len") + ":" + Field(line, "sha256");
        } else {
            return false;
        }
    }
    return sawFile;
}

std::string Digest(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" + Sha256Hex(bytes);
}

// The table libesedb cannot read, decoded by the test's own tool straight
// from its pages, as tests/ese_dump prints it; empty (with the tool's
// message in error) when the tool cannot decode the table.
std::optional<DumpedTable> RestoreTableWithTool(const std::string& path, const std::string& name,
                                                std::string& error) {
    const std::string log = path + ".restore-error";
    int status = 0;
    const std::string out = fixture::dump_detail::RunCommand(
        "/usr/bin/python3 " +
            fixture::dump_detail::Quote(std::string(VALDOR_TOOLS_DIR) + "/ese_table_restore.py") +
            " " + fixture::dump_detail::Quote(path) + " " + fixture::dump_detail::Quote(name) +
            " 2>" + fixture::dump_detail::Quote(log),
        status);
    std::map<std::string, DumpedRoad> roads;
    uint32_t pageSize = 0;
    if (status != 0 || !ReadDump(out, roads, pageSize, true) || roads["tree"].count(name) == 0) {
        std::ifstream in(log);
        std::getline(in, error);
        std::filesystem::remove(log);
        return std::nullopt;
    }
    std::filesystem::remove(log);
    DumpedTable table = roads["tree"][name];
    table.values.resize(table.records);
    return table;
}

// tests/ese_dump reads the file on both roads through the program's own
// header query, catalog and readers: the roads give the same records, and
// every value equals libesedb's where libesedb reads it, or else the one the
// test joins and restores itself from the long-value pages with the tool.
TEST_P(Conformance, EseDumpRoadsMatchEachOtherAndLibesedb) {
    // The test's own reader holds the file for itself alone: the dump and the
    // tool read a copy (in the test's folder, gone with it).
    const std::string copy = m_dir.Path() + "/dump-copy";
    std::filesystem::copy_file(m_path, copy, std::filesystem::copy_options::overwrite_existing);
    int status = 0;
    const std::string output = fixture::dump_detail::RunCommand(
        std::string(VALDOR_ESE_DUMP) + " --index " + fixture::dump_detail::Quote(copy), status);
    ASSERT_EQ(status, 0) << "ese_dump failed on " << m_sample;
    std::map<std::string, DumpedRoad> roads;
    uint32_t pageSize = 0;
    ASSERT_TRUE(ReadDump(output, roads, pageSize)) << "unreadable dump of " << m_sample;
    EXPECT_EQ(pageSize, m_header.pageSize);
    DumpedRoad& tree = roads["tree"];
    DumpedRoad& index = roads["index"];

    // Both roads: the same tables with the same records (the index road
    // reads pages in file order, so records are compared as multisets).
    EXPECT_EQ(tree.size(), index.size());
    for (auto& [name, table] : tree) {
        table.values.resize(table.records);
        DumpedTable& other = index[name];
        other.values.resize(other.records);
        EXPECT_EQ(table.records, other.records) << name;
        std::multiset<DumpRecord> a(table.values.begin(), table.values.end());
        std::multiset<DumpRecord> b(other.values.begin(), other.values.end());
        EXPECT_TRUE(a == b) << name << ": the roads read different records";
    }

    // The tree road against libesedb, record by record.
    const std::vector<CatalogTable> entries =
        SampleDatabase::CatalogTables(m_db.ReadCatalogByTree());
    size_t values = 0, matched = 0, longValues = 0, joined = 0, restoredTables = 0;
    std::string error;
    const bool ok = ForEachRefTable(
        m_dump,
        [&](RefTable& ref) {
            if (!ref.errors.empty()) {
                // Where libesedb cannot read the table, the test's own decoder of
                // the table's pages stands in for it.
                const auto found = tree.find(ref.name);
                std::string why;
                const std::optional<DumpedTable> restored =
                    RestoreTableWithTool(copy, ref.name, why);
                if (!restored || found == tree.end()) {
                    Unknown(ref.name + ": libesedb failed: " + ref.errors.front() +
                            "; the tool: " + (why.empty() ? "not dumped" : why));
                    return;
                }
                ++restoredTables;
                if (found->second.records != restored->records)
                    Note(ref.name + ": " + std::to_string(found->second.records) +
                         " records, the tool " + std::to_string(restored->records));
                for (size_t r = 0; r < restored->records && r < found->second.values.size(); ++r) {
                    values += restored->values[r].size();
                    if (found->second.values[r] == restored->values[r])
                        matched += restored->values[r].size();
                    else
                        Note(ref.name + " record " + std::to_string(r) +
                             ": values differ from the tool's restore");
                }
                return;
            }
            const CatalogTable* entry = nullptr;
            for (const CatalogTable& t : entries)
                if (t.type == kCatalogTypeTable && t.objectId == ref.objectId) entry = &t;
            const auto found = tree.find(ref.name);
            if (entry == nullptr || found == tree.end()) {
                Note(ref.name + ": not dumped");
                return;
            }
            uint32_t lvTree = 0;
            const std::unique_ptr<CTableDef> ours = m_db.Describe(*entry, &lvTree);
            if (Compresses()) RestoreCompressed(ref);
            const DumpedTable& dumped = found->second;
            if (dumped.records != ref.records.size())
                Note(ref.name + ": " + std::to_string(dumped.records) + " records, libesedb " +
                     std::to_string(ref.records.size()));
            for (size_t r = 0; r < ref.records.size() && r < dumped.values.size(); ++r) {
                for (size_t c = 0; c < ref.columns.size(); ++c) {
                    const SchemaColumn* column = nullptr;
                    for (const SchemaColumn& col : ours->primary.Columns())
                        if (col.id == ref.columns[c].id && col.name == ref.columns[c].name)
                            column = &col;
                    if (column == nullptr) continue;
                    const RefValue& v = ref.records[r][c];
                    std::string expected;
                    if (v.present && !v.nullByBitmap) expected = v.bytes;
                    if (v.present && (v.flags & kRefLongValue) && !(v.flags & kRefMultiValue)) {
                        ++longValues;
                        if (v.hasLong) {
                            expected = v.longBytes;
                        } else {
                            ++joined;
                            expected =
                                JoinLongValue(*m_lvPages, lvTree, Lid(v.bytes), Compresses());
                        }
                    }
                    // libesedb does not apply a column's default value.
                    if (!v.present && column->defaultValue)
                        expected = Bytes(column->defaultValue.get());
                    const auto mine = dumped.values[r].find(column->id);
                    const std::string got = mine == dumped.values[r].end() ? "" : mine->second;
                    ++values;
                    if ((expected.empty() && got.empty()) ||
                        (!expected.empty() && got == Digest(expected)))
                        ++matched;
                    else
                        Note(ref.name + " record " + std::to_string(r) + " " + ref.columns[c].name +
                             ": expected " + Hex(expected) + " (" +
                             (expected.empty() ? "none" : Digest(expected)) + "), dumped " +
                             (got.empty() ? "none" : got));
                }
            }
        },
        error);
    std::filesystem::remove(copy);
    ASSERT_TRUE(ok) << error;
    std::printf(
        "[%s ese_dump] values %zu/%zu, long values %zu (joined by the test %zu), tables "
        "libesedb cannot read restored by the tool %zu\n",
        m_sample.c_str(), matched, values, longValues, joined, restoredTables);
    FailOnNotes("ese_dump");
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

}  // namespace

// Without the samples folder there is nothing to compare: say so.
TEST(ConformanceSamples, FolderIsThere) {
    if (SampleNames().empty())
        GTEST_SKIP() << "no sample databases found (ESE_SAMPLES_DIR or ../shared/testdata/ese)";
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Conformance);
INSTANTIATE_TEST_SUITE_P(Samples, Conformance, ::testing::ValuesIn(SampleNames()), TestName);
