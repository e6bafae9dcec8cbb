/*
 * Helpers that build the wizard's white pages and its labels. Each label is created with the given
 * parent, which then owns it.
 */
#include "ui/wizard_widgets.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace ui {

void MakeWhitePage(QWidget* page) {
    QPalette white = page->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    page->setPalette(white);
    // Without auto-fill the page would not paint its own Window colour, and the white would not
    // show.
    page->setAutoFillBackground(true);
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel* HelpLinkLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // The caption is escaped, so markup in it shows as literal text. The only link target is
    // "#help".
    label->setText(QStringLiteral("<a href=\"#help\">%1</a>").arg(text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Clicks are not opened externally; they only emit linkActivated with "#help" for the page to
    // handle.
    label->setOpenExternalLinks(false);
    return label;
}

QLabel* HintLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace ui
