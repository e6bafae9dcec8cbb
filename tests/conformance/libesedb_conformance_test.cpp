// Every table, record and value of every sample database, read through the
// page reader on both roads (the tree walks of the automatic scan and the
// page index of the advance scan), must equal what libesedb reads from the
// same file. Where libesedb itself cannot read a value, the known content of
// the sample stands in for it; where it returns the filler bytes of a fixed
// column that the record's null bitmap marks null, ours must be empty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "ese/decompress.h"
#include "support/esedb_reference.h"
#include "support/sample_reader.h"
#include "support/samples.h"
#include "support/temp_dir.h"
#include "platform/text_codec.h"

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

std::vector<const CDbRecord*> RecordPointers(const CDbRecordList& list) {
    std::vector<const CDbRecord*> out;
    for (size_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
}

struct Counts {
    size_t tables = 0, tablesMatched = 0;
    size_t records = 0, recordsMatched = 0;
    size_t values = 0, valuesMatched = 0;
    size_t longValues = 0, longValuesMatched = 0;
    size_t knownContent = 0, knownContentMatched = 0;
    size_t defaults = 0;      // absent for libesedb, the column's default for us
    size_t nullByBitmap = 0;  // filler for libesedb, empty for us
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

// How a long value that libesedb cannot assemble begins, by sample and
// column: the text the column's name promises, stored as 8-bit or UTF-16
// text, possibly compressed. Null when nothing is known about it.
const char* KnownLongValue(const std::string& sample, const std::string& column) {
    static const struct {
        const char* sample;
        const char* column;
        const char* text;
    } kKnown[] = {
        {"text.edb", "LongUnicode", "Long Unicode text "},
        {"text.edb", "LongCompressedASCII", "Long compressed ASCII text"},
        {"text.edb", "LongCompressedUnicode", "Long compressed Unicode text"},
        {"text.edb", "MaxLongCompressedUnicode", "Max long compressed Unicode"},
        {"binary.edb", "LongCompressedBinary", "test long compressed binary data"},
        {"index.edb", "LongASCII", "Long ASCII text "},
        {"index.edb", "LongUnicode", "Long Unicode text "},
        // Multi-valued long values: every value of the column.
        {"multi.edb", "LongBinary", "Some very long binary data"},
        {"multi.edb", "LongCompressedBinary", "Some very long compressed binary"},
        {"multi.edb", "LongASCII", "Some very long ASCII text"},
        {"multi.edb", "LongUnicode", "Some very long Unicode text"},
        {"multi.edb", "LongCompressedASCII", "Some very long compressed ASCII"},
        {"multi.edb", "LongCompressedUnicode", "Some very long compressed Unicode"},
    };
    for (const auto& k : kKnown)
        if (sample == k.sample && column == k.column) return k.text;
    return nullptr;
}

// Whether the long value begins with the text, 8-bit or UTF-16, as stored
// or restored (the old layout keeps compressed chunks as they are stored).
bool BeginsWithText(const std::string& value, const std::string& text) {
    std::vector<uint8_t> restored(value.begin(), value.end());
    DecompressColumn(restored, kCompressedValueFlag);
    for (const std::string& candidate : {value, std::string(restored.begin(), restored.end())})
        for (const std::string& form : {text, platform::Utf8ToUtf16Le(text)})
            if (candidate.compare(0, form.size(), form) == 0) return true;
    return false;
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
    }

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

    void CompareLongValue(const std::string& where, const std::string& column, const RefValue& ref,
                          const std::string& byTree, const std::string& byIndex, Counts& counts) {
        if (ref.hasLong) {
            ++counts.longValues;
            if (byTree == ref.longBytes && byIndex == ref.longBytes)
                ++counts.longValuesMatched;
            else
                Note(where + " long value: libesedb " + Hex(ref.longBytes) + ", by tree " +
                     Hex(byTree) + ", by index " + Hex(byIndex));
            return;
        }
        // libesedb gives nothing: both roads must agree on the known text.
        ++counts.knownContent;
        const char* text = KnownLongValue(m_sample, column);
        if (text != nullptr && byTree == byIndex && BeginsWithText(byTree, text))
            ++counts.knownContentMatched;
        else
            Note(where + " long value libesedb cannot read: by tree " + Hex(byTree) +
                 ", by index " + Hex(byIndex) + (text ? "" : " (content not known)"));
    }

    void Note(const std::string& text) {
        if (m_notes.size() < 40) m_notes.push_back(text);
        ++m_noteCount;
    }

    void Report(const char* road, const Counts& c) {
        std::printf(
            "[%s %s] tables %zu/%zu, records %zu/%zu, values %zu/%zu, long values %zu/%zu, "
            "known content %zu/%zu, defaults %zu, null by bitmap %zu\n",
            m_sample.c_str(), road, c.tablesMatched, c.tables, c.recordsMatched, c.records,
            c.valuesMatched, c.values, c.longValuesMatched, c.longValues, c.knownContentMatched,
            c.knownContent, c.defaults, c.nullByBitmap);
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
    std::string m_path, m_sample, m_dump;
    SampleDatabase m_db;
    std::vector<std::string> m_notes;
    size_t m_noteCount = 0;
};

// The table "large" of large.edb, which libesedb cannot read: 16 records,
// record k holding "Column" + i = i (little-endian u16) for i from 4,096 k
// to 4,096 k + 4,095 (at most 64,992), every other column absent.
void CheckLargeTable(const CTableDef& table, const std::vector<const CDbRecord*>& records,
                     Counts& counts, std::vector<std::string>& notes) {
    ++counts.tables;
    const auto& columns = table.primary.Columns();
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < columns.size(); ++i) byName.emplace(columns[i].name, i);
    size_t failures = 0;
    for (size_t k = 0; k < 16; ++k) {
        ++counts.records;
        const CDbRecord* record = k < records.size() ? records[k] : nullptr;
        if (record == nullptr) {
            notes.push_back("large: record " + std::to_string(k) + " missing");
            ++failures;
            continue;
        }
        bool ok = true;
        for (uint32_t i = 0; i <= 64992; ++i) {
            const auto at = byName.find("Column" + std::to_string(i));
            if (at == byName.end()) {
                if (k == 0) notes.push_back("large: no column Column" + std::to_string(i));
                ok = false;
                continue;
            }
            ++counts.knownContent;
            std::string want;
            if (i / 4096 == k) {
                want.push_back(static_cast<char>(i & 0xFF));
                want.push_back(static_cast<char>(i >> 8));
            }
            if (Bytes(record->GetValue(static_cast<int>(at->second))) == want) {
                ++counts.knownContentMatched;
            } else {
                ok = false;
                if (notes.size() < 20)
                    notes.push_back("large: record " + std::to_string(k) + " Column" +
                                    std::to_string(i) + " holds " +
                                    Hex(Bytes(record->GetValue(static_cast<int>(at->second)))));
            }
        }
        if (ok)
            ++counts.recordsMatched;
        else
            ++failures;
    }
    if (records.size() != 16) {
        notes.push_back("large: " + std::to_string(records.size()) + " records");
        ++failures;
    }
    if (failures == 0) ++counts.tablesMatched;
}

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
            if (!ref.errors.empty() && m_sample == "large.edb" && ref.name == "large") {
                std::vector<std::string> notes;
                const std::vector<const CDbRecord*> order = RecordPointers(ours->records);
                CheckLargeTable(*ours, order, counts, notes);
                for (const auto& n : notes) Note(n);
                return;
            }
            ++counts.tables;
            for (const auto& e : ref.errors) Note(ref.name + ": libesedb failed: " + e);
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
                    if ((value.flags & kRefLongValue) && !(value.flags & kRefMultiValue)) {
                        const uint32_t lid = Lid(value.bytes);
                        CompareLongValue(where, ref.columns[c].name, value,
                                         m_db.LongValueByTree(lvRoot, lid),
                                         m_db.LongValueByIndex(lvTree, lid), counts);
                    }
                    if (value.flags & kRefMultiValue) {
                        const RefValue unread;  // libesedb does not assemble these
                        for (uint32_t lid : MultiValueLids(value.bytes))
                            CompareLongValue(where + " long value " + std::to_string(lid),
                                             ref.columns[c].name, unread,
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
            if (!ref.errors.empty() && m_sample == "large.edb" && ref.name == "large") {
                // Pages come in file order; the check wants key order (the Id column).
                std::vector<const CDbRecord*> order = RecordPointers(ours->records);
                const int id = ours->FindColumn("Id");
                std::stable_sort(
                    order.begin(), order.end(), [&](const CDbRecord* a, const CDbRecord* b) {
                        return Lid(Bytes(a->GetValue(id))) < Lid(Bytes(b->GetValue(id)));
                    });
                std::vector<std::string> notes;
                CheckLargeTable(*ours, order, counts, notes);
                for (const auto& n : notes) Note(n);
                return;
            }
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
