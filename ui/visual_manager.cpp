/*
 * Holds one process-wide bar painter and a record of the frame's menu, tool, status and list bars,
 * which the Is checks compare against. The default OnFillBarBackground returns false, so the Qt
 * style paints every bar. The 2007 manager declines the menu, list and status bars. It fills the
 * frame tool bar with Background(), then, if both pictures loaded, draws the banner at the lower
 * right and the strip to its left. Until RecordBars runs, no bar matches any check.
 */
#include "ui/visual_manager.h"

#include <QPainter>

namespace {
struct Bars {
    QPointer<QWidget> menuBar, toolBar, statusBar, listToolBar;
};
Bars& RecordedBars() {
    static Bars bars;
    return bars;
}
std::unique_ptr<CVisualManager>& Current() {
    // Created on first use, so Instance never returns null.
    static std::unique_ptr<CVisualManager> manager = std::make_unique<CVisualManager>();
    return manager;
}
bool Is(const QPointer<QWidget>& recorded, const QWidget* bar) {
    // A null bar never matches. A recorded bar that has since been deleted reads back as null
    // through QPointer, so it matches nothing.
    return bar && recorded.data() == bar;
}
}  // namespace

bool CVisualManager::OnFillBarBackground(QPainter&, QWidget*, const QRect&) { return false; }

CVisualManager* CVisualManager::Instance() { return Current().get(); }

void CVisualManager::SetInstance(std::unique_ptr<CVisualManager> manager) {
    // A null argument keeps the current manager. Otherwise the previous manager is destroyed, and
    // earlier Instance results then point at freed memory.
    if (manager) Current() = std::move(manager);
}

void CVisualManager::RecordBars(QWidget* menuBar, QWidget* toolBar, QWidget* statusBar,
                                QWidget* listToolBar) {
    // Replaces all four records together; passing null for one leaves no bar of that kind.
    RecordedBars() = {menuBar, toolBar, statusBar, listToolBar};
}

bool CVisualManager::IsMenuBar(const QWidget* bar) { return Is(RecordedBars().menuBar, bar); }
bool CVisualManager::IsFrameToolBar(const QWidget* bar) { return Is(RecordedBars().toolBar, bar); }
bool CVisualManager::IsStatusBar(const QWidget* bar) { return Is(RecordedBars().statusBar, bar); }
bool CVisualManager::IsListToolBar(const QWidget* bar) {
    return Is(RecordedBars().listToolBar, bar);
}

CTarnoBCGPVisualManager2007::CTarnoBCGPVisualManager2007()
    : CTarnoBCGPVisualManager2007(QImage(QStringLiteral(":/banner.png")),
                                  QImage(QStringLiteral(":/banner_strip.png"))) {}

CTarnoBCGPVisualManager2007::CTarnoBCGPVisualManager2007(QImage rightPicture, QImage strip)
    : m_right(std::move(rightPicture)), m_strip(std::move(strip)) {}

bool CTarnoBCGPVisualManager2007::OnFillBarBackground(QPainter& painter, QWidget* bar,
                                                      const QRect& client) {
    if (!bar || IsMenuBar(bar) || IsListToolBar(bar) || IsStatusBar(bar)) return false;
    const int W = bar->width();
    const int H = bar->height();
    if (IsFrameToolBar(bar)) painter.fillRect(client, Background());
    if (m_right.isNull() || m_strip.isNull()) return true;

    const int wA = m_right.width();
    const int hA = m_right.height();
    // The banner's top sits one pixel lower than plain bottom alignment would put it: for a 600x40
    // bar and a 200x30 banner it lands at (400, 11).
    painter.drawImage(QPoint(W - wA, H - hA + 1), m_right);
    // Takes the strip's full width but only as many rows as the banner has.
    const QRect source(0, 0, m_strip.width(), hA);
    // A bar narrower than the banner leaves no strip to its left.
    if (W - wA > 0) painter.drawImage(QRect(0, H - hA, W - wA, hA), m_strip, source);
    // Normally kLeftStripWidth; a bar narrower than the banner gets the strip over its whole
    // width.
    const int left = W >= wA ? kLeftStripWidth : W;
    if (left > 0) painter.drawImage(QRect(0, H - hA, left, hA), m_strip, source);
    return true;
}
