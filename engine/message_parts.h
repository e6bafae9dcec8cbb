#pragma once
// What one extraction of a message brings out for the preview: the paths of
// the body files written to the work folder, the To and date texts, the
// attachment names and the details text; and the attachment rows of the
// message with their data, from which the preview writes attachment files.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ese/column_value.h"
#include "platform/write_failures.h"

struct MessageParts {
    // What each entry of texts holds. A path is a full path in the work
    // folder; it is empty when the property is absent or its file was not
    // written.
    enum Index : int {
        kUnused = 0,         // stays empty
        kTextPart1 = 1,      // "N8223" as ".txt"
        kTextPart2 = 2,      // "N8212" as ".txt"
        kPlainBody = 3,      // "S1000" as ".txt"
        kTextPart4 = 4,      // "N826f" as ".txt"
        kTextPart5 = 5,      // "N81e9" as ".txt"
        kHtmlBody1 = 6,      // "N1013" as ".html"
        kHtmlBody2 = 7,      // "N683c" as ".html"
        kRtfBody = 8,        // "rrrtf.rtf" after decoding, else the raw part file
        kStreamContent = 9,  // the ".mht" copied out of the streaming file
        kToText = 10,        // the To text (formatted address list), not a path
        kDateText = 11,      // the date text, not a path
        kTextCount = 12,
    };

    std::array<std::string, kTextCount> texts;
    std::vector<std::string> attachmentNames;  // attachment rows first, then MIME parts
    std::string details;                       // the item record's details text
    std::string from;                          // the sender after the record's fallback
    std::string subject;                       // as handed to the extraction
    uint64_t deliveryTime = 0;                 // the date text's moment as stored (a FILETIME)
    // The first work file of the extraction that could not be written: what
    // it was to hold is missing, and the preview says so.
    std::optional<platform::WriteFailure> writeFailure;
};

// One attachment row of a message.
struct AttachmentEntry {
    std::string name;  // first non-empty of "S3001", "S3704", "S3707", "S10f3", "Se1d"
    // Where the attachment's data was written; empty until it has been (or
    // when it could not be).
    std::string path;
    std::string mimeType;           // "S370e"
    std::string contentId;          // "S3712"
    std::string fallbackContentId;  // "S678e", else "S4031"
    // "N3701": the data itself or a long-value reference; never null.
    std::unique_ptr<CColumnValue> data = std::make_unique<CColumnValue>();
    uint64_t recordId = 0;  // "N67b0" as stored; 0 when not 8 bytes
    // The attachment table the row was read from ("1-23" for the body table's
    // rows): long-value ids are numbered per table, so its data is gathered
    // from that table's long values alone.
    std::string table;
    // The row's text columns by name, kept when one of them is a long-value
    // reference (a name or id too long for the record): the texts above are
    // read from them again once the long values can be gathered.
    std::vector<std::pair<std::string, std::unique_ptr<CColumnValue>>> separatedTexts;
};

// The attachment rows of one message, in the order they were found. The
// list owns the data values.
struct AttachmentList {
    std::vector<AttachmentEntry> entries;

    void Clear() { entries.clear(); }
    size_t Count() const { return entries.size(); }
};
