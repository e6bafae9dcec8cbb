/*
 * Backs the wizard's source page: the user picks an EDB database, its streaming file and a temp
 * folder, and Next checks them and creates a private work folder. Free helpers in ui pair a
 * database with its .stm file by name, and test whether a path opens read-only under an exclusive
 * advisory lock, turning each failure into a message. On Next, validatePage copies the field texts
 * into members and FirstFailedCheck returns the first failing message in a fixed order. Then the
 * earlier work folder is released, a new one is created and the field histories are stored.
 */
#include "ui/source_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/regular_file.h"
#include "platform/temp_folder.h"
#include "platform/work_folders.h"
#include "ui/db_search_dialog.h"
#include "ui/history_combo.h"
#include "ui/message_box.h"
#include "ui/path_text.h"
#include "ui/wizard_widgets.h"
#include "ui/work_places.h"

namespace ui {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // Lengths must match first. Each byte is cast to unsigned char before tolower, which keeps
    // high-bit bytes out of tolower's negative range.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The name without its last extension.
std::string Stem(const std::string& name) {
    // Only the last dot is cut, so "a.b.edb" gives "a.b"; a name with no dot is returned whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string MatchingStreamFile(const std::string& databasePath) {
    const std::size_t slash = databasePath.rfind('/');
    // A path with no slash has no folder to scan, so no streaming file is found.
    if (slash == std::string::npos) return {};
    // The folder keeps its trailing slash so that names can be appended directly; for
    // "/data/mail.edb" the folder is "/data/" and the stem is "mail".
    const std::string folder = databasePath.substr(0, slash + 1);
    const std::string stem = Stem(databasePath.substr(slash + 1));

    std::vector<std::string> streams;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Keeps only names ending in .stm in any case, such as "mail.STM"; a name shorter than
            // four characters cannot carry the extension.
            if (name.size() < 4 || !EqualIgnoringCase(name.substr(name.size() - 4), ".stm"))
                continue;
            struct stat st {};
            // stat follows links, so a link to a regular file counts, while folders and other
            // types are skipped. A folder that cannot be opened leaves the list empty.
            if (::stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                streams.push_back(name);
        }
        ::closedir(dir);
    }
    // The database's own streaming file shares its name; another database's
    // streaming file would bring that database's bodies.
    for (const std::string& name : streams)
        if (Stem(name) == stem) return folder + name;
    // A stem that matches only when case is ignored is accepted when exactly one such file exists,
    // e.g. "MAIL.stm" for "mail.edb"; two such files are ambiguous and fall through.
    std::vector<std::string> sameInAnyCase;
    for (const std::string& name : streams)
        if (EqualIgnoringCase(Stem(name), stem)) sameInAnyCase.push_back(name);
    if (sameInAnyCase.size() == 1) return folder + sameInAnyCase.front();
    // As a last resort, a lone .stm file is taken even under another name; with several files and
    // no match, the result is empty.
    if (streams.size() == 1) return folder + streams.front();
    return {};
}

OpenProblem ExclusiveOpenProblem(const std::string& path, int* error) {
    int dummy = 0;
    // Lets callers pass null for error; the code then goes to a local.
    int& code = error ? *error : dummy;
    code = 0;
    // The reader's own open: read-only, a regular file, an advisory lock that
    // no other reader holds. O_NONBLOCK keeps a named pipe from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Maps errno from open: EACCES and EPERM become kNoPermission, ENOENT and ENOTDIR become
    // kMissing, and anything else becomes kOther, with the errno kept in code.
    if (fd < 0) {
        code = errno;
        if (code == EACCES || code == EPERM) return OpenProblem::kNoPermission;
        if (code == ENOENT || code == ENOTDIR) return OpenProblem::kMissing;
        return OpenProblem::kOther;
    }
    const platform::Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        code = errno;
        return OpenProblem::kOther;
    }
    // A folder can be opened read-only, so it is caught here by fstat rather than by open.
    if (S_ISDIR(st.st_mode)) return OpenProblem::kFolder;
    if (!S_ISREG(st.st_mode)) return OpenProblem::kNotAFile;
    // With LOCK_NB, a lock held by another process fails at once with EWOULDBLOCK, reported as
    // kInUse, instead of blocking the page.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        code = errno;
        return code == EWOULDBLOCK ? OpenProblem::kInUse : OpenProblem::kOther;
    }
    return OpenProblem::kNone;
}

