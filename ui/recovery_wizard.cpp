/*
 * Builds the wizard sheet: a classic-style QWizard with a help link label pinned to its lower-left
 * corner. AddPage points each page back at the sheet. When the current page changes, OnPageChanged
 * calls that page's OnSetActive so it can set the sheet's title, buttons and help topic. Clicking
 * the link sends the current help topic to the main window as an application event.
 */
#include "ui/recovery_wizard.h"

#include <QCoreApplication>
#include <QLabel>
#include <QResizeEvent>
#include <algorithm>

#include "ui/app_events.h"
#include "ui/wizard_widgets.h"

namespace {

// Used for both the sheet's and the help link's window colour, so the link's filled background
// blends into the sheet.
const QColor kSheetColour(213, 228, 242);

// The help link sits below the pages, left of the wizard's buttons.
constexpr int kLinkX = 20;
constexpr int kLinkWidth = 280;
constexpr int kLinkHeight = 30;

}  // namespace

CTarnoPropSheet::CTarnoPropSheet(const QString& title, QWidget* parent)
    : QWizard(parent),
      m_helpLink(ui::HelpLinkLabel(
          QStringLiteral("To know more about this step, please click here."), this)) {
    setWindowTitle(title);
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoDefaultButton, false);
    QPalette sheetPalette = palette();
    sheetPalette.setColor(QPalette::Window, kSheetColour);
    setPalette(sheetPalette);
    setAutoFillBackground(true);

    m_helpLink->setObjectName(QStringLiteral("helpLink"));
    QPalette linkPalette = m_helpLink->palette();
    linkPalette.setColor(QPalette::Window, kSheetColour);
    m_helpLink->setPalette(linkPalette);
    m_helpLink->setAutoFillBackground(true);
    connect(m_helpLink, &QLabel::linkActivated, this, [this] { OnHelpLink(); });
    // Placed using the height at construction time; resizeEvent moves it to the real bottom edge
    // once the size is known.
    m_helpLink->setGeometry(kLinkX, height() - kLinkHeight, kLinkWidth, kLinkHeight);

    connect(this, &QWizard::currentIdChanged, this, &CTarnoPropSheet::OnPageChanged);
    setMinimumSize(700, 400);
}

void CTarnoPropSheet::AddPage(CWizardPage* page) {
    page->sheet = this;
    addPage(page);
}

void CTarnoPropSheet::SendHelpTopic(int topic) const {
    // The main window is the top-level window of the sheet's parent; with no parent, nothing is
    // sent.
    QWidget* mainWindow = parentWidget() ? parentWidget()->window() : nullptr;
    if (!mainWindow) return;
    AppMessageEvent event(WM_APP_SHOW_HELP_TOPIC, static_cast<quintptr>(topic), 0);
    // sendEvent delivers synchronously, so the topic is handled before this returns.
    QCoreApplication::sendEvent(mainWindow, &event);
}

void CTarnoPropSheet::resizeEvent(QResizeEvent* event) {
    QWizard::resizeEvent(event);
    // Never narrower than its text, whatever the font.
    const int width = std::max(kLinkWidth, m_helpLink->sizeHint().width());
    m_helpLink->setGeometry(kLinkX, event->size().height() - kLinkHeight, width, kLinkHeight);
    // Raised so that it stays on top of sibling widgets in the same area.
    m_helpLink->raise();
}

void CTarnoPropSheet::OnPageChanged(int id) {
    // Only pages derived from CWizardPage get OnSetActive; the qobject_cast skips plain
    // QWizardPage pages.
    if (auto* wizardPage = qobject_cast<CWizardPage*>(page(id))) wizardPage->OnSetActive();
}
