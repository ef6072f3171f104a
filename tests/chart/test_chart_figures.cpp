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
};

QTEST_MAIN(TestChartFigures)
#include "test_chart_figures.moc"
