/*
 * Builds the download tab. It holds a tool bar of fixed-size buttons, a grid over LoadTableT, and
 * below the grid a report row with a stop button above the progress list. ListBoxProgress lets
 * DownloadConnection write its lines and marks into the list widget. download() disables the tool
 * bar and offers to trust an unvouched device. It then runs the download while a timer refreshes
 * the counts, and shows the final report. m_listedFor records which connection record the list
 * belongs to. Moving to another record clears the list, and downloadForChart reuses the list while
 * it still matches. An empty list shows an overlaid last-run note, and a timer refreshes it
 * together with the grid's failed-run marks.
 */
#include "DownloadTab.h"
#include "AccessDialogs.h"
#include "base/UserInteraction.h"
#include "db/Columns.h"
#include "db/TableModel.h"
#include "db/Tables.h"
#include "download/DownloadReport.h"
#include "download/FleetDownload.h"
#include "editor/RecordCommands.h"
#include "editor/view/GridBinding.h"
#include "usecases/DeviceAccess.h"
#include "usecases/DownloadConnection.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

// Failures in the lists of the tab: the list's failed lines, the grid's
// connections whose last run failed.
const QColor kWarningColour(176, 0, 0);

// The progress list as the downloader sees it. Marks go beside a line's
// text (its colour, icon and hint, and ListMarkRole), never into it.
class ListBoxProgress : public ProgressList {
public:
    // Does not own the list: the list widget is a child of the tab.
    explicit ListBoxProgress(QListWidget *list) : m_list(list) {}
    void mark(const QString &line, Mark how) override
    {
        // The newest line of that text: the list may have been emptied
        // and filled again meanwhile.
        for (int i = m_list->count() - 1; i >= 0; --i) {
            // Searches from the newest line back, so with lines "a", "b", "a", marking "a" touches
            // row 2 only. A text with no match is ignored.
            if (QListWidgetItem *item = m_list->item(i); item->text() == line) {
                if (how == Mark::UpToDate)
                    setMark(item, ListMark::UpToDate,
                            QStringLiteral("Naprakész, nem töltődött le "
                                           "újra."));
                else
                    setMark(item, ListMark::Failed, QStringLiteral("Nem sikerült letölteni."));
                return;
            }
        }
    }
    // A failed folder gets a line of its own, with the folder's url as its text.
    void folderFailed(const QString &url, const QString &reason) override
    {
        auto *item = new QListWidgetItem(url, m_list);
        setMark(item, ListMark::FolderFailed,
                QStringLiteral("A mappa listáját nem sikerült letölteni: ") + reason);
    }
    void clear() override { m_list->clear(); }
    void add(const QString &line) override { m_list->addItem(line); }
    int count() const override { return m_list->count(); }
    QString line(int index) const override { return m_list->item(index)->text(); }
    // An index below 0 or at count() or beyond is ignored, so no row changes.
    void select(int index) override
    {
        if (index >= 0 && index < m_list->count()) {
            m_list->setCurrentRow(index);
            m_list->scrollToItem(m_list->item(index));
        }
    }

private:
    // The mark is stored as an int under ListMarkRole so other code can read it. An up-to-date
    // line is greyed with a tick icon. Every other mark is drawn in the warning colour with a
    // warning icon.
    void setMark(QListWidgetItem *item, ListMark mark, const QString &hint)
    {
        item->setData(ListMarkRole, int(mark));
        item->setToolTip(hint);
        if (mark == ListMark::UpToDate) {
            item->setForeground(m_list->palette().color(QPalette::PlaceholderText));
            item->setIcon(m_list->style()->standardIcon(QStyle::SP_DialogApplyButton));
            return;
        }
        item->setForeground(kWarningColour);
        item->setIcon(m_list->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    QListWidget *m_list;
};

namespace {

// The last-run note and the grid's failure marks are re-read every 10 seconds.
constexpr int kLastRunPollMs = 10000;
constexpr int kReportMs = 250; // the running download's counts, four times a second
// How long the window waits for a device's certificate before a download;
// a device that does not answer by then is left to the download to tell.
constexpr int kCertificateWaitMs = 5000;

// A tool bar button of a fixed size whose caption may be padded with
// blanks: blanks at its end that the button has no room for are left out
// of the drawing, so the word itself is never cut short.
class CaptionButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Drops trailing blanks one at a time until the caption, icon and frame fit the button.
    // Leading blanks are never dropped, and the loop stops once no trailing blank is left, even if
    // the caption still does not fit.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const auto needed = [this, &option] {
            // As QToolButton sizes a caption beside its icon.
            const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
            // The 4 pixels are the gap between the icon and the text.
            const QSize content(option.iconSize.width() + 4 + text.width(),
                                qMax(option.iconSize.height(), text.height()));
            return style()->sizeFromContents(QStyle::CT_ToolButton, &option, content, this).width();
        };
        while (option.text.endsWith(QLatin1Char(' ')) && needed() > width())
            option.text.chop(1);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

} // namespace

TDownloadTab::TDownloadTab(Workspace &core, QWidget *mainWindow, QWidget *parent)
    : QWidget(parent), m_core(core), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("DownloadTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // One entry per button, giving its object name, caption, icon and the slot its click runs.
    const struct {
        const char *name;
        const char *caption;
        QStyle::StandardPixmap icon;
        void (TDownloadTab::*click)();
    } buttons[] = {
        {"AddGrafikonBtn", "Hozzáad", QStyle::SP_FileDialogNewFolder,
         &TDownloadTab::AddGrafikonBtnClick},
        {"EditGrafikonBtn", "Módosít", QStyle::SP_FileDialogDetailedView,
         &TDownloadTab::EditGrafikonBtnClick},
        {"DelGrafikonBtn", "Töröl", QStyle::SP_TrashIcon, &TDownloadTab::DelGrafikonBtnClick},
        {"DownloadBtn", "        Letölt            ", QStyle::SP_ArrowDown,
         &TDownloadTab::DownloadBtnClick},
        {"ToGrafikonBtn", "Grafikonba", QStyle::SP_FileDialogContentsView,
         &TDownloadTab::ToGrafikonBtnClick},
        {"LoginBtn", "Belépés…", QStyle::SP_DialogYesButton, &TDownloadTab::LoginBtnClick},
    };
    for (const auto &b : buttons) {
        auto *btn = new CaptionButton(ToolBar1);
        btn->setObjectName(QString::fromLatin1(b.name));
        btn->setText(QString::fromUtf8(b.caption));
        btn->setIcon(style()->standardIcon(b.icon));
        btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The same fixed size for every button. The padded download caption relies on
        // CaptionButton to fit within it.
        btn->setFixedSize(154, 38);
        ToolBar1->addWidget(btn);
        // An entry without a slot gets a button that does nothing when clicked.
        if (b.click)
            connect(btn, &QToolButton::clicked, this, b.click);
    }
    layout->addWidget(ToolBar1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(4);
    LoadGrid = new QTableView(Splitter1);
    LoadGrid->setObjectName(QStringLiteral("LoadGrid"));
    m_loadModel = new TableModel(&core.LoadTableT(), LoadGrid);
    LoadGrid->setModel(m_loadModel);
    // The grid cannot be edited in place. Records change only through the add, edit and delete
    // commands.
    LoadGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LoadGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    LoadGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    showRowIndicator(LoadGrid);
    LoadGrid->verticalHeader()->setDefaultSectionSize(20);
    keepCursorInStep(LoadGrid, m_loadModel);
    // A connection whose last run over every connection failed.
    m_loadModel->rowLook = [this](int row, int role) -> QVariant {
        // m_failedRuns holds row indexes, so rows not in it keep the model's default look for
        // every role.
        if (!m_failedRuns.contains(row))
            return {};
        if (role == Qt::ForegroundRole)
            return kWarningColour;
        if (role == Qt::ToolTipRole) {
            const Table &T = m_core.LoadTableT();
            // The tooltip gives the last-run text read from the row's save folder and id.
            return lastRunText(T.valueAt(row, T.fieldIndex(ConnectionCol::savepath)).toString(),
                               T.valueAt(row, T.fieldIndex(Col::id)));
        }
        return {};
    };
    // A reset can move records to other rows, so the failed rows are worked out again.
    connect(&core.LoadTableT(), &Table::rowsReset, this, [this] { noteFailedRuns(); });
    applyColumns(LoadGrid, m_loadModel,
                 {{Col::id, 62, false},
                  {ConnectionCol::name, 165},
                  {ConnectionCol::url, 311},
                  {ConnectionCol::Extension, 50},
                  {ConnectionCol::savepath, 382}});
    // The list ends with its own closing lines; the counts stand beside it.
    auto *lower = new QWidget(Splitter1);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    lowerLayout->addWidget(makeReportRow());
    makeProgressList();
    lowerLayout->addWidget(ListBox1, 1);
    Splitter1->addWidget(LoadGrid);
    Splitter1->addWidget(lower);
    // The grid starts at 160 pixels and the list at 500. Extra height goes only to the lower part.
    Splitter1->setSizes({160, 500});
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);

    // Created before the download, which keeps a reference to it.
    m_progress = std::make_unique<ListBoxProgress>(ListBox1);
    m_download = std::make_unique<DownloadConnection>(core.log(), *m_progress);
    m_download->statusDb = &core.ZConnection1();
    connect(&core.LoadTableT(), &Table::afterScroll, this, &TDownloadTab::LoadTableTAfterScroll);
}

// Returns the report row. Its timer is created stopped and runs only while download() runs a
// download.
QWidget *TDownloadTab::makeReportRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    DownloadReport = new QLabel(row);
    DownloadReport->setObjectName(QStringLiteral("DownloadReport"));
    DownloadReport->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StopBtn = new QPushButton(QStringLiteral("Leállítás"), row);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    StopBtn->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    // Enabled only while a download runs.
    StopBtn->setEnabled(false);
    connect(StopBtn, &QPushButton::clicked, this, &TDownloadTab::StopBtnClick);
    layout->addWidget(DownloadReport, 1);
    layout->addWidget(StopBtn);
    m_reportTimer = new QTimer(this);
    m_reportTimer->setInterval(kReportMs);
    connect(m_reportTimer, &QTimer::timeout, this, &TDownloadTab::showProgress);
    return row;
}

