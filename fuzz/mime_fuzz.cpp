// MIME files as the composer and the lister read them: the input as a MIME
// file whose attachments are listed, and as the HTML body and an attachment
// of a composed MIME HTML file whose type and content ids come from the
// input too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/message_parts.h"
#include "engine/mht_composer.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string eml = fuzz::WriteInput("input.eml", data, size);
    std::vector<std::string> names;
    ListEmlAttachments(eml, names);
    (void)LoadEmlMessage(eml);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string folder = fuzz::Scratch().Path() + "/compose/";
    std::filesystem::create_directories(folder);
    AttachmentList list;
    AttachmentEntry entry;
    entry.name = text.substr(0, 40);
    entry.path = eml;
    entry.mimeType = text.substr(0, 30);
    entry.contentId = text.substr(size / 2, 30);
    entry.fallbackContentId = text.substr(size / 3, 30);
    list.entries.push_back(std::move(entry));
    uint64_t date = 0;
    std::memcpy(&date, data, std::min<size_t>(size, sizeof date));
    (void)BuildMhtFile(folder, eml, list, date, "", "", "");
    (void)CleanContentId(text);
    (void)FileNameOfPath(text);
    return 0;
}
