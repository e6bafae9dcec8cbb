#pragma once
// The recovery wizard: the source page and the recovery-mode page in a
// wizard with a help link under the pages.

#include <QString>
#include <QWizard>
#include <QWizardPage>

class QLabel;
class CTarnoPropSheet;

// Help topics the wizard asks the main window to open.
constexpr int kHelpTopicSourcePage = 204;
constexpr int kHelpTopicModePage = 203;
constexpr int kHelpTopicAutomaticScan = 205;
constexpr int kHelpTopicAdvanceScan = 200;

// A page of the wizard: it sets the sheet's title, buttons and help topic
// each time it is shown, going forward or back.
class CWizardPage : public QWizardPage {
    Q_OBJECT
public:
    using QWizardPage::QWizardPage;
    virtual void OnSetActive() = 0;

    CTarnoPropSheet* sheet = nullptr;  // not owned; set by the owner before the wizard runs
};

class CTarnoPropSheet : public QWizard {
    Q_OBJECT
public:
    // The title shows only until the first page becomes active.
    CTarnoPropSheet(const QString& title, QWidget* parent);

    // Adds a page and makes this sheet its sheet.
    void AddPage(CWizardPage* page);

    int HelpTopic() const { return m_helpTopic; }
    void SetHelpTopic(int topic) { m_helpTopic = topic; }
    QLabel* HelpLink() const { return m_helpLink; }

    // Sends the help topic to the main window (the sheet's parent window).
    void SendHelpTopic(int topic) const;
    void OnHelpLink() const { SendHelpTopic(m_helpTopic); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnPageChanged(int id);

    QLabel* m_helpLink;
    int m_helpTopic = kHelpTopicSourcePage;
};
