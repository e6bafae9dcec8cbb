#pragma once
// The preview pane: a header for the selected item (a frame coloured by its
// type, the subject, sender, date and recipients, and the attachment row)
// above the body host and, for contacts, tasks, appointments, journal entries
// and distribution lists, a read-only details text beside it.

#include <QColor>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "engine/ports.h"

class CMailPreviewHost;
class QListWidget;
class QTextEdit;

class CZorvaneMailPreviewView : public QWidget, public IPreviewView {
    Q_OBJECT
public:
    explicit CZorvaneMailPreviewView(QWidget* parent = nullptr);

    CMailPreviewHost* GetPreviewHost() const { return m_previewHost; }

    // A new item (type -1 for none): its sender, subject and type code. The
    // attachment row stays hidden until SetAttachments names some.
    void SetHeader(const std::string& from, const std::string& subject, int itemType);
    void SetToText(const std::string& text) override;
    void SetDateText(const std::string& text) override;
    void SetDetailsText(const std::string& text) override;
    // Shows the names last first; a name without a dot gets ".msg".
    void SetAttachments(const std::vector<std::string>& names) override;

    void LayoutPanes(bool attachmentRowShown, int cx, int cy);

    QListWidget* AttachmentList() const { return m_attachmentList; }
    QTextEdit* Details() const { return m_details; }
    bool AttachmentRowShown() const { return m_rowShown; }
    // The header's texts as painted.
    QString FromText() const { return m_fromText; }
    QString ToText() const { return m_toText; }
    QString SubjectText() const { return m_subjectText; }
    QString DateText() const { return m_dateText; }
    int ItemType() const { return m_itemType; }

    // The frame colour of an item type code.
    static QColor ItemTypeColour(int itemType);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CMailPreviewHost* m_previewHost;
    QListWidget* m_attachmentList;
    QTextEdit* m_details;
    bool m_attachmentsPresent = false;
    // Empty until an item is chosen: no placeholder words in the header.
    QString m_fromText;
    QString m_toText;
    QString m_subjectText;
    QString m_dateText;
    int m_margin = 7;
    int m_headerHeight = 100;
    bool m_rowShown = false;
    int m_itemType = 0;
};