QString OpenProblemMessage(OpenProblem problem, const QString& path, int error) {
    const QString file = QStringLiteral("Unable to open file \"%1\": ").arg(path);
    switch (problem) {
        case OpenProblem::kNone:
            return {};
        case OpenProblem::kFolder:
            return file + QStringLiteral("it is a folder, not a file.");
        case OpenProblem::kNotAFile:
            return file + QStringLiteral("it is not a regular file.");
        case OpenProblem::kNoPermission:
            return file + QStringLiteral("you do not have permission to read it.");
        case OpenProblem::kInUse:
            return file + QStringLiteral(
                              "another program is using it. Please close that program and try "
                              "again.");
        case OpenProblem::kMissing:
            return file + QStringLiteral("it does not exist.");
        case OpenProblem::kOther:
            break;
    }
    // kOther leaves the switch and ends with strerror's description of error.
    return file + QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog, so that the pattern's case rule below holds on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Keeps the dialog's file model from changing files.
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setNameFilter(filter);
    // Clearing QDir::CaseSensitive lets the pattern "*.EDB" also match "mail.edb".
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    return dialog;
}

}  // namespace ui

namespace {

const QString kPageTitle = QStringLiteral("Select Source Exchange Database");
const QString kDatabaseFilter = QStringLiteral("EDB File(*.EDB)");
const QString kStreamFilter = QStringLiteral("Stm File(*.stm)");

struct History {
    const char* section;
    const char* prefix;
};
// The prefixes do not name the field that uses them; the settings file has
// always been written this way.
constexpr History kTempFolderHistory{ui::kTempFolderHistorySection, ui::kTempFolderHistoryPrefix};
constexpr History kStreamHistory{"Zorvane Info 2", "Log File"};
constexpr History kLogFolderHistory{"Zorvane Info 3", "Stm File"};
constexpr History kDatabaseHistory{"Zorvane Info 4", "Temp Path"};

bool Exists(const QString& path) {
    // An empty path counts as absent; F_OK tests existence only, not readability.
    return !path.isEmpty() && ::access(ui::PathBytes(path).c_str(), F_OK) == 0;
}

// Why a path that Exists refuses cannot be opened, in the words of the other
// open failures: mostly that the file does not exist.
QString AbsentFileMessage(const QString& path) {
    // access runs again to capture errno; if the path exists by now, error is 0 and the message
    // falls to kOther.
    const int error = ::access(ui::PathBytes(path).c_str(), F_OK) == 0 ? 0 : errno;
    ui::OpenProblem problem = ui::OpenProblem::kOther;
    if (error == ENOENT || error == ENOTDIR)
        problem = ui::OpenProblem::kMissing;
    else if (error == EACCES || error == EPERM)
        problem = ui::OpenProblem::kNoPermission;
    return ui::OpenProblemMessage(problem, path, error);
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return ::stat(ui::PathBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path with links and "." and ".." resolved, as bytes; empty when it
// cannot be resolved.
std::string CanonicalPath(const QString& path) {
    if (path.isEmpty()) return {};
    char resolved[PATH_MAX];
    // realpath writes into the PATH_MAX buffer; any failure, such as a missing file, yields an
    // empty string.
    return ::realpath(ui::PathBytes(path).c_str(), resolved) ? std::string(resolved)
                                                             : std::string();
}

// An empty path passes; any other passes when the token occurs in it, in any case.
bool PassesTokenTest(const QString& path, const QString& token) {
    // The whole path is upper-cased, so "/x/Mail.edb" passes for "EDB"; the token may appear
    // anywhere, even in a folder name.
    return path.isEmpty() || path.toUpper().contains(token);
}

QPushButton* BrowseButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(80);
    return button;
}

}  // namespace

// Builds the fields and buttons, lays out the three visible rows, connects the buttons to their
// handlers and installs the default dialog hooks. It then restores each field's history and leaves
// every field empty except the temp folder.
CDlgSelectSource::CDlgSelectSource(QWidget* parent)
    : CWizardPage(parent),
      // The fields list restored entries alphabetically, an added one on top.
      m_tempFolder(new CHistoryCombo(true, this)),
      m_streamFile(new CHistoryCombo(true, this)),
      m_logFolder(new CHistoryCombo(true, this)),
      m_databaseFile(new CHistoryCombo(true, this)),
      m_searchButton(BrowseButton(QStringLiteral("&Search "),
                                  QStringLiteral("Find EDB file(s) in Drive"), this)),
      m_tempFolderBrowse(BrowseButton(QStringLiteral("Br&owse"),
                                      QStringLiteral("Select destination folder to save temp file"),
                                      this)),
      m_streamBrowse(
          BrowseButton(QStringLiteral("B&rowse"), QStringLiteral("Select STM file"), this)),
      m_logFolderBrowse(new QPushButton(QStringLiteral("Browse"), this)),
      m_databaseBrowse(BrowseButton(QStringLiteral("&Browse"),
                                    QStringLiteral("Select EDB file to repair"), this)) {
    ui::MakeWhitePage(this);
    m_tempFolder->setObjectName(QStringLiteral("tempFolderField"));
    m_streamFile->setObjectName(QStringLiteral("streamField"));
    m_logFolder->setObjectName(QStringLiteral("logField"));
    m_databaseFile->setObjectName(QStringLiteral("databaseField"));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(4);
    auto* headline = ui::BoldLabel(QStringLiteral("Please click the Browse button and select the "
                                                  "source exchange .EDB database and other "
                                                  "required files. "),
                                   this);
    headline->setWordWrap(true);
    layout->addWidget(headline, 0, 0, 1, 4);
    layout->setRowMinimumHeight(1, 16);

    int row = 2;
    // Each call takes three grid rows: the label with the field, the browse button and an optional
    // extra button; a grey hint across columns 1 to 3; and a spacer of at least 10 pixels.
    // Starting at row 2, the database uses rows 2 to 4, the stream 5 to 7 and the temp path 8 to
    // 10.
    auto addField = [&](const QString& caption, CHistoryCombo* field, QPushButton* browse,
                        QPushButton* extra, const QString& hint) {
        layout->addWidget(ui::BoldLabel(caption, this), row, 0);
        layout->addWidget(field, row, 1);
        layout->addWidget(browse, row, 2);
        if (extra) layout->addWidget(extra, row, 3);
        ++row;
        auto* hintLabel = ui::HintLabel(hint, this);
        QPalette grey = hintLabel->palette();
        grey.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
        hintLabel->setPalette(grey);
        layout->addWidget(hintLabel, row, 1, 1, 3);
        ++row;
        layout->setRowMinimumHeight(row++, 10);
    };
    addField(QStringLiteral("*Select .EDB file "), m_databaseFile, m_databaseBrowse, m_searchButton,
             QStringLiteral("Select the corrupted exchange .EDB database"));
    addField(QStringLiteral("Select .stm file"), m_streamFile, m_streamBrowse, nullptr,
             QStringLiteral("Select the .stm file"));
    addField(QStringLiteral("*Select temp path"), m_tempFolder, m_tempFolderBrowse, nullptr,
             QStringLiteral("Select the path for creating temporary files during the repair "
                            "process"));
    layout->setColumnStretch(1, 1);
    // After three fields, row is 11, an empty row that takes the spare height.
    layout->setRowStretch(row, 1);
    // The log folder follows the database's folder and is only checked.
    m_logFolder->hide();
    m_logFolderBrowse->hide();

    connect(m_databaseBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseDatabase);
    connect(m_streamBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseStream);
    connect(m_tempFolderBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseTempFolder);
    connect(m_logFolderBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseLogFolder);
    connect(m_searchButton, &QPushButton::clicked, this, &CDlgSelectSource::OnSearch);
    // A database picked from the history brings its own folder and
    // streaming file, as a browsed one does.
    connect(m_databaseFile, &QComboBox::textActivated, this,
            &CDlgSelectSource::FillFromDatabaseFolder);

    chooseFile = [this](const QString& filter) {
        auto dialog = ui::MakeOpenFileDialog(this, filter);
        // A cancelled dialog, or one with no selection, gives an empty text, which the browse
        // handlers ignore.
        return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    };
    chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Directory name:"),
                                                 start.isEmpty() ? QDir::currentPath() : start);
    };
    searchDatabase = [this]() -> std::optional<QString> {
        // Owned by the wizard, as the window the user started it from.
        ui::CDlgSearchEdb dialog(window());
        // Cancel gives nullopt; an accepted dialog may still return an empty path, which OnSearch
        // ignores.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.GetSelectedPath();
    };

    const struct {
        CHistoryCombo* field;
        History history;
    } histories[] = {{m_tempFolder, kTempFolderHistory},
                     {m_streamFile, kStreamHistory},
                     {m_logFolder, kLogFolderHistory},
                     {m_databaseFile, kDatabaseHistory}};
    // Each field reloads its saved list from its own section and prefix pair.
    for (const auto& h : histories)
        h.field->RestoreItems(QString::fromLatin1(h.history.section),
                              QString::fromLatin1(h.history.prefix));
    // The restored entries stay in the lists; the fields start empty.
    for (const auto& h : histories) h.field->setEditText(QString());
    // Set after the clearing loop, so the temp field is the only one that starts filled.
    m_tempFolder->setEditText(QString::fromStdString(platform::SystemTempFolder()));
}

