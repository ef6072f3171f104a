// The program started again over the folder of an earlier run: the chart
// last chosen comes back, and is drawn when the chart tab is first shown.
#include "app/DownloadTab.h"
#include "app/MainForm.h"
#include "chart/ChartTabCore.h"
#include "chart/LastChart.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "db/Columns.h"
#include "import/SampleTable.h"
#include "workspace/Workspace.h"
#include <QComboBox>
#include <QSettings>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <numeric>

using namespace vantrel;
using testchart::Line;
using testchart::series;

namespace {

constexpr qint32 kT0 = 1700000000;

// A chart's stored window, as the database holds it.
struct Window {
    QVariant start;
    QVariant end;
    bool operator==(const Window &o) const { return start == o.start && end == o.end; }
};

} // namespace

class TestRestart : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    RecordingInteraction ui;
    qint64 chartA = 0;
    qint64 chartB = 0;
    qint64 emphasisedLine = 0; // B's second line, which B emphasises

    QString ini() const { return dir->filePath(QStringLiteral("vantrel.ini")); }

    // Charts "A" and "B" of two lines each, 100 samples a line; their stored
    // windows lie inside the samples, so a drawing that stored the loaded
    // span would change them. B emphasises its second line, whose stored
    // flag is not set yet: the redraw timer's drawing writes it.
    void addCharts()
    {
        Workspace core(dir->path(), &ui);
        core.FormActivate();
        QList<int> values(100);
        std::iota(values.begin(), values.end(), 0);
        const QList<Line> lines{Line{{}, series(kT0, values)}, Line{{}, series(kT0, values)}};
        chartA = testchart::addChart(
            core, dir->path(), QStringLiteral("A"),
            {{"StartTime", sampleTime(kT0 + 10)}, {"EndTime", sampleTime(kT0 + 50)}}, lines);
        chartB = testchart::addChart(
            core, dir->path(), QStringLiteral("B"),
            {{"StartTime", sampleTime(kT0 + 20)}, {"EndTime", sampleTime(kT0 + 60)}}, lines);
        emphasisedLine = core.GrafikonLinesT().valueAt(1, 0).toLongLong();
        Table &G = core.GrafikonT();
        G.edit();
        G.setValue(ChartCol::EmphaSized, emphasisedLine);
        G.post();
    }

    // A start of the program over the folder, shown, its activation done.
    std::unique_ptr<TMainForm> start()
    {
        auto w = std::make_unique<TMainForm>(dir->path(), ini(), &ui);
        w->show();
        if (!QTest::qWaitFor([&w] { return w->core().activated(); }))
            qWarning("the activation steps did not run");
        return w;
    }

    // Counts the window's drawings, with the start button's flag of each.
    static std::shared_ptr<QList<bool>> countDrawings(TMainForm &w)
    {
        auto drawn = std::make_shared<QList<bool>>();
        ChartTabCore *logic = w.GrafikonTab->logic;
        logic->draw = [drawn, draw = logic->draw](bool startButton) {
            drawn->append(startButton);
            draw(startButton);
        };
        return drawn;
    }

    static qint64 chosen(TMainForm &w)
    {
        Table &F = w.core().FilterT();
        return F.isOpen() && F.recNo() >= 0 ? F.asInt64(QStringLiteral("GrafikonID")) : 0;
    }

    static int plotted(TMainForm &w) { return w.GrafikonTab->DBChart1->plottableCount(); }

    // The user picks a row of the chart tab's chart picker.
    static void pick(TMainForm &w, const QString &chart)
    {
        QComboBox *combo = w.GrafikonTab->GrafikonID;
        const int row = combo->findText(chart);
        QVERIFY(row >= 0);
        combo->setCurrentIndex(row);
        Q_EMIT combo->activated(row);
    }

    Window storedWindow(TMainForm &w, qint64 chart)
    {
        QSqlQuery q(QSqlDatabase::database(w.core().ZConnection1().connectionName()));
        q.prepare(QStringLiteral("select StartTime, EndTime from Grafikon where id = ?"));
        q.addBindValue(chart);
        if (!q.exec() || !q.next())
            return {};
        return {q.value(0), q.value(1)};
    }

    qint64 storedEmphasis(TMainForm &w, qint64 line)
    {
        QSqlQuery q(QSqlDatabase::database(w.core().ZConnection1().connectionName()));
        q.prepare(QStringLiteral("select EmphaSized from GrafikonLines where id = ?"));
        q.addBindValue(line);
        return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
    }

