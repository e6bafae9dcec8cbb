#pragma once
// "Search EDB File": the modal dialog that the source page's Search button
// opens. The user picks a folder, searches it and every folder below it for
// database files, watches them appear (newest on top), may stop, and picks
// one file.
//
//     ui::CDlgSearchEdb dialog(parent);
//     if (dialog.exec() == QDialog::Accepted) use(dialog.GetSelectedPath());
//
// The search runs on the user-interface thread inside the Search button's
// handler; the searcher's callback pumps events so that Stop, painting and the
// progress sweep keep working. While it runs, the dialog cannot be closed.

#include <QDialog>
#include <QString>
#include <functional>

#include "ui/file_searcher.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace ui {

class SearchAnimation;

class CDlgSearchEdb : public QDialog {
    Q_OBJECT

public:
    explicit CDlgSearchEdb(QWidget* parent = nullptr);
    ~CDlgSearchEdb() override;

    // The folder that was searched; after the dialog ended with OK, the file
    // the user chose.
    QString GetSelectedPath() const { return path_; }

    // True from the start of a search to its end.
    bool IsSearching() const { return searching_; }

    // Replaces the folder picker that Browse runs (tests answer it).
    using FolderPicker = std::function<QString(QWidget* parent)>;
    void SetFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

    void accept() override;  // OK: takes the selected row, or asks for one
    void reject() override;  // Cancel: not while searching

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnBrowse();
    void OnSearch();
    void OnRunSearch();
    void OnFileFound(CFileSearcher& searcher, int code);
    void SetSearchingControls(bool searching);
    void FitColumnTo(const QString& text);

    QLabel* prompt_ = nullptr;
    SearchAnimation* animation_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTreeWidget* resultList_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;

    CFileSearcher searcher_;
    QString path_;
    bool searching_ = false;
    int sweepTimer_ = 0;
    FolderPicker folderPicker_;
};

}  // namespace ui
