#pragma once
// Opening a file or an address with the desktop's default handler, and the
// maker's addresses the program links to. Tests answer the opening instead of
// the desktop.

#include <QString>
#include <QUrl>
#include <functional>

namespace ui {

// Opens the address with the desktop's handler (or the test's opener); false
// when that failed.
bool OpenWithDesktop(const QUrl& url);

// Receives every address instead of the desktop, while set; an empty function
// opens them again.
using DesktopOpener = std::function<bool(const QUrl& url)>;
void SetDesktopOpener(DesktopOpener opener);

// The maker's web site and mail addresses: kept in the settings file (section
// "Maker"), with placeholders until someone sets them.
QString MakerWebSite();
QString MakerSalesMail();
QString MakerSupportMail();

}  // namespace ui
