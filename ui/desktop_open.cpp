/*
 * Sends each address to a replaceable opener held in one function-local static, or to the desktop
 * services when none is set. The maker's addresses are read from the settings, with built-in
 * fallbacks.
 */
#include "ui/desktop_open.h"

#include <QDesktopServices>

#include "ui/app_settings.h"

namespace ui {
namespace {
DesktopOpener& Opener() {
    static DesktopOpener opener;
    return opener;
}

QString MakerValue(const char* name, const char* fallback) {
    auto settings = OpenAppSettings();
    return settings->value(QStringLiteral("Maker/") + QLatin1String(name), QLatin1String(fallback))
        .toString();
}
}  // namespace

bool OpenWithDesktop(const QUrl& url) {
    // A set opener takes every address; an empty function sends them to the desktop again.
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(url);
}

void SetDesktopOpener(DesktopOpener opener) { Opener() = std::move(opener); }

QString MakerWebSite() { return MakerValue("WebSite", "https://www.example.com/valdor/"); }
QString MakerSalesMail() { return MakerValue("SalesMail", "sales@example.com"); }
QString MakerSupportMail() { return MakerValue("SupportMail", "support@example.com"); }

}  // namespace ui
