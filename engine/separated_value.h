#pragma once
// A record keeps a list, a name or a text that outgrows it as a separated
// long value and holds only the reference. Readers of such columns take
// the bytes the reference stands for.

#include <cstddef>
#include <memory>
#include <string>

class CColumnValue;
class CStoreEngine;

// The most bytes of a separated list, name or text read into memory: as
// much as a To list gathered from its long value (a damaged reference can
// name a long value of any size, and an attachment-id list is searched
// entry by entry).
constexpr size_t kSeparatedValueLimit = 65536;

// The bytes the value stands for: a copy of the value itself, or, when it
// is a long-value reference, the first limit bytes of the long value (of a
// text longer than that, its whole characters among them), gathered as its
// property file would be (message data from the message or
// body table's long values; attachment data from those of attachmentTable).
// An empty value when there is no value or its long value is not found.
std::unique_ptr<CColumnValue> ReadSeparatedValue(CStoreEngine& engine, const CColumnValue* value,
                                                 bool isAttachmentData,
                                                 const std::string& attachmentTable = std::string(),
                                                 size_t limit = kSeparatedValueLimit);

class CTableDef;

// The same for a value of the table of that name (read with the
// descriptor table), from that table's own long values: through its
// long-value tree, and in the advance scan from the indexed long-value
// pages where the tree does not give it.
std::unique_ptr<CColumnValue> ReadSeparatedValueOfTable(CStoreEngine& engine,
                                                        const CColumnValue* value,
                                                        const std::string& tableName,
                                                        CTableDef* table,
                                                        size_t limit = kSeparatedValueLimit);
