// How the chart tab draws a chart: the series and their kinds, the emphasis
// band, the axes and the time window, the statistics, and the pixels a dense
// line leaves to the lines over it.
#include "ChartTabFixture.h"
#include "chart/ChartLogic.h"
#include "chart/PixelCover.h"
#include "db/DateTime.h"
#include "history/LineData.h"
#include <QDateTimeEdit>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;
Q_DECLARE_METATYPE(QList<float>)

class TestChartDrawing : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    void createSerieKinds_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("kind");
        QTest::newRow("0") << 0 << "vantrel::TMyLineSeries";
        QTest::newRow("4") << 4 << "vantrel::TMyLineSeries";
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
        QCOMPARE(fieldsOf(s)->Typ, 0);
        SetTypes(s, 2, 1.5, 0.25, 3, 17);
        const SeriesFields *f = fieldsOf(s);
        QCOMPARE(f->Typ, 2);
        QCOMPARE(f->Offset, 1.5);
        QCOMPARE(f->TimeOffset, 0.25);
        QCOMPARE(f->AvgType, 3);
        QCOMPARE(f->ID, 17);
        auto *plain = new QCPGraph(c->xAxis, c->yAxis);
        SetTypes(plain, 2, 1, 1, 1, 1); // not one of ours: left alone
        QVERIFY(!fieldsOf(plain));
        c->clearPlottables();
    }

    void emphasisedLineGetsCompanionBelowIt()
    {
        const qint32 t0 = 1600000000;
        TDBChart *c =
            draw({}, {Line{{{"Color", 255}, {"LeftAxis", 1}, {"LineStyle", 1}, {"ValueID", 7}},
                           series(t0, {1, 2, 3})},
                      Line{{{"Color", 16711680},
                            {"LeftAxis", 1},
                            {"EmphaSized", 1},
                            {"LineWidth", 3},
                            {"Stair", 1},
                            {"Invert", 1},
                            {"Offset", 2.5}},
                           series(t0, {4, 5, 6})},
                      Line{{{"GStyle", 2},
                            {"LeftAxis", 1},
                            {"Visible", -1},
                            {"LineStyle", 2},
                            {"Color", 32768}},
                           series(t0, {7, 8})}});
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(c->plottableCount(), 4);
        QCOMPARE(QString::fromLatin1(c->plottable(3)->metaObject()->className()),
                 QStringLiteral("vantrel::TMyBarSeries"));
        TMyLineSeries *first = graph(c, 0), *companion = graph(c, 1), *main = graph(c, 2);
        QCOMPARE(first->name(), QStringLiteral("V0"));
        QCOMPARE(first->pen().color(), QColor(255, 0, 0));
        QCOMPARE(first->pen().style(), Qt::DashLine);
        QCOMPARE(first->pen().width(), 2);
        QCOMPARE(fieldsOf(first)->ID, 7);
        QCOMPARE(fieldsOf(first)->Tag, core->GrafikonLinesT().valueAt(0, 0).toLongLong());

        QCOMPARE(fieldsOf(companion)->Typ, 2);
        QCOMPARE(fieldsOf(companion)->Tag, fieldsOf(main)->Tag);
        QCOMPARE(companion->pen().color().rgb(), QColor(128, 255, 0).rgb());
        QCOMPARE(companion->pen().color().alpha(), 128); // 50 % transparent
        QCOMPARE(companion->pen().width(), 3 + 8);
        QCOMPARE(companion->pen().style(), Qt::SolidLine);
        QVERIFY(companion->stairs() && companion->invertedStairs());
        QCOMPARE(companion->name(), QString());
        QCOMPARE(fieldsOf(companion)->line, fieldsOf(main)->line); // one set of points
        QCOMPARE(fieldsOf(main)->Typ, 0);
        QCOMPARE(fieldsOf(main)->Offset, 2.5);
        QVERIFY(main->stairs() && main->invertedStairs());
        QVERIFY(!first->stairs());
        QCOMPARE(main->pen().color(), QColor(0, 0, 255));
        QCOMPARE(pointCount(main), 3);
        bool found = false;
        const QCPRange keys = main->getKeyRange(found);
        QVERIFY(found);
        QCOMPARE(keys.lower, chartKey(sampleTime(t0)));
        QCOMPARE(keys.upper, chartKey(sampleTime(t0 + 2)));

        auto *bar = qobject_cast<TMyBarSeries *>(c->plottable(3));
        QVERIFY(bar->visible()); // bars ignore the visibility flag
        QCOMPARE(bar->pen().width(), 2);
        QCOMPARE(bar->pen().style(), Qt::DotLine);

        // The legend lists the main series only.
        QCOMPARE(c->legend->itemCount(), 3);
        QVERIFY(!c->legend->itemWithPlottable(companion));

        // Statistics: the companion's record first, nameless, in its colour.
        Table &T = core->GMinMaxT();
        QCOMPARE(T.recordCount(), 4);
        QCOMPARE(T.valueAt(1, 0).toString(), QString());
        QCOMPARE(T.valueAt(1, 5).toLongLong(), 65408LL);
        QCOMPARE(T.valueAt(2, 0).toString(), QStringLiteral("V1"));
        QCOMPARE(T.valueAt(2, 2).toDouble(), 6.0);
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
        QTest::newRow("-1") << QVariant(-1) << 0 << false;
        QTest::newRow("1") << QVariant(1) << 0 << true;
        QTest::newRow("bar -1") << QVariant(-1) << 2 << true;
    }
    void visibilityFlag()
    {
        QFETCH(QVariant, visible);
        QFETCH(int, style);
        QFETCH(bool, shown);
        TDBChart *c =
            draw({}, {Line{{{"Visible", visible}, {"GStyle", style}}, series(1600000000, {1})}});
        QCOMPARE(c->plottable(0)->visible(), shown);
    }

    void axesAndMirroring()
    {
        // All lines on the left: the right axis mirrors it and series 0 uses both.
        TDBChart *c = draw({{"MinimumLeft", -10.0}, {"MaximumLeft", 50.0}},
                           {Line{{{"LeftAxis", 1}}, series(1600000000, {1, 2})},
                            Line{{{"LeftAxis", 1}}, series(1600000000, {3, 4})}});
        QVERIFY(c->rightMirrorsLeft());
        QVERIFY(fieldsOf(c->plottable(0))->bothAxes);
        QVERIFY(!fieldsOf(c->plottable(1))->bothAxes);
        QCOMPARE(c->yAxis->range(), QCPRange(-10, 50));
        QCOMPARE(c->yAxis2->range(), QCPRange(-10, 50));
        QVERIFY(c->yAxis2->visible());

        // All on the right (as generated charts are): the right axis keeps its own range.
        c = draw({{"MinimumRight", 0.0}, {"MaximumRight", 100.0}},
                 {Line{{{"LeftAxis", 0}}, series(1600000000, {1, 2})},
                  Line{{}, series(1600000000, {3, 4})}});
        QVERIFY(!c->rightMirrorsLeft());
        QCOMPARE(c->plottable(0)->valueAxis(), c->yAxis2);
        QVERIFY(!fieldsOf(c->plottable(0))->bothAxes);
        QCOMPARE(c->yAxis2->range(), QCPRange(0, 100));
        QVERIFY(!c->rightAutomatic);
    }

    // In the depth view every line sits a step further back than the one
    // drawn after it; otherwise two equal lines lie one over the other.
    void depthViewShiftsBackLines_data()
    {
        QTest::addColumn<int>("dim3");
        QTest::addColumn<int>("shift"); // pixels up of the first line; -1: hidden under the second
        QTest::newRow("3D") << 1 << 8;
        QTest::newRow("only the low byte counts") << 256 << -1;
    }
    void depthViewShiftsBackLines()
    {
        QFETCH(int, dim3);
        QFETCH(int, shift);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        const qint32 t0 = 1600000000;
        const QList<int> flat{5, 5, 5, 5, 5};
        TDBChart *c = draw({{"Dim3", dim3},
                            {"MinimumLeft", 0.0},
                            {"MaximumLeft", 10.0},
                            {"StartTime", sampleTime(t0)},
                            {"EndTime", sampleTime(t0 + 4)}},
                           {Line{{{"LeftAxis", 1}, {"Color", 255}}, series(t0, flat)},
                            Line{{{"LeftAxis", 1}, {"Color", 0xFF0000}}, series(t0, flat)}});
        const QImage picture = c->grab().toImage();
        // A column a quarter into the plot, below the legend.
        const QRect area = c->axisRect()->rect();
        const int x = area.left() + area.width() / 4;
        QList<int> red, blue;
        for (int y = area.top() + area.height() / 3; y <= area.bottom(); ++y) {
            const QColor p = picture.pixelColor(x, y);
            if (p.red() > 200 && p.green() < 80 && p.blue() < 80)
                red << y;
            if (p.blue() > 200 && p.red() < 80 && p.green() < 80)
                blue << y;
        }
        QVERIFY(!blue.isEmpty());
        if (shift < 0) {
            QCOMPARE(red, QList<int>());
        } else {
            QCOMPARE(red.size(), blue.size());
            QCOMPARE(red.front(), blue.front() - shift);
        }
    }

    // A stair holds its value up to the next sample, also when that one is
    // no number and breaks the line there: the last minute of an averaged
    // line is drawn to its end.
    void stairHoldsUpToAGap_data()
    {
        QTest::addColumn<QVariantMap>("columns");
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<QList<quint32>>("values"); // a minute apart
        const quint32 five = testlog::floatBits(5), nan = 0x7fc00000u;
        QTest::newRow("stair line before a sample that is no number")
            << QVariantMap{{"Stair", 1}} << false << QList<quint32>{five, five, nan};
        QTest::newRow("averaged line, its last minute")
            << QVariantMap{{"Average", 1}} << true << QList<quint32>{5, 5};
    }
    void stairHoldsUpToAGap()
    {
        QFETCH(QVariantMap, columns);
        QFETCH(bool, isInt);
        QFETCH(QList<quint32>, values);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        const qint32 t0 = 1600000020; // a minute's start in the logs' time
        QList<testlog::Record> records;
        for (int i = 0; i < values.size(); ++i)
            records << testlog::Record(t0 + 60 * i, values[i]);
        columns.insert("LeftAxis", 1);
        columns.insert("Color", 255);
        TDBChart *c = draw({{"MinimumLeft", 0.0},
                            {"MaximumLeft", 10.0},
                            {"StartTime", sampleTime(t0)},
                            {"EndTime", sampleTime(t0 + 240)}},
                           {Line{columns, records, isInt}});
        QCOMPARE(ui.messages, QStringList());
        const QImage picture = c->grab().toImage();
        const QRect area = c->axisRect()->rect();
        const auto redAt = [&](qint32 t) {
            const int x = int(c->xAxis->coordToPixel(double(t) + SampleOverview::kKeyShift));
            for (int y = area.top() + area.height() / 3; y <= area.bottom(); ++y)
                if (const QColor p = picture.pixelColor(x, y);
                    p.red() > 200 && p.green() < 80 && p.blue() < 80)
                    return true;
            return false;
        };
        QVERIFY(redAt(t0 + 30));
        QVERIFY(redAt(t0 + 90));
        QVERIFY(!redAt(t0 + 180));
    }

    void fixedOrAutomaticRange_data()
    {
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QVariant>("maximum");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("both set") << QVariant(-5.0) << QVariant(5.0) << false;
        QTest::newRow("maximum empty") << QVariant(-5.0) << QVariant() << true;
        QTest::newRow("minimum empty") << QVariant() << QVariant(5.0) << true;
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
            QVERIFY(c->yAxis->range().contains(100) && c->yAxis->range().contains(300));
        } else {
            QCOMPARE(c->yAxis->range(), QCPRange(minimum.toDouble(), maximum.toDouble()));
        }
    }

    void timeWindowAndLabels_data()
    {
        QTest::addColumn<double>("endFromNow"); // days
        QTest::addColumn<QVariant>("intervallum");
        QTest::addColumn<QString>("format");
        QTest::newRow("past, 1 day") << -1.0 / 24 << QVariant(1.0) << "HH:mm";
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
        const double start = now - 5, end = now + endFromNow;
        TDBChart *c =
            draw({{"StartTime", start}, {"EndTime", end}, {"Intervallum", intervallum}}, {});
        QCOMPARE(c->xAxis->range().lower, chartKey(start));
        const double expectedEnd = chartKey(endFromNow < 0 ? end : now) + 3;
        // "now" is read during the drawing, a moment after the test read it.
        QVERIFY2(std::abs(c->xAxis->range().upper - expectedEnd) < (endFromNow < 0 ? 0.01 : 5),
                 qPrintable(QString::number(c->xAxis->range().upper - expectedEnd)));
        QCOMPARE(c->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>()->dateTimeFormat(), format);
        QCOMPARE(tab->Info->text(), QStringLiteral("Kész."));
        QCOMPARE(c->plottableCount(), 0);
        QCOMPARE(core->GMinMaxT().recordCount(), 0);
        // Nothing to do: the bars stay empty rather than showing a busy animation.
        for (QProgressBar *bar : {tab->Bar, tab->TBar})
            QVERIFY2(bar->maximum() > 0 && bar->value() == 0, qPrintable(bar->objectName()));
    }

    void startButtonStoresSpanTimerDoesNot()
    {
        const double oldStart = 40000, oldEnd = 40001;
        const QList<Line> lines{Line{{}, series(1600000000, {1, 2})},
                                Line{{}, {{1600000100, 3}, {1600000200, 4}}}};
        draw({{"StartTime", oldStart}, {"EndTime", oldEnd}}, lines, ChartDrawer::Sender::Timer);
        QCOMPARE(core->GrafikonT().asFloat("StartTime"), oldStart);
        draw({{"StartTime", oldStart}, {"EndTime", oldEnd}}, lines,
             ChartDrawer::Sender::StartButton);
        QCOMPARE(core->GrafikonT().asFloat("StartTime"), sampleTime(1600000000));
        QCOMPARE(core->GrafikonT().asFloat("EndTime"),
                 sampleTime(1600000199)); // the gap filler is the latest row
        // The window shown is the one just stored, not the one stored before.
        const QCPRange shown = tab->DBChart1->xAxis->range();
        QCOMPARE(shown.lower, chartKey(sampleTime(1600000000)));
        QCOMPARE(shown.upper, chartKey(sampleTime(1600000199)) + 3);
        // A timer drawing shows the stored window.
        draw({{"StartTime", oldStart}, {"EndTime", oldEnd}}, lines, ChartDrawer::Sender::Timer);
        QCOMPARE(tab->DBChart1->xAxis->range().lower, chartKey(oldStart));
    }

    void statistics_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QStringList>("shown"); // max, mean, min
        QTest::newRow("one point") << QList<int>{5} << QStringList{"5", "5", "5"};
        QTest::newRow("1 2 4") << QList<int>{1, 2, 4} << QStringList{"4", "2.333", "1"};
        QTest::newRow("negative") << QList<int>{-3, -1} << QStringList{"-1", "-2", "-3"};
    }
    void statistics()
    {
        QFETCH(QList<int>, values);
        QFETCH(QStringList, shown);
        // The window covers the first sample only: every sample still counts.
        const double t = sampleTime(1600000000);
        draw({{"StartTime", t - 0.001}, {"EndTime", t}},
             {Line{{}, series(1600000000, values)}, Line{{}, {}}});
        Table &T = core->GMinMaxT();
        QCOMPARE(T.recordCount(), 1); // the line without points is not listed
        const QLocale c(QLocale::C);
        QCOMPARE((QStringList{formatMinMax(T.valueAt(0, 2).toDouble(), c),
                              formatMinMax(T.valueAt(0, 3).toDouble(), c),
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
        QTest::newRow("nothing finite") << 0 << QList<float>{nan, inf} << QStringList{"", "", ""};
        // Long enough for several buckets of the overview; a gap opens the second.
        QList<float> dense(3 * SampleOverview::kBucket, 1);
        dense[SampleOverview::kBucket] = nan;
        dense[SampleOverview::kBucket + 8] = 7;
        const QString mean =
            QString::number(double(dense.size() + 5) / double(dense.size() - 1), 'f', 3);
        QTest::newRow("dense") << 0 << dense << QStringList{"7", mean, "1"};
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
        const double top = shown[0].isEmpty() ? 0 : shown[0].toDouble();
        QVERIFY2(QCPRange::validRange(range) && range.contains(-1) && range.contains(top)
                     && range.upper < 100,
                 qPrintable(QStringLiteral("%1..%2").arg(range.lower).arg(range.upper)));
        const auto model = tab->GMinMaxGrid->model();
        QCOMPARE(model->columnCount(), 2);
        const auto cell = [model](int row) { return model->index(row, 0).data().toString(); };
        QCOMPARE((QStringList{cell(2), cell(3), cell(4)}), shown);
        // Every sample is a point; the non-finite ones break the line.
        QCOMPARE(pointCount(c->plottable(0)), int(values.size()));
        const LineData &line = *fieldsOf(c->plottable(0))->line;
        std::vector<SampleOverview::Point> points;
        const auto view = [&](int width) {
            SampleOverview::Columns columns;
            columns.keyLo = chartKey(sampleTime(1600000000));
            columns.keyHi = columns.keyLo + double(values.size() - 1);
            columns.scale = width / double(values.size());
            columns.width = width;
            std::size_t inView = 0;
            points = line.viewPoints(columns, inView);
        };
        view(int(values.size())); // a column a sample
        QCOMPARE(points.size(), std::size_t(values.size()));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(std::isfinite(points[std::size_t(i)].value), std::isfinite(values[i]));
        // One column over everything keeps the extremes, gaps or not.
        view(1);
        double overviewMax = -std::numeric_limits<double>::infinity();
        for (const SampleOverview::Point &p : points)
            overviewMax = std::isfinite(p.value) ? std::max(overviewMax, p.value) : overviewMax;
        if (line.stats().count > 0)
            QCOMPARE(overviewMax, line.stats().maximum);
        c->replot();
    }

    // Stored widths are held to 1..50 px; the band is 8 px wider still.
    void lineWidthIsClamped_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("width");
        QTest::newRow("int maximum") << qint64(std::numeric_limits<int>::max()) << 50;
        QTest::newRow("beyond int") << (qint64(1) << 40) << 50;
        QTest::newRow("51") << qint64(51) << 50;
        QTest::newRow("7") << qint64(7) << 7;
        QTest::newRow("0") << qint64(0) << 1;
        QTest::newRow("negative") << qint64(std::numeric_limits<int>::min()) << 1;
    }
    void lineWidthIsClamped()
    {
        QFETCH(qint64, stored);
        QFETCH(int, width);
        const qint32 t0 = 1600000000;
        TDBChart *c =
            draw({}, {Line{{{"EmphaSized", 1}, {"LineWidth", stored}}, series(t0, {1, 2})},
                      Line{{{"GStyle", 2}, {"LineWidth", stored}}, series(t0, {3})}});
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(graph(c, 0)->pen().width(), width + 8);
        QCOMPARE(graph(c, 1)->pen().width(), width);
        QCOMPARE(qobject_cast<TMyBarSeries *>(c->plottable(2))->pen().width(), width);
        c->replot();
    }

    // What is cut from a dense line's spans is always painted over by the
    // lines after it, and what stays covers the rest of the spans.
    void pixelCoverCutsOnlyCoveredPixels()
    {
        QRandomGenerator random(11);
        constexpr int kLeft = 10, kRight = 30, kHeight = 60;
        for (int round = 0; round < 500; ++round) {
            PixelCover cover(kLeft, kRight);
            QImage later(kRight + 10, kHeight, QImage::Format_Grayscale8);
            later.fill(0);
            const auto randomRect = [&] {
                const int x = random.bounded(kRight + 5), y = random.bounded(kHeight - 1);
                return QRect(x, y, 1 + random.bounded(3), 1 + random.bounded(kHeight - y));
            };
            for (int n = random.bounded(12); n > 0; --n) {
                const QRect r = randomRect();
                cover.add(r);
                QPainter(&later).fillRect(r, Qt::white);
            }
            const QRect span = randomRect();
            QVector<QRect> left;
            cover.cut(span, left);
            QImage drawn(later.size(), QImage::Format_Grayscale8);
            drawn.fill(0);
            for (const QRect &r : left) {
                QVERIFY(span.contains(r));
                QPainter(&drawn).fillRect(r, Qt::white);
            }
            for (int x = span.left(); x <= span.right(); ++x)
                for (int y = span.top(); y <= span.bottom(); ++y)
                    QVERIFY2(qGray(drawn.pixel(x, y)) != 0 || qGray(later.pixel(x, y)) != 0,
                             qPrintable(
                                 QStringLiteral("round %1: %2,%3 lost").arg(round).arg(x).arg(y)));
        }
        // A later span over the whole of one leaves nothing of it to paint.
        PixelCover cover(0, 100);
        cover.add(QRect(20, 5, 2, 50));
        cover.add(QRect(21, 40, 2, 30));
        QVector<QRect> left;
        cover.cut(QRect(20, 10, 3, 40), left);
        QCOMPARE(left, (QVector<QRect>{QRect(22, 10, 1, 30)}));
    }

    // Dense lines leave unpainted what lines painted after them cover. What
    // a line covers is worked out once a paint: a chart painted again at
    // another size must come out as one painted at that size from the start.
    void coveredSpansFollowEveryPaint()
    {
        QRandomGenerator random(5);
        std::vector<std::shared_ptr<LineData>> lines;
        for (int l = 0; l < 3; ++l) {
            SampleTable t;
            for (qint64 s = 0; s < 200000; ++s)
                t.append(sampleTime(1600000000 + s), double(random.bounded(100 + 40 * l)));
            lines.push_back(prepareLine(std::move(t)));
        }
        const auto chart = [&] {
            auto c = std::make_unique<TDBChart>();
            c->setAttribute(Qt::WA_DontShowOnScreen);
            const QColor colors[] = {Qt::red, Qt::blue, Qt::darkGreen};
            for (std::size_t l = 0; l < lines.size(); ++l) {
                auto *s = new TMyLineSeries(c->xAxis, c->yAxis);
                bindSeries(s, lines[l]);
                s->setPen(QPen(colors[l], 2));
            }
            c->xAxis->setRange(chartKey(sampleTime(1600000000)), chartKey(sampleTime(1600200000)));
            c->yAxis->setRange(-10, 200);
            return c;
        };
        const auto picture = [](TDBChart &c, QSize size) {
            c.resize(size);
            c.show();
            c.replot(QCustomPlot::rpImmediateRefresh);
            return c.grab().toImage();
        };
        const auto once = chart();
        const QImage fresh = picture(*once, QSize(500, 300));
        const auto twice = chart();
        picture(*twice, QSize(800, 500));
        QCOMPARE(picture(*twice, QSize(500, 300)), fresh);
    }

    void moreThan65Lines()
    {
        QList<Line> lines;
        for (int i = 0; i < 70; ++i)
            lines << Line{{{"Color", i}}, series(1600000000, {i})};
        TDBChart *c = draw({}, lines);
        QCOMPARE(c->plottableCount(), 70);
        QCOMPARE(pointCount(graph(c, 69)), 1);
        QCOMPARE(core->GMinMaxT().recordCount(), 70);
    }

    // A chart without lines shows nothing of the chart drawn before it: no
    // axis labels left from it, no legend, blank "Kezd" and "Vége" for the
    // window that was never set.
    void emptyChartShowsNothingOfAnother()
    {
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        TDBChart *c = tab->DBChart1;
        QVERIFY(!c->legend->visible()); // before any drawing
        draw({}, {Line{{{"LeftAxis", 1}}, series(1600000000, {100, 200, 150})}},
             ChartDrawer::Sender::StartButton);
        for (QCPAxis *axis : {c->xAxis, c->yAxis, c->yAxis2})
            QVERIFY(axis->tickLabels());
        QVERIFY(c->legend->visible());

        draw({}, {}, ChartDrawer::Sender::StartButton); // stores the span of nothing: 0 and 0
        QCOMPARE(core->GrafikonT().asFloat("StartTime"), 0.0);
        QCOMPARE(core->GrafikonT().asFloat("EndTime"), 0.0);
        for (QCPAxis *axis : {c->xAxis, c->yAxis, c->yAxis2})
            QVERIFY(!axis->tickLabels());
        QVERIFY(!c->legend->visible());
        for (QDateTimeEdit *edit : {tab->GrafikonStartTime, tab->GrafikonEndTime})
            QCOMPARE(edit->text().trimmed(), QString());

        // A fixed left range is the chart's own: shown, and mirrored on the right.
        draw({{"MinimumLeft", 0}, {"MaximumLeft", 10}}, {});
        QVERIFY(c->yAxis->tickLabels());
        QVERIFY(c->yAxis2->tickLabels());
        QCOMPARE(c->yAxis2->range(), QCPRange(0, 10));

        // Choosing another chart empties the chart and its axes.
        draw({}, {Line{{}, series(1600000000, {1, 2})}});
        pick(tab->GrafikonID, 0);
        QCOMPARE(c->plottableCount(), 0);
        for (QCPAxis *axis : {c->xAxis, c->yAxis, c->yAxis2})
            QVERIFY(!axis->tickLabels());
    }
};

QTEST_MAIN(TestChartDrawing)
#include "test_chart_drawing.moc"
