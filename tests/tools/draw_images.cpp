// Draws the program's images into res/: the 13 folder images, the tool-bar
// buttons, the banner with its background strip, the logo, the progress
// window's header and the busy animation. Build and run it by hand when an
// image changes:
//   g++ -std=c++20 -fPIC tests/tools/draw_images.cpp -o /tmp/draw_images \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/draw_images res

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The output folder from the command line; each image path given to Save is relative to it.
QString g_out;

// Creates missing subfolders such as folders/ or toolbar/ first. A failed save is reported on
// stderr, and the remaining images are still drawn.
void Save(const QImage& img, const QString& name) {
    const QString path = g_out + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    if (!img.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Premultiplied ARGB filled with transparent, so any pixel that nothing paints stays see-through
// in the saved PNG.
QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Each image gets its own antialiased painter. The painter is ended before saving so that all
// drawing has reached the image.
void Draw(int w, int h, const QString& name, const std::function<void(QPainter&)>& fn) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    fn(p);
    p.end();
    Save(img, name);
}

// Shared dark outline colour for the line-drawn 16-pixel images.
const QColor kOutline(60, 60, 70);

// A yellow folder with an optional emblem drawn over its lower right.
void Folder(QPainter& p, const QColor& body = QColor(240, 196, 80)) {
    // The tab is drawn first in a darker shade, and the body drawn after it covers the tab's lower
    // part. The half-pixel coordinates put the 1-pixel pen on whole pixel rows, which keeps the
    // edges sharp.
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body.darker(115));
    p.drawRoundedRect(QRectF(1.5, 3.5, 6, 3), 1, 1);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9.5), 1.2, 1.2);
}

// The flap's point sits 55% of the way down; for the 6.5-high envelope at y 7.5 that is about y
// 11.1.
void Envelope(QPainter& p, const QRectF& r, const QColor& fill = Qt::white) {
    p.setPen(QPen(kOutline, 1));
    p.setBrush(fill);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.55);
    flap.lineTo(r.topRight());
    // The flap is only stroked, so it does not paint a filled triangle over the envelope's face.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// The head is two 3.5-pixel strokes swept back 0.7 radians on either side of the shaft. The angle
// comes from atan2, so any direction works: for a rightward arrow a is 0 and both head ends sit
// 2.68 left of the tip, at 2.25 above and 2.25 below it.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const QPointF l = to - QPointF(std::cos(a - 0.7) * 3.5, std::sin(a - 0.7) * 3.5);
    const QPointF r = to - QPointF(std::cos(a + 0.7) * 3.5, std::sin(a + 0.7) * 3.5);
    p.drawLine(to, l);
    p.drawLine(to, r);
}

// A database: a shaded cylinder in the rectangle, its caps cap high.
void Cylinder(QPainter& p, const QRectF& r, double cap, double pen) {
    // A horizontal gradient, dark at both edges and light in the middle, gives the rounded
    // shading.
    QLinearGradient g(r.left(), 0, r.right(), 0);
    g.setColorAt(0, QColor(80, 110, 165));
    g.setColorAt(0.5, QColor(165, 192, 235));
    g.setColorAt(1, QColor(60, 88, 142));
    p.setPen(QPen(QColor(35, 52, 90), pen));
    p.setBrush(g);
    QPainterPath body;
    // Goes down the left side, along the lower half of a cap-high ellipse at the bottom (arc from
    // 180 degrees, sweep 180), then up the right side. The top is left open because the cap
    // ellipse is drawn over it next.
    body.moveTo(r.left(), r.top() + cap / 2);
    body.lineTo(r.left(), r.bottom() - cap / 2);
    body.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
    body.lineTo(r.right(), r.top() + cap / 2);
    p.drawPath(body);
    p.setBrush(QColor(198, 214, 241));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree, hence 180 * 16. The lower half of a second ellipse,
    // one cap below the top, draws a band line across the body.
    p.drawArc(QRectF(r.left(), r.top() + cap, r.width(), cap), 180 * 16, 180 * 16);
}

