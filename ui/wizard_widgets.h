#pragma once
// Small pieces the wizard's pages share: white pages, bold captions, help
// links that only notify.

#include <QString>

class QLabel;
class QWidget;

namespace ui {

// Paints the page white, with black text.
void MakeWhitePage(QWidget* page);
// A caption in the bold font of the wizard.
QLabel* BoldLabel(const QString& text, QWidget* parent);
// A hyperlink label whose click is only reported by linkActivated.
QLabel* HelpLinkLabel(const QString& text, QWidget* parent);
// A word-wrapped explanation line.
QLabel* HintLabel(const QString& text, QWidget* parent);

}  // namespace ui
