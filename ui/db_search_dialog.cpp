/*
 * Searches a folder and every folder below it for ".edb" files on the user-interface thread, then
 * lets the user pick one result. The constructor builds the prompt, folder row, hidden progress
 * bar and animation, result list and buttons, and routes the searcher's callback to OnFileFound.
 * OnSearch checks the folder, switches the controls to the searching state and calls the searcher,
 * which returns only when the walk ends or is stopped. Each callback adds a row, shows the current
 * folder and pumps events, so Stop, painting and both timers keep running. OK, Cancel, closing and
 * a second press of Search all test searching_.
 */
#include "ui/db_search_dialog.h"

#include <unistd.h>

#include <QBasicTimer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/message_box.h"
#include "ui/path_text.h"

namespace ui {
namespace {

const QString kStartPrompt = QStringLiteral(
    "Click Browse button to select and list the path for .EDB file. After path selection, click "
    "Search button to locate the .EDB file(s).");
const QString kFoundPrompt = QStringLiteral(
    "Please select the path for searching, using the Browse button and click the Search button");
const QString kNothingFoundPrompt = QStringLiteral(
    "No EDB file found. Please select different location and click the Search button");
const QString kSearchText = QStringLiteral("&Search");
const QString kStopText = QStringLiteral("Stop");

// The bar sweeps by 10 every 100 ms from 0 to 100 and then wraps to 0. That is eleven values,
// about 1.1 s a round, showing activity rather than progress.
constexpr int kSweepPeriodMs = 100;
constexpr int kSweepStep = 10;
constexpr int kColumnPadding = 16;

// A manila folder filling rect.
void DrawFolder(QPainter& painter, const QRectF& rect) {
    // The tab takes 40% of the width and 18% of the height. The outline runs around tab and body,
    // then a lighter front panel covers the lower 65%.
    const qreal tabWidth = rect.width() * 0.4;
    const qreal tabHeight = rect.height() * 0.18;
    QPainterPath back;
    back.moveTo(rect.left(), rect.top() + tabHeight);
    back.lineTo(rect.left(), rect.top());
    back.lineTo(rect.left() + tabWidth * 0.8, rect.top());
    back.lineTo(rect.left() + tabWidth, rect.top() + tabHeight);
    back.lineTo(rect.right(), rect.top() + tabHeight);
    back.lineTo(rect.right(), rect.bottom());
    back.lineTo(rect.left(), rect.bottom());
    back.closeSubpath();
    painter.setPen(QPen(QColor(176, 128, 32), 1));
    painter.setBrush(QColor(232, 184, 72));
    painter.drawPath(back);
    const QRectF front(rect.left(), rect.top() + rect.height() * 0.35, rect.width(),
                       rect.height() * 0.65);
    painter.setBrush(QColor(250, 212, 110));
    painter.drawRect(front);
}

// A magnifying glass whose lens is centred on centre.
void DrawMagnifier(QPainter& painter, const QPointF& centre, qreal radius) {
    // The handle starts at about the lens rim, at the lower right, and runs outward at 45 degrees.
    // It is drawn first, so the translucent lens painted after it sits on top.
    const qreal handle = radius * 1.3;
    const QPointF from = centre + QPointF(radius * 0.7, radius * 0.7);
    painter.setPen(QPen(QColor(70, 70, 80), radius * 0.45, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, from + QPointF(handle * 0.7, handle * 0.7));
    painter.setPen(QPen(QColor(60, 60, 70), std::max<qreal>(1.0, radius * 0.22)));
    painter.setBrush(QColor(200, 228, 255, 170));
    painter.drawEllipse(centre, radius, radius);
}

// Only a plain function pointer is taken, so callers pass lambdas without captures. The 16 by 16
// pixmap starts transparent so that only the drawing shows.
QIcon MakeIcon(void (*draw)(QPainter&)) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon BrowseIcon() {
    return MakeIcon([](QPainter& p) { DrawFolder(p, QRectF(1.5, 2.5, 13, 11)); });
}

QIcon SearchIcon() {
    return MakeIcon([](QPainter& p) { DrawMagnifier(p, QPointF(6.5, 6.5), 4.2); });
}

}  // namespace

// While a search runs: a magnifying glass sweeps to and fro over a row of
// folders, lighting up the one beneath it.
class SearchAnimation : public QWidget {
public:
    explicit SearchAnimation(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(144, 48);
    }

