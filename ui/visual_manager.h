#pragma once
// How the frame's bars are painted in the current look. The default manager
// leaves every bar to the Qt style; the 2007 look paints the main tool bar in
// light blue with the program's banner at its right end and the background
// strip stretched over the rest.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

class QPainter;

class CVisualManager {
public:
    virtual ~CVisualManager() = default;

    // Paints the background of a bar; false leaves it to the style.
    virtual bool OnFillBarBackground(QPainter& painter, QWidget* bar, const QRect& client);

    // The manager in use (never null) and its replacement.
    static CVisualManager* Instance();
    static void SetInstance(std::unique_ptr<CVisualManager> manager);

    // The bars the frame made: they keep the style's own drawing.
    static void RecordBars(QWidget* menuBar, QWidget* toolBar, QWidget* statusBar,
                           QWidget* listToolBar);
    static bool IsMenuBar(const QWidget* bar);
    static bool IsFrameToolBar(const QWidget* bar);
    static bool IsStatusBar(const QWidget* bar);
    static bool IsListToolBar(const QWidget* bar);
};

class CTarnoBCGPVisualManager2007 : public CVisualManager {
public:
    static constexpr int kLeftStripWidth = 217;

    // The two pictures default to the program's resources; tests hand in
    // their own (a null image stands for a missing one).
    CTarnoBCGPVisualManager2007();
    CTarnoBCGPVisualManager2007(QImage rightPicture, QImage strip);

    bool OnFillBarBackground(QPainter& painter, QWidget* bar, const QRect& client) override;

    static QColor Background() { return QColor(221, 233, 248); }

private:
    QImage m_right;  // drawn unscaled at the bar's lower right corner
    QImage m_strip;  // stretched over the rest of the bar
};
