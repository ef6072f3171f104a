/*
 * Tests the chart tab's drawing from database rows to plotted series, axes and statistics. Every
 * case gets a fresh AppCore and TGrafikonTab over the one temporary folder, adds a chart with its
 * lines and sample logs through testchart::addChart, makes it current in GrafikonT and starts
 * ChartDrawer. The checks then read the plottables on DBChart1, the axis ranges, the GMinMaxT
 * statistics, the grid shown from it and the messages RecordingInteraction recorded. The cleanup
 * slot frees the tab before the core it was built over. The last case hands the database to the
 * built vantrel-cli and checks its exit codes, its CSV output and the image it writes.
 */
#include "app/AppCore.h"
#include "common/RecordingInteraction.h"
#include "chart/ChartDrawer.h"
#include "chart/ChartLogic.h"
#include "chart/ChartView.h"
#include "chart/DrawProgress.h"
#include "chart/GrafikonTab.h"
#include "chart/Series.h"
#include "common/ChartFixture.h"
#include "db/DateTime.h"
#include "import/LogReader.h"
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;
// Registers QList<float> so it can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<float>)

class TestChart : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Collects messages the core would show; cleared in init so each case sees only its own.
    RecordingInteraction ui;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<TGrafikonTab> tab;
    // Never reset, so chart names stay unique across cases that share the one temporary folder.
    int charts = 0;

    // A new chart in the database, made current, then drawn.
    TDBChart *draw(const QVariantMap &chart, const QList<Line> &lines,
                   ChartDrawer::Sender sender = ChartDrawer::Sender::Timer)
    {
        // The third drawing of a run, for instance, makes chart "C3".
        const QString name = QStringLiteral("C%1").arg(++charts);
        testchart::addChart(*core, dir.path(), name, chart, lines);
        // Makes the new chart the current row, which is the one the drawer draws.
        core->GrafikonT.locate(QStringLiteral("Grafikon"), name);
        tab->drawer->StartGrafikonBtnClick(sender);
        return tab->DBChart1;
    }

    // qobject_cast gives null when plottable i is not a graph, for instance a bar series.
    static QCPGraph *graph(TDBChart *c, int i) { return qobject_cast<QCPGraph *>(c->plottable(i)); }

