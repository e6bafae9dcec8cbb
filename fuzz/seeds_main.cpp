// Writes the seed corpora of the fuzz targets: small stores of both layouts
// written by the fixture builder, their pages, compressed values and address
// lists. `fuzz_seeds <fuzz/corpus>`; the seeds are kept in the repository.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fixture/compression_writer.h"
#include "support/fixture/store_builder.h"

namespace {

namespace fs = std::filesystem;

// Every seed written here starts with `first`, the byte the fuzz target reads before its data,
// followed by `rest` unchanged. An existing file is truncated, so running the tool again replaces
// seeds instead of appending to them.
void Write(const fs::path& dir, const std::string& name, uint8_t first, const std::string& rest) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(first));
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
}

// For targets that take the whole input as their data, with no leading byte in front.
void WriteFile(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A store with one mailbox of three folders and three messages: small enough
// for a fuzzer to mutate, yet every table the scan reads is there.
fixture::StoreDesc SmallStore(const fixture::EseLayout& layout) {
    fixture::StoreDesc d;
    d.layout = layout;
    // The one mailbox id is both the root folder's parent and every folder's mailboxId, so all
    // three folders belong to this mailbox.
    const uint64_t mailbox = 0x010000000000005Eull;
    d.mailboxes.push_back({mailbox, "Ann Example"});
    auto folder = [&](uint64_t id, uint64_t parent, const std::string& name,
                      const std::string& path, const std::string& cls) {
        fixture::FolderDesc f;
        f.id = id;
        f.parentId = parent;
        f.mailboxId = mailbox;
        f.name = name;
        f.path = path;
        f.containerClass = cls;
        d.folders.push_back(f);
    };
    // Folders are pushed in this order, so index 1 is Inbox and index 2 is Calendar. The item
    // lines below and the long-value loop in main rely on those indices.
    folder(0x0200000000000001ull, mailbox, "Top of Information Store", "/", "");
    folder(0x0200000000000002ull, 0x0200000000000001ull, "Inbox", "/Inbox", "IPF.Note");
    folder(0x0200000000000003ull, 0x0200000000000001ull, "Calendar", "/Calendar",
           "IPF.Appointment");
    // The mail fills plain, HTML and RTF bodies, a sender, a recipient and an attachment, so each
    // of those columns holds a value for the scan to read.
    fixture::ItemDesc mail;
    mail.subject = "Hello";
    mail.senderName = "Bob";
    mail.from = {{"Bob", "bob@example.com"}};
    mail.recipients = {{"Ann", "ann@example.com"}};
    mail.deliveryTime = fixture::FileTimeUtc(2020, 5, 4, 10, 30);
    mail.plainBody = "Hi Ann";
    mail.htmlBody = "<p>Hi <b>Ann</b></p>";
    mail.rtfBody = "{\\rtf1\\ansi Hi Ann\\par}";
    fixture::AttachmentDesc a;
    a.displayName = "note.txt";
    a.data = "attached";
    mail.attachments.push_back(a);
    d.folders[1].items.push_back(mail);
    fixture::ItemDesc meeting;
    meeting.messageClass = "IPM.Appointment";
    meeting.subject = "Meeting";
    meeting.senderName = "Ann";
    meeting.startTime = fixture::FileTimeUtc(2020, 5, 5, 9);
    meeting.endTime = fixture::FileTimeUtc(2020, 5, 5, 10);
    d.folders[2].items.push_back(meeting);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    // Any argument count other than one folder prints the usage and exits with 2.
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds CORPUS_FOLDER\n";
        return 2;
    }
    const fs::path root = argv[1];
    // Layout choices as fuzz_input.h numbers them.
    const struct {
        fixture::EseLayout layout;
        uint8_t choice;
        const char* name;
    } layouts[] = {{fixture::kOldLayout4K, 0, "old-4k"}, {fixture::kLargeLayout, 2, "large-32k"}};
    for (const auto& l : layouts) {
        const fixture::BuiltStore store = fixture::BuildStore(SmallStore(l.layout));
        const std::string& file = store.database.bytes;
        Write(root / "scan", std::string(l.name) + ".edb", l.choice, file);
        const size_t pageSize = l.layout.pageSize;
        // Only whole pages are taken, starting at offset 2 × pageSize, and at most 12 of them. For
        // example, a 40960-byte file with 4096-byte pages gives offsets 8192 through 36864, which
        // makes eight seeds named page0 to page7.
        for (size_t offset = 2 * pageSize, n = 0; offset + pageSize <= file.size() && n < 12;
             offset += pageSize, ++n)
            Write(root / "leaf_page", std::string(l.name) + "-page" + std::to_string(n), l.choice,
                  file.substr(offset, pageSize));
    }
    // Long values of several chunks, some compressed, for the long-value roads.
    for (const auto& l : layouts) {
        fixture::StoreDesc desc = SmallStore(l.layout);
        desc.folders[1].items[0].htmlBody = std::string(70000, 'h') + "<p>end</p>";
        desc.folders[1].items[0].attachments[0].data = std::string(9000, '\x12');
        const fixture::BuiltStore store = fixture::BuildStore(desc);
        // Each store gives two seeds that differ only in the byte after the choice byte, 1 or 2.
        for (uint8_t lid : {1, 2})
            Write(root / "long_value", std::string(l.name) + "-lid" + std::to_string(lid),
                  l.choice, std::string(1, static_cast<char>(lid)) + store.database.bytes);
    }
    int n = 0;
    // n counts the texts and is raised only in the second Write, so 7bit-k and lz77-k come from
    // the same text. The 7-bit seed is skipped when Compress7Bit returns nothing, and the Xpress
    // input repeats the text four times.
    for (const std::string text : {"Hello, world", "Subject: a meeting about the budget", "x"}) {
        if (auto packed = fixture::Compress7Bit(text, false))
            Write(root / "decompress", "7bit-" + std::to_string(n), 0x02, *packed);
        Write(root / "decompress", "lz77-" + std::to_string(n++), 0x02,
              fixture::CompressXpress(text + text + text + text));
    }
    // The listing target reads the same stores, with the advance scan too.
    for (const auto& l : layouts) {
        const fixture::BuiltStore store = fixture::BuildStore(SmallStore(l.layout));
        Write(root / "listing", std::string(l.name) + "-automatic.edb", l.choice,
              store.database.bytes);
        // Setting the top bit of the choice byte marks the advance scan, so 0 becomes 0x80 and 2
        // becomes 0x82.
        Write(root / "listing", std::string(l.name) + "-advance.edb", l.choice | 0x80,
              store.database.bytes);
    }
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag19 <html>}Hello {\\b Ann}\\par}";
    // The same RTF goes in compressed and uncompressed form, and the raw text also goes to the RTF
    // reader.
    WriteFile(root / "compressed_rtf", "lzfu", fixture::RtfCompressed(rtf));
    WriteFile(root / "compressed_rtf", "mela", fixture::RtfUncompressed(rtf));
    WriteFile(root / "rtf_reader", "encapsulated-html", rtf);
    WriteFile(root / "rtf_reader", "plain-rtf",
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
              "\\f0\\cf1 Caf\\'e9 \\u8364? {\\b bold}\\par\\trowd\\cellx1000 A\\cell\\row}");
    {
        // A range list: the total and the count, then one (length, offset)
        // pair per range, each record 24 bytes.
        std::string list;
        auto put64 = [&](uint64_t v) {
            // Writes v low byte first, so 20 becomes 0x14 followed by seven zero bytes.
            for (int i = 0; i < 8; ++i) list.push_back(static_cast<char>(v >> (8 * i)));
        };
        const std::string mime = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello\r\n";
        // Nine values make 72 bytes. Read as (length, offset) pairs, the ranges are 20 bytes at
        // offset 0 and the other 34 bytes of the 54-byte MIME text at offset 20, so together they
        // cover it exactly.
        for (uint64_t v :
             {uint64_t(mime.size()), uint64_t(2), uint64_t(0), uint64_t(20), uint64_t(0),
              uint64_t(0), uint64_t(mime.size() - 20), uint64_t(20), uint64_t(0)})
            put64(v);
        std::string seed;
        // The list length goes first as two little-endian bytes (72 gives 0x48, 0x00), which is
        // how the stream_content target reads it. The stream after the list ends with eight bytes
        // that no range covers.
        seed.push_back(static_cast<char>(list.size() & 0xFF));
        seed.push_back(static_cast<char>(list.size() >> 8));
        WriteFile(root / "stream_content", "two-ranges", seed + list + mime + "trailing");
    }
    const std::string eml =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hi <img src=\"cid:img1\"></p>\r\n--b\r\n"
        "Content-Type: image/png\r\nContent-ID: <img1>\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"a.png\"\r\n\r\niVBORw0KGgo=\r\n--b--\r\n";
    WriteFile(root / "mime", "multipart", eml);
    WriteFile(root / "body_text", "multipart", eml);
    // The meta tag states windows-1252, and the byte E9 on its own is not well-formed UTF-8.
    WriteFile(root / "body_text", "html-meta",
              "<html><head><meta charset=\"windows-1252\"></head><body>Caf\xe9</body></html>");
    // The length is given because the text holds NUL bytes. This is "Hi Ann" in UTF-16LE with no
    // byte-order mark: all six units have a zero high byte and none a zero low byte, so
    // LooksLikeUtf16Le accepts it.
    WriteFile(root / "body_text", "utf16", std::string("H\0i\0 \0A\0n\0n\0", 12));
    // The leading byte differs per kind: 0 with the MHT seed, 2 with HTML and 3 with text.
    Write(root / "display_readers", "mht", 0, eml);
    Write(root / "display_readers", "html", 2,
          "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table><ul><li>a</li></ul>");
    // FF FE followed by "Hi" in UTF-16LE; the explicit length of 6 keeps the NUL bytes.
    Write(root / "display_readers", "text", 3, std::string("\xff\xfeH\0i\0", 6));
    int p = 0;
    // The paths cover a quoted name, a backslash, an upper-case extension, an extension with an
    // empty name, and the root alone.
    for (const char* path : {"/srv/exchange/Mailbox Database.edb", "/d/.edb",
                             "\"/quoted path/x.EDB\"", "relative\\name.b.edb", "/"})
        WriteFile(root / "path_parser", "path-" + std::to_string(p++), path);
    // The 0 written before the blob is also data[0], the position that value_readers passes to
    // ReadTextAt.
    Write(
        root / "value_readers", "address-list", 0,
        fixture::AddressListBlob({{"Ann Example", "ann@example.com"}, {"Bob", "bob@example.org"}}));
    return 0;
}
