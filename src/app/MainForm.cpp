/*
 * Builds the main window around the workspace core: four tabs (download, charts, status, about),
 * with the download tab's chart button and ended downloads wired back to this window. The
 * constructor creates the core first, then the tabs that read it, then FormCreate restores the
 * placement and fills the about tab. The first show fits the window to its screen and queues the
 * activation steps, which restore the last chart and read the status. After that, a timer and each
 * window activation call followOtherWriters, which reads the status again only when the core saw
 * another program's writes or a download ended since the last read. Closing the window saves its
 * placement to the ini file.
 */
#include "MainForm.h"
#include "app/DownloadTab.h"
#include "base/Version.h"
#include "base/WindowFit.h"
#include "chart/ChartTabCore.h"
#include "chart/LastChart.h"
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "db/TableModel.h"
#include "download/Downloader.h"
#include "status/view/StatusTab.h"
#include "usecases/GenerateChart.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace vantrel {

namespace {

// The period of OthersTimer in milliseconds; each window activation also checks, independently of
// this period.
constexpr int kOthersCheckMs = 3000;

// Whether the user has an editor open in a grid of the table: its row is
// not read again under the user's hands.
bool userEdits(const Table &table)
{
    // An open item editor lives in its view's viewport and holds the focus.
    QWidget *focus = QApplication::focusWidget();
    // The walk goes from the focused widget up through its parents. A view counts only when the
    // focus lies within its viewport, where item editors are placed, so focus on a view's scroll
    // bar or header does not count.
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        const auto *view = qobject_cast<QAbstractItemView *>(w);
        if (!view || !view->viewport()->isAncestorOf(focus))
            continue;
        // The model must be a TableModel over this very table, compared by address. A grid over
        // another table, or a model of another kind, lets the walk go on to outer views.
        const auto *model = qobject_cast<const TableModel *>(view->model());
        if (model && model->table() == &table)
            return true;
    }
    // With no focus, or no enclosing grid of this table, the row may be read again.
    return false;
}

} // namespace

