// The "Állapot" tab in the main window, used as a user uses it: a day of a
// strip opens the connection's chart at that day, the limit and pause
// dialog stores through its buttons, the caption follows a download.
#include "app/DownloadTab.h"
#include "app/MainForm.h"
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "chart/view/Series.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "history/LineData.h"
#include "import/SampleTable.h"
#include "records/Coverage.h"
#include "status/view/StatusTab.h"
#include "stores/StatusStore.h"
#include "workspace/Workspace.h"
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;

namespace {

// A fixed moment: 2026-06-15 12:00 in the logs' own clock.
constexpr qint64 kNow = 1781521200;
const qint64 kToday = logDayOf(kNow);
constexpr int kStripColumn = 6; // the days' strip, the table's last column

// A chart's stored window, as the database holds it.
struct Window {
    QVariant start, end;
    bool operator==(const Window &o) const { return start == o.start && end == o.end; }
};

// Records every ten minutes through the days [fromDay, toDay], Unix seconds.
QList<testlog::Record> daysOfRecords(qint64 fromDay, qint64 toDay)
{
    QList<testlog::Record> r;
    for (qint64 t = logDayStart(fromDay); t < logDayStart(toDay + 1); t += 600)
        r << testlog::Record(qint32(t), quint32(t % 1000));
    return r;
}

QString dayFileName(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(logDayStart(day), QTimeZone(int(kLogClockShift)))
        .toString(QStringLiteral("'d'yyMMdd'.dat'"));
}

void addConnection(Table &T, const QString &name, quint16 port, const QString &save)
{
    T.append();
    T.setValue(QStringLiteral("name"), name);
    T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    T.setValue(QStringLiteral("Port"), QString::number(port));
    T.setValue(QStringLiteral("url"), QStringLiteral("/"));
    T.setValue(QStringLiteral("savepath"), save);
    T.post();
}

// The middle of a day's cell of a row's strip, in the table's viewport.
QPoint cellPoint(const TStatusTab &tab, int row, int cell)
{
    const QRect r = tab.StatusGrid->visualRect(tab.StatusGrid->model()->index(row, kStripColumn));
    const int count = int(tab.board().rows()[std::size_t(row)].cells.size());
    const int inner = r.width() - 2; // the strip leaves a pixel each side
    return {r.left() + 1 + int((qint64(inner) * (2 * cell + 1)) / (2 * count)), r.center().y()};
}

} // namespace

class TestStatusTab : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    RecordingInteraction ui;

    QString ini() const { return dir->filePath(QStringLiteral("vantrel.ini")); }

    std::unique_ptr<TMainForm> start()
    {
        auto w = std::make_unique<TMainForm>(dir->path(), ini(), &ui);
        w->resize(1400, 800);
        w->show();
        if (!QTest::qWaitFor([&w] { return w->core().activated(); }))
            qWarning("the activation steps did not run");
        return w;
    }

    static Window storedWindow(TMainForm &w, qint64 chart)
    {
        QSqlQuery q(QSqlDatabase::database(w.core().ZConnection1().connectionName()));
        q.prepare(QStringLiteral("select StartTime, EndTime from Grafikon where id = ?"));
        q.addBindValue(chart);
        if (!q.exec() || !q.next())
            return {};
        return {q.value(0), q.value(1)};
    }

    // The status tab read as of kNow, shown.
    static TStatusTab &statusAtNow(TMainForm &w)
    {
        w.StatusTab->now = [] { return kNow; };
        w.Pages->setCurrentWidget(w.StatusTab);
        w.StatusTab->refresh();
        return *w.StatusTab;
    }

