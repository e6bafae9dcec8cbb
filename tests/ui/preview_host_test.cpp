/*
 * Tests CMailPreviewHost, the widget that shows a message body in a plain-text view, a rich-text
 * edit for RTF or a text browser for HTML and MIME files, with a notice line above them, together
 * with the helpers that read, decode, limit and load resources for those bodies. Each fixture test
 * shows a host at a fixed size with a temporary work folder, writes a body file there and calls
 * ShowText, ShowFile or LoadRtfFile. Large bodies are prepared on a worker and filled in over
 * later event-loop turns, so tests call WaitFilled before checking the shown text, the notice or
 * the layout. Local helpers build PNG, base64, MIME and HTML inputs, decode stored compressed-RTF
 * values and read back what a full copy puts on the clipboard. The last tests stop the worker in
 * several ways, ask each preparation step to stop, and replay recorded calls onto a fake host.
 */
#include "ui/preview_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>

#include "platform/body_text.h"
#include "platform/mime_body.h"
#include "platform/rtf_reader.h"
#include "platform/text_codec.h"
#include "support/fakes.h"
#include "support/fixture/compression_writer.h"
#include "support/fixture/sample_store.h"
#include "support/hostile_bodies.h"
#include "support/temp_dir.h"
#include "ui/body_file_reader.h"
#include "ui/html_nesting.h"
#include "ui/plain_body_view.h"
#include "ui/preview_extraction.h"
#include "ui/preview_resources.h"
#include "ui/preview_view.h"

namespace {

// Encodes a square of one colour as PNG in memory, so tests can embed a picture of known size and
// later check the size it decoded to.
std::string PngBytes(QColor colour, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The RTF text of a stored compressed-RTF value in either of its forms, as
// the extraction hands it to the preview: "MELA" is the text after the
// header, "LZFu" the text decompressed through the 4,096-byte ring that
// starts with the format's fixed dictionary.
std::string RtfOfStoredValue(const std::string& stored) {
    // Reads four bytes at the offset as an unsigned little-endian value, so the bytes 01 00 00 00
    // give 1.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(stored[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(stored[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(stored[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(stored[at + 3])) << 24;
    };
    // The header is 16 bytes; anything shorter gives an empty string instead of a read past the
    // end.
    if (stored.size() < 16) return {};
    // The second header word is the length of the RTF text: the stored form is cut to it, and
    // decompression stops once at least that many bytes are out.
    const uint32_t rawSize = u32(4);
    // Bytes 8 to 11 name the form; for "MELA" the text follows the header as is, and substr copies
    // no more than is actually there.
    if (stored.compare(8, 4, "MELA") == 0) return stored.substr(16, rawSize);
    // Any other form is decompressed: the ring starts with this fixed text, so references can copy
    // from it before any output exists.
    static const std::string kDictionary =
        "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
        "\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
        "\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
    // A ring of 4,096 bytes, the range of a 12-bit offset; the rest of it stays zero until
    // written.
    std::string ring(4096, '\0');
    ring.replace(0, kDictionary.size(), kDictionary);
    // Output is written into the ring right after the dictionary, so the first byte out lands at
    // the dictionary's length.
    size_t write = kDictionary.size();
    std::string out;
    for (size_t at = 16; at < stored.size() && out.size() < rawSize;) {
        // Each control byte covers the next eight tokens, low bit first: a clear bit is one
        // literal byte, a set bit a two-byte reference.
        const auto control = static_cast<uint8_t>(stored[at++]);
        for (int bit = 0; bit < 8 && at < stored.size(); ++bit) {
            if (!(control & (1u << bit))) {
                ring[write] = stored[at++];
                out.push_back(ring[write]);
                write = (write + 1) % ring.size();
                continue;
            }
            // A reference cut short by the end of the input ends decoding with what is out so far.
            if (at + 1 >= stored.size()) return out;
            // The reference is big-endian: the top 12 bits are the ring offset and the low 4 bits
            // the length less two, so 0x0123 copies 5 bytes from offset 0x012.
            const unsigned word =
                static_cast<uint8_t>(stored[at]) << 8 | static_cast<uint8_t>(stored[at + 1]);
            at += 2;
            size_t from = word >> 4;
            if (from == write) return out;  // the end marker
            // Copies one byte at a time through the ring, so a reference that overlaps the bytes
            // it is writing repeats a short run, and both positions wrap at 4,096.
            for (unsigned n = 0; n < (word & 0xF) + 2u; ++n) {
                ring[write] = ring[from];
                out.push_back(ring[write]);
                write = (write + 1) % ring.size();
                from = (from + 1) % ring.size();
            }
        }
    }
    return out;
}

// Looks up the image the view's document holds for the URL; the tests below expect a 1x1 image for
// every URL the host refused to load.
QImage ImageResource(QTextEdit* view, const QString& url) {
    return view->document()->resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>();
}

}  // namespace

// What a copy of the whole shown body puts on the clipboard.
QString Copied(CMailPreviewHost& host) {
    // Takes the first scroll area visible within the host, since the host shows one view at a
    // time; a QTextBrowser is a QTextEdit, so the HTML view is copied through the second branch.
    for (auto* view : host.findChildren<QAbstractScrollArea*>()) {
        // isVisibleTo(&host) judges visibility against the host itself, not the screen.
        if (!view->isVisibleTo(&host)) continue;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(view)) {
            plain->selectAll();
            plain->copy();
        } else if (auto* rich = qobject_cast<QTextEdit*>(view)) {
            rich->selectAll();
            rich->copy();
        }
        return QGuiApplication::clipboard()->text();
    }
    // With no visible view there is nothing to copy, and the result is empty.
    return {};
}