void FolderImages() {
    const QString dir = "folders/%1.png";
    // Zero-pads to two digits, so 0 gives folders/00.png and 12 gives folders/12.png.
    auto name = [&](int i) { return dir.arg(i, 2, 10, QLatin1Char('0')); };
    // 0: a plain document (not used by the tree, kept for completeness).
    Draw(16, 16, name(0), [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        // Three text lines at y 5, 8 and 11, each offset half a pixel to land on whole pixels.
        for (int y = 5; y <= 11; y += 3) p.drawLine(QPointF(5.5, y + 0.5), QPointF(10.5, y + 0.5));
    });
    // 1: calendar.
    Draw(16, 16, name(1), [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.setBrush(QColor(200, 50, 50));
        p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 110, 140));
        // A 3-by-4 grid of day cells, 3 pixels apart across and 2.3 pixels apart down, below the
        // red header.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) p.drawRect(QRectF(3 + c * 3, 7.5 + r * 2.3, 2, 1.5));
    });
    // 2: drafts: a folder with a pencil.
    Draw(16, 16, name(2), [](QPainter& p) {
        Folder(p);
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(250, 210, 60));
        // A slanted pencil from a point near the folder's bottom up to its upper right, drawn over
        // the folder.
        QPolygonF pencil({{8, 14}, {9, 11}, {14.5, 5.5}, {15.5, 6.5}, {10, 12}});
        p.drawPolygon(pencil);
    });
    // 3: inbox: a folder with an envelope.
    Draw(16, 16, name(3), [](QPainter& p) {
        Folder(p);
        Envelope(p, QRectF(5.5, 7.5, 9, 6.5));
    });
    // 4: journal: a bound book.
    Draw(16, 16, name(4), [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(QColor(70, 130, 90));
        p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1, 1);
        p.setBrush(QColor(240, 240, 230));
        p.drawRect(QRectF(5.5, 4.5, 6, 4));
        p.setPen(QPen(QColor(40, 90, 60), 1));
        p.drawLine(QPointF(4.5, 2), QPointF(4.5, 14));
    });
    // 5: sticky notes.
    Draw(16, 16, name(5), [](QPainter& p) {
        p.setPen(QPen(QColor(150, 130, 40), 1));
        p.setBrush(QColor(255, 236, 120));
        QPolygonF note({{1.5, 1.5}, {14.5, 1.5}, {14.5, 10.5}, {10.5, 14.5}, {1.5, 14.5}});
        // The outline leaves the lower right corner cut off, and the darker triangle drawn next
        // fills that cut as a folded corner.
        p.drawPolygon(note);
        p.setBrush(QColor(230, 205, 90));
        p.drawPolygon(QPolygonF({{14.5, 10.5}, {10.5, 10.5}, {10.5, 14.5}}));
    });
    // 6: outbox: a folder with an arrow out.
    Draw(16, 16, name(6), [](QPainter& p) {
        Folder(p);
        Arrow(p, {5, 11}, {14, 11}, QColor(30, 110, 200));
    });
    // 7: sent items: an envelope with a green arrow.
    Draw(16, 16, name(7), [](QPainter& p) {
        Envelope(p, QRectF(1.5, 4.5, 11, 8));
        Arrow(p, {8, 13.5}, {14.5, 7.5}, QColor(40, 150, 60));
    });
    // 8: tasks: a clipboard with a check mark.
    Draw(16, 16, name(8), [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(QColor(190, 150, 100));
        p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13.5), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 3.5, 7, 10));
        p.setPen(QPen(QColor(40, 150, 60), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Round caps and joins keep the 2-pixel check mark from ending in square corners at this
        // size.
        p.drawPolyline(QPolygonF({{5.5, 8.5}, {7.5, 10.5}, {11, 5.5}}));
    });
    // 9: the database: a cylinder.
    Draw(16, 16, name(9), [](QPainter& p) { Cylinder(p, QRectF(2.5, 1.5, 11, 13), 4, 1); });
    // 10: a mail folder.
    Draw(16, 16, name(10), [](QPainter& p) { Folder(p); });
    // 11: contacts: a card with a person.
    Draw(16, 16, name(11), [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(QColor(235, 240, 250));
        p.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 110, 180));
        p.drawEllipse(QRectF(3, 4.5, 4, 4));
        // The chord from 0 to 180 degrees is the upper half-disc, which forms the shoulders under
        // the round head.
        p.drawChord(QRectF(2, 8.5, 6, 6), 0, 180 * 16);
        p.setBrush(QColor(120, 130, 150));
        p.drawRect(QRectF(9, 5.5, 5, 1.2));
        p.drawRect(QRectF(9, 8, 5, 1.2));
        p.drawRect(QRectF(9, 10.5, 3.5, 1.2));
    });
    // 12: a mailbox (and the grouping nodes).
    Draw(16, 16, name(12), [](QPainter& p) {
        p.setPen(QPen(QColor(30, 60, 110), 1));
        p.setBrush(QColor(60, 120, 200));
        QPainterPath box;
        box.moveTo(2.5, 14.5);
        box.lineTo(2.5, 7.5);
        // The negative sweep goes from the left over the top to the right, which makes the domed
        // top. The arc ends at (10.5, 7.5), where the flat roof continues to the right edge.
        box.arcTo(QRectF(2.5, 3.5, 8, 8), 180, -180);
        box.lineTo(13.5, 3.5 + 4);
        box.lineTo(13.5, 14.5);
        box.closeSubpath();
        p.drawPath(box);
        p.setBrush(QColor(30, 60, 110));
        p.drawRect(QRectF(4.5, 8.5, 4, 6));
        p.setPen(QPen(QColor(210, 50, 50), 1.5));
        // The red pole, then its flag drawn with no pen, on the box's right side.
        p.drawLine(QPointF(12, 7.5), QPointF(12, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 50, 50));
        p.drawRect(QRectF(12, 1.5, 3, 2.5));
    });
}