// m_lastRun sits on the list's viewport, laid out over the list, and starts hidden.
void TDownloadTab::makeProgressList()
{
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setUniformItemSizes(true);
    m_lastRun = new QLabel(ListBox1->viewport());
    m_lastRun->setObjectName(QStringLiteral("LastRunLabel"));
    m_lastRun->setWordWrap(true);
    m_lastRun->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lastRun->setForegroundRole(QPalette::PlaceholderText);
    auto *over = new QVBoxLayout(ListBox1->viewport());
    over->addWidget(m_lastRun);
    over->addStretch(1);
    m_lastRun->hide();
    const auto follow = [this] { showLastRun(); };
    // Any insert, removal or reset of the list's rows re-checks the note, which shows only while
    // the list is empty.
    connect(ListBox1->model(), &QAbstractItemModel::rowsInserted, this, follow);
    connect(ListBox1->model(), &QAbstractItemModel::rowsRemoved, this, follow);
    connect(ListBox1->model(), &QAbstractItemModel::modelReset, this, follow);
    // A scheduled run may end while the window is open.
    auto *poll = new QTimer(this);
    // Catches runs that end outside this window, by re-reading the note and the failed rows.
    connect(poll, &QTimer::timeout, this, [this] {
        showLastRun();
        noteFailedRuns();
    });
    poll->start(kLastRunPollMs);
}