private Q_SLOTS:
    void init()
    {
        ui.messages.clear();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void rememberedChartIsDrawnWhenItsTabIsFirstShown()
    {
        addCharts();
        {
            // Nothing remembered: the first chart is chosen, as ever.
            const auto w = start();
            QCOMPARE(chosen(*w), chartA);
            w->Pages->setCurrentWidget(w->GrafikonTab);
            QVERIFY(LastChart::stored(ini()).isNull());
            pick(*w, QStringLiteral("B"));
            QCOMPARE(LastChart::stored(ini()).toLongLong(), chartB);
            // An emptied choice forgets; the next choice is remembered.
            w->GrafikonTab->GrafikonID->setFocus();
            QTest::keyClick(w->GrafikonTab->GrafikonID, Qt::Key_Delete);
            QVERIFY(LastChart::stored(ini()).isNull());
            pick(*w, QStringLiteral("A"));
            pick(*w, QStringLiteral("B"));
            QCOMPARE(LastChart::stored(ini()).toLongLong(), chartB);
            w->resize(900, 650);
            w->close();
        }
        const auto w = start();
        QCOMPARE(w->size(), QSize(900, 650)); // the placement, beside the chart
        const Window before = storedWindow(*w, chartB);
        QVERIFY(before.start.isValid());
        QCOMPARE(storedEmphasis(*w, emphasisedLine), 0);
        const auto drawn = countDrawings(*w);
        QCOMPARE(w->Pages->currentWidget(), w->DownloadTab);
        QCOMPARE(chosen(*w), chartB);
        QCOMPARE(w->core().GrafikonT().asInt64(Col::id), chartB);
        QCOMPARE(w->GrafikonTab->GrafikonID->currentText(), QStringLiteral("B"));
        QTest::qWait(100);
        QCOMPARE(*drawn, QList<bool>()); // not before the tab is shown
        QCOMPARE(plotted(*w), 0);

        w->Pages->setCurrentWidget(w->GrafikonTab);
        QTRY_COMPARE(*drawn, QList<bool>{false}); // as the redraw timer draws
        QCOMPARE(plotted(*w), 3);                 // two lines and the emphasised one's band
        QCOMPARE(storedWindow(*w, chartB), before);
        QCOMPARE(w->GrafikonTab->DBChart1->xAxis->range().lower, chartKey(sampleTime(kT0 + 20)));
        QCOMPARE(storedEmphasis(*w, emphasisedLine), 1);
        QCOMPARE(ui.messages, QStringList());

        // Only the first showing draws.
        w->Pages->setCurrentWidget(w->DownloadTab);
        w->Pages->setCurrentWidget(w->GrafikonTab);
        QTest::qWait(100);
        QCOMPARE(drawn->size(), 1);
        w->close();
        const QSettings kept(ini(), QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("Chart/Last")).toLongLong(), chartB);
        QCOMPARE(kept.value(QStringLiteral("TMainForm/Width")).toInt(), 900);
    }

    // A chart tab shown with the window, before the tables are open, draws
    // the remembered chart once they are.
    void tabShownBeforeTheTablesOpen()
    {
        addCharts();
        LastChart::store(ini(), chartB);
        TMainForm w(dir->path(), ini(), &ui);
        const auto drawn = countDrawings(w);
        w.Pages->setCurrentWidget(w.GrafikonTab);
        w.show();
        QVERIFY(!w.core().activated());
        QTRY_COMPARE(*drawn, QList<bool>{false});
        QCOMPARE(chosen(w), chartB);
        QCOMPARE(plotted(w), 3);
    }

    // What the file holds that names no stored chart: the start is as
    // without a remembered chart, the first chart chosen and nothing drawn;
    // the file forgets it.
    void startWithoutARememberedChart_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::newRow("nothing remembered") << QString();
        QTest::newRow("a removed chart") << QStringLiteral("removed");
        QTest::newRow("not a number") << QStringLiteral("B");
        QTest::newRow("empty") << QStringLiteral("");
    }
    void startWithoutARememberedChart()
    {
        QFETCH(QString, remembered);
        addCharts();
        if (remembered == QLatin1String("removed")) {
            LastChart::store(ini(), chartB);
            Workspace core(dir->path(), &ui);
            core.FormActivate();
            QVERIFY(core.GrafikonT().locate(Col::id, chartB));
            core.GrafikonT().remove();
        } else if (!remembered.isNull()) {
            QSettings(ini(), QSettings::IniFormat)
                .setValue(QStringLiteral("Chart/Last"), remembered);
        }
        const auto w = start();
        const auto drawn = countDrawings(*w);
        QCOMPARE(w->Pages->currentWidget(), w->DownloadTab);
        QCOMPARE(chosen(*w), chartA);
        w->Pages->setCurrentWidget(w->GrafikonTab);
        QTest::qWait(200);
        QCOMPARE(*drawn, QList<bool>());
        QCOMPARE(plotted(*w), 0);
        QVERIFY(LastChart::stored(ini()).isNull());
        QCOMPARE(ui.messages, QStringList());
    }

    // A database that cannot be opened at this start says nothing about the
    // chart: it stays remembered for the next start.
    void unopenedDatabaseKeepsTheRememberedChart()
    {
        addCharts();
        LastChart::store(ini(), chartB);
        const QString db = dir->filePath(QStringLiteral("Vantrel.s3db"));
        QVERIFY(QFile::rename(db, db + QStringLiteral(".away")));
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("Vantrel.s3db")));
        {
            const auto w = start();
            QVERIFY(!w->core().GrafikonT().isOpen());
            QCOMPARE(ui.messages.size(), 1); // the failed connection, nothing else
            w->Pages->setCurrentWidget(w->GrafikonTab);
            QTest::qWait(100);
            QCOMPARE(plotted(*w), 0);
            QCOMPARE(ui.messages.size(), 1);
            w->close();
        }
        QCOMPARE(LastChart::stored(ini()).toLongLong(), chartB);
        QVERIFY(QDir(db).removeRecursively());
        QVERIFY(QFile::rename(db + QStringLiteral(".away"), db));
        ui.messages.clear();
        const auto w = start();
        QCOMPARE(chosen(*w), chartB);
        w->Pages->setCurrentWidget(w->GrafikonTab);
        QTRY_COMPARE(plotted(*w), 3);
        QCOMPARE(ui.messages, QStringList());
    }

    // "Grafikonba" shows the chart tab before it chooses and draws its
    // chart: right after a start that one drawing is all, whether the
    // remembered chart is the connection's or another.
    void chartGenerationAfterARestartDrawsOnce_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::newRow("the connection's chart") << QStringLiteral("Dev");
        QTest::newRow("another chart") << QStringLiteral("A");
    }
    void chartGenerationAfterARestartDrawsOnce()
    {
        QFETCH(QString, remembered);
        addCharts();
        const QString device = dir->filePath(QStringLiteral("device"));
        QDir().mkpath(device + QStringLiteral("/Dev/T1"));
        QVERIFY(testlog::writeFile(device + QStringLiteral("/Dev/T1/d231114.dat"),
                                   testlog::logBytes(true, series(kT0, {1, 2, 3}))));
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::PythonHttp, device, dir->path()),
                 qPrintable(server.error));
        const auto click = [](TMainForm &w, const char *name) {
            w.findChild<QToolButton *>(QString::fromLatin1(name))->click();
        };
        {
            const auto w = start();
            Table &T = w->core().LoadTableT();
            T.append();
            T.setValue(ConnectionCol::name, QStringLiteral("Dev"));
            T.setValue(ConnectionCol::IpAddress, QStringLiteral("127.0.0.1"));
            T.setValue(ConnectionCol::Port, QString::number(server.port));
            T.setValue(ConnectionCol::url, QStringLiteral("/Dev/"));
            T.setValue(ConnectionCol::savepath, dir->filePath(QStringLiteral("save")));
            T.post();
            click(*w, "ToGrafikonBtn");
            QCOMPARE(ui.messages, QStringList());
            QCOMPARE(w->GrafikonTab->GrafikonID->currentText(), QStringLiteral("Dev"));
            QCOMPARE(plotted(*w), 1);
            pick(*w, remembered);
            w->close();
        }
        const auto w = start();
        const auto drawn = countDrawings(*w);
        QCOMPARE(w->GrafikonTab->GrafikonID->currentText(), remembered);
        click(*w, "ToGrafikonBtn");
        QCOMPARE(w->Pages->currentWidget(), w->GrafikonTab);
        QTest::qWait(200);
        QCOMPARE(*drawn, QList<bool>{true}); // the start button's, alone
        QCOMPARE(w->GrafikonTab->GrafikonID->currentText(), QStringLiteral("Dev"));
        QCOMPARE(plotted(*w), 1);
        QCOMPARE(ui.messages, QStringList());
        w->close();
        QCOMPARE(LastChart::stored(ini()).toString(),
                 QString::number(w->core().GrafikonT().asInt64(Col::id)));
    }
};

// The remembered placement is checked on a screen that holds it: the
// offscreen platform's own is smaller than the window.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" + qgetenv("VANTREL_FIXTURES") + "/wide-screen.json");
    QApplication app(argc, argv);
    TestRestart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_restart.moc"
