#pragma once
// The body view of the preview pane: a read-only text view for plain texts
// and RTF files, and a browser view for text, HTML and MIME HTML part files,
// one shown at a time. Neither runs script, follows a link or loads anything
// beyond the message's own parts and the work folder (ui/preview_resources.h),
// and neither lets the user edit or navigate: Enter, Escape and Backspace,
// right clicks and double clicks do nothing, and there is no context menu.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWidget>
#include <string>

#include "engine/ports.h"

class QTextBrowser;
class QTextDocument;
class QTextEdit;

class CMailPreviewHost : public QWidget, public IPreviewHost {
    Q_OBJECT
public:
    explicit CMailPreviewHost(QWidget* parent = nullptr);

    void ShowText(const std::string& text) override;
    void ShowFile(const std::string& path) override;
    bool LoadRtfFile(const std::string& path) override;

    // The folder whose files a shown body may refer to (the extraction's work
    // folder); empty allows none.
    void SetWorkFolder(const std::string& folder);

    QTextEdit* RichEdit() const { return m_richEdit; }
    QTextBrowser* Browser() const { return m_browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowBrowser(bool browser);
    // Puts a fresh document on the view (the previous one and what it loaded go with it).
    QTextDocument* NewDocument(QTextEdit* view, QHash<QString, QByteArray> contentParts = {});

    QTextEdit* m_richEdit;
    QTextBrowser* m_browser;
    QString m_workFolder;
};