    // Restarting from frame 0 puts the glass over the first folder at the start of every search.
    void Play() {
        frame_ = 0;
        timer_.start(kFramePeriodMs, this);
        update();
    }
    void StopPlaying() { timer_.stop(); }

protected:
    void timerEvent(QTimerEvent* event) override {
        // Other timers go to the base class. At 60 ms a frame, the 30 frames make one round trip
        // of 1.8 s.
        if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
        frame_ = (frame_ + 1) % kFrames;
        update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal slot = width() / 3.0;
        // Back and forth across the three folders, easing at the ends.
        const qreal phase = 2.0 * M_PI * frame_ / kFrames;
        // x follows a cosine. At width 144 a slot is 48, so frame 0 puts the glass at 24 (the
        // first folder's centre), frame 15 at 120 (the third) and frame 30 back at 24, moving
        // slowest at the ends.
        const qreal x = width() / 2.0 - std::cos(phase) * slot;
        for (int i = 0; i < 3; ++i) {
            const QRectF box(slot * i + slot * 0.2, height() * 0.3, slot * 0.6, height() * 0.5);
            // A folder lights up while the glass is within 0.35 of a slot of its centre. That is
            // 16.8 pixels at width 144, against centres 48 apart, so at most one folder glows at a
            // time.
            if (std::abs(box.center().x() - x) < slot * 0.35) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(255, 240, 160));
                painter.drawEllipse(box.center(), slot * 0.45, height() * 0.42);
            }
            DrawFolder(painter, box);
        }
        DrawMagnifier(painter, QPointF(x, height() * 0.45), height() * 0.24);
    }

private:
    static constexpr int kFrames = 30;
    static constexpr int kFramePeriodMs = 60;
    QBasicTimer timer_;
    int frame_ = 0;
};

