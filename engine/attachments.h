#pragma once
// A message's attachment rows: the reading of one row into the attachment
// list, the folder of the program's own temporary files, and the name of the
// file that lists the attachment files last written. The gathering and the
// writing are CStoreEngine members (CollectAttachments, SaveAttachments).

#include <cstdint>
#include <string>

#include "engine/message_parts.h"

class CDbRecord;
class CTableDef;

// Bytes of one entry of an attachment-id list ("N67b3"): the 8-byte id as
// stored, then 4 bytes not read.
constexpr uint32_t kAttachmentIdEntrySize = 12;

// The file in the program's temporary folder that lists, one per line, the
// attachment files the last preview wrote.
inline constexpr const char* kAttachmentListFileName = "11comtextjjAttach.t";

// Whether rows of a table of that name are attachment rows.
bool IsAttachmentTableName(const std::string& name);

// Whether the row belongs to the attachment whose id, read big-endian, is
// key: its own id column ("Q3f88"; "N65f9" from format update 17 on) or
// else "Q674a" holds those 8 bytes. A zero key matches nothing.
bool AttachmentRowMatches(const CTableDef& table, const CDbRecord& record, int64_t key,
                          int32_t formatUpdate);

// Appends the row's entry to the list: its MIME type, content id, first
// non-empty name, a copy of its data value, fallback content id and id.
void LoadAttachmentRecord(const CTableDef& table, const CDbRecord& record, AttachmentList& list);

// The name the preview lists an attachment under: its own, or, for one
// without a name, the made-up name its file is saved under.
std::string ListedAttachmentName(const AttachmentEntry& entry);

// "Temp/" in the process's private temporary folder, created when missing;
// empty when that folder is unavailable.
std::string GetProgramTempFolder();