void ToolBarImages() {
    // Repair: a database with a wrench.
    Draw(32, 32, "toolbar/repair.png", [](QPainter& p) {
        // A larger cylinder with an 8-pixel cap fills most of the 32-pixel button and leaves the
        // lower right for the wrench.
        Cylinder(p, QRectF(3, 2, 20, 25), 8, 1.2);
        // The wrench.
        p.save();
        p.translate(22, 21);
        p.rotate(-45);
        p.setPen(QPen(QColor(70, 70, 75), 1));
        p.setBrush(QColor(200, 200, 205));
        p.drawRoundedRect(QRectF(-2.5, -2, 5, 14), 1.5, 1.5);
        QPainterPath head;
        head.addEllipse(QPointF(0, -4), 5.5, 5.5);
        QPainterPath jaw;
        jaw.addRect(QRectF(-2, -11, 4, 7));
        // Subtracting a rectangle from the circle's top half cuts the open jaw out of the round
        // head. The handle runs downward from the head.
        p.drawPath(head.subtracted(jaw));
        p.restore();
    });
    // Help: a blue disc with a question mark.
    Draw(32, 32, "toolbar/help.png", [](QPainter& p) {
        // The gradient's centre is up and to the left of the disc's centre at (16, 16), which puts
        // the highlight at the top left.
        QRadialGradient g(QPointF(12, 10), 18);
        g.setColorAt(0, QColor(120, 175, 245));
        g.setColorAt(1, QColor(30, 90, 180));
        p.setPen(QPen(QColor(20, 60, 130), 1.2));
        p.setBrush(g);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        // If this font family is missing, Qt substitutes another, so the glyph can differ between
        // machines.
        QFont f("DejaVu Sans", 16, QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, "?");
    });
}

// The banner: the program's name on a blue gradient that fades in from the
// tool bar's own colour at its left edge, with the maker's address below.
void Banner() {
    const int w = 450, h = 54;
    const QColor toolBar(221, 233, 248);
    Draw(w, h, "banner.png", [&](QPainter& p) {
        // The gradient starts at the tool bar's colour, so the banner's left edge blends into the
        // tool bar.
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, toolBar);
        g.setColorAt(0.35, QColor(120, 165, 225));
        g.setColorAt(1, QColor(28, 72, 150));
        p.fillRect(QRect(0, 0, w, h), g);
        // A few soft arcs for depth.
        p.setPen(QPen(QColor(255, 255, 255, 40), 10));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(w - 180, -60, 260, 150));
        p.setPen(QPen(QColor(255, 255, 255, 25), 6));
        p.drawEllipse(QRectF(w - 300, -40, 240, 160));
        QFont title("DejaVu Sans", 15, QFont::Bold);
        p.setFont(title);
        // The same title is drawn first in translucent black one pixel right and down, then in
        // white on top, which gives a drop shadow.
        p.setPen(QColor(0, 0, 0, 70));
        // The text box runs from x 120 to 438, so right alignment leaves a 12-pixel margin on a
        // 450-wide banner.
        p.drawText(QRectF(121, 7, w - 132, 26), Qt::AlignRight | Qt::AlignVCenter,
                   "Valdor for Exchange Server");
        p.setPen(Qt::white);
        p.drawText(QRectF(120, 6, w - 132, 26), Qt::AlignRight | Qt::AlignVCenter,
                   "Valdor for Exchange Server");
        QFont small("DejaVu Sans", 8);
        p.setFont(small);
        p.setPen(QColor(225, 235, 250));
        p.drawText(QRectF(120, 32, w - 132, 16), Qt::AlignRight | Qt::AlignVCenter,
                   "Mailbox recovery for damaged Exchange databases");
    });
    // The strip is 8 pixels wide and matches the banner's height: a vertical gradient just lighter
    // and darker than the tool bar colour, with a blue line on the last row.
    Draw(8, h, "banner_strip.png", [&](QPainter& p) {
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, toolBar.lighter(104));
        g.setColorAt(1, toolBar.darker(104));
        p.fillRect(QRect(0, 0, 8, h), g);
        p.setPen(QColor(170, 195, 230));
        p.drawLine(0, h - 1, 8, h - 1);
    });
}

