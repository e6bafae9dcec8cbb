/*
 * Checks the preview pane's layout for each item type with and without an attachment row, the
 * frame colour and separator in a grabbed picture, how attachment names are listed, and that
 * details are held as plain text. The layout checks are a parameterised suite: each case gives an
 * item type and the rectangles expected for the host, the details box and the attachment list.
 * Every test builds its own pane at the same fixed size, so no state passes from one test to the
 * next.
 */
#include "ui/preview_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTextEdit>
#include <string>
#include <vector>

#include "ui/preview_host.h"

namespace {

// Every pane in this file is resized to this size, and the expected rectangles and pixel positions
// are worked out for it.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// One row of the layout table: the geometry expected of the host, the details box and the
// attachment list after SetHeader with itemType and, when withAttachments, one attachment name.
struct LayoutCase {
    const char* name;
    int itemType;
    bool withAttachments;
    QRect host;
    QRect details;
    QRect attachments;
};

// The case's name stands for it where gtest prints the parameter.
[[maybe_unused]] static void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PreviewPaneLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PreviewPaneLayout, PlacesHostDetailsAndRow) {
    const LayoutCase& c = GetParam();
    CZorvaneMailPreviewView pane;
    pane.resize(kWidth, kHeight);
    pane.show();
    pane.SetHeader("Carol Clark", "Quarterly figures", c.itemType);
    // SetAttachments comes after SetHeader, because SetHeader hides the row, as the names test
    // checks.
    if (c.withAttachments) pane.SetAttachments({"chart.png"});
    EXPECT_EQ(pane.GetPreviewHost()->geometry(), c.host);
    EXPECT_EQ(pane.Details()->geometry(), c.details);
    EXPECT_EQ(pane.AttachmentList()->geometry(), c.attachments);
    EXPECT_EQ(pane.AttachmentRowShown(), c.withAttachments);

    // A resize keeps the row as the last call left it.
    pane.resize(kWidth + 100, kHeight + 50);
    EXPECT_EQ(pane.AttachmentRowShown(), c.withAttachments);
    // The shown list keeps a margin of 128 pixels: 800 - 128 = 672 in kRow, and 900 - 128 = 772
    // after the resize; a hidden list stays 0 wide.
    EXPECT_EQ(pane.AttachmentList()->width(), c.withAttachments ? kWidth + 100 - 128 : 0);
    // Full-width cases keep the host at x = 14; split cases put it at half the width plus 7, which
    // is 407 at 800 wide, as in the table, and 457 at 900.
    EXPECT_EQ(pane.GetPreviewHost()->x(), c.host.x() == 14 ? 14 : (kWidth + 100) / 2 + 7);
}

// Mail, sticky notes and "no item" give the body the whole width; the detail
// types split the body area into details (left) and body (right).
const QRect kNoRow(0, 0, 0, 0);
// The row's rectangle at 800 by 600. With the row shown, the host starts at y 131 instead of 130
// and the details box at 131 instead of 110, each shortened by the same amount, so all four end at
// y 586 (130 + 456, 131 + 455, 110 + 476).
const QRect kRow(114, 75, 672, 35);
// In the split cases the details box runs from x 14 for 393 pixels to 407, where the host starts;
// the host's 379 pixels end at 786, the same right edge as the full-width 14 + 772.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewPaneLayout,
    testing::Values(
        LayoutCase{"Mail", 0, false, {14, 130, 772, 456}, {14, 110, 0, 476}, kNoRow},
        LayoutCase{"MailWithRow", 0, true, {14, 131, 772, 455}, {14, 131, 0, 455}, kRow},
        LayoutCase{"StickyNote", 10, false, {14, 130, 772, 456}, {14, 110, 0, 476}, kNoRow},
        LayoutCase{"NoItem", -1, true, {14, 131, 772, 455}, {14, 131, 0, 455}, kRow},
        LayoutCase{"Contact", 9, false, {407, 130, 379, 456}, {14, 110, 393, 476}, kNoRow},
        LayoutCase{"TaskWithRow", 7, true, {407, 131, 379, 455}, {14, 131, 393, 455}, kRow},
        LayoutCase{"Journal", 6, false, {407, 130, 379, 456}, {14, 110, 393, 476}, kNoRow},
        LayoutCase{"Appointment", 8, true, {407, 131, 379, 455}, {14, 131, 393, 455}, kRow},
        LayoutCase{
            "DistributionList", 11, false, {407, 130, 379, 456}, {14, 110, 393, 476}, kNoRow}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected order is the reverse of the given one; a name with no dot gains .msg, markup in a
// name stays as literal text, and every item must carry an icon.
TEST(PreviewPane, AttachmentNamesLastFirstWithMsgForNamesWithoutDot) {
    CZorvaneMailPreviewView pane;
    pane.resize(kWidth, kHeight);
    pane.SetHeader("Carol", "Figures", 0);
    pane.SetAttachments({"Quarterly report.pdf", "Forwarded message", "<b>bold</b>.txt"});
    QListWidget* list = pane.AttachmentList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "<b>bold</b>.txt");
    EXPECT_EQ(list->item(1)->text(), "Forwarded message.msg");
    EXPECT_EQ(list->item(2)->text(), "Quarterly report.pdf");
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->icon().isNull());

    // An empty list of names empties the list and hides the row.
    pane.SetAttachments({});
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(pane.AttachmentRowShown());

    pane.SetAttachments({"a.txt"});
    pane.SetHeader("Dave", "Next", 0);  // a new item hides the row until its names come
    EXPECT_FALSE(pane.AttachmentRowShown());
    // Once hidden, the list's geometry is the zero rectangle, the same kNoRow the layout cases
    // expect.
    EXPECT_EQ(list->geometry(), QRect(0, 0, 0, 0));
}

