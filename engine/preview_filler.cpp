// Fills the preview with what one extraction brought out. The engine reaches
// the preview only through its ports, so this runs and is tested without a
// display.

#include <algorithm>

#include "engine/date_texts.h"
#include "engine/item_class.h"
#include "engine/mht_composer.h"
#include "engine/store_engine.h"
#include "engine/work_files.h"

namespace {

// Grid columns of the selected row that carry a calendar item's start and
// end (decimal FILETIME texts) or a task's start and due dates (date texts).
constexpr int kStartColumn = 9;
constexpr int kEndColumn = 10;

// The date of a decimal FILETIME text as the details show it; empty unless
// it is a valid date after 1900.
std::string CalendarDateValue(const std::string& fileTimeText) {
    const platform::LocalDate date = FileTimeTextToDate(fileTimeText);
    return date.valid && date.year > 1900 ? platform::FormatDateText(date) : std::string();
}

// A task's date line, unless its value is empty or the task's details
// already show that date under their own label.
void AppendTaskLine(std::string& details, const char* label, const std::string& value,
                    const char* shownAs) {
    if (value.empty() || details.find(shownAs) != std::string::npos) return;
    details += label;
    details += value;
}

bool HasDetailsPane(int32_t itemType) {
    return itemType == kItemJournal || itemType == kItemTask || itemType == kItemCalendar ||
           itemType == kItemContact || itemType == kItemDistributionList;
}

}  // namespace

void CStoreEngine::ShowPreview(MessageParts& parts, int32_t itemType, AttachmentList& list) {
    // The attachment files and the composed file are written here.
    const platform::WriteFailureScope writeFailures;
    const auto& texts = parts.texts;
    const std::string& date = texts[MessageParts::kDateText];
    const std::string& stream = texts[MessageParts::kStreamContent];
    if (ports.previewView) ports.previewView->SetDateText(date);

    // Each body shown replaces the one before: the text parts, then the
    // RTF, the HTML body and last the streaming-file content.
    if (ports.previewHost)
        for (int i = MessageParts::kTextPart1; i <= MessageParts::kTextPart5; ++i)
            if (!texts[i].empty()) ports.previewHost->ShowFile(texts[i]);
    // An RTF file that cannot be loaded leaves an empty view; the header,
    // attachments and details of this item are still filled below.
    if (ports.previewHost && !texts[MessageParts::kRtfBody].empty())
        ports.previewHost->LoadRtfFile(texts[MessageParts::kRtfBody]);

    const std::string& html = texts[MessageParts::kHtmlBody1].empty()
                                  ? texts[MessageParts::kHtmlBody2]
                                  : texts[MessageParts::kHtmlBody1];
    const std::string workFolder = database.pageReader.GetWorkFolder();
    SaveAttachments(workFolder, list);
    if (!html.empty()) {
        std::string shown = html;
        if (stream.empty() && !workFolder.empty())
            shown = BuildMhtFile(workFolder, html, list, parts.deliveryTime, std::string(),
                                 std::string(), std::string(), ports.progressCallback,
                                 ports.callbackContext);
        if (ports.previewHost) ports.previewHost->ShowFile(shown);
    }
    if (ports.previewHost && !stream.empty()) ports.previewHost->ShowFile(stream);
    const bool noBody = std::all_of(texts.begin() + MessageParts::kTextPart1,
                                    texts.begin() + MessageParts::kStreamContent + 1,
                                    [](const std::string& t) { return t.empty(); });
    if (ports.previewHost && noBody) ports.previewHost->ShowText(std::string());
    // A file that could not be written is said, never shown as a message
    // without that part.
    if (!parts.writeFailure) parts.writeFailure = writeFailures.First();
    if (ports.previewHost && parts.writeFailure)
        ports.previewHost->ShowFailure(WriteFailureText(*parts.writeFailure));

    if (ports.previewView) {
        ports.previewView->SetAttachments(parts.attachmentNames);
        ports.previewView->SetToText(texts[MessageParts::kToText]);
    }

    const std::string start =
        ports.itemGrid ? ports.itemGrid->CurrentRowText(kStartColumn) : std::string();
    const std::string end =
        ports.itemGrid ? ports.itemGrid->CurrentRowText(kEndColumn) : std::string();
    if (itemType == kItemCalendar) {
        parts.details += "\r\nStart Date : " + CalendarDateValue(start);
        parts.details += "\r\nEnd Date : " + CalendarDateValue(end);
        if (ports.planner) ports.planner->SetDate(FileTimeTextToDate(start));
    } else if (itemType == kItemTask) {
        // As for calendar items: the row's start goes with "Start Date", its
        // end, the due date, with "Due Date".
        AppendTaskLine(parts.details, "\r\nStart Date : ", start, "Start Date time");
        AppendTaskLine(parts.details, "\r\nDue Date : ", end, "Due Date Time");
    }
    if (ports.previewView && HasDetailsPane(itemType))
        ports.previewView->SetDetailsText(parts.details);
}