namespace {

// Each fixture test gets a shown host of 500 by 400 with a fresh temporary folder as its work
// folder; work is declared first, so it exists before the constructor uses its path and is
// destroyed after the host.
struct HostFixture : testing::Test {
    HostFixture() {
        host.resize(500, 400);
        host.SetWorkFolder(work.Path());
        host.show();
    }
    TempDir work;
    CMailPreviewHost host;
};

using PreviewHost = HostFixture;

// An HTML file goes to the browser and plain text to the plain view, and switching back hides the
// plain view again.
TEST_F(PreviewHost, ShowTextAndShowFileTakeTurns) {
    const std::string html = work.Write("body.html", "<p>From the browser</p>");
    host.ShowFile(html);
    EXPECT_TRUE(host.Browser()->isVisible());
    EXPECT_FALSE(host.RichEdit()->isVisible());
    EXPECT_EQ(host.Browser()->toPlainText(), "From the browser");

    host.ShowText("Plain <b>text</b>");
    EXPECT_FALSE(host.Browser()->isVisible());
    EXPECT_TRUE(host.PlainView()->isVisible());
    EXPECT_EQ(host.ShownText(), "Plain <b>text</b>");
    // All three views share one rectangle, so switching changes only which is visible; with no
    // notice shown the plain view fills the whole host.
    EXPECT_EQ(host.PlainView()->geometry(), host.Browser()->geometry());
    EXPECT_EQ(host.RichEdit()->geometry(), host.Browser()->geometry());
    EXPECT_EQ(host.PlainView()->size(), host.size());
    EXPECT_FALSE(host.Notice()->isVisible());

    host.ShowFile(html);
    EXPECT_TRUE(host.Browser()->isVisible());
    EXPECT_FALSE(host.RichEdit()->isVisible());
    EXPECT_FALSE(host.PlainView()->isVisible());
}

// A body of over 70,000 bytes loads whole, an empty file loads as an empty document and counts as
// success, and a missing file or /dev/zero fails; each time the RTF view is left showing, so the
// previous message does not linger.
TEST_F(PreviewHost, RtfFilesWholeEmptyAndMissing) {
    std::string text;
    // Each line's number is the text's length so far, and lines are added until the text passes
    // 70,000 bytes.
    while (text.size() < 70000)
        text += "Line " + std::to_string(text.size()) + " of a long body\\par\n";
    const std::string big = work.Write("big.rtf", "{\\rtf1\\ansi " + text + "THE END\\par}");
    EXPECT_TRUE(host.LoadRtfFile(big));
    EXPECT_TRUE(host.RichEdit()->isVisible());
    // Either ending is accepted, with or without a final newline after the last paragraph.
    EXPECT_TRUE(host.RichEdit()->toPlainText().endsWith("THE END\n") ||
                host.RichEdit()->toPlainText().endsWith("THE END"));
    EXPECT_TRUE(host.RichEdit()->toPlainText().startsWith("Line 0 of a long body"));

    host.ShowText("the previous message");
    EXPECT_TRUE(host.LoadRtfFile(work.Write("empty.rtf", "")));
    EXPECT_EQ(host.RichEdit()->toPlainText(), "");

    host.ShowText("the previous message");
    EXPECT_FALSE(host.LoadRtfFile(work.Path() + "/missing.rtf"));
    EXPECT_TRUE(host.RichEdit()->isVisible());
    EXPECT_EQ(host.RichEdit()->toPlainText(), "");

    host.ShowText("the previous message");
    // /dev/zero yields bytes without end; LoadRtfFile must return false for it and leave the view
    // empty.
    EXPECT_FALSE(host.LoadRtfFile("/dev/zero"));
    EXPECT_EQ(host.RichEdit()->toPlainText(), "");
}

// An HTML body with a script, an onload handler, external and absolute style sheets, remote
// images, a device file, a named pipe and a link: only its visible text and the picture beside it
// in the work folder may show, and clicking the link must load nothing.
TEST_F(PreviewHost, HtmlRunsNoScriptAndLoadsNothingFromOutside) {
    const std::string fifo = work.Path() + "/pipe.png";
    // A named pipe in the work folder, which a reader would wait on until something wrote to it;
    // the test expects it refused like the other images.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string outside = TempDir().Path();  // removed at once: a path that is not ours
    work.Write("inline.png", PngBytes(Qt::red, 3));
    const std::string html =
        work.Write("body.html",
                   "<html><head><script>document.write('SCRIPTED')</script>"
                   "<link rel=\"stylesheet\" href=\"http://tracker.example.com/s.css\">"
                   "<link rel=\"stylesheet\" href=\"/etc/passwd\"></head>"
                   "<body onload=\"alert('LOADED')\"><p>Visible text</p>"
                   "<img src=\"http://tracker.example.com/pixel.png\"><img src=\"/dev/zero\">"
                   "<img src=\"pipe.png\"><img src=\"file:///dev/urandom\"><img src=\"inline.png\">"
                   "<a href=\"http://example.com/\">a link</a></body></html>");
    host.ShowFile(html);
    QTextBrowser* browser = host.Browser();
    (void)browser->grab();  // lays out and paints every image
    const QString shown = browser->toPlainText();
    EXPECT_TRUE(shown.startsWith("Visible text")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("a link")) << shown.toStdString();
    for (const char* hidden : {"SCRIPTED", "document", "LOADED", "tracker"})
        EXPECT_FALSE(shown.contains(hidden)) << hidden;
    // Each refused picture comes back as a 1x1 placeholder, while inline.png from the work folder
    // keeps its 3x3 size.
    for (const char* refused :
         {"http://tracker.example.com/pixel.png", "/dev/zero", "pipe.png", "file:///dev/urandom"})
        EXPECT_EQ(ImageResource(browser, refused).size(), QSize(1, 1)) << refused;
    EXPECT_EQ(ImageResource(browser, "inline.png").size(), QSize(3, 3));
    // The style sheet at an absolute path outside the work folder yields no text.
    EXPECT_EQ(browser->document()
                  ->resource(QTextDocument::StyleSheetResource, QUrl("/etc/passwd"))
                  .toString(),
              "");

    // A click on the link goes nowhere: the body stays, nothing is loaded.
    QTextCursor onLink = browser->document()->find("a link");
    ASSERT_FALSE(onLink.isNull());
    // Moves the cursor two characters into the link text, so the point taken from cursorRect lies
    // inside the anchor and not on its edge.
    onLink.setPosition(onLink.selectionStart() + 2);
    const QPoint linkAt = browser->cursorRect(onLink).center();
    ASSERT_EQ(browser->anchorAt(linkAt), "http://example.com/");
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, linkAt);
    // An empty source shows the browser did not navigate, and the text matches what was shown
    // before the click.
    EXPECT_TRUE(browser->source().isEmpty());
    EXPECT_EQ(browser->toPlainText(), shown);
}