TDownloadTab::~TDownloadTab()
{
    // The list empties as it goes, after this tab's own members.
    ListBox1->model()->disconnect(this);
}

EditorOwner TDownloadTab::editorOwner() const
{
    return {m_mainWindow, &m_core.registry(), m_core.ui()};
}

void TDownloadTab::AddGrafikonBtnClick() { NewRecord(&m_core.LoadTableT(), editorOwner()); }

void TDownloadTab::EditGrafikonBtnClick() { ModifyRecord(&m_core.LoadTableT(), editorOwner()); }

void TDownloadTab::DelGrafikonBtnClick() { DeleteRecord(m_core.LoadTableT(), *m_core.ui()); }

void TDownloadTab::ToGrafikonBtnClick()
{
    // With no callback set, the button does nothing.
    if (toGrafikon)
        toGrafikon();
}

void TDownloadTab::LoginBtnClick()
{
    Table &T = m_core.LoadTableT();
    // With no connection, a closed table or no records, the click does nothing, and a record
    // without an id does the same.
    if (!m_core.ZConnection1().isConnected() || !T.isOpen() || T.recordCount() <= 0)
        return;
    const ConnectionRecord connection = readConnection(T);
    if (connection.id.isNull())
        return;
    const qint64 id = connection.id.toLongLong();
    LoginDialog dialog(connection.name, accessForm(m_core.ZConnection1(), id), m_mainWindow);
    // A cancelled dialog saves nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        const std::optional<SecretStore::Place> place =
            saveAccess(m_core.ZConnection1(), m_core.secrets(), id, dialog.change());
        // Informs the user only when saveAccess reports that the password went to the file store.
        // A runtime_error from saving is shown as a warning instead.
        if (place == SecretStore::Place::File)
            m_core.ui()->inform(
                QStringLiteral("A rendszer kulcstartója nem válaszolt, ezért a jelszó a csak a "
                               "tulajdonosa által olvasható %1 fájlba került.")
                    .arg(QDir::toNativeSeparators(m_core.secrets().filePath())));
    } catch (const std::runtime_error &e) {
        m_core.ui()->warn(QString::fromStdString(e.what()));
    }
}

