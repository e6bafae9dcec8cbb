// The preview host's readers of a body file by its kind (byte 0 chooses the
// name: MIME HTML, HTML or text), the starts read of a large one (cut at a
// place byte 0 also chooses), and the HTML limits applied before layout.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "ui/body_file_reader.h"
#include "ui/html_nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"body.mht", "body.eml", "body.html", "body.txt"};
    const std::string path = fuzz::WriteInput(kNames[data[0] % 4], data + 1, size - 1);
    (void)ui::ReadBodyFile(QString::fromStdString(path));
    const size_t cut = (size - 1) * (data[0] >> 2) / 64;
    (void)ui::ReadRichHead(QString::fromStdString(path), cut, cut / 2 + 1);
    (void)ui::ReadPlainHead(QString::fromStdString(path), cut + 1);
    (void)ui::LimitHtmlNesting(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
