// Stores whose texts are in every script: folder and mailbox names, subjects,
// senders, bodies and attachment names in UTF-16 columns (Cyrillic, Greek,
// CJK, Arabic, emoji, mixed) and in 8-bit columns whose catalog names the
// code page (Cyrillic in 1251, Japanese in 932). Written in both layouts and
// read in both scan modes, the tree, the item list, the preview header and
// body, the list report and the saved attachment files give exactly the
// texts written.

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTextBrowser>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/item_class.h"
#include "engine/item_record.h"
#include "engine/scanned_store.h"
#include "engine/selected_folder.h"
#include "platform/charset.h"
#include "ui/item_grid_model.h"
#include "ui/list_report.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace {

namespace fs = std::filesystem;

struct Texts {
    const char* name;
    uint32_t codePage;  // of every text column written: 1200 UTF-16, else 8-bit
    const char* mailbox;
    const char* folder;
    const char* subject;
    const char* sender;
    const char* body;
    const char* attachment;
};

const Texts kTexts[] = {
    {"Cyrillic", 1200, "Почта Ивана", "Входящие", "Привет мир", "Иван Петров",
     "Текст письма на русском.", "Отчёт.pdf"},
    {"Greek", 1200, "Αλληλογραφία", "Εισερχόμενα", "Γεια σου κόσμε", "Νίκος Παπαδόπουλος",
     "Το κείμενο του μηνύματος.", "Έκθεση.pdf"},
    {"Cjk", 1200, "王小明的邮箱", "收件箱", "你好，世界", "王小明", "这是邮件的正文。", "报告.pdf"},
    {"Arabic", 1200, "بريد أحمد", "صندوق الوارد", "مرحبا بالعالم", "أحمد علي", "هذا نص الرسالة.",
     "تقرير.pdf"},
    {"Emoji", 1200, "\U0001F4EC Mail", "\U0001F4E5 Inbox", "Hello \U0001F600 world",
     "Ann \U0001F431", "Party \U0001F389 tonight", "photo \U0001F4F7.png"},
    {"Mixed", 1200, "Mail Почта 邮箱", "Inbox Входящие 受信", "Re: Привет 你好 \U0001F600 é",
     "Ann Иван 王", "Body: Ελληνικά, العربية, 日本語.", "Отчёт-報告 ü.pdf"},
    {"Cyrillic1251", 1251, "Почта Ивана", "Входящие", "Привет", "Иван",
     "Текст письма в кодировке 1251.", "Отчёт.txt"},
    {"Japanese932", 932, "山田のメール", "受信トレイ", "こんにちは世界", "山田太郎",
     "本文です。ｶﾀｶﾅも。", "報告書.pdf"},
};

// The columns that hold the texts above: the mailbox, folder and attachment
// names, the subject, the sender and the plain-text body.
const char* const kTextColumns[] = {"S3001", "Se1d", "S42", "S1000"};

constexpr uint64_t kMailboxId = 0x010000000000005Eull;
constexpr uint64_t kFolderId = 0x0100000000000101ull;
constexpr uint64_t kMessageId = 0x0100000000002001ull;

fixture::StoreDesc Describe(const fixture::EseLayout& layout, const Texts& t) {
    fixture::StoreDesc desc;
    desc.layout = layout;
    if (t.codePage != 1200)
        for (const char* column : kTextColumns) desc.textCodePages[column] = t.codePage;
    desc.mailboxes = {{kMailboxId, t.mailbox}};
    fixture::FolderDesc folder;
    folder.id = kFolderId;
    folder.parentId = kMailboxId;
    folder.mailboxId = kMailboxId;
    folder.name = t.folder;
    folder.containerClass = "IPF.Note";
    folder.path = "/Inbox";
    fixture::ItemDesc mail;
    mail.id = kMessageId;
    mail.messageClass = "IPM.Note";
    mail.subject = t.subject;
    mail.senderName = t.sender;
    mail.deliveryTime = fixture::FileTimeUtc(2021, 6, 15, 14, 35);
    mail.plainBody = t.body;
    fixture::AttachmentDesc attachment;
    attachment.displayName = t.attachment;
    attachment.mimeType = "application/octet-stream";
    attachment.data = "attachment bytes";
    mail.attachments = {attachment};
    folder.items = {mail};
    desc.folders = {folder};
    return desc;
}