void TDownloadTab::offerTrust(const ConnectionRecord &connection)
{
    // Waits at most 5000 ms for the certificate. An empty result skips the dialog.
    const std::optional<DeviceCertificate> shown =
        certificateToTrust(m_core.ZConnection1(), connection, kCertificateWaitMs);
    if (!shown)
        return;
    TrustDialog dialog(connection.name, *shown, m_mainWindow);
    // Not trusted, the download goes on and tells the refusal as it always does.
    if (dialog.exec() == QDialog::Accepted)
        pinKey(m_core.ZConnection1(), connection.id.toLongLong(), shown->fingerprint);
}

Downloader &TDownloadTab::downloader() { return m_download->downloader; }

void TDownloadTab::DownloadBtnClick() { download(); }

// Only asks the downloader to stop. The running download() call finishes the rest.
void TDownloadTab::StopBtnClick() { m_download->downloader.stop(); }

void TDownloadTab::showProgress()
{
    // Shows the running counts and the time since the download started.
    DownloadReport->setText(downloadReport(m_download->downloader.progress(),
                                           m_downloadClock.elapsed(), DownloadPhase::Running));
}

std::optional<TDownloadTab::Listed> TDownloadTab::download()
{
    // The tool bar stays disabled for the whole command, on every path.
    ToolBar1->setEnabled(false);
    // Re-enables the tool bar on every return path, early ones included.
    const auto enable = qScopeGuard([this] { ToolBar1->setEnabled(true); });
    Table &T = m_core.LoadTableT();
    // With nothing to download, the list is emptied and belongs to no record.
    if (!m_core.ZConnection1().isConnected() || !T.isOpen() || T.recordCount() <= 0) {
        ListBox1->clear();
        m_listedFor = QVariant();
        return std::nullopt;
    }
    const ConnectionRecord connection = readConnection(T);
    // Trust is settled before the download, so a newly pinned key is already in place for it.
    offerTrust(connection);
    // Moving to another record while the download runs empties the list
    // and leaves the rest of it to no record.
    const QVariant before = std::exchange(m_listedFor, connection.id);
    // The current report text and look are kept so a busy result can put them back.
    const QString reported = DownloadReport->text();
    const QPalette reportLook = DownloadReport->palette();
    m_downloadClock.start();
    // Clears a red look left by an earlier failed download.
    DownloadReport->setPalette(QPalette());
    showProgress();
    m_reportTimer->start();
    StopBtn->setEnabled(true);
    Listed done = [&] {
        // Stops the timer and disables the stop button even if the download throws.
        const auto ended = qScopeGuard([this] {
            m_reportTimer->stop();
            StopBtn->setEnabled(false);
        });
        return Listed{connection, (*m_download)(connection)};
    }();
    m_core.downloadEnded();
    if (downloadEnded)
        downloadEnded();
    // busy means another download was running and nothing was done.
    if (done.result.busy) {
        // Nothing was done, and that was told: the report tells what it told.
        DownloadReport->setText(reported);
        DownloadReport->setPalette(reportLook);
    } else {
        showReport(done.result);
    }
    if (done.result.busy)
        m_listedFor = before; // nothing was done: the list holds what it held
    else if (!m_listedFor.isNull())
        m_listed = done;
    // A busy result is returned too. downloadForChart turns it into nullopt.
    return done;
}