CDlgSearchEdb::CDlgSearchEdb(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Search EDB File"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    prompt_ = new QLabel(kStartPrompt, this);
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setTextFormat(Qt::PlainText);  // folder names are never markup
    prompt_->setWordWrap(true);
    QFont bold = prompt_->font();
    bold.setBold(true);
    prompt_->setFont(bold);
    prompt_->setMinimumHeight(prompt_->fontMetrics().lineSpacing() * 3);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignoring the width hint keeps a long prompt or folder path from widening the dialog. The
    // three lines of minimum height keep the rows below from moving as the text changes.
    prompt_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    animation_ = new SearchAnimation(this);
    animation_->setObjectName(QStringLiteral("animation"));

    folderEdit_ = new QLineEdit(this);
    folderEdit_->setObjectName(QStringLiteral("folderEdit"));

    auto makeButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        // Enter never presses a button here.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    browseButton_ = makeButton(QStringLiteral("&Browse"), "browseButton");
    browseButton_->setIcon(BrowseIcon());
    browseButton_->setToolTip(QStringLiteral("Select path for searching EDB file(s)"));
    browseButton_->setCursor(Qt::PointingHandCursor);
    searchButton_ = makeButton(kSearchText, "searchButton");
    searchButton_->setIcon(SearchIcon());
    searchButton_->setToolTip(QStringLiteral("Start search"));
    searchButton_->setCursor(Qt::PointingHandCursor);
    okButton_ = makeButton(QStringLiteral("&OK"), "okButton");
    cancelButton_ = makeButton(QStringLiteral("&Cancel"), "cancelButton");
    for (QPushButton* button : {browseButton_, searchButton_, okButton_, cancelButton_})
        button->setMinimumWidth(90);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);

    resultList_ = new QTreeWidget(this);
    resultList_->setObjectName(QStringLiteral("resultList"));
    resultList_->setColumnCount(1);
    resultList_->setHeaderLabels({QStringLiteral("File Name")});
    resultList_->setRootIsDecorated(false);
    resultList_->setUniformRowHeights(true);
    resultList_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With stretching off, the column keeps the width FitColumnTo gives it, and the list scrolls
    // sideways.
    resultList_->header()->setStretchLastSection(false);
    resultList_->setColumnWidth(0, 400);

    // Hidden until a search runs, keeping their room so nothing jumps.
    for (QWidget* busy : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(animation_)}) {
        QSizePolicy policy = busy->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        busy->setSizePolicy(policy);
        busy->hide();
    }

    auto* top = new QHBoxLayout;
    top->addWidget(prompt_, 1);
    top->addSpacing(12);
    top->addWidget(animation_, 0, Qt::AlignTop);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit_, 1);
    folderRow->addWidget(browseButton_);
    folderRow->addWidget(searchButton_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addSpacing(8);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(top);
    layout->addLayout(folderRow);
    layout->addWidget(progress_);
    layout->addWidget(resultList_, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    // Both kinds of callback, a found file and a folder being listed, reach OnFileFound while
    // Search runs.
    searcher_.SetCallback(
        [this](CFileSearcher& searcher, int code) { OnFileFound(searcher, code); });
    // The default picker opens a folder chooser at the current directory. A cancelled chooser
    // returns an empty string, which OnBrowse ignores.
    folderPicker_ = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Directory name:"),
                                                 QDir::currentPath());
    };

    connect(browseButton_, &QPushButton::clicked, this, &CDlgSearchEdb::OnBrowse);
    connect(searchButton_, &QPushButton::clicked, this, &CDlgSearchEdb::OnSearch);
    connect(okButton_, &QPushButton::clicked, this, &CDlgSearchEdb::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &CDlgSearchEdb::reject);
}

CDlgSearchEdb::~CDlgSearchEdb() = default;

void CDlgSearchEdb::OnBrowse() {
    // With no picker set, the empty string makes Browse do nothing.
    const QString folder = folderPicker_ ? folderPicker_(this) : QString();
    if (!folder.isEmpty()) folderEdit_->setText(folder);
}

void CDlgSearchEdb::OnSearch() {
    // While searching, this button reads Stop, and the click arrives through the events pumped in
    // OnFileFound. It only asks the searcher to stop; OnRunSearch restores the controls once
    // Search returns.
    if (searching_) {
        searcher_.Stop();
        return;
    }
    path_ = folderEdit_->text();
    if (path_.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Please select path using Browse button"));
        return;
    }
    // Only existence is checked. A path to a plain file passes, the searcher's directory open
    // fails, and the nothing-found prompt follows.
    if (::access(PathBytes(path_).c_str(), F_OK) != 0) {
        ShowMessageBox(this, QStringLiteral("Please select valid path using Browse button"));
        return;
    }
    // Rows from an earlier search are cleared, so the closing prompt counts this search's results
    // alone.
    resultList_->clear();
    SetSearchingControls(true);
    OnRunSearch();
}

void CDlgSearchEdb::SetSearchingControls(bool searching) {
    // Search stays enabled as the Stop button. The folder edit, Browse, OK and Cancel stay
    // disabled until the search ends.
    searching_ = searching;
    searchButton_->setText(searching ? kStopText : kSearchText);
    if (searching) {
        progress_->setValue(0);
        // The timer id is kept so that timerEvent can tell the sweep apart from other timers and
        // the search's end can kill it.
        sweepTimer_ = startTimer(kSweepPeriodMs);
        animation_->Play();
    } else {
        killTimer(sweepTimer_);
        sweepTimer_ = 0;
        animation_->StopPlaying();
    }
    progress_->setVisible(searching);
    animation_->setVisible(searching);
    for (QWidget* control :
         {static_cast<QWidget*>(folderEdit_), static_cast<QWidget*>(browseButton_),
          static_cast<QWidget*>(okButton_), static_cast<QWidget*>(cancelButton_)})
        control->setEnabled(!searching);
}