// The report's 7-bit text with its numeric character references read back.
std::string ReportText(const std::string& html) {
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        if (html.compare(i, 2, "&#") == 0) {
            const size_t end = html.find(';', i);
            if (end != std::string::npos) {
                const std::string number = html.substr(i + 2, end - i - 2);
                const auto cp = static_cast<uint32_t>(std::stoul(number));
                std::string utf16;
                if (cp >= 0x10000) {
                    const uint32_t v = cp - 0x10000;
                    for (const uint32_t u : {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)}) {
                        utf16.push_back(static_cast<char>(u & 0xFF));
                        utf16.push_back(static_cast<char>(u >> 8));
                    }
                } else {
                    utf16.push_back(static_cast<char>(cp & 0xFF));
                    utf16.push_back(static_cast<char>(cp >> 8));
                }
                out += *platform::CodePageToUtf8(utf16, 1200);
                i = end;
                continue;
            }
        }
        out.push_back(html[i]);
    }
    return out;
}

struct WrittenTextsCase {
    LayoutMode layoutMode;
    Texts texts;
};
void PrintTo(const WrittenTextsCase& c, std::ostream* out) {
    *out << c.layoutMode.name << c.texts.name;
}

class WrittenTexts : public ::testing::TestWithParam<WrittenTextsCase> {
protected:
    void SetUp() override {
        pane.resize(900, 620);
        pane.show();
    }
    void TearDown() override { g_selectedFolderTable.clear(); }

    CZorvaneMailPreviewView pane;
};

TEST_P(WrittenTexts, AreShownSavedAndReportedAsWritten) {
    const LayoutMode& lm = GetParam().layoutMode;
    const Texts& t = GetParam().texts;
    ScannedStore store(Describe(lm.layout, t), lm.mode);
    ASSERT_TRUE(store.ok);
    CStoreEngine& engine = *store.engine;

    // The tree: the mailbox and its folder under their own names.
    const TreeItem mailbox = store.tree.Find(t.mailbox);
    ASSERT_NE(mailbox, nullptr) << store.tree.Dump();
    const TreeItem folder = store.tree.Find(t.folder);
    ASSERT_NE(folder, nullptr) << store.tree.Dump();
    EXPECT_EQ(store.tree.NodeOf(folder)->parent, store.tree.NodeOf(mailbox));

    // The item list: sender and subject.
    ASSERT_TRUE(engine.LoadFolderItems(folder, &store.grid));
    ASSERT_EQ(store.grid.rows.size(), 1u);
    const GridRow& row = store.grid.rows[0];
    EXPECT_EQ(row.texts[3], t.sender);
    EXPECT_EQ(row.texts[4], t.subject);

    // The report of that row.
    const std::string report = ReportText(ui::ListReportRow(ui::ItemRow(row), 1));
    EXPECT_NE(report.find(t.sender), std::string::npos) << report;
    EXPECT_NE(report.find(t.subject), std::string::npos) << report;

    // The preview: its header as the list pane sets it, the attachment list,
    // the body, and the attachment saved under its own name.
    store.grid.selected = 0;
    engine.ports.itemGrid = &store.grid;
    engine.ports.previewView = &pane;
    engine.ports.previewHost = pane.GetPreviewHost();
    pane.GetPreviewHost()->SetWorkFolder(engine.database.pageReader.GetWorkFolder());
    pane.SetHeader(row.texts[3], row.texts[4], kItemMail);
    std::string to, from;
    ItemRecord record;
    engine.ExtractMessage(kItemMail, row.key.data(), to, from, "", "", record, false);
    EXPECT_EQ(pane.FromText().toStdString(), t.sender);
    EXPECT_EQ(pane.SubjectText().toStdString(), t.subject);
    ASSERT_EQ(pane.AttachmentList()->count(), 1);
    EXPECT_EQ(pane.AttachmentList()->item(0)->text().toStdString(), t.attachment);
    const QString shown = pane.GetPreviewHost()->ShownText();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(t.body))) << shown.toStdString();
    const fs::path saved = fs::path(engine.database.pageReader.GetWorkFolder()) / t.attachment;
    EXPECT_TRUE(fs::is_regular_file(saved)) << saved;
    for (const auto& entry : fs::directory_iterator(engine.database.pageReader.GetWorkFolder()))
        EXPECT_TRUE(platform::IsValidUtf8(entry.path().filename().string())) << entry.path();
}

std::vector<WrittenTextsCase> AllCases() {
    std::vector<WrittenTextsCase> cases;
    for (const LayoutMode& lm : {LayoutMode{"Old8KAutomatic", fixture::kOldLayout8K, 0},
                                 LayoutMode{"Old8KAdvance", fixture::kOldLayout8K, 2},
                                 LayoutMode{"Old4KAdvance", fixture::kOldLayout4K, 2},
                                 LayoutMode{"LargeAutomatic", fixture::kLargeLayout, 0},
                                 LayoutMode{"LargeAdvance", fixture::kLargeLayout, 2}})
        for (const Texts& t : kTexts) cases.push_back({lm, t});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, WrittenTexts, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<WrittenTextsCase>& info) {
                             return std::string(info.param.layoutMode.name) + info.param.texts.name;
                         });

}  // namespace