std::optional<TDownloadTab::Listed> TDownloadTab::downloadForChart()
{
    Table &T = m_core.LoadTableT();
    // With the table closed or empty, no record is current, so the list is never reused.
    const QVariant current = T.isOpen() && T.recordCount() > 0 ? T.value(Col::id) : QVariant();
    // A download the user stopped tells too little: it is done again.
    if (ListBox1->count() > 0 && !current.isNull() && m_listedFor == current
        && !m_listed.result.stopped)
        return m_listed;
    std::optional<Listed> done = download();
    if (done && done->result.busy)
        return std::nullopt;
    // Returns nullopt when nothing was downloaded, either because there was nothing to download or
    // because the downloader was busy.
    return done;
}

// The lines of a download belong to the record they were made for.
void TDownloadTab::LoadTableTAfterScroll(Table *)
{
    Table &T = m_core.LoadTableT();
    const QVariant current = T.isOpen() ? T.value(Col::id) : QVariant();
    // An edit of the current record re-reads it: its list stays.
    if (m_listedFor.isNull() || m_listedFor != current) {
        ListBox1->clear();
        m_listedFor = QVariant();
        // While a download runs, the timer keeps rewriting the report, so it is left alone.
        if (!m_reportTimer->isActive())
            DownloadReport->clear(); // it told of the list's download
    }
    showLastRun();
}

void TDownloadTab::showReport(const DownloadResult &result)
{
    const DownloadPhase phase = phaseOf(result);
    DownloadReport->setText(downloadReport(result.counts, m_downloadClock.elapsed(), phase));
    QPalette look;
    // Only a failed download turns the report red. Every other phase gets the default palette.
    if (phase == DownloadPhase::Failed)
        look.setColor(QPalette::WindowText, kWarningColour);
    DownloadReport->setPalette(look);
}

void TDownloadTab::noteFailedRuns()
{
    // Read here, not at every paint: a note is a file in each save folder.
    const Table &T = m_core.LoadTableT();
    QSet<int> failed;
    const int id = T.fieldIndex(Col::id);
    const int save = T.fieldIndex(ConnectionCol::savepath);
    // A closed table yields an empty set, which clears every mark.
    for (int row = 0; T.isOpen() && row < T.recordCount(); ++row)
        if (lastRunFailed(T.valueAt(row, save).toString(), T.valueAt(row, id)))
            failed.insert(row);
    // The grid is repainted only when the set of failed rows changed.
    if (failed != m_failedRuns) {
        m_failedRuns = failed;
        LoadGrid->viewport()->update();
    }
}

void TDownloadTab::showLastRun()
{
    Table &T = m_core.LoadTableT();
    // The note shows only when the list is empty and a current record exists. Empty text from
    // lastRunText hides it.
    if (ListBox1->count() > 0 || !T.isOpen() || T.recordCount() <= 0) {
        m_lastRun->hide();
        return;
    }
    const ConnectionRecord record = readConnection(T);
    const QString text = lastRunText(record.savepath, record.id);
    m_lastRun->setText(text);
    m_lastRun->setVisible(!text.isEmpty());
}

} // namespace vantrel