// The logo: a blue shield with a white "V" and a database outline.
void Logo(int side, const QString& name) {
    Draw(side, side, name, [&](QPainter& p) {
        // The shape is designed on a 64-unit grid and scaled to the requested side; at 48 pixels
        // the factor is 0.75.
        p.scale(side / 64.0, side / 64.0);
        QLinearGradient g(0, 0, 0, 64);
        g.setColorAt(0, QColor(80, 140, 225));
        g.setColorAt(1, QColor(20, 60, 140));
        QPainterPath shield;
        // The shield starts at the top point, runs out to the upper right corner, curves down to
        // the bottom point at y 61, and curves back up to the upper left corner.
        shield.moveTo(32, 3);
        shield.lineTo(58, 12);
        shield.cubicTo(58, 38, 48, 52, 32, 61);
        shield.cubicTo(16, 52, 6, 38, 6, 12);
        shield.closeSubpath();
        p.setPen(QPen(QColor(15, 40, 100), 2));
        p.setBrush(g);
        p.drawPath(shield);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // A thick round-capped white V, symmetrical about x 32.
        p.drawPolyline(QPolygonF({{19, 18}, {32, 46}, {45, 18}}));
    });
}

void ProgressHeader() {
    const int w = 400, h = 40;
    Draw(w, h, "progress_banner.png", [&](QPainter& p) {
        QLinearGradient g(0, 0, w, 0);
        // The gradient runs dark to light, the reverse of the banner's.
        g.setColorAt(0, QColor(28, 72, 150));
        g.setColorAt(1, QColor(120, 165, 225));
        p.fillRect(QRect(0, 0, w, h), g);
        QFont f("DejaVu Sans", 11, QFont::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(14, 0, w - 20, h), Qt::AlignLeft | Qt::AlignVCenter,
                   "Valdor for Exchange Server");
    });
}

// The busy animation: eight frames of a ring of dots whose bright dot turns.
void Busy() {
    // The eight frames sit side by side in one 256-by-32 strip.
    const int side = 32, frames = 8;
    QImage img = Canvas(side * frames, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int f = 0; f < frames; ++f) {
        for (int d = 0; d < frames; ++d) {
            // Subtracting a quarter turn puts dot 0 at the top, and later dots follow clockwise in
            // screen coordinates.
            const double a = 2 * M_PI * d / frames - M_PI / 2;
            // age counts how many steps a dot trails the frame's bright dot, kept within 0 to 7.
            // For example, f 0 and d 1 give age 7 and alpha 255 - 196 = 59, while age 0 gets full
            // alpha and the larger 3.6 radius.
            const int age = (f - d + frames) % frames;
            QColor c(40, 100, 200);
            c.setAlpha(255 - age * 28);
            p.setBrush(c);
            const double r = age == 0 ? 3.6 : 3.0;
            // The dots lie on a circle of radius 11 around the centre of frame f, at (f * 32 + 16,
            // 16).
            p.drawEllipse(QPointF(f * side + side / 2.0 + std::cos(a) * 11,
                                  side / 2.0 + std::sin(a) * 11),
                          r, r);
        }
    }
    p.end();
    Save(img, "busy.png");
}

}  // namespace

int main(int argc, char** argv) {
    // Created before anything else because text and font drawing need a running GUI application.
    QGuiApplication app(argc, argv);
    // Exits with 2 and a usage line unless exactly one folder argument is given.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <res folder>\n", argv[0]);
        return 2;
    }
    // The folder argument is decoded with the local 8-bit encoding.
    g_out = QString::fromLocal8Bit(argv[1]);
    FolderImages();
    ToolBarImages();
    Banner();
    // The same logo is drawn at two sizes, each scaled from the 64-unit design.
    Logo(64, "logo.png");
    Logo(48, "app_icon.png");
    ProgressHeader();
    Busy();
    return 0;
}
