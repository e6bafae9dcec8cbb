#pragma once
// What the independent reader libesedb sees in a database file, for the
// conformance tests: tests/tools/esedb_reference_dump.py writes it, one item a line,
// and this reads it back one table at a time (the catalog of a large file
// does not fit comfortably in memory twice).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RefColumn {
    uint32_t id = 0;
    uint32_t type = 0;
    std::string name;
};

struct RefValue {
    bool present = false;  // libesedb gave data (it answers None for absent values)
    uint32_t flags = 0;    // libesedb's value flags (0x04 long value, 0x08 multi-value)
    std::string bytes;     // the stored value
    bool hasLong = false;  // libesedb assembled the long value
    std::string longBytes;
    // The record's null bitmap marks this fixed column null: libesedb still
    // gives the filler bytes that the column's place holds.
    bool nullByBitmap = false;
    bool hasText = false;  // libesedb read the value as text (a text column)
    std::string text;      // that text, in UTF-8
    // The same bytes decoded by the dump script's own codecs by the column's
    // code page, where it knows the code page.
    bool hasDecodedText = false;
    std::string decodedText;
};

struct RefTable {
    uint32_t objectId = 0;
    std::string name;
    std::string templateName;
    int64_t recordCount = 0;  // as libesedb reports it; -1 when it could not tell
    std::vector<RefColumn> columns;
    std::vector<std::vector<RefValue>> records;  // one value per column, in column order
    std::vector<std::string> errors;             // where libesedb failed
};

// libesedb's value flags.
constexpr uint32_t kRefLongValue = 0x04;
constexpr uint32_t kRefMultiValue = 0x08;

// Runs the dump script on the database and writes its output to dumpPath.
// False (with a reason) when the script cannot run or fails.
bool WriteEsedbDump(const std::string& databasePath, const std::string& dumpPath,
                    std::string& error);

// Reads a dump and calls fn once per table, in the dump's order. False when
// the file cannot be read or a line is malformed.
bool ForEachRefTable(const std::string& dumpPath, const std::function<void(RefTable&)>& fn,
                     std::string& error);
