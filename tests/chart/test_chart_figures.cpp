// The statistics panel switched to the figures of the visible span.
#include "ChartTabFixture.h"
#include "chart/view/ViewFigures.h"
#include <QCheckBox>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

class TestChartFigures : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    // Switched on, the panel shows each line's figures of the span in view
    // and follows every zoom; switched off, those of the whole window again.
    // The names and the empty "Most" row stay as they are.
    void switchShowsTheVisibleSpan()
    {
        // Its date-time, back in seconds, lies a hair after its whole second:
        // so does the view's start.
        const qint32 t0 = 1600000002;
        QList<int> rising, falling;
        for (int i = 0; i < 600; ++i)
            rising << i, falling << 1000 - i;
        // "Start grafikon": the window becomes the span of the samples.
        TDBChart *c = draw({}, {Line{{}, series(t0, rising)}, Line{{}, series(t0, falling)}},
                           ChartDrawer::Sender::StartButton);
        QCOMPARE(ui.messages, QStringList());
        const QAbstractItemModel *panel = tab->GMinMaxGrid->model();
        QCOMPARE(panel->columnCount(), 2);
        const auto column = [panel](int col) {
            QStringList cells;
            for (int row = 0; row < 5; ++row)
                cells << panel->index(row, col).data().toString();
            return cells;
        };
        const auto figures = [](const char *name, double max, double mean, double min) {
            return QStringList{QString::fromLatin1(name), QString(), formatMinMax(max),
                               formatMinMax(mean), formatMinMax(min)};
        };
        const QStringList wholeRising = figures("V0", 599, 299.5, 0);
        const QStringList wholeFalling = figures("V1", 1000, 700.5, 401);
        QCOMPARE(column(0), wholeRising);
        QCOMPARE(column(1), wholeFalling);

        // The whole window in view: the same figures.
        tab->GrafikonViewFigures->setChecked(true);
        QCOMPARE(column(0), wholeRising);
        QCOMPARE(column(1), wholeFalling);
        const auto zoom = [c](qint32 from, qint32 to) {
            c->xAxis->setRange(double(from) + SampleOverview::kKeyShift,
                               double(to) + SampleOverview::kKeyShift);
            c->replot();
        };
        zoom(t0 + 100, t0 + 199);
        QTRY_COMPARE(column(0), figures("V0", 199, 149.5, 100));
        QCOMPARE(column(1), figures("V1", 900, 850.5, 801));
        zoom(t0 + 300, t0 + 309);
        QTRY_COMPARE(column(0), figures("V0", 309, 304.5, 300));
        QCOMPARE(column(1), figures("V1", 700, 695.5, 691));

        tab->GrafikonViewFigures->setChecked(false);
        QCOMPARE(column(0), wholeRising);
        QCOMPARE(column(1), wholeFalling);
    }

    // An averaged line: the panel keeps the figures of its samples, while
    // the figures of the span in view, the read-out and the series' values
    // are those of the minute means it draws.
    void averagedLineFiguresOfItsMeans()
    {
        const qint32 t0 = 1600000020; // a minute's start in the logs' time
        QList<int> values;
        for (int i = 0; i < 180; ++i)
            values << i; // minute means 29.5, 89.5, 149.5
        TDBChart *c = draw({}, {Line{{{"Average", 1}}, series(t0, values)}},
                           ChartDrawer::Sender::StartButton);
        QCOMPARE(ui.messages, QStringList());
        const QAbstractItemModel *panel = tab->GMinMaxGrid->model();
        const auto column = [panel] {
            QStringList cells;
            for (int row = 2; row < 5; ++row)
                cells << panel->index(row, 0).data().toString();
            return cells;
        };
        const auto figures = [](double max, double mean, double min) {
            return QStringList{formatMinMax(max), formatMinMax(mean), formatMinMax(min)};
        };
        QCOMPARE(column(), figures(179, 89.5, 0));
        c->xAxis->setRange(double(t0) + SampleOverview::kKeyShift - 30,
                           double(t0 + 180) + SampleOverview::kKeyShift + 30);
        c->replot();
        tab->GrafikonViewFigures->setChecked(true);
        QTRY_COMPARE(column(), figures(149.5, 89.5, 29.5));
        const SeriesFields *f = fieldsOf(c->plottable(0));
        QVERIFY(f && f->line);
        const auto shown = f->line->sampleAt(sampleTime(t0 + 61), Pick::Previous);
        QVERIFY(shown);
        QCOMPARE(shown->avalue, 89.5);
    }
};

QTEST_MAIN(TestChartFigures)
#include "test_chart_figures.moc"