TMainForm::TMainForm(const QString &stateFolder, const QString &iniPath, UserInteraction *ui,
                     QWidget *parent)
    : QMainWindow(parent), m_boxes(this), m_iniPath(iniPath)
{
    setObjectName(QStringLiteral("MainForm"));
    // The core uses m_boxes for its messages unless a UserInteraction is passed in. m_boxes was
    // built with this window as parent, so its boxes fall back to the main window.
    m_core = std::make_unique<Workspace>(stateFolder, ui ? ui : &m_boxes);
    setWindowTitle(QStringLiteral("Grafikon"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setDocumentMode(true);
    // The tab order matters: FormCreate makes index 0, the download tab, current.
    Pages->addTab(buildDownloadTab(), QStringLiteral("Adat letöltés"));
    Pages->addTab(buildGrafikonTab(), QStringLiteral("Grafikonok"));
    Pages->addTab(buildStatusTab(), QStringLiteral("Állapot"));
    Pages->addTab(buildAboutTab(), QStringLiteral("Névjegy"));
    setCentralWidget(Pages);
    // These are only defaults; restorePlacement in FormCreate overrides them when the ini holds a
    // Width.
    resize(1469, 715);
    move(0, 0);
    // FormCreate runs after the tabs exist, because it fills m_version and m_dateLabel, which
    // buildAboutTab creates.
    FormCreate();
    // Another program's writes: looked for at every activation and on a timer.
    OthersTimer = new QTimer(this);
    OthersTimer->setObjectName(QStringLiteral("OthersTimer"));
    OthersTimer->setInterval(kOthersCheckMs);
    connect(OthersTimer, &QTimer::timeout, this, &TMainForm::followOtherWriters);
    OthersTimer->start();
    // The core calls this before reading a row again; userEdits looks at the focus as it is at the
    // moment of that call.
    m_core->heldByUser = [](const Table &table) { return userEdits(table); };
}

TMainForm::~TMainForm()
{
    // The tabs' views read the core's tables until they are gone, and the
    // core, a member, would go first.
    delete Pages;
}

void TMainForm::DownloadBtnClick() { DownloadTab->DownloadBtnClick(); }

Downloader &TMainForm::downloader() { return DownloadTab->downloader(); }

void TMainForm::ToGrafikonBtnClick()
{
    // This takes the download the list shows, or downloads now. Nothing more happens when there is
    // no download, or when GenerateChart does not find the connection and result usable.
    const std::optional<TDownloadTab::Listed> listed = DownloadTab->downloadForChart();
    const StepLogger log = m_core->log().stepLogger();
    if (!listed
        || !GenerateChart(m_core->ZConnection1(), log).usable(listed->connection, listed->result))
        return;
    const bool show = true;
    guardedStep(log, QStringLiteral("Hiba on Pages.ActivePageIndex: "), show,
                [this] { Pages->setCurrentWidget(GrafikonTab); });
    // The chart tab's start button is pressed only when the core generated the chart. When
    // generation fails, the chart tab stays current without that press.
    if (m_core->generateChart(listed->connection, listed->result))
        guardedStep(log, QStringLiteral("Hiba on StartGrafikonBtn.Click: "), show,
                    [this] { GrafikonTab->StartGrafikonBtn->click(); });
}

void TMainForm::FormCreate()
{
    // The placement comes first, so the window has the ini's size and place before the first
    // show's fitScreen checks it against the screen.
    restorePlacement();
    Pages->setCurrentIndex(0);
    m_version->setText(GetVersionText());
    m_dateLabel->setText(GetBuildDateText());
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // std::exchange sets m_fitted and returns its old value, so fitScreen runs on the first show
    // only; later shows keep the geometry the user gave.
    if (!std::exchange(m_fitted, true))
        fitScreen();
    // The activation steps run once, after the window is visible, so that
    // their messages appear over it.
    if (!m_activationQueued) {
        m_activationQueued = true;
        QTimer::singleShot(0, this, &TMainForm::FormActivate);
    }
}

void TMainForm::FormActivate()
{
    // followOtherWriters returns early until the core reports activated(). After the core, the
    // last chart is restored and the status is read.
    m_core->FormActivate();
    m_lastChart->restore();
    refreshStatus();
}

void TMainForm::followOtherWriters()
{
    // Timer ticks and window activations do nothing before the startup steps have run.
    if (!m_core->activated())
        return;
    // The status is read again when the core found another program's writes, or when the count of
    // ended downloads moved since the last read. For example, m_statusDownloads 3 and
    // downloadsEnded() 4 refresh it even with no outside writes.
    if (m_core->followOtherWriters() || m_core->downloadsEnded() != m_statusDownloads)
        refreshStatus();
}

void TMainForm::refreshStatus()
{
    // The count is recorded before the refresh, so later checks compare against this read even
    // when the refresh step fails.
    m_statusDownloads = m_core->downloadsEnded();
    guardedStep(m_core->log().stepLogger(), QStringLiteral("Hiba on StatusTab.Refresh: "), false,
                [this] { StatusTab->refresh(); });
}

void TMainForm::openChartDay(const DayOpening &day)
{
    // The span is captured by value, so the zoom can run later, when a drawing finishes.
    const KeySpan span{day.fromKey, day.toKey};
    Pages->setCurrentWidget(GrafikonTab);
    auto zoom = [this, span] { GrafikonTab->navigator->showSpan(span); };
    Table &F = m_core->FilterT();
    // The chart counts as already chosen when the filter table is open, has its row and names this
    // chart. The ids are compared as 64-bit integers, so a string "7" matches a number 7.
    const bool chosen =
        F.isOpen() && !F.isEmpty()
        && F.value(QStringLiteral("GrafikonID")).toLongLong() == day.chartId.toLongLong();
    // The zoom runs at once only when the chosen chart already has a drawing and its logic is not
    // busy. Otherwise a drawing in progress, or the one started below, would replace the zoom.
    if (chosen && GrafikonTab->DBChart1->hasDrawing() && !GrafikonTab->logic->busy())
        return zoom();
    // A helper object scopes the connection: its deleteLater drops the connection after the first
    // drawingFinished, so the zoom runs only once. If no drawing ever finishes, the helper stays
    // alive, parented to the window.
    auto *once = new QObject(this);
    connect(GrafikonTab->DBChart1, &TDBChart::drawingFinished, once, [once, zoom] {
        zoom();
        once->deleteLater();
    });
    // Only a different chart is written into the filter; the same chart is simply drawn again by
    // the call below.
    if (!chosen) {
        F.edit(); // on the empty table this appends the one row
        F.setValue(QStringLiteral("GrafikonID"), day.chartId);
        F.post();
    }
    // This calls the chart logic's start handler directly; the zoom waits for the drawingFinished
    // signal connected above.
    GrafikonTab->logic->GrafikonStartTimerTimer();
}

bool TMainForm::event(QEvent *event)
{
    // Every activation of the window looks for other programs' writes, in addition to the
    // OthersTimer ticks. The event goes on to QMainWindow in either case.
    if (event->type() == QEvent::WindowActivate)
        followOtherWriters();
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // buildGrafikonTab installs this filter on the chart tab; each Show event of that tab is
    // passed on to LastChart.
    if (watched == GrafikonTab && event->type() == QEvent::Show)
        m_lastChart->tabShown();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    savePlacement();
    QMainWindow::closeEvent(event);
}

void TMainForm::fitScreen()
{
    // A laptop's screen may be smaller than the window's usual size, or a
    // placement kept from another screen may lie off this one.
    const QScreen *where = screen();
    if (!where)
        return;
    // The frame's width on each side is the gap between the client and outer rectangles. For
    // example, an outer left of 100 and a client left of 108 give an 8-pixel left frame; the right
    // and bottom edges subtract the other way round.
    const QRect client = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                         outer.right() - client.right(), outer.bottom() - client.bottom());
    const QRect fitted = fitWindow(where->availableGeometry(), client, frame);
    // The geometry is set only when fitWindow returns something other than the current client
    // rectangle.
    if (fitted != client)
        setGeometry(fitted);
}

void TMainForm::restorePlacement()
{
    QSettings ini(m_iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("TMainForm"));
    // Only a stored Width triggers the restore; a missing Height, Left or Top then reads as 0.
    if (ini.contains(QStringLiteral("Width"))) {
        resize(ini.value(QStringLiteral("Width")).toInt(),
               ini.value(QStringLiteral("Height")).toInt());
        move(ini.value(QStringLiteral("Left")).toInt(), ini.value(QStringLiteral("Top")).toInt());
    }
}

void TMainForm::savePlacement()
{
    QSettings ini(m_iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("TMainForm"));
    // x() and y() include the frame while width() and height() exclude it, which matches what
    // restorePlacement's move and resize take.
    ini.setValue(QStringLiteral("Left"), x());
    ini.setValue(QStringLiteral("Top"), y());
    ini.setValue(QStringLiteral("Width"), width());
    ini.setValue(QStringLiteral("Height"), height());
}

QWidget *TMainForm::buildDownloadTab()
{
    DownloadTab = new TDownloadTab(*m_core, this);
    // The tab's chart button and each ended download call back into this window. ToolBar1 and
    // ListBox1 expose the tab's own widgets.
    DownloadTab->toGrafikon = [this] { ToGrafikonBtnClick(); };
    DownloadTab->downloadEnded = [this] { refreshStatus(); };
    ToolBar1 = DownloadTab->ToolBar1;
    ListBox1 = DownloadTab->ListBox1;
    return DownloadTab;
}

QWidget *TMainForm::buildStatusTab()
{
    // The status tab reads the core's database connection. A chosen day opens the chart tab, and
    // the status tab's caption becomes this tab's text.
    StatusTab = new TStatusTab(m_core->ZConnection1());
    StatusTab->openDay = [this](const DayOpening &day) { openChartDay(day); };
    StatusTab->captionChanged = [this](const QString &caption) {
        // indexOf finds the tab on each call, so the caption lands on the status tab wherever it
        // sits.
        Pages->setTabText(Pages->indexOf(StatusTab), caption);
    };
    return StatusTab;
}

QWidget *TMainForm::buildGrafikonTab()
{
    GrafikonTab = new TGrafikonTab(*m_core);
    GrafikonTab->placementFile = m_iniPath; // the line properties dialog keeps its place there
    // LastChart is given the ini path, the chart table and the chart logic. Activation calls its
    // restore, and the event filter calls its tabShown.
    m_lastChart = new LastChart(m_iniPath, m_core->GrafikonT(), *GrafikonTab->logic, this);
    GrafikonTab->installEventFilter(this);
    return GrafikonTab;
}

namespace {
// The e-mail link: blue and underlined under the mouse, maroon once used.
class EMailLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void enterEvent(QEnterEvent *) override { setLook(Qt::blue, true); }
    void leaveEvent(QEvent *) override { setLook(m_leave, false); }
    void mousePressEvent(QMouseEvent *) override
    {
        // A press opens the label's text as a mailto link. The maroon colour appears only once the
        // mouse leaves the label.
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + text()));
        m_leave = QColor(128, 0, 0);
    }