// Drives ui::PreviewResources directly: cid: URLs are served from the parts it was given, data:
// URLs are decoded, and file paths load only regular files inside the work folder within
// kMaxFileBytes; everything else gives empty bytes.
TEST(PreviewResourcePolicy, ServesOnlyOwnPartsDataAndWorkFolderFiles) {
    TempDir work;
    TempDir elsewhere;
    const std::string secret = elsewhere.Write("secret.png", "secret");
    work.Write("image.png", "image bytes");
    QDir(QString::fromStdString(work.Path())).mkdir("sub");
    work.Write("sub/nested.png", "nested bytes");
    // link.png sits in the work folder but points at a file in another folder, and is expected to
    // give nothing.
    ASSERT_EQ(symlink(secret.c_str(), (work.Path() + "/link.png").c_str()), 0);
    ASSERT_EQ(mkfifo((work.Path() + "/pipe.png").c_str(), 0600), 0);
    QFile big(QString::fromStdString(work.Path() + "/big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Extending a new file leaves it one byte over kMaxFileBytes, so its size alone decides the
    // case.
    ASSERT_TRUE(big.resize(ui::PreviewResources::kMaxFileBytes + 1));  // sparse
    big.close();

    // The parts are given by content ID without angle brackets.
    const ui::PreviewResources policy(QString::fromStdString(work.Path()),
                                      {{"img1@example.com", "cid bytes"}});
    const QString root = QString::fromStdString(work.Path());
    // cid: matches whatever the case of its scheme and with the ID in encoded angle brackets;
    // relative paths resolve against the work folder, and a path that leaves and re-enters it
    // through ".." still loads, while ".." into the other folder, a file URL with a host, a
    // scheme-relative URL and any scheme other than cid, data and file give nothing.
    const struct {
        QString url;
        QByteArray bytes;
    } cases[] = {
        {"cid:img1@example.com", "cid bytes"},
        {"CID:%3Cimg1@example.com%3E", "cid bytes"},
        {"cid:other@example.com", ""},
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"data:,a%20b", "a b"},
        {"image.png", "image bytes"},
        {"sub/nested.png", "nested bytes"},
        {"file://" + root + "/image.png", "image bytes"},
        {root + "/sub/../image.png", "image bytes"},
        {"../" + QFileInfo(root).fileName() + "/image.png", "image bytes"},
        {"../" + QFileInfo(QString::fromStdString(elsewhere.Path())).fileName() + "/secret.png",
         ""},
        {"link.png", ""},
        {"pipe.png", ""},
        {"big.png", ""},
        {"missing.png", ""},
        {QString::fromStdString(secret), ""},
        {"file:///dev/zero", ""},
        {"/dev/zero", ""},
        {"/etc/passwd", ""},
        {"http://example.com/image.png", ""},
        {"https://example.com/image.png", ""},
        {"ftp://example.com/image.png", ""},
        {"//example.com/image.png", ""},
        {"file://example.com" + root + "/image.png", ""},
        {"qrc:/image.png", ""},
    };
    // An empty QByteArray stands for every refusal, so a refused load and a missing file look
    // alike here.
    for (const auto& c : cases) EXPECT_EQ(policy.Load(QUrl(c.url)), c.bytes) << c.url.toStdString();

    // With no work folder every file URL gives nothing, while data: URLs still decode.
    const ui::PreviewResources noFolder;
    EXPECT_EQ(noFolder.Load(QUrl("file://" + root + "/image.png")), QByteArray());
    EXPECT_EQ(noFolder.Load(QUrl("data:,x")), QByteArray("x"));
}

// An MHT file's HTML part shows in the browser and its picture is served for the cid: URL at its
// 4x4 size; the next file drops those parts, so the same URL then gets the 1x1 placeholder.
TEST_F(PreviewHost, MhtShowsItsHtmlWithTheCidImage) {
    // The picture travels base64-encoded in the MIME part.
    const QByteArray png = QByteArray::fromStdString(PngBytes(Qt::blue, 4)).toBase64();
    const std::string mht = work.Write(
        "message.mht",
        "From: Erin <erin@example.com>\r\nSubject: Streamed\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><body><p>Streamed body</p><img src=\"cid:chart1@example.com\"></body></html>\r\n"
        "--b1\r\nContent-Type: image/png\r\nContent-ID: <chart1@example.com>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
            png.toStdString() + "\r\n--b1--\r\n");
    host.ShowFile(mht);
    (void)host.Browser()->grab();
    EXPECT_TRUE(host.Browser()->toPlainText().startsWith("Streamed body"));
    EXPECT_EQ(ImageResource(host.Browser(), "cid:chart1@example.com").size(), QSize(4, 4));

    // The next file's parts replace this one's.
    host.ShowFile(work.Write("other.html", "<img src=\"cid:chart1@example.com\">"));
    EXPECT_EQ(ImageResource(host.Browser(), "cid:chart1@example.com").size(), QSize(1, 1));
}

// A missing file, /dev/zero, a folder and a message with 40,040 spaces and 1,001 multipart
// Content-Type lines each leave the browser visible and empty.
TEST_F(PreviewHost, UnreadableFilesShowAnEmptyView) {
    host.ShowFile(work.Write("first.txt", "first body"));
    EXPECT_EQ(host.ShownText(), "first body");
    for (const std::string& path :
         {work.Path() + "/missing.html", std::string("/dev/zero"), work.Path(),
          work.Write(
              "deep.eml", "Subject: x\r\n" + std::string(1001 * 40, ' ') + [] {
                  std::string s;
                  for (int i = 0; i < 1001; ++i) s += "Content-Type: multipart/mixed\r\n";
                  return s;
              }())}) {
        // A readable body is shown before each case, so the check sees the failed file replace a
        // real body and not an already empty view.
        host.ShowFile(work.Write("again.txt", "first body"));
        host.ShowFile(path);
        EXPECT_EQ(host.Browser()->toPlainText(), "") << path;
        EXPECT_TRUE(host.Browser()->isVisible());
    }
}

// The bodies that the fixture's sample store carries, written as the part
// files the extraction makes of them, come through with their text intact.
TEST_F(PreviewHost, FixtureBodiesKeepTheirText) {
    // Walks every item of the sample store in the kOldLayout8K layout, counting HTML, RTF and
    // plain bodies so the test fails if the store carries none of a kind.
    const fixture::StoreDesc store = fixture::SamplePrivateStore(fixture::kOldLayout8K);
    int html = 0, rtf = 0, plain = 0;
    for (const auto& folder : store.folders) {
        for (const auto& item : folder.items) {
            if (!item.htmlBody.empty()) {
                host.ShowFile(work.Write("body.html", item.htmlBody));
                QTextDocument expected;
                // The expected text is what Qt's own HTML import makes of the body, so the browser
                // must not change the text beyond that.
                expected.setHtml(QString::fromStdString(item.htmlBody));
                EXPECT_EQ(host.Browser()->toPlainText(), expected.toPlainText());
                ++html;
            }
            if (!item.rtfBody.empty()) {
                // An RTF item with no plain body is expected to read as "Plain RTF body.".
                const QString text = QString::fromStdString(
                    item.plainBody.empty() ? "Plain RTF body." : item.plainBody);
                // Each RTF body is checked in both stored forms, and decoding each must give back
                // the original RTF exactly before the host loads it.
                for (const std::string& stored : {fixture::RtfCompressed(item.rtfBody),
                                                  fixture::RtfUncompressed(item.rtfBody)}) {
                    const std::string rtfText = RtfOfStoredValue(stored);
                    ASSERT_EQ(rtfText, item.rtfBody);
                    ASSERT_TRUE(host.LoadRtfFile(work.Write("rrrtf.rtf", rtfText)));
                    EXPECT_EQ(host.RichEdit()->toPlainText().trimmed(), text);
                }
                ++rtf;
            }
            if (!item.plainBody.empty()) {
                // The store keeps plain bodies as UTF-16 (older layout) or 8-bit text.
                const std::string utf8 = platform::Cp1252ToUtf8(item.plainBody);
                const QString text = QString::fromStdString(utf8);
                auto shown = [&] {
                    // Each check also compares a full clipboard copy with ShownText, so the view
                    // holds exactly the text it reports.
                    EXPECT_EQ(Copied(host), host.ShownText());
                    return host.ShownText();
                };
                // The same text must show whether the file holds it as UTF-16LE or as the stored
                // 8-bit bytes.
                host.ShowFile(work.Write("body.txt", platform::Utf8ToUtf16Le(utf8)));
                EXPECT_EQ(shown(), text);
                // A zero byte is added at the end of the 8-bit file, and the shown text must still
                // end before it.
                host.ShowFile(work.Write("body8.txt", item.plainBody + std::string(1, '\0')));
                EXPECT_EQ(shown(), text);
                ++plain;
            }
        }
    }
    EXPECT_GT(html, 0);
    EXPECT_GT(rtf, 1);
    EXPECT_GT(plain, 0);

    // Bytes that are not UTF-8 read as Windows-1252, as the expected text shows: 0xE9, 0xE8 and
    // 0x80 become the three characters written there.
    host.ShowFile(work.Write("accents.txt", "Caf\xE9 cr\xE8me \x80 5"));
    EXPECT_EQ(host.ShownText(), QString::fromUtf8("Caf\u00e9 cr\u00e8me \u20ac 5"));
}

// Puts a host in a dialog with a default OK button and checks in each of the three views that
// Return, Enter, Escape and Backspace neither accept nor close the dialog, that a double-click
// selects nothing, that no context menu opens and that the text stays as shown.
TEST_F(PreviewHost, KeysClicksAndMenusDoNothing) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* hosted = new CMailPreviewHost(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(hosted);
    layout->addWidget(ok);
    dialog.resize(400, 300);
    dialog.show();
    hosted->ShowText("some words in the body");

    const std::string rtf = work.Write("b.rtf", "{\\rtf1 some words in the body}");
    for (QAbstractScrollArea* edit : {static_cast<QAbstractScrollArea*>(hosted->PlainView()),
                                      static_cast<QAbstractScrollArea*>(hosted->RichEdit()),
                                      static_cast<QAbstractScrollArea*>(hosted->Browser())}) {
        // ShowText starts each round from a plain body; the RTF and HTML rounds then load a file
        // so that their own view is the visible one.
        hosted->ShowText("some words in the body");
        if (edit == hosted->RichEdit()) hosted->LoadRtfFile(rtf);
        if (edit == hosted->Browser())
            hosted->ShowFile(work.Write("b.html", "some words in the body"));
        ASSERT_TRUE(edit->isVisible());
        edit->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Backspace})
            QTest::keyClick(edit, key);
        EXPECT_TRUE(dialog.isVisible());
        // The dialog is still visible and its result still the starting Rejected, so neither
        // accept nor reject ran.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);

        QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        // Exactly one cast succeeds, since the browser is a QTextEdit too.
        auto* plain = qobject_cast<QPlainTextEdit*>(edit);
        auto* rich = qobject_cast<QTextEdit*>(edit);
        EXPECT_FALSE(plain ? plain->textCursor().hasSelection()
                           : rich->textCursor().hasSelection());
        // A mouse context-menu event sent straight to the viewport; with the NoContextMenu policy
        // no popup may open.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10),
                               edit->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(edit->viewport(), &menu);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(edit->contextMenuPolicy(), Qt::NoContextMenu);
        EXPECT_EQ(hosted->ShownText().trimmed(), "some words in the body");
    }
}

}  // namespace