void CDlgSearchEdb::OnRunSearch() {
    CFileSearchCriteria criteria;
    // After the reset, the criteria walk the chosen folder and all folders below it for names
    // matching "*.edb". The mask match folds ASCII case.
    criteria.Reset();
    criteria.folder = PathBytes(path_);
    criteria.mask = "*.edb";
    criteria.subFolders = true;
    searcher_.ClearResults();
    // This call blocks until the walk ends or Stop sets the searcher's flag. Rows arrive meanwhile
    // through OnFileFound.
    searcher_.Search(criteria);

    SetSearchingControls(false);
    prompt_->setText(resultList_->topLevelItemCount() > 0 ? kFoundPrompt : kNothingFoundPrompt);
}

void CDlgSearchEdb::OnFileFound(CFileSearcher& searcher, int code) {
    if (code == CFileSearcher::kFileFound) {
        // The searcher appends each result before notifying, so the newest one is at index count
        // minus one.
        const std::string found = searcher.GetResult(searcher.GetCount() - 1).GetFullPath();
        // Newest on top.
        const QString row = PathText(found);
        resultList_->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{row}));
        FitColumnTo(row);
    }
    if (code == CFileSearcher::kFileFound || code == CFileSearcher::kListingFolder) {
        // A deep folder's path would not fit: keep both of its ends.
        const QString folder = PathText(searcher.GetCurrentFolder());
        prompt_->setText(
            prompt_->fontMetrics().elidedText(folder, Qt::ElideMiddle, prompt_->width()));
    }
    // Keeps Stop, painting and the sweep alive while the search holds the thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The column grows with the longest path, so that no path loses its middle;
// the list scrolls sideways instead. Measured per row as it comes, since
// measuring the whole list on every find would slow a large search.
void CDlgSearchEdb::FitColumnTo(const QString& text) {
    // The column is at least as wide as the viewport and at least the text plus 16 pixels. For
    // example, a 700-pixel path in a 400-pixel viewport asks for 716, and a later shorter path
    // never shrinks it.
    const int wanted =
        std::max(resultList_->viewport()->width(),
                 resultList_->fontMetrics().horizontalAdvance(text) + kColumnPadding);
    if (wanted > resultList_->columnWidth(0)) resultList_->setColumnWidth(0, wanted);
}

void CDlgSearchEdb::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // An empty text measures only the padding, so this widens the column to the viewport's width
    // once the dialog has its shown size.
    FitColumnTo(QString());
}

void CDlgSearchEdb::timerEvent(QTimerEvent* event) {
    if (event->timerId() != sweepTimer_) return QDialog::timerEvent(event);
    // Timers other than the sweep go to the base class. From 100, the next value 110 exceeds the
    // maximum, so the bar wraps to 0.
    const int next = progress_->value() + kSweepStep;
    progress_->setValue(next > progress_->maximum() ? progress_->minimum() : next);
}

void CDlgSearchEdb::accept() {
    // OK does nothing during a search. Otherwise path_ changes from the searched folder to the
    // chosen row only when a row is selected.
    if (searching_) return;
    const QList<QTreeWidgetItem*> selected = resultList_->selectedItems();
    if (selected.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Please Select file from list"));
        return;
    }
    // GetSelectedPath returns the row's displayed text, the same text PathText made from the found
    // path.
    path_ = selected.front()->text(0);
    QDialog::accept();
}

void CDlgSearchEdb::reject() {
    // Cancel is ignored during a search; Stop must end the search first.
    if (searching_) return;
    QDialog::reject();
}

void CDlgSearchEdb::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Neither presses a button nor closes: the dialog ends only
            // through OK or Cancel.
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CDlgSearchEdb::closeEvent(QCloseEvent* event) {
    // The window manager's close button is Cancel when idle.
    if (searching_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace ui