// Releases the folder the last Next made, unless KeepWorkFolder cleared its name.
CDlgSelectSource::~CDlgSelectSource() { platform::ReleaseWorkFolder(m_madeWorkFolder); }

void CDlgSelectSource::SetOpenFiles(const QString& databasePath, const QString& streamPath) {
    // Stored in canonical form so that a path reached through links or ".." still matches in
    // OpenFailure; a path that cannot be resolved stores empty text, which never matches.
    m_openDatabasePath = CanonicalPath(databasePath);
    m_openStreamPath = CanonicalPath(streamPath);
}

void CDlgSelectSource::OnSetActive() {
    // Without a sheet there is no title or help topic to set.
    if (!sheet) return;
    sheet->setWindowTitle(kPageTitle);
    sheet->button(QWizard::CancelButton)->setEnabled(true);
    sheet->SetHelpTopic(kHelpTopicSourcePage);
}

bool CDlgSelectSource::IsFileLocked(const QString& path) const {
    return !OpenFailure(path).isEmpty();
}

QString CDlgSelectSource::OpenFailure(const QString& path) const {
    if (path.isEmpty()) return {};
    const std::string canonical = CanonicalPath(path);
    // A file the current recovery already holds would fail the lock test, so it is exempt when its
    // canonical path equals a stored open file.
    if (!canonical.empty() && (canonical == m_openDatabasePath || canonical == m_openStreamPath))
        return {};
    int error = 0;
    const ui::OpenProblem problem = ui::ExclusiveOpenProblem(ui::PathBytes(path), &error);
    return ui::OpenProblemMessage(problem, path, error);
}

