#include "ui/about_dialog.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/desktop_open.h"
#include "ui/dialog_buttons.h"
#include "ui/link_label.h"

CValdorAboutDlg::CValdorAboutDlg(QWidget* parent)
    : QDialog(parent),
      m_support(new CLinkLabel(ui::MakerSupportMail(), this)),
      m_sales(new CLinkLabel(ui::MakerSalesMail(), this)),
      m_web(new CLinkLabel(ui::MakerWebSite(), this)) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Valdor for Exchange Server - Version 10.10.01"));
    // Without auto-fill, the Window colour set below would not be painted behind the children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(213, 228, 242));
    setPalette(pal);

    auto* banner = new QLabel(this);
    banner->setPixmap(QPixmap(QStringLiteral(":/banner.png")));
    banner->setAlignment(Qt::AlignCenter);
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/logo.png")));
    logo->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(this);
    // Plain text, so nothing in the string is read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setText(
        QStringLiteral("Valdor for Exchange Server Version 10.10.01\n"
                       "Copyright (C) 2026 Valdor Software. All rights reserved."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(6);
    layout->addWidget(banner);
    layout->addSpacing(6);
    layout->addWidget(logo);
    layout->addWidget(text);
    layout->addSpacing(4);
    // Added as web, sales, support, which is their top-to-bottom order on screen and differs from
    // the member order.
    for (CLinkLabel* link : {m_web, m_sales, m_support}) {
        link->setAlignment(Qt::AlignCenter);
        layout->addWidget(link, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(6);
    ui::AddDialogButtons(this, layout, QDialogButtonBox::Ok);

    connect(m_web, &CLinkLabel::clicked, this,
            [] { ui::OpenWithDesktop(QUrl(ui::MakerWebSite())); });
    connect(m_sales, &CLinkLabel::clicked, this,
            [] { ui::OpenWithDesktop(QUrl(QStringLiteral("mailto:") + ui::MakerSalesMail())); });
    connect(m_support, &CLinkLabel::clicked, this,
            [] { ui::OpenWithDesktop(QUrl(QStringLiteral("mailto:") + ui::MakerSupportMail())); });
}