namespace {

// Waits until the host has read and filled in the whole body.
void WaitFilled(CMailPreviewHost& host) {
    // Runs up to 60,000 rounds, each waiting at least a millisecond, so a fill that never ends
    // gives up after a minute or more; it returns at once when nothing is filling.
    for (int i = 0; i < 60000 && host.Filling(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
}

// The longest paragraph of the document the host shows.
int LongestParagraph(CMailPreviewHost& host) {
    // Picks the document of whichever view is visible within the host, trying the plain view, then
    // the browser, then the rich edit.
    QTextDocument* document = host.PlainView()->isVisibleTo(&host) ? host.PlainView()->document()
                              : host.Browser()->isVisibleTo(&host) ? host.Browser()->document()
                                                                   : host.RichEdit()->document();
    int longest = 0;
    // QTextBlock::length counts the separator at the block's end, so callers allow a small margin
    // over their limits.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length());
    return longest;
}

// Bodies made to freeze the layout come through whole, exactly as stored,
// as plain text with one line above them when they are over the budget of
// rich text, and never as a paragraph longer than the layout takes at once.
TEST_F(PreviewHost, HostileBodiesShowExactlyAndBounded) {
    using hostile::Kind;
    // One 300,000-character word, then a CRLF, a lone CR, an LF, a no-break space, the line and
    // paragraph separators and a final three-byte character, all of which must come back byte for
    // byte.
    const std::string stored = hostile::LongWord(300000) + "\r\nnext\rline\n" +
                               "nbsp\xC2\xA0 sep\xE2\x80\xA8" + "para\xE2\x80\xA9" +
                               "end\xEF\xB7\x90";
    const std::string rtfParagraphs = hostile::RtfParagraphs(60000);
    const std::string rtfFonts = hostile::RtfFontPerCharacter(1u << 20);
    // The HTML and RTF bodies built to strain layout must fall back to the plain view with a
    // notice, while the textarea and xmp tables stay rich and are checked only for containing
    // "deep".
    const struct {
        const char* name;
        Kind kind;
        std::string bytes;
        bool plain;                 // shown in the plain-text view
        bool notice;                // with the line above it
        std::string text;           // what the view shows and copies (empty: the bytes themselves)
        const char* contains = "";  // for rich text: a text it shows
    } cases[] = {
        {"long word and separators", Kind::Text, stored, true, false, ""},
        {"line breaks", Kind::Html, hostile::LineBreaks(200000), true, true, ""},
        {"long table", Kind::Html, hostile::TableRows(20000), true, true, ""},
        {"ampersand", Kind::Html, hostile::AmpersandRun(800000), true, true, ""},
        {"bold runs", Kind::Html, hostile::BoldRuns(216000), true, true, ""},
        {"textarea tables", Kind::Html, hostile::TextareaTables("textarea", 20), false, false, "",
         "deep"},
        {"xmp tables", Kind::Html, hostile::TextareaTables("xmp", 20), false, false, "", "deep"},
        {"rtf paragraphs", Kind::Rtf, rtfParagraphs, true, true, hostile::Repeat("Line\n", 60000)},
        {"rtf fonts", Kind::Rtf, rtfFonts, true, true, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension chosen here decides how the host reads the file.
        const std::string path =
            work.Write(std::string("hostile") + (c.kind == Kind::Html  ? ".html"
                                                 : c.kind == Kind::Rtf ? ".rtf"
                                                                       : ".txt"),
                       c.bytes);
        if (c.kind == Kind::Rtf)
            ASSERT_TRUE(host.LoadRtfFile(path));
        else
            host.ShowFile(path);
        WaitFilled(host);
        (void)host.grab();
        EXPECT_EQ(host.PlainView()->isVisible(), c.plain);
        EXPECT_EQ(host.Notice()->isVisible(), c.notice) << host.Notice()->text().toStdString();
        if (c.notice) {
            EXPECT_TRUE(host.Notice()->text().startsWith("Shown as plain text"))
                << host.Notice()->text().toStdString();
        }
        if (c.plain) {
            const QString shown = host.ShownText();
            // For the font-per-character RTF the expected text is built by counting each \cf in
            // the source and giving one letter for each, a to z and round again.
            if (std::string(c.text) == "*") {
                // One letter after each change of format, a to z and again.
                std::string letters;
                for (size_t at = c.bytes.find("\\cf"); at != std::string::npos;
                     at = c.bytes.find("\\cf", at + 1))
                    letters += static_cast<char>('a' + letters.size() % 26);
                EXPECT_EQ(shown.toStdString(), letters);
            } else {
                EXPECT_EQ(shown.toStdString(), c.text.empty() ? c.bytes : c.text);
            }
            EXPECT_EQ(Copied(host), shown);
            // Plain paragraphs may be at most kMaxShownLine plus a margin of two, since block
            // lengths include their separator.
            EXPECT_LE(LongestParagraph(host), ui::PlainBodyView::kMaxShownLine + 2);
        } else {
            EXPECT_TRUE(host.ShownText().contains(c.contains));
            // A rich document's paragraphs must stay at 16,384 or fewer.
            EXPECT_LE(LongestParagraph(host), 16 << 10);
        }
    }
}

// More than the cap is cut, and says so; Stop keeps what is shown so far.
TEST_F(PreviewHost, PlainBodiesPastTheCapAndStop) {
    // One x followed by kMaxShownParagraphs + 10 newlines; cut to kMaxShownParagraphs paragraphs,
    // the kept text is the x and one fewer newlines, exactly kMaxShownParagraphs characters.
    const std::string lines(CMailPreviewHost::kMaxShownParagraphs + 10, '\n');
    host.ShowFile(work.Write("lines.txt", "x" + lines));
    // A body this long is still being filled when ShowFile returns.
    EXPECT_TRUE(host.Filling());
    WaitFilled(host);
    EXPECT_TRUE(host.Notice()->isVisible());
    EXPECT_TRUE(host.Notice()->text().startsWith("Only the first"))
        << host.Notice()->text().toStdString();
    const QString shown = host.ShownText();
    EXPECT_EQ(static_cast<size_t>(shown.size()), CMailPreviewHost::kMaxShownParagraphs);
    EXPECT_TRUE(QString::fromStdString("x" + lines).startsWith(shown));

    // An 8 MiB plain body is still filling when Stop comes, so what remains is a non-empty strict
    // prefix of the text.
    const std::string text = hostile::PlainText(8u << 20);
    host.ShowText(text);
    ASSERT_TRUE(host.Filling());
    EXPECT_TRUE(host.StopButton()->isVisible());
    // Stop ends filling at once and keeps the text already in the view.
    host.Stop();
    EXPECT_FALSE(host.Filling());
    EXPECT_TRUE(host.Notice()->text().startsWith("Stopped")) << host.Notice()->text().toStdString();
    const QString part = host.ShownText();
    EXPECT_GT(part.size(), 0);
    EXPECT_LT(part.size(), static_cast<qsizetype>(text.size()));
    EXPECT_TRUE(QString::fromStdString(text).startsWith(part));

    // A body within the caps shows whole, with no line above it.
    host.ShowText("short body");
    EXPECT_FALSE(host.Filling());
    EXPECT_FALSE(host.Notice()->isVisible());
}

// A large plain body goes into the view in pieces: none divides a CRLF or a
// character, so the view shows the same paragraphs as if it took the text at
// once, and copies it exactly.
TEST_F(PreviewHost, LargePlainBodiesKeepEveryCharacterAndLineEnd) {
    // The CR ends the first mebibyte and its LF opens the next, and a four-byte character's first
    // two bytes end the second mebibyte, as the asserts check, so pieces cut at those sizes would
    // divide a CRLF and a character.
    constexpr size_t kMiB = 1u << 20;
    std::string stored(kMiB - 1, 'a');
    // Lines of 80 a's: a newline at every 81st byte, starting at index 80.
    for (size_t i = 80; i < stored.size(); i += 81) stored[i] = '\n';
    stored += "\r\n";  // across the first mebibyte
    stored += std::string(kMiB - 3, 'b');
    stored += "\xF0\x9F\x98\x80\xC3\xA9";  // across the second
    stored += std::string(100000, 'c') + "\r\nend\r";
    ASSERT_EQ(stored.substr(kMiB - 1, 2), "\r\n");
    ASSERT_EQ(stored.substr(2 * kMiB - 2, 2), "\xF0\x9F");

    host.ShowFile(work.Write("large.txt", stored));
    WaitFilled(host);
    EXPECT_TRUE(host.ShownText().toStdString() == stored);  // megabytes: no dump
    EXPECT_TRUE(Copied(host) == host.ShownText());
    // A separate view fed the whole text in one Append gives the paragraph count the pieced-in
    // host view must match.
    ui::PlainBodyView whole;
    whole.Append(QString::fromStdString(stored), 0, 1 << 30, 1 << 30);
    EXPECT_EQ(host.PlainView()->blockCount(), whole.blockCount());
}

// Pictures share one budget of decoded bytes; past it, an empty box. A URL
// with another fragment is the same picture, decoded once.
TEST_F(PreviewHost, PicturesWithinABudget) {
    // The pictures' decoded bytes must stay within kMaxPictureBytes yet include at least one whole
    // picture of 4,000 by 4,000 at 4 bytes a pixel, 64,000,000 bytes.
    host.ShowFile(work.Write("pictures.html", hostile::PictureUrls(4, 4000, true)));
    WaitFilled(host);
    (void)host.Browser()->grab();
    auto* document = static_cast<ui::PreviewDocument*>(host.Browser()->document());
    EXPECT_LE(document->PictureBytes(), ui::PreviewDocument::kMaxPictureBytes);
    EXPECT_GE(document->PictureBytes(), qint64{4000} * 4000 * 4);
    int whole = 0, boxes = 0;
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            if (!image.isValid()) continue;
            const QString name = image.name();
            const QImage shown = ImageResource(host.Browser(), name);
            // A picture decoded whole keeps its 4,000-pixel width; one past the budget is a
            // 24-pixel box.
            if (shown.width() == 4000) ++whole;
            if (shown.width() == 24) ++boxes;
            // A URL ending in "#again" must map to the same cached image as the URL without it, so
            // it was decoded once; chopped(6) removes those six characters.
            if (name.endsWith("#again")) {
                const QImage first = ImageResource(host.Browser(), name.chopped(6));
                EXPECT_EQ(shown.cacheKey(), first.cacheKey());
            }
        }
    }
    // Eight pictures in all, with both kinds present, so the budget ran out partway through.
    EXPECT_EQ(whole + boxes, 8);
    EXPECT_GT(whole, 0);
    EXPECT_GT(boxes, 0);
}

}  // namespace

namespace {

// After a click in the body, the keys that move through a document scroll a
// long body in every view: Page Down a screen on, Ctrl+End to its end, Page
// Up a screen back, Ctrl+Home to its start.
TEST_F(PreviewHost, AfterAClickTheKeysScrollALongBody) {
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + " of a long body\n";
    std::string html = "<html><body>";
    for (int i = 0; i < 3000; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
    html += "</body></html>";
    std::string rtf = "{\\rtf1 ";
    for (int i = 0; i < 3000; ++i) rtf += "line " + std::to_string(i) + "\\par ";
    rtf += "}";
    struct Case {
        const char* name;
        std::function<void()> show;
        QAbstractScrollArea* view;
    };
    // The view pointers are taken once when the table is built, so each case relies on the host
    // keeping the same view objects from body to body.
    const Case cases[] = {
        {"plain text", [&] { host.ShowText(lines); }, host.PlainView()},
        {"text file", [&] { host.ShowFile(work.Write("long.txt", lines)); }, host.PlainView()},
        {"HTML file", [&] { host.ShowFile(work.Write("long.html", html)); }, host.Browser()},
        {"RTF file", [&] { host.LoadRtfFile(work.Write("long.rtf", rtf)); }, host.RichEdit()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        WaitFilled(host);
        ASSERT_TRUE(c.view->isVisible());
        QScrollBar* bar = c.view->verticalScrollBar();
        // The body must be taller than one page, or Page Down could not move the bar.
        ASSERT_GT(bar->maximum(), bar->pageStep());
        // The click gives focus inside the view; keys then go to whichever widget holds focus, not
        // to the view object itself.
        QTest::mouseClick(c.view->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key_PageDown);
        EXPECT_GT(bar->value(), 0);
        const int afterPage = bar->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(bar->value(), bar->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        EXPECT_LT(bar->value(), bar->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_GT(afterPage, 0);
    }
}

}  // namespace

namespace {

// The start of a large plain-text body shows at once, before the whole is
// read; the whole then goes on from there, exactly as stored, wherever the
// start ends: inside a CR LF, inside a character. A body whose whole is not
// UTF-8 replaces the start by the whole decoded as it must be.
TEST_F(PreviewHost, TheStartOfALargePlainBodyShowsAtOnce) {
    // kHeadBytes is where the start that shows at once ends, and each case puts something across
    // that border.
    const size_t head = CMailPreviewHost::kHeadBytes;
    // Puts before bytes of text ahead of kHeadBytes and the given bytes after them, then 400,000
    // z's, a CRLF and "end": with before = 1 and a CRLF, the CR is the last byte of the start and
    // the LF the first after it.
    auto around = [&](const std::string& atTheBorder, size_t before) {
        std::string s(head - before, 'a');
        // A newline at every 71st byte keeps the start's lines short.
        for (size_t i = 70; i < s.size(); i += 71) s[i] = '\n';
        s += atTheBorder;
        s += std::string(400000, 'z') + "\r\nend";
        return s;
    };
    struct Case {
        const char* name;
        std::string stored;
        bool startShown;
    };
    // A character of two bytes with before = 2 ends exactly at the border; for the UTF-16 body and
    // the body with a leading zero byte nothing shows before the whole is read.
    const Case cases[] = {
        {"CR LF across the start's end", around("\r\n", 1), true},
        {"a character across it", around("\xF0\x9F\x98\x80\xC3\xA9", 2), true},
        {"a character just before it", around("\xC3\xA9", 2), true},
        {"not UTF-8 further on", around("\r\n", 1) + "caf\xE9", true},
        {"not UTF-8 further on, a character in the start", around("\xC3\xA9", 2) + "caf\xE9", true},
        {"UTF-16 text", std::string("\xFF\xFE") + std::string(300000, 'a'), false},
        {"a zero byte at the start", std::string(1, '\0') + around("x", 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ShowFile(work.Write("large.txt", c.stored));
        // Checked right after ShowFile returns, while the worker is still reading.
        EXPECT_EQ(host.PlainView()->isVisibleTo(&host), c.startShown);
        EXPECT_EQ(host.PlainView()->ShownChars() > 0, c.startShown);
        EXPECT_TRUE(host.Filling());
        WaitFilled(host);
        std::string converted;
        // The expected text is what PlainBytesAsUtf8 makes of the whole stored body, so a start
        // later replaced by the whole decoded differently is covered too.
        const std::string expected(platform::PlainBytesAsUtf8(c.stored, converted));
        EXPECT_TRUE(host.ShownText().toStdString() == expected);  // large: no dump
        ui::PlainBodyView whole;
        whole.Append(QString::fromStdString(expected), 0, 1 << 30, 1 << 30);
        EXPECT_EQ(host.PlainView()->blockCount(), whole.blockCount());
    }
}

}  // namespace

namespace {

// Lines of HTML, some with characters outside ASCII, to about that many bytes.
std::string HtmlLines(size_t bytes) {
    std::string html = "<html><body>\r\n";
    for (size_t line = 0; html.size() < bytes; ++line)
        html += "<p>Line " + std::to_string(line) +
                (line % 5 ? " of the report" : " caf\xC3\xA9 \xF0\x9F\x93\x88") + "</p>\r\n";
    return html + "</body></html>\r\n";
}

// Base64 in lines of 76 characters, each ended by CRLF; the last line may be shorter.
std::string Base64Lines(const std::string& bytes) {
    const QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
    std::string lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76).toStdString() + "\r\n";
    return lines;
}

// A MIME file of one related part of the type, in the encoding (the text
// as it is for "8bit"), followed by a picture.
std::string MimeFile(const std::string& type, const std::string& encoding,
                     const std::string& text) {
    // The text part always declares charset utf-8, and the picture's base64 lines end in CRLF, so
    // the closing boundary starts a line of its own.
    return "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: " +
           type + "; charset=utf-8\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" +
           (encoding == "base64" ? Base64Lines(text) : text) +
           "\r\n--b1\r\nContent-Type: image/png\r\nContent-ID: <p1>\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(PngBytes(Qt::red, 4)) + "--b1--\r\n";
}

// The start of a large MIME or HTML body that is shown as plain text (a
// plain part, or HTML over the budget) shows before the whole is read; the
// whole goes on from there, exactly as read whole. A body rendered as HTML,
// or a file the worker reads whole within its first scan, shows nothing
// before the whole.
TEST_F(PreviewHost, TheStartOfALargeBodyShownAsPlainTextShowsBeforeTheWhole) {
    // One mebibyte more than kRichScanBytes, so these bodies cannot be read whole in the worker's
    // first scan.
    const size_t large = CMailPreviewHost::kRichScanBytes + (1u << 20);
    const std::string overBudget = HtmlLines(large);
    // Few tags and little text, long only by a picture in an attribute.
    const std::string withinBudget =
        "<html><body><p>A picture:</p><img src=\"data:image/png;base64," + std::string(large, 'A') +
        "\"></body></html>\r\n";
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        bool startFirst;
    };
    // HTML over the budget, in a MIME part of either encoding or as a plain file, and a base64
    // plain part must show their start first; HTML within the budget, and a body half the size of
    // the first scan, show nothing before the whole.
    const Case cases[] = {
        {"MIME HTML over the budget, 8bit", "a.mht", MimeFile("text/html", "8bit", overBudget),
         true},
        {"MIME HTML over the budget, base64", "a.mht", MimeFile("text/html", "base64", overBudget),
         true},
        {"MIME plain text, base64", "a.eml", MimeFile("text/plain", "base64", overBudget), true},
        {"HTML file over the budget", "a.html", overBudget, true},
        {"MIME HTML within the budget", "a.mht", MimeFile("text/html", "8bit", withinBudget),
         false},
        {"MIME HTML read whole in the first scan", "a.mht",
         MimeFile("text/html", "8bit", HtmlLines(CMailPreviewHost::kRichScanBytes / 2)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = work.Write(c.file, c.bytes);
        // Where the body is not yet whole when text first shows, the start
        // came first.
        bool shown = false, firstWhileReading = false;
        QTextDocument* document = host.PlainView()->document();
        // Notes, at the first change that leaves the plain view's document non-empty, whether the
        // host was still filling then.
        const QMetaObject::Connection watch =
            QObject::connect(document, &QTextDocument::contentsChanged, [&] {
                if (shown || document->isEmpty()) return;
                shown = true;
                firstWhileReading = host.Filling();
            });
        host.ShowFile(path);
        WaitFilled(host);
        // Disconnected before the next case, since the lambda refers to this case's locals.
        QObject::disconnect(watch);
        EXPECT_EQ(shown && firstWhileReading, c.startFirst);
        // The expected text is ReadBodyFile's text followed by each piece of its plain list, the
        // body as read in one go.
        const auto whole = ui::ReadBodyFile(QString::fromStdString(path));
        ASSERT_TRUE(whole);
        QString expected = QString::fromStdString(whole->text);
        for (const QString& piece : whole->plain) expected += piece;
        if (c.startFirst) {
            EXPECT_TRUE(host.ShownText() == expected);  // large: no dump
            EXPECT_GT(host.ShownText().size(), qsizetype(large / 2));
        } else if (whole->html && c.bytes.size() > large) {
            EXPECT_TRUE(host.Browser()->isVisibleTo(&host));
        }
    }
}

// A large body is read, decoded and converted on a worker. Stop, a newer
// body and the choice of another item end that work: the worker ends
// without finishing the body, and nothing of its result is shown.
TEST(PreviewPreparation, StopsAndItsResultIsNotShown) {
    // Each of four bodies of about 12 MiB ends with a known sentence, and after any of three ways
    // of ending the work that sentence must never be shown.
    constexpr size_t kBytes = 12u << 20;
    const std::string kEnd = "the end of the stopped body";
    const std::string html = HtmlLines(kBytes) + "<p>" + kEnd + "</p>";
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}";
    while (rtf.size() < kBytes) rtf += "\\pard Line of the {\\b report}, caf\\'e9.\\par\n";
    rtf += kEnd + "}";
    struct Kind {
        const char* name;
        const char* file;
        std::string bytes;
        bool rtf = false;
    };
    // Designated initializers leave rtf at its false default for all but the RTF body.
    const Kind kinds[] = {
        {.name = "plain text", .file = "a.txt", .bytes = hostile::PlainText(kBytes) + kEnd},
        {.name = "HTML", .file = "a.html", .bytes = html},
        {.name = "MIME HTML, base64",
         .file = "a.mht",
         .bytes = MimeFile("text/html", "base64", html)},
        {.name = "RTF", .file = "a.rtf", .bytes = rtf, .rtf = true},
    };
    struct Stopper {
        const char* name;
        std::function<void(CZorvaneMailPreviewView&)> stop;
        QString shownAfter;  // what the view shows after it, when known
    };
    // Each stopper acts through the pane; for "another item" it is the pane's SetHeader that is
    // expected to end the host's work.
    const Stopper stoppers[] = {
        {"Stop",
         [](CZorvaneMailPreviewView& pane) { pane.GetPreviewHost()->StopButton()->click(); },
         {}},
        {"a newer body",
         [](CZorvaneMailPreviewView& pane) { pane.GetPreviewHost()->ShowText("the next message"); },
         "the next message"},
        {"another item", [](CZorvaneMailPreviewView& pane) { pane.SetHeader("B", "next", 1); }, {}},
    };
    TempDir work;
    for (const Kind& kind : kinds) {
        const std::string path = work.Write(kind.file, kind.bytes);
        for (const Stopper& stopper : stoppers) {
            SCOPED_TRACE(std::string(kind.name) + ", " + stopper.name);
            // A fresh pane for every pair, so no worker or notice carries over between cases.
            CZorvaneMailPreviewView pane;
            pane.resize(600, 500);
            pane.show();
            CMailPreviewHost& host = *pane.GetPreviewHost();
            host.SetWorkFolder(work.Path());
            if (kind.rtf)
                ASSERT_TRUE(host.LoadRtfFile(path));
            else
                host.ShowFile(path);
            // The worker must still be running when the stop comes, or stopping would not be
            // exercised.
            ASSERT_TRUE(host.WorkerRunning());
            stopper.stop(pane);
            // Filling has ended as soon as the stopper returns, before the worker itself has
            // finished.
            EXPECT_FALSE(host.Filling());
            // Waits up to 120,000 ms for the worker to end.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !host.WorkerRunning(); }, 120000));
            // What the worker posted before it ended arrives, and is dropped.
            QCoreApplication::processEvents();
            QTest::qWait(10);
            EXPECT_FALSE(host.Filling());
            const QString shown = host.ShownText();
            EXPECT_FALSE(shown.contains(QString::fromStdString(kEnd)));
            // Fewer than 1,048,576 characters are shown, far short of the body.
            EXPECT_LT(shown.size(), qsizetype(1) << 20);
            if (!stopper.shownAfter.isEmpty()) {
                EXPECT_EQ(shown, stopper.shownAfter);
            }
            // Only Stop leaves a notice; a newer body or another item leaves none.
            if (std::string(stopper.name) == "Stop")
                EXPECT_TRUE(host.Notice()->text().startsWith("Stopped"))
                    << host.Notice()->text().toStdString();
            else
                EXPECT_FALSE(host.Notice()->isVisible()) << host.Notice()->text().toStdString();
        }
    }
}

// Every long step of a body's preparation asks for a stop: asked to stop
// before it begins, none gives its whole result.
TEST(PreviewPreparation, EveryStepAsksToStop) {
    constexpr size_t kBytes = 3u << 20;
    TempDir work;
    const std::string plain = hostile::PlainText(kBytes);
    const std::string html = HtmlLines(kBytes);
    // Long only by a picture in an attribute: within the budget.
    const std::string withinBudget =
        "<html><body><p>A picture:</p><img src=\"data:image/png;base64," +
        std::string(kBytes, 'A') + "\"></body></html>";
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}";
    while (rtf.size() < kBytes) rtf += "\\pard Line of the {\\b report}, caf\\'e9.\\par\n";
    rtf += "}";
    const std::string mime = MimeFile("text/html", "base64", html);
    const QString plainPath = QString::fromStdString(work.Write("a.txt", plain));
    const QString mimePath = QString::fromStdString(work.Write("a.mht", mime));
    const QString folder = QString::fromStdString(work.Path());
    struct Step {
        const char* name;
        // Whether the step gave its whole result.
        std::function<bool(std::stop_token)> whole;
    };
    // Each lambda returns whether its step gave its whole result; the Windows-1252 step appends a
    // byte that is not UTF-8, so a finished conversion is longer than the input.
    const Step steps[] = {
        {"reading a body file",
         [&](std::stop_token stop) { return ui::ReadBodyFile(plainPath, stop).has_value(); }},
        {"reading the start of a rich body",
         [&](std::stop_token stop) {
             return !ui::ReadRichHead(mimePath, 2u << 20, 64u << 10, stop).isEmpty();
         }},
        {"a MIME body",
         [&](std::stop_token stop) {
             const auto body = platform::ReadMimeBody(mime, stop);
             return body && body->text.size() >= html.size();
         }},
        {"plain text decoded",
         [&](std::stop_token stop) { return platform::PlainBytesToUtf8(plain, stop) == plain; }},
        {"Windows-1252 decoded",
         [&](std::stop_token stop) {
             return platform::PlainBytesToUtf8(plain + "\xE9", stop).size() > plain.size();
         }},
        {"HTML decoded",
         [&](std::stop_token stop) { return platform::HtmlBytesToUtf8(html, stop) == html; }},
        {"HTML within the budget",
         [&](std::stop_token stop) { return !ui::LimitHtml(withinBudget, {}, stop).overBudget; }},
        {"RTF read",
         [&](std::stop_token stop) { return !platform::RtfToHtml(rtf, {}, stop).text.empty(); }},
        {"text in pieces",
         [&](std::stop_token stop) { return ui::TextPieces(plain, stop).size() > 1; }},
        {"a body file prepared",
         [&](std::stop_token stop) {
             return CMailPreviewHost::PrepareFile(mimePath, folder, stop).readable;
         }},
        {"an RTF body prepared",
         [&](std::stop_token stop) { return CMailPreviewHost::PrepareRtf(rtf, stop).readable; }},
    };
    // Stopped before any step begins, so each step sees a stop request from its first check.
    std::stop_source stopped;
    stopped.request_stop();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A default stop_token can never be stopped, so this run must give each whole result,
        // proving the input is enough for the stopped run to tell apart.
        EXPECT_TRUE(step.whole(std::stop_token()));
        EXPECT_FALSE(step.whole(stopped.get_token()));
    }
}

// A failure said about a body stays above it, before the other notices,
// while a large body is read and put into its view and after a Stop, and
// goes with the next body.
TEST_F(PreviewHost, AFailureStaysAboveItsBodyUntilTheNext) {
    const QString failure = QStringLiteral(
        "The files of this message could not be written to the folder \"/full\": No space left "
        "on device. What could not be written is missing from this preview.");
    // A failure said about an empty text body shows alone in the notice and without the Stop
    // button, since nothing is filling.
    host.ShowText("");
    host.ShowFailure(failure.toStdString());
    EXPECT_TRUE(host.Notice()->isVisible());
    EXPECT_EQ(host.Notice()->text(), failure);
    EXPECT_FALSE(host.StopButton()->isVisible());
    // The whole line is shown, above the body.
    EXPECT_GE(host.Notice()->height(), host.Notice()->heightForWidth(host.Notice()->width()));
    // The plain view starts below the bottom of the notice's parent, so the two do not overlap.
    EXPECT_GE(host.PlainView()->y(), host.Notice()->parentWidget()->geometry().bottom());

    std::string text;
    // At twice kAtOnceBytes the body is filled over time, so other lines join the notice after the
    // failure.
    for (int i = 0; text.size() < 2 * CMailPreviewHost::kAtOnceBytes; ++i)
        text += "line " + std::to_string(i) + "\n";
    const std::string large = work.Write("large.txt", text);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        host.ShowFile(large);
        // The failure is said after its body is shown and comes first in the notice, ahead of any
        // line about filling.
        host.ShowFailure(failure.toStdString());
        EXPECT_TRUE(host.Notice()->text().startsWith(failure + "\n"))
            << host.Notice()->text().toStdString();
        if (stop) host.Stop();
        WaitFilled(host);
        EXPECT_TRUE(host.Notice()->isVisible());
        EXPECT_TRUE(host.Notice()->text().startsWith(failure))
            << host.Notice()->text().toStdString();
        // "Stopped" joins the failure only when Stop was called.
        EXPECT_EQ(host.Notice()->text().contains("Stopped"), stop);
    }

    // The next body, small enough to show at once, clears the notice.
    host.ShowFile(work.Write("small.txt", "small body"));
    EXPECT_FALSE(host.Notice()->isVisible());
    EXPECT_EQ(host.ShownText(), "small body");
}

// A failure recorded on the extraction's thread is replayed after the body
// it was said about; a body recorded after it goes without it.
TEST(RecordedPreviewFailure, ReplayedAfterItsBodyOnly) {
    // A failure is replayed only after the body it was said about: in the second case the later
    // file is the only call replayed, and the empty ShowText and its failure are both dropped.
    const struct {
        const char* name;
        std::function<void(ui::RecordedPreview&)> record;
        std::vector<std::string> replayed;
    } cases[] = {
        {"failure after the body",
         [](ui::RecordedPreview& r) {
             r.ShowFile("/w/a.html");
             r.ShowFailure("could not");
         },
         {"file:/w/a.html", "failure:could not"}},
        {"a body after the failure",
         [](ui::RecordedPreview& r) {
             r.ShowText("");
             r.ShowFailure("could not");
             r.ShowFile("/w/b.mht");
         },
         {"file:/w/b.mht"}},
        {"no failure", [](ui::RecordedPreview& r) { r.ShowText("x"); }, {"text:x"}},
    };
    for (const auto& c : cases) {
        ui::RecordedPreview recorded;
        c.record(recorded);
        FakePreviewHost replayed;
        // Only the preview host target is passed; the other two targets are null.
        recorded.Replay(nullptr, &replayed, nullptr);
        EXPECT_EQ(replayed.calls, c.replayed) << c.name;
    }
}

}  // namespace
