// What the preview shows of stores whose bytes were once handed out wrongly,
// recovered and extracted by the engine into the real preview pane: a
// picture read from its own attachment table's long values, a body whose
// long-value tree lost its root, an RTF body with a zero byte in its binary
// data, and an HTML mail whose attachment outweighs what the preview loads.
// With VALDOR_SHOTS_DIR set, a picture of each is written there.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <algorithm>
#include <string>

#include "engine/inbox_store.h"
#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/scanned_store.h"
#include "engine/selected_folder.h"
#include "support/fixture/damage.h"
#include "support/recovered_bytes.h"
#include "support/temp_dir.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace {

using recovered_bytes::kBlueMail;

// The colours of the pictures the browser shows, one per picture.
std::vector<QColor> PictureColours(QTextBrowser* browser) {
    std::vector<QColor> colours;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().isImageFormat()) continue;
            const QString name = it.fragment().charFormat().toImageFormat().name();
            const QImage image = browser->document()
                                     ->resource(QTextDocument::ImageResource, QUrl(name))
                                     .value<QImage>();
            colours.push_back(image.isNull()
                                  ? QColor()
                                  : image.pixelColor(image.width() / 2, image.height() / 2));
        }
    return colours;
}

fixture::ItemDesc Mail(const std::string& subject) {
    fixture::ItemDesc mail;
    mail.id = 0x0100000000002001ull;
    mail.messageClass = "IPM.Note";
    mail.subject = subject;
    return mail;
}

class RecoveredPreview : public testing::Test {
protected:
    void SetUp() override {
        pane.resize(900, 620);
        pane.show();
    }
    void TearDown() override { g_selectedFolderTable.clear(); }

    // Scans the store (or the file already written in its folder) and
    // previews the message as a click on its row does.
    void Preview(ScannedStore& store, uint64_t key) {
        ASSERT_TRUE(store.ok);
        CStoreEngine& engine = *store.engine;
        g_selectedFolderTable = inbox_store::SelectedFolderTable();
        engine.ports.previewView = &pane;
        engine.ports.previewHost = pane.GetPreviewHost();
        pane.GetPreviewHost()->SetWorkFolder(engine.database.pageReader.GetWorkFolder());
        std::string to, from;
        ItemRecord record;
        engine.ExtractMessage(kItemMail, reinterpret_cast<const uint8_t*>(&key), to, from, "", "",
                              record, false);
    }

    void Shot(const char* name) {
        const QString folder = qEnvironmentVariable("VALDOR_SHOTS_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        EXPECT_TRUE(pane.grab().save(folder + "/" + name));
    }

    QTextBrowser* Browser() { return pane.GetPreviewHost()->Browser(); }

    CZorvaneMailPreviewView pane;
};

// Every attachment table numbers its long values from 1: the blue picture of
// "1-24" shares its id with the red one of "1-23", and shows blue.
TEST_F(RecoveredPreview, TheBluePictureIsBlue) {
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ScannedStore store(inbox_store::Describe(fixture::kOldLayout8K,
                                                 recovered_bytes::CollidingLongValueMails()),
                           mode);
        Preview(store, kBlueMail);
        EXPECT_TRUE(Browser()->toPlainText().contains("The picture below is blue."));
        const std::vector<QColor> colours = PictureColours(Browser());
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0], QColor(0, 0, 255)) << colours[0].name().toStdString();
        Shot(mode ? "blue-picture-advance.png" : "blue-picture.png");
    }
}

TEST_F(RecoveredPreview, AnRtfBodyShowsTheTextAfterAZeroByte) {
    fixture::ItemDesc mail = Mail("RTF with binary data");
    mail.rtfBody = recovered_bytes::RtfWithZeroByte();
    ScannedStore store(inbox_store::Describe(fixture::kOldLayout8K, {mail}), 0);
    Preview(store, mail.id);
    QTextEdit* rich = pane.GetPreviewHost()->RichEdit();
    EXPECT_TRUE(rich->isVisible());
    EXPECT_TRUE(rich->toPlainText().contains("Before the data."));
    EXPECT_TRUE(rich->toPlainText().contains(recovered_bytes::kTextAfterZero))
        << rich->toPlainText().toStdString();
    Shot("rtf-zero-byte.png");
}

// The large-page layout's long-value tree with its root page zeroed: the
// advance scan reads the body from the indexed leaf pages.
TEST_F(RecoveredPreview, ABodyWhoseLongValueRootIsLostShows) {
    fixture::ItemDesc mail = Mail("long plain body");
    // Text and data that do not compress: long values on pages of their own.
    mail.plainBody = "The whole body is here.";
    for (int i = 0; mail.plainBody.size() < 3000; ++i)
        mail.plainBody += " " + std::to_string(i * 7919 % 100003);
    mail.plainBody += " The end.";
    fixture::AttachmentDesc pdf;
    pdf.displayName = "report.pdf";
    pdf.data = "%PDF-1.4 ";
    for (uint32_t x = 1; pdf.data.size() < 20009; x = x * 1103515245u + 12345u)
        pdf.data.push_back(static_cast<char>(x >> 16));
    mail.attachments = {pdf};
    const fixture::StoreDesc desc = inbox_store::Describe(fixture::kLargeLayout, {mail});
    const fixture::BuiltStore built = fixture::BuildStore(desc);
    std::string upper = "BODY-" + fixture::MailboxIdToTableSuffix(inbox_store::kMailboxId);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const fixture::BuiltTable* body = built.database.Find(upper);
    ASSERT_TRUE(body && body->lvRootPage);
    ASSERT_EQ(std::count(body->lvLeafPages.begin(), body->lvLeafPages.end(), body->lvRootPage), 0);
    std::string bytes = built.database.bytes;
    ASSERT_TRUE(fixture::ZeroPage(bytes, fixture::kLargeLayout, body->lvRootPage));
    ScannedStore store;
    const std::string path = store.dir.Path() + "/damaged.edb";
    ASSERT_TRUE(fixture::WriteWholeFile(path, bytes));
    store.Scan(fixture::kLargeLayout, 2, path, nullptr);
    Preview(store, mail.id);
    const QString shown = pane.GetPreviewHost()->ShownText();
    EXPECT_TRUE(shown.contains("The whole body is here."));
    EXPECT_TRUE(shown.contains("The end."));
    EXPECT_EQ(ReadFileBytes(store.engine->database.pageReader.GetWorkFolder() + "report.pdf"),
              pdf.data);
    Shot("lost-long-value-root.png");
}

// An attachment of 50 MB: the composed file leaves it out, and the body shows.
TEST_F(RecoveredPreview, AnHtmlMailWithA50MbAttachmentShowsItsBody) {
    fixture::ItemDesc mail = Mail("large attachment");
    mail.htmlBody = "<html><body><p>The archive is attached.</p></body></html>";
    fixture::AttachmentDesc archive;
    archive.displayName = "archive.zip";
    archive.mimeType = "application/zip";
    archive.data.assign(size_t{50} << 20, 'Z');
    mail.attachments = {archive};
    ScannedStore store(inbox_store::Describe(fixture::kLargeLayout, {mail}), 0);
    Preview(store, mail.id);
    EXPECT_TRUE(Browser()->toPlainText().contains("The archive is attached."))
        << Browser()->toPlainText().toStdString();
    EXPECT_EQ(pane.AttachmentList()->count(), 1);
    Shot("fifty-megabyte-attachment.png");
}

}  // namespace