public:
    void setLook(const QColor &c, bool underline)
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, c);
        setPalette(p);
        QFont f = font();
        f.setUnderline(underline);
        setFont(f);
    }

private:
    QColor m_leave = Qt::black;
};

QLabel *placeLabel(QWidget *page, const char *name, const QString &text, const QRect &box,
                   const QString &family, int pixels, bool bold, bool italic, const QColor &color)
{
    auto *l = new QLabel(text, page);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    l->setFont(f);
    // Fonts differ between platforms: grow the box around its centre when the text needs it.
    QRect fitted = box;
    const QSize need = l->sizeHint();
    // The extra width is split between both sides, with the odd pixel going right. A box 166 wide
    // that needs 171 grows by 2 on the left and 3 on the right, so its centre stays put.
    if (need.width() > box.width())
        fitted.adjust(-(need.width() - box.width()) / 2, 0, (need.width() - box.width() + 1) / 2,
                      0);
    // The height grows downward only; the top edge stays where it was.
    if (need.height() > box.height())
        fitted.setHeight(need.height());
    l->setGeometry(fitted);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}
} // namespace

QWidget *TMainForm::buildAboutTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet1"));

    // The banner: drawn rather than shipped, so it scales cleanly.
    QPixmap banner(808, 102);
    // The transparent fill lets the page show through the rounded corners.
    banner.fill(Qt::transparent);
    {
        QPainter p(&banner);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 808, 0);
        g.setColorAt(0, QColor(20, 60, 140));
        g.setColorAt(1, QColor(120, 170, 230));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, 808, 102), 10, 10);
        p.setPen(QPen(QColor(255, 255, 255, 160), 2));
        QPainterPath wave;
        wave.moveTo(20, 70);
        for (int x = 20; x <= 788; x += 4)
            wave.lineTo(x, 60 - 22 * std::sin(x / 40.0) * std::cos(x / 130.0));
        p.drawPath(wave);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(24, 8, 760, 40), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Vantrel"));
    }
    auto *image = new QLabel(page);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(10, 8, 808, 102);
    image->setPixmap(banner);
    image->setScaledContents(true);

    placeLabel(page, "ProductName", QStringLiteral("VANTREL"), {11, 116, 166, 33},
               QStringLiteral("MS Sans Serif"), 23, true, false, Qt::blue);
    // These texts are replaced in FormCreate by GetVersionText and GetBuildDateText.
    m_version = placeLabel(page, "Version", QStringLiteral("2.XX."), {11, 146, 166, 20},
                           QStringLiteral("Arial"), 13, true, true, Qt::black);
    m_dateLabel = placeLabel(page, "DateLabel", QStringLiteral("2.XX."), {11, 163, 166, 20},
                             QStringLiteral("Arial"), 13, true, true, Qt::black);
    placeLabel(page, "CompanyLabel", QStringLiteral("Vantrel Kft."), {415, 141, 170, 18},
               QStringLiteral("Arial"), 16, true, false, Qt::black);
    placeLabel(page, "AddressLabel", QStringLiteral("1117 Budapest, Mérő utca 1."),
               {415, 162, 170, 13}, QStringLiteral("Arial"), 12, false, false, Qt::black);
    placeLabel(page, "PhoneLabel", QStringLiteral("Telefon: +36 1 555 0100\n+36 30 555 0101"),
               {629, 123, 190, 39}, QStringLiteral("Arial"), 15, true, false, Qt::blue);
    auto *mail = new EMailLabel(QStringLiteral("info@vantrel.example"), page);
    mail->setObjectName(QStringLiteral("EMailLabel1"));
    mail->setGeometry(629, 161, 190, 21);
    mail->setAlignment(Qt::AlignCenter);
    mail->setCursor(Qt::PointingHandCursor);
    QFont mf = mail->font();
    mf.setPixelSize(13);
    mail->setFont(mf);
    // The label starts black without an underline, the same look leaveEvent restores before the
    // first press.
    mail->setLook(Qt::black, false);
    return page;
}

} // namespace vantrel