QString CDlgSelectSource::FirstFailedCheck() const {
    // The log folder follows the database's: when both are gone, the
    // database is what the user has to choose again.
    const bool databaseAbsent = !m_databasePath.isEmpty() && !Exists(m_databasePath);
    // For example, with both the database and its folder gone, the user sees the database's
    // missing-file text instead of a request for a log path.
    if (!m_logPath.isEmpty() && !Exists(m_logPath))
        return databaseAbsent ? AbsentFileMessage(m_databasePath)
                              : QStringLiteral("Please provide a valid path for log files...");
    if (m_databasePath.isEmpty())
        return QStringLiteral("Please provide a valid path for edb file...");
    if (databaseAbsent) return AbsentFileMessage(m_databasePath);
    // Unlike the optional stream path, an empty temp path fails here, because Exists refuses empty
    // text.
    if (!Exists(m_workFolderPath))
        return QStringLiteral("Please provide a valid path for temporary folder...");
    // The token tests look only at the text; an empty stream path passes, since that file is
    // optional.
    if (!PassesTokenTest(m_databasePath, QStringLiteral("EDB")))
        return QStringLiteral("Please provide a valid EDB file path...");
    if (!PassesTokenTest(m_streamPath, QStringLiteral("STM")))
        return QStringLiteral("Please provide a valid STM file path...");
    if (!IsFolder(m_workFolderPath)) return QStringLiteral("Please provide a valid Temp path...");
    if (!m_logPath.isEmpty() && !IsFolder(m_logPath))
        return QStringLiteral("Please provide a valid Log path...");
    // The lock tests run last, after the cheaper checks. The stream test runs only when the
    // database passes, and an empty stream path yields no message.
    if (QString failure = OpenFailure(m_databasePath); !failure.isEmpty()) return failure;
    return OpenFailure(m_streamPath);
}

