#pragma once
// Long values: a value too long for its record lies in chunks on the leaf
// pages of its table's long-value tree. These pieces assemble one into a file
// from the page index of the advance scan and look records up in an index.

#include <cstdint>
#include <memory>
#include <string>

#include "ese/column_value.h"
#include "ese/page_reader.h"

class CTempRecordList;

// Page flag of the space trees that record a tree's free pages.
constexpr uint32_t kPageFlagSpaceTree = 0x20;

// Writes the long value into a new file at path from the indexed long-value
// pages (page numbers with their 4-byte long-value ids, appended in step);
// every indexed page of the value is read once, in index order. A file that
// receives no byte is deleted.
void ExtractLongValueFromIndex(const CPageReader& reader, const std::string& path,
                               int64_t longValueId, CTempRecordList& pages, CTempRecordList& ids);

// The page paired with the first 8-byte id equal to recordId; 0 when none.
uint32_t FindPageOfRecordId(int64_t recordId, CTempRecordList& pages, CTempRecordList& ids);

// Opens path for writing a long value (created or truncated, private to the
// user); -1 when it cannot be opened.
int OpenLongValueFile(const std::string& path);
// Closes the file and deletes it when nothing was written to it.
void CloseLongValueFile(int fd, const std::string& path);
