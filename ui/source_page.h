#pragma once
// The recovery wizard's first page: the database file, the streaming file
// and the folder for temporary files, each with its history.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/recovery_wizard.h"

class CHistoryCombo;
class QFileDialog;
class QPushButton;

namespace ui {

// The streaming file that goes with a database (paths as bytes): the .stm
// file of the database's own name in its folder; when there is none, the one
// .stm file of that folder if it holds only one; else none (empty).
std::string MatchingStreamFile(const std::string& databasePath);

// Why the page's exclusive open of a file fails.
enum class OpenProblem { kNone, kFolder, kNotAFile, kNoPermission, kInUse, kMissing, kOther };
// Opens the file read-only as the reader does and takes its advisory lock for
// a moment; error receives errno for kOther.
OpenProblem ExclusiveOpenProblem(const std::string& path, int* error = nullptr);
// The message that names the cause and the path; empty for kNone.
QString OpenProblemMessage(OpenProblem problem, const QString& path, int error = 0);

// A file dialog for one filter such as "EDB File(*.EDB)": the label shows as
// written while the pattern matches names in either case.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const QString& filter);

}  // namespace ui

class CDlgSelectSource : public CWizardPage {
    Q_OBJECT
public:
    explicit CDlgSelectSource(QWidget* parent = nullptr);
    // Removes the work folder the page made unless it was kept.
    ~CDlgSelectSource() override;

    // The files the current recovery holds open: the exclusive-open test lets
    // the user choose them again.
    void SetOpenFiles(const QString& databasePath, const QString& streamPath);

    // Meaningful after a successful Next; the work folder is then the folder
    // the page created, with a trailing slash.
    QString GetLogPath() const { return m_logPath; }
    QString GetEdbPath() const { return m_databasePath; }
    QString GetStmPath() const { return m_streamPath; }
    QString GetTempFolderPath() const { return m_workFolderPath; }
    // The recovery takes the work folder the last Next made: the page no
    // longer removes it.
    void KeepWorkFolder() { m_madeWorkFolder.clear(); }

    void OnSetActive() override;
    // Next: checks the paths, creates the work folder, saves the histories.
    bool validatePage() override;

    // Sets the database field, then the log folder and the streaming file
    // that go with the database (FillFromDatabaseFolder).
    void FillFromDatabasePath(const QString& path);
    // The log folder and the database's streaming file (MatchingStreamFile),
    // as for a database chosen from the history list.
    void FillFromDatabaseFolder(const QString& path);
    // False when the file can be opened for reading by us alone, or is a file
    // the current recovery holds open, or the path is empty.
    bool IsFileLocked(const QString& path) const;
    // The message that says why IsFileLocked holds, or an empty text.
    QString OpenFailure(const QString& path) const;

    void OnBrowseDatabase();
    void OnBrowseStream();
    void OnBrowseTempFolder();
    void OnBrowseLogFolder();
    void OnSearch();

    // The dialogs the page runs; tests replace them. A file chooser gets the
    // filter and returns the chosen path or an empty text; a folder chooser
    // gets the start folder and returns the chosen folder or an empty text;
    // the search returns the chosen database or nothing.
    std::function<QString(const QString& filter)> chooseFile;
    std::function<QString(const QString& start)> chooseFolder;
    std::function<std::optional<QString>()> searchDatabase;

    CHistoryCombo* TempFolderField() const { return m_tempFolder; }
    CHistoryCombo* StreamField() const { return m_streamFile; }
    CHistoryCombo* LogField() const { return m_logFolder; }
    CHistoryCombo* DatabaseField() const { return m_databaseFile; }

private:
    // The first failed check's message, or an empty text.
    QString FirstFailedCheck() const;

    CHistoryCombo* m_tempFolder;
    CHistoryCombo* m_streamFile;
    CHistoryCombo* m_logFolder;  // hidden: follows the database's folder
    CHistoryCombo* m_databaseFile;
    QPushButton* m_searchButton;
    QPushButton* m_tempFolderBrowse;
    QPushButton* m_streamBrowse;
    QPushButton* m_logFolderBrowse;  // hidden
    QPushButton* m_databaseBrowse;

    QString m_logPath;
    QString m_databasePath;
    QString m_streamPath;
    QString m_workFolderPath;
    std::string m_madeWorkFolder;    // made by the last Next and not kept
    std::string m_openDatabasePath;  // canonical, as bytes
    std::string m_openStreamPath;    // canonical, as bytes
};
