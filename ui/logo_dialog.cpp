/*
 * Shows the logo image at the top-left of a 280 by 146 widget.
 */
#include "ui/logo_dialog.h"

#include <QLabel>

CDlgLogo::CDlgLogo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logoDialog"));
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/logo.png")));
    logo->move(0, 0);
    resize(280, 146);
}