// For each item type, the frame colour is read near the left edge, the top-right corner and the
// bottom edge, and the separator grey at y 95. A second pane with an attachment row must be grey
// at (400, 115) and white at (10, 115), left of where the row starts at x 114.
TEST(PreviewPane, FrameColourAndSeparatorInTheGrab) {
    const struct {
        int itemType;
        QColor colour;
    } cases[] = {{0, {133, 133, 133}},  {6, {0, 128, 0}},     {7, {255, 85, 85}},
                 {8, {80, 80, 255}},    {9, {255, 191, 128}}, {10, {255, 255, 128}},
                 {11, {133, 133, 133}}, {-1, {133, 133, 133}}};
    for (const auto& c : cases) {
        CZorvaneMailPreviewView pane;
        pane.resize(kWidth, kHeight);
        pane.SetHeader("Carol", "Figures", c.itemType);
        const QImage image = pane.grab().toImage();
        // The grab is in device pixels, so each logical point is scaled by the ratio before it is
        // read; at a ratio of 2, (3, 300) is read at (6, 600).
        const qreal ratio = image.devicePixelRatio();
        auto at = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
        EXPECT_EQ(at(3, 300), c.colour) << c.itemType;
        EXPECT_EQ(at(kWidth - 4, 3), c.colour) << c.itemType;
        EXPECT_EQ(at(400, kHeight - 2), c.colour) << c.itemType;
        EXPECT_EQ(at(400, 95), QColor(192, 192, 192)) << c.itemType;
    }
    CZorvaneMailPreviewView pane;
    pane.resize(kWidth, kHeight);
    pane.SetHeader("Carol", "Figures", 0);
    pane.SetAttachments({"chart.png"});
    const QImage image = pane.grab().toImage();
    EXPECT_EQ(image.pixelColor(QPoint(400, 115) * image.devicePixelRatio()), QColor(192, 192, 192));
    EXPECT_EQ(image.pixelColor(QPoint(10, 115) * image.devicePixelRatio()), QColor(255, 255, 255));
}

// The \r\n pairs come back as \n, and the tags and ampersand come back unchanged, which shows the
// text was taken as plain text; the box must also be read-only.
TEST(PreviewPane, DetailsArePlainText) {
    CZorvaneMailPreviewView pane;
    pane.SetHeader("Ann", "Ann Archer", 9);
    pane.SetDetailsText("Full Name : <b>Ann</b>\r\nCompany : A & B\r\n");
    EXPECT_EQ(pane.Details()->toPlainText(), "Full Name : <b>Ann</b>\nCompany : A & B\n");
    EXPECT_TRUE(pane.Details()->isReadOnly());
}

}  // namespace