bool CDlgSelectSource::validatePage() {
    // The field texts are copied here, so the getters reflect the last Next even if the fields
    // change afterwards.
    m_logPath = m_logFolder->currentText();
    m_databasePath = m_databaseFile->currentText();
    m_streamPath = m_streamFile->currentText();
    m_workFolderPath = m_tempFolder->currentText();

    if (const QString failure = FirstFailedCheck(); !failure.isEmpty()) {
        ui::ShowMessageBox(this, failure);
        return false;
    }
    // A folder an earlier Next made is not used: going back and on again
    // leaves no empty folder behind.
    platform::ReleaseWorkFolder(m_madeWorkFolder);
    m_madeWorkFolder.clear();
    const auto workFolder = platform::CreateWorkFolder(ui::PathBytes(m_workFolderPath));
    if (!workFolder) {
        ui::ShowMessageBox(this,
                           QStringLiteral("Unable to create a private folder for temporary files "
                                          "in the temp path, please select another temp path..."),
                           QMessageBox::Ok, QMessageBox::Warning);
        return false;
    }
    m_madeWorkFolder = *workFolder;
    // From here, GetTempFolderPath returns the created folder rather than the parent path the user
    // typed.
    m_workFolderPath = ui::PathText(*workFolder);

    // Histories are stored only after every check and the folder creation have succeeded.
    for (CHistoryCombo* field : {m_tempFolder, m_streamFile, m_logFolder, m_databaseFile})
        field->StoreItems(true);
    return true;
}

void CDlgSelectSource::FillFromDatabasePath(const QString& path) {
    m_databaseFile->setEditText(path);
    FillFromDatabaseFolder(path);
}

void CDlgSelectSource::FillFromDatabaseFolder(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no slash leaves the log folder and the stream field unchanged.
    if (slash < 0) return;
    // A database in the root folder has "/" as its folder.
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    m_logFolder->setEditText(folder);
    const std::string stream = ui::MatchingStreamFile(ui::PathBytes(path));
    // An empty match clears the stream field, so a streaming file from an earlier database does
    // not linger.
    m_streamFile->setEditText(stream.empty() ? QString() : ui::PathText(stream));
}

void CDlgSelectSource::OnBrowseDatabase() {
    // A null hook acts like a cancelled dialog.
    const QString path = chooseFile ? chooseFile(kDatabaseFilter) : QString();
    if (!path.isEmpty()) FillFromDatabasePath(path);
}

void CDlgSelectSource::OnBrowseStream() {
    const QString path = chooseFile ? chooseFile(kStreamFilter) : QString();
    if (!path.isEmpty()) m_streamFile->setEditText(path);
}

void CDlgSelectSource::OnBrowseTempFolder() {
    const QString folder = chooseFolder ? chooseFolder(m_tempFolder->currentText()) : QString();
    if (!folder.isEmpty()) m_tempFolder->setEditText(folder);
}

void CDlgSelectSource::OnBrowseLogFolder() {
    const QString folder = chooseFolder ? chooseFolder(m_logFolder->currentText()) : QString();
    if (!folder.isEmpty()) m_logFolder->setEditText(folder);
}

void CDlgSelectSource::OnSearch() {
    if (!searchDatabase) return;
    // Only a non-empty path fills the fields; a cancel or an empty result leaves them as they are.
    if (const auto path = searchDatabase(); path && !path->isEmpty()) FillFromDatabasePath(*path);
}