private Q_SLOTS:
    void init()
    {
        ui.messages.clear();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    // A click on a day draws the connection's chart and shows that day's
    // samples with its time labelled, without storing anything: the chart's
    // stored window stays, wherever it lies or when none was ever set, and
    // the chart picked before the click makes no difference. Each row: the
    // day clicked and the stored window's first and last day (days before
    // today; -1: no window), and whether another chart was drawn first.
    void dayOpensTheChartAtThatDay_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<int>("windowFrom");
        QTest::addColumn<int>("windowTo");
        QTest::addColumn<bool>("otherChartFirst");
        QTest::newRow("yesterday, inside the window") << 1 << 3 << 0 << false;
        QTest::newRow("the window's first day, another chart drawn") << 3 << 3 << 1 << true;
        QTest::newRow("a day before the window") << 3 << 1 << 0 << false;
        QTest::newRow("no window stored") << 3 << -1 << 0 << false;
        QTest::newRow("a day after the window, another chart drawn") << 1 << 4 << 3 << true;
    }
    void dayOpensTheChartAtThatDay()
    {
        QFETCH(int, daysAgo);
        QFETCH(int, windowFrom);
        QFETCH(int, windowTo);
        QFETCH(bool, otherChartFirst);
        // The line's folder holds a file a day, as a device writes them.
        const QList<testchart::Line> lines{{{}, {}}};
        qint64 chart = 0;
        {
            Workspace core(dir->path(), &ui);
            core.FormActivate();
            if (otherChartFirst)
                testchart::addChart(core, dir->path(), QStringLiteral("Egyéb"), {}, lines);
            chart = testchart::addChart(
                core, dir->path(), QStringLiteral("Kazán"),
                windowFrom < 0
                    ? QVariantMap()
                    : QVariantMap{{"StartTime", sampleTime(logDayStart(kToday - windowFrom))},
                                  {"EndTime", sampleTime(logDayStart(kToday - windowTo + 1) - 1)}},
                lines);
            for (qint64 day = kToday - 5; day <= kToday; ++day)
                QVERIFY(testlog::writeFile(
                    dir->filePath(QStringLiteral("Kazán/V0/") + dayFileName(day)),
                    testlog::logBytes(true, daysOfRecords(day, day))));
            addConnection(core.LoadTableT(), QStringLiteral("Kazán"), 1, dir->filePath("save"));
        }
        const auto w = start();
        const Window before = storedWindow(*w, chart);
        TStatusTab &tab = statusAtNow(*w);
        QCOMPARE(tab.board().rows().size(), std::size_t(1));
        const int cell = StatusBoard::kMonthDays - 1 - daysAgo;
        QTest::mouseClick(tab.StatusGrid->viewport(), Qt::LeftButton, {}, cellPoint(tab, 0, cell));

        TDBChart *c = w->GrafikonTab->DBChart1;
        QCOMPARE(w->Pages->currentWidget(), w->GrafikonTab);
        const double from = double((kToday - daysAgo) * kDaySeconds);
        QTRY_VERIFY(c->hasDrawing() && c->view().keys.lower == from);
        QCOMPARE(c->view().keys.upper, from + double(kDaySeconds));
        QCOMPARE(w->core().FilterT().value(QStringLiteral("GrafikonID")).toLongLong(), chart);
        // The day's samples are drawn, wherever the stored window lies.
        auto *line = qobject_cast<TSampleSeries *>(c->plottable(0));
        QVERIFY(line && line->line);
        SampleOverview::Columns columns;
        std::size_t inView = 0;
        QVERIFY(line->viewColumns(columns));
        line->line->viewPoints(columns, inView);
        QVERIFY2(inView >= 100, qPrintable(QString::number(inView))); // 144 a day
        QVERIFY(c->xAxis->tickLabels()); // its time told, stored window or none
        QVERIFY(storedWindow(*w, chart) == before);
        // Stepping back leaves the day for the stored window's view.
        w->GrafikonTab->navigator->stepBack();
        QVERIFY(c->view() == c->fullView());
        QCOMPARE(c->xAxis->tickLabels(), windowFrom >= 0);
        QVERIFY(c->view().keys.lower != from || c->view().keys.upper != from + double(kDaySeconds));
        QVERIFY(storedWindow(*w, chart) == before);
    }

    // The dialog of the limit and pause stores what it shows when its OK
    // button is pressed, and nothing when Cancel is; the row shows the state
    // stored.
    void watchDialogStoresThroughItsButtons_data()
    {
        QTest::addColumn<QDialogButtonBox::StandardButton>("button");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("paused");
        QTest::newRow("OK") << QDialogButtonBox::Ok << qint64(36 * 3600) << true;
        QTest::newRow("Mégse") << QDialogButtonBox::Cancel << qint64(0) << false;
    }
    void watchDialogStoresThroughItsButtons()
    {
        QFETCH(QDialogButtonBox::StandardButton, button);
        QFETCH(qint64, limit);
        QFETCH(bool, paused);
        const auto w = start();
        addConnection(w->core().LoadTableT(), QStringLiteral("Kazán"), 1, dir->filePath("save"));
        const qint64 id = w->core().LoadTableT().asInt64(QStringLiteral("id"));
        TStatusTab &tab = statusAtNow(*w);
        tab.StatusGrid->selectRow(0);
        bool shown = false;
        QTimer::singleShot(0, w.get(), [&] {
            auto *dialog = w->findChild<QDialog *>(QStringLiteral("StatusWatchDialog"));
            if (!dialog)
                return;
            shown = dialog->isVisible();
            dialog->findChild<QDoubleSpinBox *>(QStringLiteral("StatusLimit"))->setValue(36);
            dialog->findChild<QCheckBox *>(QStringLiteral("StatusPaused"))->setChecked(true);
            dialog->findChild<QDialogButtonBox *>()->button(button)->click();
        });
        tab.StatusWatchBtn->click();
        QVERIFY(shown);
        const StatusStore::Device stored = StatusStore(w->core().ZConnection1()).device(id);
        QCOMPARE(stored.limit, limit);
        QCOMPARE(stored.paused, paused);
        QCOMPARE(tab.board().rows().front().state,
                 paused ? DeviceState::Paused : DeviceState::Never);
        const QModelIndex state = tab.StatusGrid->model()->index(0, 1);
        QCOMPARE(state.data().toString(),
                 paused ? QStringLiteral("szünetel") : QStringLiteral("még nem volt letöltve"));
    }

    // A download that fails turns its device "hibás" in the caption and
    // in its row, without the tab being asked; one that is paused counts
    // for nothing.
    void captionCountsAfterAFailingDownload()
    {
        const auto w = start();
        const int page = w->Pages->indexOf(w->StatusTab);
        QCOMPARE(w->Pages->tabText(page), QStringLiteral("Állapot"));
        const quint16 nothing = testserver::freePort(); // nothing listens there
        addConnection(w->core().LoadTableT(), QStringLiteral("Kazán"), nothing,
                      dir->filePath("save"));
        w->findChild<QToolButton *>(QStringLiteral("DownloadBtn"))->click();
        QTRY_COMPARE(w->Pages->tabText(page), QStringLiteral("Állapot (1 hibás)"));
        const QModelIndex state = w->StatusTab->StatusGrid->model()->index(0, 1);
        QCOMPARE(state.data().toString(), QStringLiteral("hibás"));
        QVERIFY(!w->StatusTab->StatusGrid->model()->index(0, 4).data().toString().isEmpty());

        const qint64 id = w->core().LoadTableT().asInt64(QStringLiteral("id"));
        setWatch(w->core().ZConnection1(), id, 0, true);
        w->StatusTab->refresh();
        QCOMPARE(w->Pages->tabText(page), QStringLiteral("Állapot"));
    }
};

QTEST_MAIN(TestStatusTab)
#include "test_status_tab.moc"
