// The widget-free part of reading a chart: the values a line shows in a
// view, the ranges the value axes take, the zoom and pan of the time, the
// views to step back to, and the view's span in figures.
#include "chart/ChartNavigation.h"
#include "db/DateTime.h"
#include "history/LineData.h"
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace vantrel;
using Point = SampleOverview::Point;
Q_DECLARE_METATYPE(std::vector<SampleOverview::Point>)
Q_DECLARE_METATYPE(LineShape)
Q_DECLARE_METATYPE(std::optional<ValueRange>)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString rangeText(const std::optional<ValueRange> &r)
{
    return r ? QStringLiteral("%1..%2").arg(r->minimum).arg(r->maximum) : QStringLiteral("none");
}

ShownValues values(std::initializer_list<double> list)
{
    ShownValues v;
    for (const double d : list)
        v.add(d);
    return v;
}

ChartViewState viewOf(double lower, double upper) { return ChartViewState{{lower, upper}, {}, {}}; }

} // namespace

class TestChartNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What a line shows in the view [40, 60]: its points inside, and where
    // it crosses an edge, the value it has there: a straight line's on the
    // edge, a stair's held value, an inverted stair's next value; bars
    // nothing between their points.
    void shownValuesOfAView_data()
    {
        QTest::addColumn<std::vector<Point>>("points");
        QTest::addColumn<LineShape>("shape");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        const std::vector<Point> inside{{30, 100}, {45, 3}, {50, 7}, {55, 5}, {70, -100}};
        const std::vector<Point> across{{0, 0}, {100, 100}};
        const std::vector<Point> entering{{20, 0}, {50, 10}, {80, 30}};
        const std::vector<Point> broken{{0, 0}, {50, kNaN}, {100, 100}};
        // Where the line enters and leaves: 100 down to 3 at 40, 5 down to -100 at 60.
        QTest::newRow("points inside, line")
            << inside << LineShape::Line << true << 5 - 105 * 5.0 / 15 << 100 - 97 * 10.0 / 15;
        QTest::newRow("points inside, bars") << inside << LineShape::Points << true << 3.0 << 7.0;
        QTest::newRow("across, line") << across << LineShape::Line << true << 40.0 << 60.0;
        QTest::newRow("across, stairs") << across << LineShape::Stairs << true << 0.0 << 0.0;
        QTest::newRow("across, inverted stairs")
            << across << LineShape::InvertedStairs << true << 100.0 << 100.0;
        QTest::newRow("across, bars") << across << LineShape::Points << false << 0.0 << 0.0;
        QTest::newRow("entering and leaving, line")
            << entering << LineShape::Line << true << 20.0 / 3 << 10 + 20.0 / 3;
        QTest::newRow("entering and leaving, stairs")
            << entering << LineShape::Stairs << true << 0.0 << 10.0;
        QTest::newRow("entering and leaving, inverted")
            << entering << LineShape::InvertedStairs << true << 10.0 << 30.0;
        QTest::newRow("a gap across the view") << broken << LineShape::Line << false << 0.0 << 0.0;
        QTest::newRow("nothing near")
            << std::vector<Point>{{0, 1}, {10, 2}} << LineShape::Line << false << 0.0 << 0.0;
        QTest::newRow("on the edges")
            << std::vector<Point>{{40, 1}, {60, 2}} << LineShape::Stairs << true << 1.0 << 2.0;
    }
    void shownValuesOfAView()
    {
        QFETCH(std::vector<Point>, points);
        QFETCH(LineShape, shape);
        QFETCH(bool, found);
        const ShownValues shown = shownValues(points, {40, 60}, shape);
        QCOMPARE(shown.found, found);
        if (found) {
            QFETCH(double, lowest);
            QFETCH(double, highest);
            QCOMPARE(shown.lowest, lowest);
            QCOMPARE(shown.highest, highest);
        }
    }

    // Against the rows: the points a view of a line's overview draws show
    // every row in the view, and of the rows outside only where the line
    // comes in from the row before or goes on to the row after. Bars show
    // exactly the rows in the view. Rows out of time order, gap fillers,
    // gaps and views that cut buckets, at widths from a column a row to a
    // few columns for thousands of rows.
    void shownValuesAgainstTheRows_data()
    {
        QTest::addColumn<double>("from"); // shares of the rows' span
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("width");
        QTest::newRow("middle, wide") << 0.31 << 0.47 << 1920;
        QTest::newRow("middle, narrow") << 0.31 << 0.47 << 7;
        QTest::newRow("a few rows") << 0.5 << 0.5004 << 800;
        QTest::newRow("between two rows") << 0.25001 << 0.25003 << 800;
        QTest::newRow("from before the start") << -0.2 << 0.1 << 300;
        QTest::newRow("past the end") << 0.95 << 1.3 << 300;
        QTest::newRow("everything") << -0.01 << 1.01 << 1920;
    }
    void shownValuesAgainstTheRows()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, width);
        QRandomGenerator random(11);
        SampleTable table;
        const qint64 t0 = 1600000000;
        double value = 0;
        for (qint64 i = 0; i < 40000; ++i) {
            value += random.bounded(2.0) - 1;
            const qint64 s = t0 + i;
            if (i % 997 == 996) { // a gap filler after the sample it precedes
                table.append(sampleTime(s + 5), value);
                table.append(sampleTime(s + 4), kNaN);
            } else {
                table.append(sampleTime(s), random.bounded(300) == 0 ? kNaN : value);
            }
        }
        std::vector<std::pair<double, double>> rows; // (key, value), in time order
        for (std::size_t r = 0; r < table.size(); ++r)
            rows.emplace_back(chartKey(table.time(r)), table.value(r));
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const std::shared_ptr<LineData> line = prepareLine(std::move(table));
        const double first = rows.front().first, span = rows.back().first - first;
        const KeySpan view{first + from * span, first + to * span};

        ShownValues inside, near;
        std::optional<double> before, after;
        for (const auto &[key, v] : rows) {
            if (key < view.lower)
                before = v;
            else if (key > view.upper && !after)
                after = v;
            else if (key >= view.lower && key <= view.upper)
                inside.add(v);
        }
        near = inside;
        for (const std::optional<double> &v : {before, after})
            if (v)
                near.add(*v);

        SampleOverview::Columns columns;
        columns.keyLo = view.lower;
        columns.keyHi = view.upper;
        columns.width = width;
        columns.scale = width / view.size();
        std::size_t inView = 0;
        const std::vector<Point> &points = line->viewPoints(columns, inView);
        const ShownValues bars = shownValues(points, view, LineShape::Points);
        QCOMPARE(bars.found, inside.found);
        if (inside.found) {
            QCOMPARE(bars.lowest, inside.lowest);
            QCOMPARE(bars.highest, inside.highest);
        }
        for (const LineShape shape : {LineShape::Line, LineShape::Stairs}) {
            const ShownValues shown = shownValues(points, view, shape);
            QVERIFY(shown.found || !near.found);
            if (inside.found) {
                QVERIFY(shown.lowest <= inside.lowest && shown.highest >= inside.highest);
            }
            if (shown.found) {
                QVERIFY2(shown.lowest >= near.lowest && shown.highest <= near.highest,
                         qPrintable(QStringLiteral("%1..%2 beyond %3..%4")
                                        .arg(shown.lowest)
                                        .arg(shown.highest)
                                        .arg(near.lowest)
                                        .arg(near.highest)));
            }
        }
    }

    // An axis keeps its fixed range; an automatic one fits the values in
    // view with a margin, or all its lines' values when none is in view,
    // or takes none. With no line on the right axis, it shows the left's.
    void fittedAxes_data()
    {
        QTest::addColumn<std::optional<ValueRange>>("fixedLeft");
        QTest::addColumn<bool>("inViewLeft");  // the left's lines show 10..30 in view
        QTest::addColumn<bool>("overallLeft"); // they hold 0..100 overall
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<std::optional<ValueRange>>("left");
        QTest::addColumn<std::optional<ValueRange>>("right"); // the right's lines show 1000..2000
        const std::optional<ValueRange> none, fixed = ValueRange{-5, 5};
        const std::optional<ValueRange> fitted = ValueRange{9, 31}, all = ValueRange{-5, 105},
                                        right = ValueRange{950, 2050};
        QTest::newRow("automatic") << none << true << true << false << fitted << right;
        QTest::newRow("automatic, mirrored") << none << true << true << true << fitted << fitted;
        QTest::newRow("fixed") << fixed << true << true << false << fixed << right;
        QTest::newRow("fixed, mirrored") << fixed << true << true << true << fixed << fixed;
        QTest::newRow("nothing in view") << none << false << true << false << all << right;
        QTest::newRow("no line shown") << none << false << false << false << none << right;
        QTest::newRow("no line shown, mirrored") << none << false << false << true << none << none;
    }
    void fittedAxes()
    {
        QFETCH(std::optional<ValueRange>, fixedLeft);
        QFETCH(bool, inViewLeft);
        QFETCH(bool, overallLeft);
        QFETCH(bool, mirror);
        QFETCH(std::optional<ValueRange>, left);
        QFETCH(std::optional<ValueRange>, right);
        AxisValues l, r;
        l.fixed = fixedLeft;
        if (inViewLeft)
            l.inView = values({30, 10, 20});
        if (overallLeft)
            l.overall = values({0, 100});
        r.inView = values({2000, 1000});
        r.overall = values({-1e6, 1e6});
        const FittedAxes fitted = fitValueAxes(l, r, mirror);
        QCOMPARE(rangeText(fitted.left), rangeText(left));
        QCOMPARE(rangeText(fitted.right), rangeText(right));
    }

    // A single value gets room around it: a line drawn flat on the edge of
    // the chart could not be seen.
    void fittedRangeOfOneValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::newRow("zero") << 0.0 << -1.0 << 1.0;
        QTest::newRow("twenty") << 20.0 << 19.0 << 21.0;
        QTest::newRow("a million below zero") << -1e6 << -1.05e6 << -0.95e6;
    }
    void fittedRangeOfOneValue()
    {
        QFETCH(double, value);
        QFETCH(double, lower);
        QFETCH(double, upper);
        const ValueRange r = fittedRange(values({value}));
        QCOMPARE(r.minimum, lower);
        QCOMPARE(r.maximum, upper);
    }

    // The time under the mouse stays where it is; a view is never narrower
    // than kMinViewSeconds nor wider than maxViewSeconds().
    void zoomAroundAKey_data()
    {
        QTest::addColumn<double>("key");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        // The view is 1000..2000 of a full view 0..10000.
        QTest::newRow("in at the middle") << 1500.0 << 0.5 << 1250.0 << 1750.0;
        QTest::newRow("in at a quarter") << 1250.0 << 0.8 << 1050.0 << 1850.0;
        QTest::newRow("out at the left edge") << 1000.0 << 2.0 << 1000.0 << 3000.0;
        QTest::newRow("in past the narrowest") << 1500.0 << 1e-6 << 1495.0 << 1505.0;
        QTest::newRow("out past the widest") << 1500.0 << 1e6 << -48500.0 << 51500.0;
    }
    void zoomAroundAKey()
    {
        QFETCH(double, key);
        QFETCH(double, factor);
        QFETCH(double, lower);
        QFETCH(double, upper);
        const KeySpan z = zoomedAround({1000, 2000}, key, factor, {0, 10000});
        QCOMPARE(z.lower, lower);
        QCOMPARE(z.upper, upper);
        QCOMPARE(maxViewSeconds({0, 1000}), 86400.0); // a short chart may still show a day
    }

    // Stepping back: one view at a time, to the full view at the bottom;
    // turns of the wheel close together are one step, other steps never
    // merge, and a step back ends a run of the wheel.
    void stepsBack_data()
    {
        QTest::addColumn<QStringList>("steps"); // kind@ms, or "back"
        QTest::addColumn<QList<int>>("backTo"); // the views stepped back to (-1: none)
        QTest::newRow("one at a time")
            << QStringList{"zoom@0", "pan@10", "keys@20"} << QList<int>{2, 1, 0, -1};
        QTest::newRow("a turn of the wheel is one step")
            << QStringList{"wheel@0", "wheel@100", "wheel@450", "wheel@2000"}
            << QList<int>{3, 0, -1};
        QTest::newRow("wheel zoom and pan apart")
            << QStringList{"wheel@0", "wheelpan@50", "wheel@100"} << QList<int>{2, 1, 0, -1};
        QTest::newRow("a step back ends the run")
            << QStringList{"wheel@0", "wheel@100", "back", "wheel@150", "wheel@200"}
            << QList<int>{0, -1};
        QTest::newRow("drags never merge")
            << QStringList{"pan@0", "pan@10", "pan@20"} << QList<int>{2, 1, 0, -1};
    }
    void stepsBack()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, backTo);
        const QMap<QString, ViewHistory::Step> kinds{{"zoom", ViewHistory::Step::Zoom},
                                                     {"pan", ViewHistory::Step::Pan},
                                                     {"keys", ViewHistory::Step::KeyZoom},
                                                     {"wheel", ViewHistory::Step::WheelZoom},
                                                     {"wheelpan", ViewHistory::Step::WheelPan}};
        ViewHistory history;
        int shown = 0; // view n spans n..n+1; view 0 is the full view
        int next = 1;
        for (const QString &step : steps) {
            if (step == QLatin1String("back")) {
                const std::optional<ChartViewState> v = history.back();
                shown = v ? int(v->keys.lower) : 0;
                continue;
            }
            const QStringList f = step.split(QLatin1Char('@'));
            history.record(viewOf(shown, shown + 1), kinds.value(f[0]), f[1].toLongLong());
            shown = next++;
        }
        QList<int> got;
        while (const std::optional<ChartViewState> v = history.back())
            got << int(v->keys.lower);
        got << -1;
        QCOMPARE(got, backTo);
    }

    // The span in figures is what a click stores as Kezd and Vége: whole
    // seconds of the logs' time.
    void spanInFigures()
    {
        const double start = toDays(QDateTime(QDate(2025, 12, 7), QTime(10, 0, 0), Qt::UTC));
        const KeySpan keys{chartKey(start) + 0.4, chartKey(start) + 86400 * 1.5 + 2.6};
        QCOMPARE(viewSpanText(keys), QStringLiteral("2025.12.07. 10:00:00 – 2025.12.08. 22:00:03"));
        const StoredWindow w = windowOfView(keys);
        QCOMPARE(formatDays(w.StartTime, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QStringLiteral("2025-12-07 10:00:00.000"));
        QCOMPARE(formatDays(w.EndTime, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QStringLiteral("2025-12-08 22:00:03.000"));
    }
};

QTEST_GUILESS_MAIN(TestChartNavigation)
#include "test_chart_navigation.moc"