private Q_SLOTS:
    void init()
    {
        ui.messages.clear();
        core = std::make_unique<AppCore>(dir.path(), &ui);
        core->FormActivate();
        tab = std::make_unique<TGrafikonTab>(*core);
        tab->resize(1200, 700);
    }
    void cleanup()
    {
        tab.reset();
        // The tab was built over *core, so it goes first.
        core.reset();
    }

    void createSerieKinds_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("kind");
        QTest::newRow("0") << 0 << "vantrel::TMyLineSeries";
        QTest::newRow("4") << 4 << "vantrel::TMyLineSeries";
        // Styles outside 1 to 3, such as -1 and 4, fall back to a line series like 0.
        QTest::newRow("-1") << -1 << "vantrel::TMyLineSeries";
        QTest::newRow("1") << 1 << "vantrel::TMyAreaSeries";
        QTest::newRow("2") << 2 << "vantrel::TMyBarSeries";
        QTest::newRow("3") << 3 << "vantrel::TMyPieSeries";
    }
    void createSerieKinds()
    {
        QFETCH(int, style);
        QFETCH(QString, kind);
        TDBChart *c = tab->DBChart1;
        QCPAbstractPlottable *s = CreateSerie(style, c->xAxis, c->yAxis);
        QCOMPARE(QString::fromLatin1(s->metaObject()->className()), kind);
        // A new series starts with Typ 0.
        QCOMPARE(fieldsOf(s)->Typ, 0);
        // Arguments in the order Typ, Offset, TimeOffset, AvgType, ID, as the checks below read
        // them back.
        SetTypes(s, 2, 1.5, 0.25, 3, 17);
        const SeriesFields *f = fieldsOf(s);
        QCOMPARE(f->Typ, 2);
        QCOMPARE(f->Offset, 1.5);
        QCOMPARE(f->TimeOffset, 0.25);
        QCOMPARE(f->AvgType, 3);
        QCOMPARE(f->ID, 17);
        auto *plain = new QCPGraph(c->xAxis, c->yAxis);
        // A plain QCPGraph carries no fields, so SetTypes ignores it and fieldsOf gives null.
        SetTypes(plain, 2, 1, 1, 1, 1); // not one of ours: left alone
        QVERIFY(!fieldsOf(plain));
        c->clearPlottables();
    }

    void emphasisedLineGetsCompanionBelowIt()
    {
        const qint32 t0 = 1600000000;
        // A plain dashed line, an emphasised stair line with offset and inversion, and a bar
        // series flagged invisible, all on the left axis.
        TDBChart *c = draw({},
                           {Line{{{"Color", 255}, {"LeftAxis", 1}, {"LineStyle", 1}, {"ValueID", 7}}, series(t0, {1, 2, 3})},
                            Line{{{"Color", 16711680}, {"LeftAxis", 1}, {"EmphaSized", 1}, {"LineWidth", 3},
                                  {"Stair", 1}, {"Invert", 1}, {"Offset", 2.5}},
                                 series(t0, {4, 5, 6})},
                            Line{{{"GStyle", 2}, {"LeftAxis", 1}, {"Visible", -1}, {"LineStyle", 2}, {"Color", 32768}},
                                 series(t0, {7, 8})}});
        QCOMPARE(ui.messages, QStringList());
        // Three lines make four plottables because the companion is inserted just before its main
        // line: 0 first, 1 companion, 2 main, 3 bars.
        QCOMPARE(c->plottableCount(), 4);
        QCOMPARE(QString::fromLatin1(c->plottable(3)->metaObject()->className()), QStringLiteral("vantrel::TMyBarSeries"));
        QCPGraph *first = graph(c, 0), *companion = graph(c, 1), *main = graph(c, 2);
        // Lines are named V and their index among the chart's lines; the main series is V1.
        QCOMPARE(first->name(), QStringLiteral("V0"));
        // Stored colour 255 comes out red and 16711680 blue, so the low byte is red.
        QCOMPARE(first->pen().color(), QColor(255, 0, 0));
        // LineStyle 1 gives a dashed pen and 2 a dotted one, as the bars show below.
        QCOMPARE(first->pen().style(), Qt::DashLine);
        // No LineWidth is stored here and the pen is 2 px wide.
        QCOMPARE(first->pen().width(), 2);
        QCOMPARE(fieldsOf(first)->ID, 7);
        // Tag holds the line's database id from GrafikonLinesT, while ID holds the stored ValueID.
        QCOMPARE(fieldsOf(first)->Tag, core->GrafikonLinesT.valueAt(0, 0).toLongLong());

        QCOMPARE(fieldsOf(companion)->Typ, 2);
        QCOMPARE(fieldsOf(companion)->Tag, fieldsOf(main)->Tag);
        QCOMPARE(companion->pen().color().rgb(), QColor(128, 255, 0).rgb());
        QCOMPARE(companion->pen().color().alpha(), 128); // 50 % transparent
        // The companion is the stored width 3 plus 8 px, drawn solid whatever the main pen's
        // style.
        QCOMPARE(companion->pen().width(), 3 + 8);
        QCOMPARE(companion->pen().style(), Qt::SolidLine);
        // The companion follows the main line's stair shape.
        QCOMPARE(companion->lineStyle(), QCPGraph::lsStepRight);
        QCOMPARE(companion->name(), QString());
        // Both series point to one data container, so the points are shared rather than copied.
        QCOMPARE(companion->data().data(), main->data().data()); // one set of points
        QCOMPARE(fieldsOf(main)->Typ, 0);
        QCOMPARE(fieldsOf(main)->Offset, 2.5);
        QCOMPARE(main->lineStyle(), QCPGraph::lsStepRight);
        QCOMPARE(main->pen().color(), QColor(0, 0, 255));
        QCOMPARE(main->dataCount(), 3);
        // Keys go through sampleTime and then chartKey.
        QCOMPARE(main->data()->at(0)->key, chartKey(sampleTime(t0)));

        auto *bar = qobject_cast<QCPBars *>(c->plottable(3));
        // Visible -1 hides a line, as visibilityFlag shows, but not a bar series.
        QVERIFY(bar->visible()); // bars ignore the visibility flag
        QCOMPARE(bar->pen().width(), 2);
        QCOMPARE(bar->pen().style(), Qt::DotLine);

        // The legend lists the main series only.
        QCOMPARE(c->legend->itemCount(), 3);
        // Three legend items for four plottables: the companion has none.
        QVERIFY(!c->legend->itemWithPlottable(companion));

        // Statistics: the companion's record first, nameless, in its colour.
        Table &T = core->GMinMaxT;
        QCOMPARE(T.recordCount(), 4);
        QCOMPARE(T.valueAt(1, 0).toString(), QString());
        // 65408 is 255×256+128, green byte 255 and red byte 128, matching the companion's pen with
        // the low byte read as red.
        QCOMPARE(T.valueAt(1, 5).toLongLong(), 65408LL);
        QCOMPARE(T.valueAt(2, 0).toString(), QStringLiteral("V1"));
        // The largest raw sample of the main line is 6; neither the 2.5 offset nor the inversion
        // shows up in it.
        QCOMPARE(T.valueAt(2, 2).toDouble(), 6.0);
        // Column 3 is the mean, and the companion shares it with its main line.
        QCOMPARE(T.valueAt(1, 3).toDouble(), T.valueAt(2, 3).toDouble());
        QVERIFY(T.valueAt(0, 1).isNull()); // "Most" stays empty
    }

    void visibilityFlag_data()
    {
        QTest::addColumn<QVariant>("visible");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("shown");
        QTest::newRow("0") << QVariant(0) << 0 << true;
        QTest::newRow("empty") << QVariant() << 0 << true;
        // Only -1 hides a line; 0, 1 and an empty value all leave it shown.
        QTest::newRow("-1") << QVariant(-1) << 0 << false;
        QTest::newRow("1") << QVariant(1) << 0 << true;
        QTest::newRow("bar -1") << QVariant(-1) << 2 << true;
    }
    void visibilityFlag()
    {
        QFETCH(QVariant, visible);
        QFETCH(int, style);
        QFETCH(bool, shown);
        TDBChart *c = draw({}, {Line{{{"Visible", visible}, {"GStyle", style}}, series(1600000000, {1})}});
        QCOMPARE(c->plottable(0)->visible(), shown);
    }

    void axesAndMirroring()
    {
        // All lines on the left: the right axis mirrors it and series 0 uses both.
        TDBChart *c = draw({{"MinimumLeft", -10.0}, {"MaximumLeft", 50.0}},
                           {Line{{{"LeftAxis", 1}}, series(1600000000, {1, 2})},
                            Line{{{"LeftAxis", 1}}, series(1600000000, {3, 4})}});
        // With every line on the left, the right axis mirrors the left one and takes its fixed
        // range.
        QVERIFY(c->rightMirrorsLeft());
        // Only the first series is flagged to use both axes.
        QVERIFY(fieldsOf(c->plottable(0))->bothAxes);
        QVERIFY(!fieldsOf(c->plottable(1))->bothAxes);
        QCOMPARE(c->yAxis->range(), QCPRange(-10, 50));
        QCOMPARE(c->yAxis2->range(), QCPRange(-10, 50));
        QVERIFY(c->yAxis2->visible());

        // All on the right (as generated charts are): the right axis keeps its own range.
        c = draw({{"MinimumRight", 0.0}, {"MaximumRight", 100.0}},
                 {Line{{{"LeftAxis", 0}}, series(1600000000, {1, 2})}, Line{{}, series(1600000000, {3, 4})}});
        QVERIFY(!c->rightMirrorsLeft());
        QCOMPARE(c->plottable(0)->valueAxis(), c->yAxis2);
        QVERIFY(!fieldsOf(c->plottable(0))->bothAxes);
        QCOMPARE(c->yAxis2->range(), QCPRange(0, 100));
        // Both right limits are set, so the right range is fixed rather than automatic.
        QVERIFY(!c->rightAutomatic);
    }

    void fixedOrAutomaticRange_data()
    {
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QVariant>("maximum");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("both set") << QVariant(-5.0) << QVariant(5.0) << false;
        // An empty limit on either side makes the range automatic.
        QTest::newRow("maximum empty") << QVariant(-5.0) << QVariant() << true;
        QTest::newRow("minimum empty") << QVariant() << QVariant(5.0) << true;
        // A zero minimum counts as set, not as empty.
        QTest::newRow("zero minimum") << QVariant(0.0) << QVariant(1000.0) << false;
    }
    void fixedOrAutomaticRange()
    {
        QFETCH(QVariant, minimum);
        QFETCH(QVariant, maximum);
        QFETCH(bool, automatic);
        TDBChart *c = draw({{"MinimumLeft", minimum}, {"MaximumLeft", maximum}},
                           {Line{{{"LeftAxis", 1}}, series(1600000000, {100, 300})}});
        QCOMPARE(c->leftAutomatic, automatic);
        if (automatic) {
            // The automatic range has to take in both samples, 100 and 300.
            QVERIFY(c->yAxis->range().contains(100) && c->yAxis->range().contains(300));
        } else {
            QCOMPARE(c->yAxis->range(), QCPRange(minimum.toDouble(), maximum.toDouble()));
        }
    }

    void timeWindowAndLabels_data()
    {
        // -1.0 / 24 is one hour before now.
        QTest::addColumn<double>("endFromNow"); // days
        QTest::addColumn<QVariant>("intervallum");
        QTest::addColumn<QString>("format");
        QTest::newRow("past, 1 day") << -1.0 / 24 << QVariant(1.0) << "HH:mm";
        // A window ending in the future with a two-day interval shows the day as well as the time.
        QTest::newRow("future, 2 days") << 1.0 / 24 << QVariant(2.0) << "dd. HH:mm";
        QTest::newRow("past, empty interval") << -3.0 << QVariant() << "HH:mm";
        QTest::newRow("past, 2 hours as stored") << -3.0 << QVariant(0.0824) << "HH:mm";
    }
    void timeWindowAndLabels()
    {
        QFETCH(double, endFromNow);
        QFETCH(QVariant, intervallum);
        QFETCH(QString, format);
        const double now = nowDays();
        // The window starts five days back in every row.
        const double start = now - 5, end = now + endFromNow;
        TDBChart *c = draw({{"StartTime", start}, {"EndTime", end}, {"Intervallum", intervallum}}, {});
        QCOMPARE(c->xAxis->range().lower, chartKey(start));
        // A window ending in the past ends at its stored end, one in the future at the current
        // time; 3 chart units are then added to either.
        const double expectedEnd = chartKey(endFromNow < 0 ? end : now) + 3;
        // "now" is read during the drawing, a moment after the test read it.
        QVERIFY2(std::abs(c->xAxis->range().upper - expectedEnd) < (endFromNow < 0 ? 0.01 : 5),
                 qPrintable(QString::number(c->xAxis->range().upper - expectedEnd)));
        QCOMPARE(c->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>()->dateTimeFormat(), format);
        QCOMPARE(tab->Info->text(), QStringLiteral("Kész."));
        QCOMPARE(c->plottableCount(), 0);
        QCOMPARE(core->GMinMaxT.recordCount(), 0);
        // Nothing to do: the bars stay empty rather than showing a busy animation.
        for (QProgressBar *bar : {tab->Bar, tab->TBar})
            QVERIFY2(bar->maximum() > 0 && bar->value() == 0, qPrintable(bar->objectName()));
    }

    void startButtonStoresSpanTimerDoesNot()
    {
        // An old stored span, far from the samples, so any update to it shows.
        const double oldStart = 40000, oldEnd = 40001;
        const QList<Line> lines{Line{{}, series(1600000000, {1, 2})},
                                Line{{}, {{1600000100, 3}, {1600000200, 4}}}};
        draw({{"StartTime", oldStart}, {"EndTime", oldEnd}}, lines, ChartDrawer::Sender::Timer);
        // A timer drawing leaves the stored span alone but still moves the core's StartTime to the
        // earliest sample.
        QCOMPARE(core->GrafikonT.asFloat("StartTime"), oldStart);
        QCOMPARE(core->StartTime, sampleTime(1600000000));
        draw({{"StartTime", oldStart}, {"EndTime", oldEnd}}, lines, ChartDrawer::Sender::StartButton);
        QCOMPARE(core->GrafikonT.asFloat("StartTime"), sampleTime(1600000000));
        // The stored end is one second before the second line's last sample.
        QCOMPARE(core->GrafikonT.asFloat("EndTime"), sampleTime(1600000199)); // the gap filler is the latest row
        // The window drawn was the stored one; the next drawing uses the new one.
        QCOMPARE(tab->DBChart1->xAxis->range().lower, chartKey(oldStart));
    }

    void lineTableReopenedDuringLoad()
    {
        // Stands for the user choosing another chart while the logs are read.
        struct ChartSwitch : DrawProgress {
            // Runs once, on the first status text: std::exchange empties it, so later calls find
            // nothing to run.
            std::function<void()> onFirstInfo;
            void showInfo(const QString &) override
            {
                if (auto f = std::exchange(onFirstInfo, {}))
                    f();
            }
            void showLines(int, int) override {}
            void showFiles(int, int) override {}
        } progress;
        testchart::addChart(*core, dir.path(), QStringLiteral("Other"), {},
                            {Line{{}, series(1600000500, {9})}});
        // The chart drawn is the one added last; its line ids are read from GrafikonLinesT
        // straight after adding it.
        const qint64 drawn = testchart::addChart(
            *core, dir.path(), QStringLiteral("Drawn"), {},
            {Line{{}, series(1600000000, {1, 2})}, Line{{}, series(1600000000, {3})}});
        QList<qint64> lineIds;
        for (int r = 0; r < core->GrafikonLinesT.recordCount(); ++r)
            lineIds << core->GrafikonLinesT.valueAt(r, 0).toLongLong();
        progress.onFirstInfo = [this] {
            core->GrafikonT.locate(QStringLiteral("Grafikon"), QStringLiteral("Other"));
        };
        // A drawer of its own, wired to the switching progress rather than the tab's.
        ChartDrawer drawer(*core, tab->DBChart1, progress);
        drawer.StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);

        QCOMPARE(ui.messages, QStringList());
        TDBChart *c = tab->DBChart1;
        // Two plottables, from the chart that was drawn rather than from Other's single line.
        QCOMPARE(c->plottableCount(), 2);
        QCOMPARE((QList<qint64>{fieldsOf(c->plottable(0))->Tag, fieldsOf(c->plottable(1))->Tag}),
                 lineIds);
        QCOMPARE(graph(c, 0)->dataCount(), 2);
        QCOMPARE(graph(c, 1)->dataCount(), 1);
        // The span goes to the drawn chart; the chart the user chose stays current.
        Table &G = core->GrafikonT;
        QCOMPARE(G.text(QStringLiteral("Grafikon")), QStringLiteral("Other"));
        // Other's span stays untouched: StartTime still reads 0.
        QCOMPARE(G.asFloat(QStringLiteral("StartTime")), 0.0);
        QVERIFY(G.locate(QStringLiteral("id"), drawn));
        // Found again by id, the drawn chart holds the earliest sample as its start.
        QCOMPARE(G.asFloat(QStringLiteral("StartTime")), sampleTime(1600000000));
    }

    void statistics_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("shown"); // max, mean, min
        QTest::newRow("one point") << QList<int>{5} << QStringList{"5", "5", "5"};
        // The mean of 1, 2 and 4 is 7/3, shown to three decimals as 2.333.
        QTest::newRow("1 2 4") << QList<int>{1, 2, 4} << QStringList{"4", "2.333", "1"};
        QTest::newRow("negative") << QList<int>{-3, -1} << QStringList{"-1", "-2", "-3"};
    }
    void statistics()
    {
        QFETCH(QList<int>, values);
        QFETCH(QStringList, shown);
        // The window covers the first sample only: every sample still counts.
        const double t = sampleTime(1600000000);
        // A window of 0.001 days ending at the first sample, plus a second line with no samples.
        draw({{"StartTime", t - 0.001}, {"EndTime", t}}, {Line{{}, series(1600000000, values)}, Line{{}, {}}});
        Table &T = core->GMinMaxT;
        // The line without points gets no record.
        QCOMPARE(T.recordCount(), 1); // the line without points is not listed
        // The C locale gives a dot as the decimal sign.
        const QLocale c(QLocale::C);
        QCOMPARE((QStringList{formatMinMax(T.valueAt(0, 2).toDouble(), c), formatMinMax(T.valueAt(0, 3).toDouble(), c),
                              formatMinMax(T.valueAt(0, 4).toDouble(), c)}),
                 shown);
    }

    // Samples that are not finite numbers are gaps: left out of the axis
    // range and of the figures, and never shown as "nan".
    void nonFiniteSamples_data()
    {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        constexpr float inf = std::numeric_limits<float>::infinity();
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<float>>("values");
        QTest::addColumn<QStringList>("shown"); // max, mean, min; empty without finite values
        const QStringList oneToThree{"3", "2", "1"};
        QTest::newRow("NaN first") << 0 << QList<float>{nan, 1, 3, 2} << oneToThree;
        QTest::newRow("infinities") << 0 << QList<float>{1, inf, 3, -inf, 2} << oneToThree;
        QTest::newRow("bars") << 2 << QList<float>{inf, 1, nan, 3, 2} << oneToThree;
        QTest::newRow("area") << 1 << QList<float>{-inf, 1, nan, 3, 2} << oneToThree;
        // With nothing finite, all three figures are empty strings.
        QTest::newRow("nothing finite") << 0 << QList<float>{nan, inf} << QStringList{"", "", ""};
        // Long enough for the overview of dense views; a gap opens its second bucket.
        QList<float> dense(320, 1);
        dense[LineData::kBucket] = nan;
        dense[LineData::kBucket + 8] = 7;
        // 319 finite samples: 318 ones and one 7 sum to 325, and 325/319 shows as 1.019.
        QTest::newRow("dense") << 0 << dense << QStringList{"7", "1.019", "1"};
    }
    void nonFiniteSamples()
    {
        QFETCH(int, style);
        QFETCH(QList<float>, values);
        QFETCH(QStringList, shown);
        QList<testlog::Record> records;
        for (int i = 0; i < values.size(); ++i)
            records << testlog::Record(1600000000 + i, testlog::floatBits(values[i]));
        // A finite line beside it on the same axis.
        TDBChart *c = draw({}, {Line{{{"GStyle", style}, {"LeftAxis", 1}}, records, false},
                                Line{{{"LeftAxis", 1}}, series(1600000000, {-1, 0})}});
        QCOMPARE(ui.messages, QStringList());
        const QCPRange range = c->yAxis->range();
        // The axis must reach the largest finite value, or 0 when there is none.
        const double top = shown[0].isEmpty() ? 0 : shown[0].toDouble();
        // It must also reach -1 from the second line, and stay below 100, which infinite samples
        // would break.
        QVERIFY2(QCPRange::validRange(range) && range.contains(-1) && range.contains(top)
                     && range.upper < 100,
                 qPrintable(QStringLiteral("%1..%2").arg(range.lower).arg(range.upper)));
        const auto model = tab->GMinMaxGrid->model();
        // The grid shows each statistics record as a column: two lines give two columns, and rows
        // 2 to 4 hold maximum, mean and minimum.
        QCOMPARE(model->columnCount(), 2);
        const auto cell = [model](int row) { return model->index(row, 0).data().toString(); };
        QCOMPARE((QStringList{cell(2), cell(3), cell(4)}), shown);
        // Every sample is a point; the non-finite ones hold NaN, which the chart draws as a gap.
        QCPPlottableInterface1D *points = c->plottable(0)->interface1D();
        // Non-finite samples still count as points.
        QCOMPARE(points->dataCount(), int(values.size()));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(std::isnan(points->dataMainValue(i)), !std::isfinite(values[i]));
        // The overview keeps the extremes of every bucket, gaps or not.
        const LineData &line = *fieldsOf(c->plottable(0))->line;
        // The overview is only built from 8 × kBucket samples up.
        QCOMPARE(line.overview->isEmpty(), values.size() < 8 * LineData::kBucket);
        double overviewMax = -std::numeric_limits<double>::infinity();
        for (const QCPGraphData &p : *line.overview)
            overviewMax = std::isnan(p.value) ? overviewMax : std::max(overviewMax, p.value);
        if (!line.overview->isEmpty())
            QCOMPARE(overviewMax, line.stats.maximum);
        // Drawing has to cope with NaN points as well.
        c->replot();
    }

    // Stored widths are held to 1..50 px; the band is 8 px wider still.
    void lineWidthIsClamped_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("width");
        QTest::newRow("int maximum") << qint64(std::numeric_limits<int>::max()) << 50;
        // Values beyond int still come out as 50 rather than wrapping.
        QTest::newRow("beyond int") << (qint64(1) << 40) << 50;
        QTest::newRow("51") << qint64(51) << 50;
        QTest::newRow("7") << qint64(7) << 7;
        // Zero and negative widths become 1.
        QTest::newRow("0") << qint64(0) << 1;
        QTest::newRow("negative") << qint64(std::numeric_limits<int>::min()) << 1;
    }
    void lineWidthIsClamped()
    {
        QFETCH(qint64, stored);
        QFETCH(int, width);
        const qint32 t0 = 1600000000;
        TDBChart *c = draw({}, {Line{{{"EmphaSized", 1}, {"LineWidth", stored}}, series(t0, {1, 2})},
                                Line{{{"GStyle", 2}, {"LineWidth", stored}}, series(t0, {3})}});
        QCOMPARE(ui.messages, QStringList());
        // Plottable 0 is the emphasised line's companion, its stored width plus 8: 7 gives 15.
        QCOMPARE(graph(c, 0)->pen().width(), width + 8);
        QCOMPARE(graph(c, 1)->pen().width(), width);
        QCOMPARE(qobject_cast<QCPBars *>(c->plottable(2))->pen().width(), width);
        c->replot();
    }

    void minMaxFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("1234.5") << 1234.5 << "C" << "1234.5";
        // Three decimals at most, with trailing zeros left off.
        QTest::newRow("0.12345") << 0.12345 << "C" << "0.123";
        // 0.0005 rounds up to 0.001.
        QTest::newRow("0.0005") << 0.0005 << "C" << "0.001";
        // -0.0001 rounds to zero and shows no minus sign.
        QTest::newRow("-0.0001") << -0.0001 << "C" << "0";
        // No group separators, even in a locale that uses them.
        QTest::newRow("12345678 no groups") << 12345678.0 << "hu_HU" << "12345678";
        QTest::newRow("Hungarian comma") << 7.0 / 3 << "hu_HU" << "2,333";
    }
    void minMaxFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(formatMinMax(value, QLocale(locale)), text);
    }

    void failingStepIsLoggedAndDrawingGoesOn()
    {
        testchart::addChart(*core, dir.path(), QStringLiteral("Broken"), {}, {Line{{}, series(1600000000, {1})}});
        // The line table is closed under the drawer, so its steps fail.
        core->GrafikonLinesT.close();
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        // Exactly two failures are reported, each prefixed with the step that failed.
        QCOMPARE(ui.messages.size(), 2);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba SelTable: ")));
        QVERIFY(ui.messages[1].startsWith(QStringLiteral("Hiba GrafikonLinesT.First: ")));
        QCOMPARE(tab->Info->text(), QStringLiteral("Kész."));
        // Drawing still finishes, and the chart is left unlocked.
        QVERIFY(!tab->DBChart1->Locked);
        // The failures also end up in one file in the LOG folder.
        QVERIFY(QDir(dir.filePath("LOG")).entryList(QDir::Files).size() == 1);
    }

    // A log file too large to read is left out of its line; every line is still drawn.
    void tooLargeLogFileLeavesOtherLinesDrawn()
    {
        testchart::addChart(*core, dir.path(), QStringLiteral("Huge"), {},
                            {Line{{}, series(1600000000, {1, 2, 3})},
                             Line{{}, series(1600000000, {4, 5})}});
        QFile huge(dir.filePath(QStringLiteral("Huge/V0/b.dat")));
        // V0 is the first line's log folder; resize makes a file of 2^40 bytes without writing
        // them.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
        huge.close();
        core->GrafikonT.locate(QStringLiteral("Grafikon"), QStringLiteral("Huge"));
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        TDBChart *c = tab->DBChart1;
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(c->plottableCount(), 2);
        // The oversized file is left out, and the first line still has its three samples.
        QCOMPARE(graph(c, 0)->dataCount(), 3);
        QCOMPARE(graph(c, 1)->dataCount(), 2);
    }

    void moreThan65Lines()
    {
        QList<Line> lines;
        for (int i = 0; i < 70; ++i)
            lines << Line{{{"Color", i}}, series(1600000000, {i})};
        TDBChart *c = draw({}, lines);
        QCOMPARE(c->plottableCount(), 70);
        QCOMPARE(graph(c, 69)->dataCount(), 1);
        QCOMPARE(core->GMinMaxT.recordCount(), 70);
    }

    void renderCommand()
    {
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        // A name with a comma and an accented letter, passed to the command as a single argument.
        testchart::addChart(*core, dir.path(), QStringLiteral("Kazán, 1"), {{"Dim3", 257}},
                            {Line{{{"EmphaSized", 1}}, series(1600000000, {1, 2, 4})},
                             Line{{}, series(1600000000, {10})}});
        const QString db = core->databasePath();
        tab.reset();
        // The command opens the database itself, so the core is released first.
        core.reset(); // the command opens the file on its own
        const QString png = dir.filePath(QStringLiteral("out.png"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir(dir.path()).mkdir("runtime");
        // An owner-only runtime folder, so the command has nothing to warn about on stderr.
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        p.setProcessEnvironment(env);
        p.start(cli, {"render", "--chart", "Kazán, 1", "--png", png, "--db", db, "--size", "640x400"});
        QVERIFY(p.waitForFinished(60000));
        // Stderr must stay empty.
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
        // The statistics as CSV; the companion row has no name and carries 65408, and the mean is
        // printed at full precision rather than to three decimals.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("Grafikon,Maximum,AvgValue,Minimum,Color\n"
                                ",4,2.3333333333333335,1,65408\n"
                                "V0,4,2.3333333333333335,1,0\n"
                                "V1,10,10,10,0\n"));
        QImage image(png);
        QCOMPARE(image.size(), QSize(640, 400));

        p.start(cli, {"render", "--chart", "Nincs ilyen", "--png", png, "--db", db});
        QVERIFY(p.waitForFinished(60000));
        // An unknown chart ends with exit code 2.
        QCOMPARE(p.exitCode(), 2);
        p.start(cli, {"render", "--chart", "X", "--png", png, "--db", dir.filePath("missing.s3db")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        // A missing database also gives 2, and the command does not create the file.
        QVERIFY(!QFile::exists(dir.filePath("missing.s3db")));
        // A fresh core and tab again, as every other case has at its cleanup.
        init();
    }
};

// A full application, since the tab is made of widgets.
QTEST_MAIN(TestChart)
#include "test_chart.moc"
