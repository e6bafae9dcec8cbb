// Pictures of the preview pane as a user sees it, for looking at by eye:
// written only when VALDOR_SHOTS_DIR names a folder.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cerrno>
#include <string>

#include "engine/work_files.h"
#include "support/temp_dir.h"
#include "ui/preview_host.h"
#include "ui/preview_view.h"

namespace {

// The folder the pictures go to. An empty value makes SetUp skip every test in the fixture, so
// Save is never reached.
QString ShotsDir() { return qEnvironmentVariable("VALDOR_SHOTS_DIR"); }

// Draws a 220 by 110 bar chart and returns its PNG bytes as base64, ready to follow a base64
// Content-Transfer-Encoding header in a MIME part. Bar i starts at x = 20 + 50 i and stands on y =
// 100, heights[i] tall; the second bar, 85 tall, covers x 70 to 103 and y 15 to 99.
std::string ChartPng() {
    QImage image(220, 110, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor colours[] = {QColor(80, 80, 255), QColor(255, 85, 85), QColor(0, 128, 0),
                              QColor(255, 191, 128)};
    const int heights[] = {60, 85, 40, 95};
    for (int i = 0; i < 4; ++i)
        painter.fillRect(20 + i * 50, 100 - heights[i], 34, heights[i], colours[i]);
    painter.setPen(Qt::black);
    painter.drawLine(10, 100, 210, 100);
    // The painter is ended before the image is encoded, so nothing is still being drawn on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, and it is opened for writing before image.save encodes into
    // it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// Grabs the pane as it is drawn now and writes the picture under the given name in the shots
// folder, with the format taken from the file's suffix. A failed save fails the test and prints
// the path.
void Save(CZorvaneMailPreviewView& pane, const char* name) {
    const QString path = ShotsDir() + "/" + name;
    EXPECT_TRUE(pane.grab().save(path)) << path.toStdString();
}

// Fixture for all the picture tests: one shown pane of fixed size, whose preview host writes into
// a temporary work folder that lives as long as the test.
class PreviewScreens : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body, so nothing is drawn or written without a
        // shots folder.
        if (ShotsDir().isEmpty()) GTEST_SKIP() << "VALDOR_SHOTS_DIR not set";
        // mkpath also makes any missing parent folders, and it succeeds if the folder already
        // exists.
        QDir().mkpath(ShotsDir());
        pane.resize(900, 620);
        pane.show();
        // The host gets its work folder before any test calls ShowFile or LoadRtfFile.
        pane.GetPreviewHost()->SetWorkFolder(work.Path());
    }
    // Declared before pane, so the work folder is built first and destroyed after the pane.
    TempDir work;
    CZorvaneMailPreviewView pane;
};

// The file is multipart/related: its HTML part refers to the chart by cid, and the PNG part
// carries the same Content-ID. The HTML also holds a script in its head and an image with an http
// source, which its own text says stays empty.
TEST_F(PreviewScreens, HtmlMailWithInlineImageAndAttachments) {
    pane.SetHeader("Carol Clark <carol@example.com>", "RE: Quarterly figures", 0);
    pane.SetToText("Ann Archer <ann@example.com>; Bob Brown <bob@example.com>");
    pane.SetDateText("Mon 03/03/2008 09:00 AM");
    // One name has no dot; the pane test expects such a name to be listed with .msg added.
    pane.SetAttachments({"chart.png", "Quarterly report.pdf", "Forwarded message"});
    // The path that work.Write returns is the file ShowFile is given.
    const std::string mht = work.Write(
        "Body.mht",
        "From: Carol Clark <carol@example.com>\r\nSubject: RE: Quarterly figures\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<html><head><script>alert('x')</script></head><body style=\"font-family:sans-serif\">"
        "<p>Hello Ann,</p><p>The <b>figures</b> for the first quarter are attached; the chart "
        "below sums them up.</p><p><img src=\"cid:chart1@example.com\"></p>"
        "<table border=1 cellspacing=0 cellpadding=4><tr><th>Region</th><th>Q1</th></tr>"
        "<tr><td>North</td><td>60</td></tr><tr><td>South</td><td>85</td></tr></table>"
        "<p>Tracking pixel that stays empty: <img src=\"http://tracker.example.com/p.png\"></p>"
        "<p>Regards,<br><i>Carol</i></p></body></html>\r\n"
        "--b1\r\nContent-Type: image/png\r\nContent-ID: <chart1@example.com>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
            ChartPng() + "\r\n--b1--\r\n");
    // Unlike the damaged-body test, this one does not wait on Filling, so the picture shows
    // whatever the host has shown by the time ShowFile returns.
    pane.GetPreviewHost()->ShowFile(mht);
    Save(pane, "html-mail.png");
}

TEST_F(PreviewScreens, RtfMail) {
    pane.SetHeader("Dave Dunn <dave@example.net>", "Minutes of the meeting", 0);
    pane.SetToText("Ann Archer <ann@example.com>");
    pane.SetDateText("Tue 03/04/2008 02:30 PM");
    pane.SetAttachments({"notes.txt"});
    const std::string rtf = work.Write(
        "rrrtf.rtf",
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier "
        "New;}}{\\colortbl;\\red192\\green0\\blue0;\\red0\\green0\\blue160;}\r\n"
        "\\pard\\f0\\fs20 Minutes: {\\b all} items were agreed.\\par\\par"
        "{\\fs28\\cf2\\b Action items\\par}"
        "\\trowd\\cellx2500\\cellx5000\\intbl{\\b Owner}\\cell{\\b Task}\\cell\\row"
        "\\trowd\\cellx2500\\cellx5000\\intbl Ann\\cell Send the caf\\'e9 invoice\\cell\\row"
        "\\trowd\\cellx2500\\cellx5000\\intbl Bob\\cell Book the room \\u8212? Friday\\cell\\row"
        "\\pard\\par{\\cf1\\i Next meeting:} {\\ul March 10}\\par"
        "\\qc{\\f1 -- end of minutes --}\\par}");
    // If the host refuses the file, ASSERT ends the test before any picture is saved.
    ASSERT_TRUE(pane.GetPreviewHost()->LoadRtfFile(rtf));
    Save(pane, "rtf-mail.png");
}

// A body over the budget of rich text: its source as plain text, with the
// line above it that says so.
TEST_F(PreviewScreens, HostileBodyAsPlainText) {
    pane.SetHeader("Unknown <x@example.com>", "A damaged body", 0);
    pane.SetToText("Ann Archer <ann@example.com>");
    pane.SetDateText("Thu 03/06/2008 08:00 AM");
    std::string body = "<p>Start of a damaged body</p>";
    // 30000 repetitions of a nine-character piece add 270000 characters and 30000 bold elements
    // after the first paragraph.
    for (int i = 0; i < 30000; ++i) body += "<b>x</b>y";
    pane.GetPreviewHost()->ShowFile(work.Write("Body.html", body));
    while (pane.GetPreviewHost()->Filling()) QCoreApplication::processEvents();
    Save(pane, "hostile-body.png");
}

TEST_F(PreviewScreens, ContactDetails) {
    // Item type 9, one of the split types in the layout table, gives the details text a column to
    // the left of the body; the body comes from ShowText, not from a file.
    pane.SetHeader("Ann Archer", "Ann Archer", 9);
    pane.SetToText("");
    pane.SetDateText("Wed 03/05/2008 11:15 AM");
    pane.SetDetailsText(
        "First Name : Ann\r\nLast Name : Archer\r\nCompany : Example Ltd\r\nJob Title : "
        "Controller\r\nFull Name : Ann Archer\r\nPhone Number Busness     : +1 555 0100\r\n"
        "Phone Number Mobile      : +1 555 0199\r\nBusness Address city          : Springfield\r\n"
        "Busness Address street        : 1 Main Street\r\n");
    pane.GetPreviewHost()->ShowText("Met at the spring fair.\nPrefers e-mail before noon.");
    Save(pane, "contact-details.png");
}

// A message none of whose files could be written (a full disk), and one
// that shows whole but whose attachment list could not be written.
TEST_F(PreviewScreens, FilesThatCouldNotBeWritten) {
    pane.SetHeader("Carol Clark <carol@example.com>", "RE: Quarterly figures", 0);
    pane.SetToText("Ann Archer <ann@example.com>");
    pane.SetDateText("Mon 03/03/2008 09:00 AM");
    pane.SetAttachments({"chart.png", "Quarterly report.pdf"});
    CMailPreviewHost* host = pane.GetPreviewHost();
    // The body is emptied first, so the first picture shows the failure text over no body.
    host->ShowText("");
    // WriteFailureText turns a folder and an errno into the text the host shows; ENOSPC is the
    // full-disk case.
    host->ShowFailure(WriteFailureText({"/home/ann/Recovery/TempBkp/CommonFunctions", ENOSPC}));
    Save(pane, "full-work-folder.png");

    // The same host then shows a real body, followed by a failure for another folder with EDQUOT,
    // so the second picture holds both the body and the failure text.
    host->ShowFile(work.Write("Body.html", "<p>Hello Ann,</p><p>The figures are attached.</p>"));
    host->ShowFailure(WriteFailureText({"/tmp/valdor-Xa81Qz/Temp", EDQUOT}));
    Save(pane, "full-temporary-folder.png");
}

}  // namespace
