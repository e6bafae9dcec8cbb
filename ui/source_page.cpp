#include "ui/source_page.h"

#include <fcntl.h>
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

#include "ese/db_file.h"
#include "platform/temp_folder.h"
#include "ui/db_search_dialog.h"
#include "ui/history_combo.h"
#include "ui/message_box.h"
#include "ui/wizard_widgets.h"

namespace ui {
namespace {

// Numbered work folders tried before giving up; only reached when something
// keeps creating them.
constexpr int kNumberedFolderLimit = 100000;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

std::optional<std::string> CreateWorkFolder(const std::string& tempFolder) {
    std::string base = tempFolder;
    if (base.empty() || base.back() != '/') base += '/';
    const std::string backupFolder = base + "TempBkp";
    if (::mkdir(backupFolder.c_str(), 0700) == 0) return backupFolder + "/";
    if (errno != EEXIST) return std::nullopt;

    // It exists: work below it only when it is a real folder of ours that
    // nobody else can write to. The numbered folders are made relative to the
    // folder that was checked, so swapping the name afterwards changes nothing.
    const FileDescriptor folder(
        ::open(backupFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    for (int n = 0; n < kNumberedFolderLimit; ++n) {
        const std::string name = "((" + std::to_string(n) + "))";
        if (::mkdirat(folder.get(), name.c_str(), 0700) == 0)
            return backupFolder + "/" + name + "/";
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void ReleaseWorkFolder(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < 8) return;
    const std::string name = path.substr(slash + 1);
    const bool numbered = name.size() > 4 && name.starts_with("((") && name.ends_with("))") &&
                          name.find_first_not_of("0123456789", 2) == name.size() - 2;
    if (!numbered || path.compare(slash - 8, 8, "/TempBkp") != 0) return;
    ::rmdir(path.c_str());
}

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog, so that the pattern's case rule below holds on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setNameFilter(filter);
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
constexpr History kTempFolderHistory{"Zorvane Info 1", "Edb File"};
constexpr History kStreamHistory{"Zorvane Info 2", "Log File"};
constexpr History kLogFolderHistory{"Zorvane Info 3", "Stm File"};
constexpr History kDatabaseHistory{"Zorvane Info 4", "Temp Path"};

bool Exists(const QString& path) {
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

bool IsFolder(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path passes; any other passes when the token occurs in it, in any case.
bool PassesTokenTest(const QString& path, const QString& token) {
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
    layout->setRowStretch(row, 1);
    // The log folder follows the database's folder and is only checked.
    m_logFolder->hide();
    m_logFolderBrowse->hide();

    connect(m_databaseBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseDatabase);
    connect(m_streamBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseStream);
    connect(m_tempFolderBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseTempFolder);
    connect(m_logFolderBrowse, &QPushButton::clicked, this, &CDlgSelectSource::OnBrowseLogFolder);
    connect(m_searchButton, &QPushButton::clicked, this, &CDlgSelectSource::OnSearch);

    chooseFile = [this](const QString& filter) {
        auto dialog = ui::MakeOpenFileDialog(this, filter);
        return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    };
    chooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Directory name:"),
                                                 start.isEmpty() ? QDir::currentPath() : start);
    };
    searchDatabase = [this]() -> std::optional<QString> {
        // Owned by the wizard, as the window the user started it from.
        ui::CDlgSearchEdb dialog(window());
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
    for (const auto& h : histories)
        h.field->RestoreItems(QString::fromLatin1(h.history.section),
                              QString::fromLatin1(h.history.prefix));
    // The restored entries stay in the lists; the fields start empty.
    for (const auto& h : histories) h.field->setEditText(QString());
    m_tempFolder->setEditText(QString::fromStdString(platform::SystemTempFolder()));
}

CDlgSelectSource::~CDlgSelectSource() { ui::ReleaseWorkFolder(m_madeWorkFolder); }

void CDlgSelectSource::SetOpenFiles(const QString& databasePath, const QString& streamPath) {
    m_openDatabasePath = QFileInfo(databasePath).canonicalFilePath();
    m_openStreamPath = QFileInfo(streamPath).canonicalFilePath();
}

void CDlgSelectSource::OnSetActive() {
    if (!sheet) return;
    sheet->setWindowTitle(kPageTitle);
    sheet->button(QWizard::CancelButton)->setEnabled(true);
    sheet->SetHelpTopic(kHelpTopicSourcePage);
}

bool CDlgSelectSource::IsFileLocked(const QString& path) const {
    if (path.isEmpty()) return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && (canonical == m_openDatabasePath || canonical == m_openStreamPath))
        return false;
    // The reader's own open: a regular file that no other reader holds.
    CDbFile file;
    return !file.Open(QFile::encodeName(path).toStdString());
}

QString CDlgSelectSource::FirstFailedCheck() const {
    if (!m_logPath.isEmpty() && !Exists(m_logPath))
        return QStringLiteral("Please provide a valid path for log files...");
    if (!Exists(m_databasePath))
        return QStringLiteral("Please provide a valid path for edb file...");
    if (!Exists(m_workFolderPath))
        return QStringLiteral("Please provide a valid path for temporary folder...");
    if (!PassesTokenTest(m_databasePath, QStringLiteral("EDB")))
        return QStringLiteral("Please provide a valid EDB file path...");
    if (!PassesTokenTest(m_streamPath, QStringLiteral("STM")))
        return QStringLiteral("Please provide a valid STM file path...");
    if (!IsFolder(m_workFolderPath)) return QStringLiteral("Please provide a valid Temp path...");
    if (!m_logPath.isEmpty() && !IsFolder(m_logPath))
        return QStringLiteral("Please provide a valid Log path...");
    if (IsFileLocked(m_databasePath) || IsFileLocked(m_streamPath))
        return QStringLiteral("Unable to open file , Please be sure that its not shared");
    return {};
}

bool CDlgSelectSource::validatePage() {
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
    ui::ReleaseWorkFolder(m_madeWorkFolder);
    m_madeWorkFolder.clear();
    const auto workFolder = ui::CreateWorkFolder(QFile::encodeName(m_workFolderPath).toStdString());
    if (!workFolder) {
        ui::ShowMessageBox(this,
                           QStringLiteral("Unable to create a private folder for temporary files "
                                          "in the temp path, please select another temp path..."),
                           QMessageBox::Ok, QMessageBox::Warning);
        return false;
    }
    m_madeWorkFolder = *workFolder;
    m_workFolderPath = QFile::decodeName(QByteArray::fromStdString(*workFolder));

    for (CHistoryCombo* field : {m_tempFolder, m_streamFile, m_logFolder, m_databaseFile})
        field->StoreItems(true);
    return true;
}

void CDlgSelectSource::FillFromDatabasePath(const QString& path) {
    m_databaseFile->setEditText(path);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return;
    const QString folder = path.left(slash);
    m_logFolder->setEditText(folder);

    // The first streaming file the folder lists, in whatever order it lists them.
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.stm")});
    dir.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Unsorted);
    const QStringList found = dir.entryList();
    m_streamFile->setEditText(found.isEmpty() ? QString()
                                              : folder + QLatin1Char('/') + found.first());
}

void CDlgSelectSource::OnBrowseDatabase() {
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
    if (const auto path = searchDatabase(); path && !path->isEmpty()) FillFromDatabasePath(*path);
}
