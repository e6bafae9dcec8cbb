/*
 * Builds the bytes for stores that check recovered data lands with the right item: a solid-colour
 * BMP, two mails whose attachments fill five attachment tables in the same key pattern, and an RTF
 * body with a zero byte inside its binary data.
 */
#include "support/recovered_bytes.h"

#include "support/fixture/ese_writer.h"

namespace recovered_bytes {

std::string SolidBitmap(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    // Each BMP row is padded to a multiple of four bytes: width 32 gives 96 bytes, width 5 gives
    // 15, rounded up to 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixels = rowBytes * static_cast<uint32_t>(height);
    // The file header holds the total size, a zero field, and the pixel data offset 54 (14 header
    // bytes plus the 40-byte info header); 32 x 32 gives 54 + 96 * 32 = 3,126.
    std::string bmp = "BM" + fixture::U32(54 + pixels) + fixture::U32(0) + fixture::U32(54);
    bmp += fixture::U32(40) + fixture::U32(static_cast<uint32_t>(width)) +
           fixture::U32(static_cast<uint32_t>(height)) + fixture::U16(1) + fixture::U16(24) +
           fixture::U32(0) + fixture::U32(pixels) + fixture::U32(2835) + fixture::U32(2835) +
           fixture::U32(0) + fixture::U32(0);
    std::string row;
    for (int x = 0; x < width; ++x)
        row += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red)};
    row.resize(rowBytes, '\0');
    for (int y = 0; y < height; ++y) bmp += row;
    return bmp;
}

std::vector<fixture::ItemDesc> CollidingLongValueMails() {
    const struct {
        const char* colour;
        uint8_t r, g, b;
    } colours[] = {{"red", 255, 0, 0},
                   {"blue", 0, 0, 255},
                   {"green", 0, 160, 0},
                   {"yellow", 255, 220, 0},
                   {"purple", 128, 0, 128}};
    fixture::ItemDesc blue;
    blue.id = kBlueMail;
    blue.messageClass = "IPM.Note";
    blue.subject = "Blue picture";
    blue.deliveryTime = fixture::FileTimeUtc(2021, 3, 4, 15, 30);
    blue.from = {{"Alice Smith", "alice@example.com"}};
    blue.htmlBody =
        "<html><body><p>The picture below is blue.</p>"
        "<p><img src=\"cid:picture@blue\"></p></body></html>";
    // The copy is taken before any attachment is added, so this mail shares the sender, class,
    // time and delivery but starts with no attachments.
    fixture::ItemDesc every = blue;
    every.id = kEveryTableMail;
    every.subject = "Every table";
    every.htmlBody = "<html><body><p>Every table.</p></body></html>";

    for (size_t t = 0; t < 5; ++t) {
        const std::string table = kAttachmentTables[t];
        // Ids in the same order in every table: the picture's key comes first.
        fixture::AttachmentDesc picture;
        // Ids step by 16 per table and the block takes the next id, so within each table the
        // picture's key sorts before the block's.
        picture.id = 0x0100000000003000ull + t * 16;
        picture.displayName = std::string(colours[t].colour) + ".bmp";
        picture.mimeType = "image/bmp";
        picture.contentId = "picture@" + std::string(colours[t].colour);
        picture.data = SolidBitmap(32, 32, colours[t].r, colours[t].g, colours[t].b);
        picture.table = table;
        fixture::AttachmentDesc block;
        block.id = picture.id + 1;
        block.displayName = "block " + table + ".bin";
        block.mimeType = "application/octet-stream";
        // Lengths of 2000 + 100 * t and a per-table multiplier and offset give every table's block
        // bytes of its own.
        block.data.resize(2000 + 100 * t);
        for (size_t i = 0; i < block.data.size(); ++i)
            block.data[i] = static_cast<char>((i * (7 + 2 * t) + t) % 251);
        block.table = table;
        (table == "1-24" ? blue : every).attachments.push_back(std::move(picture));
        every.attachments.push_back(std::move(block));
    }
    return {blue, every};
}

std::string RtfWithZeroByte() {
    // The explicit length 4 keeps the embedded zero byte, which a plain C-string construction
    // would cut off; "\bin4" tells an RTF reader the next four bytes are raw.
    return std::string("{\\rtf1\\ansi\\deff0 Before the data. {\\*\\picdata \\bin4 ") +
           std::string("\x01\x00\x02\x03", 4) + "}\\par " + kTextAfterZero + "\\par\r\n}";
}

}  // namespace recovered_bytes
