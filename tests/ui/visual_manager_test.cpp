#include "ui/visual_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QToolBar>

#include "ui/main_frame.h"

namespace {

const QColor kRed(255, 0, 0), kGreen(0, 160, 0), kBlue = CTarnoBCGPVisualManager2007::Background();

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Paints a bar of the given size through the manager onto white.
QImage Paint(CVisualManager& manager, QWidget& bar, QSize size, bool* painted = nullptr) {
    bar.resize(size);
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    const bool done = manager.OnFillBarBackground(p, &bar, QRect(QPoint(), size));
    if (painted) *painted = done;
    return out;
}

class VisualManager : public testing::Test {
protected:
    void SetUp() override { CVisualManager::RecordBars(&menu, &tool, &status, &list); }
    void TearDown() override { CVisualManager::RecordBars(nullptr, nullptr, nullptr, nullptr); }

    QWidget menu, tool, status, list, other;
    // The right picture 100 x 20 in red, the strip 4 pixels wide in green.
    CTarnoBCGPVisualManager2007 manager{Solid(100, 20, kRed), Solid(4, 20, kGreen)};
};

TEST_F(VisualManager, WideBarBannerAtTheRightStripOverTheRest) {
    const QImage img = Paint(manager, tool, QSize(400, 30));
    EXPECT_EQ(img.pixelColor(350, 5), kBlue);    // above the pictures: the fill
    EXPECT_EQ(img.pixelColor(350, 25), kRed);    // the banner, one pixel low
    EXPECT_EQ(img.pixelColor(350, 10), kBlue);   // its top row starts at H - h + 1
    EXPECT_EQ(img.pixelColor(250, 15), kGreen);  // the strip left of it
    EXPECT_EQ(img.pixelColor(5, 15), kGreen);
    EXPECT_EQ(img.pixelColor(5, 5), kBlue);
}

TEST_F(VisualManager, NarrowerBarsAreCoveredByTheLeftStrip) {
    const struct {
        int width;
        int x;
        QColor colour;
    } table[] = {
        {250, 200, kGreen},  // the 217-pixel strip covers the banner's left part
        {250, 230, kRed},
        {60, 30, kGreen},  // narrower than the banner: the strip covers the whole bar
        {60, 59, kGreen},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.width << " at " << row.x);
        EXPECT_EQ(Paint(manager, tool, QSize(row.width, 30)).pixelColor(row.x, 25), row.colour);
    }
}

TEST_F(VisualManager, OtherBarsKeepTheStylesDrawing) {
    for (QWidget* bar : {&menu, &status, &list}) {
        bool painted = true;
        const QImage img = Paint(manager, *bar, QSize(300, 30), &painted);
        EXPECT_FALSE(painted);
        EXPECT_EQ(img.pixelColor(150, 15), QColor(Qt::white));
    }
    // A bar the frame did not record gets the pictures but not the fill.
    EXPECT_EQ(Paint(manager, other, QSize(400, 30)).pixelColor(350, 5), QColor(Qt::white));
}

TEST_F(VisualManager, MissingPicturesLeaveTheFillAlone) {
    CTarnoBCGPVisualManager2007 missing{QImage(), Solid(4, 20, kGreen)};
    const QImage img = Paint(missing, tool, QSize(400, 30));
    for (QPoint p : {QPoint(5, 25), QPoint(350, 25), QPoint(200, 2)})
        EXPECT_EQ(img.pixelColor(p), kBlue);
}

TEST(FrameToolBar, ThePaintedToolBarFollowsTheLook) {
    CMainFrame frame;
    frame.resize(1100, 700);
    frame.show();
    QApplication::processEvents();
    QToolBar* bar = frame.MainToolBar();
    const QImage blue = bar->grab().toImage();
    // The fill above the banner, left of the buttons' texts... and the banner itself.
    const QColor corner = blue.pixelColor(blue.width() - 300, 1);
    EXPECT_EQ(corner, kBlue);
    EXPECT_NE(blue.pixelColor(blue.width() - 20, blue.height() - 10), kBlue);
    frame.OnApplicationLook(cmd::kLookVS2005);
    const QImage plain = bar->grab().toImage();
    EXPECT_NE(plain.pixelColor(plain.width() - 300, 1), kBlue);
    frame.OnApplicationLook(cmd::kLookOffice2007Blue);
}

}  // namespace
