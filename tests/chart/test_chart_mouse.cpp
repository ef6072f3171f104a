// The drawn chart under the mouse: the legend's check boxes, zooming and the
// read-out of time and values.
#include "ChartTabFixture.h"
#include "chart/view/ChartOutput.h"
#include "db/DateTime.h"
#include <QPushButton>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

// These tests show the tab and drive its chart with real mouse events, so the chart has a size on
// screen and pixels map to times.
class TestChartMouse : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    // After a zoom or a return to the full view the read-out tells the time
    // and values under the mouse in the new view, before the mouse moves.
    void readoutFollowsTheView()
    {
        const qint32 t0 = 1600000000;
        QList<int> values;
        for (int i = 0; i < 600; ++i)
            values << i;
        testchart::addChart(*core, dir->path(), QStringLiteral("Z"), {},
                            {Line{{{"ValueName", "N"}}, series(t0, values)}});
        tab->show();
        // Until the window is exposed the chart has no geometry, and the pixel arithmetic below
        // would be meaningless.
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        // The replot lays out the axis rect and the axes before any pixel is turned into a time.
        c->replot();
        const QRect area = c->axisRect()->rect();
        // Formats the time at a pixel the same way the read-out's first line does, so it can be
        // used as the expected prefix.
        const auto underMouse = [c](const QPoint &pos) {
            return formatDays(daysOfKey(c->xAxis->pixelToCoord(pos.x())),
                              QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
        };
        // The drag runs from a quarter to half of the width, which is wide enough to count as a
        // zoom.
        const QPoint from(area.left() + area.width() / 4, area.top() + 10);
        const QPoint to(area.left() + area.width() / 2, area.bottom() - 10);
        QTest::mouseMove(c, from);
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        QTest::mouseMove(c, (from + to) / 2);
        QTest::mouseMove(c, to);
        // The text is taken before the release: the release alone must change the read-out, with
        // no further mouse move.
        const QString before = tab->readout->text();
        QTest::mouseRelease(c, Qt::LeftButton, {}, to);
        QVERIFY(tab->readout->visible());
        QVERIFY(tab->readout->text() != before);
        QVERIFY(tab->readout->text().startsWith(underMouse(to) + QStringLiteral("\nN: ")));

        const QString zoomed = tab->readout->text();
        // The full view maps the same pixel to another time, which the read-out must follow.
        c->showFullView(); // as a double click does
        QVERIFY(tab->readout->text() != zoomed);
        QVERIFY(tab->readout->text().startsWith(underMouse(to) + QStringLiteral("\nN: ")));
    }

    void legendCheckBoxHidesItsLine()
    {
        const qint32 t0 = 1600000000;
        testchart::addChart(
            *core, dir->path(), QStringLiteral("G"), {},
            {Line{{}, series(t0, {1, 5, 2, 8})}, Line{{}, series(t0, {3, 4, 3, 4})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        c->replot();
        // The range is saved so that a click on the legend can be shown to leave it unchanged.
        const QCPRange range = c->xAxis->range();
        const QPoint onFirst = c->legend->item(0)->outerRect().center();
        QTest::mouseClick(c, Qt::LeftButton, {}, onFirst);
        // A click on the first legend entry toggles only that line; a second click shows it again.
        QVERIFY(!c->plottable(0)->visible());
        QVERIFY(c->plottable(1)->visible());
        QCOMPARE(c->xAxis->range(), range); // no zoom
        QTest::mouseClick(c, Qt::LeftButton, {}, onFirst);
        QVERIFY(c->plottable(0)->visible());

        // A drag elsewhere still zooms.
        const QRect area = c->axisRect()->rect();
        const QPoint from(area.left() + area.width() / 4, area.center().y() + 20);
        const QPoint to(area.left() + area.width() / 2, area.bottom() - 5);
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        QTest::mouseMove(c, (from + to) / 2);
        QTest::mouseMove(c, to);
        QTest::mouseRelease(c, Qt::LeftButton, {}, to);
        // The drag covers a quarter of the width, so the new range must shrink to about 0.25 of
        // the old one; 0.3 leaves room for rounding.
        QVERIFY(c->xAxis->range().size() < range.size() * 0.3);
    }

    void readoutShowsTimeAndValues()
    {
        const qint32 t0 = 1600000000;
        testchart::addChart(*core, dir->path(), QStringLiteral("R"), {},
                            {Line{{{"Stair", 1}, {"ValueName", "Szelep"}}, {{t0, 1}, {t0 + 60, 2}}},
                             Line{{{"ValueName", "Hő"}}, {{t0, 10}, {t0 + 3, 20}, {t0 + 6, 30}}},
                             Line{{{"Visible", -1}}, {{t0, 99}}}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        c->replot();
        // Two seconds after t0: the stair Szelep still holds 1, and Hő's nearest sample is the one
        // at t0 + 3, with value 20.
        const double at = sampleTime(t0) + 2.0 / 86400; // nearer the plain line's second sample
        const QPoint pos(int(std::round(c->xAxis->coordToPixel(chartKey(at)))),
                         c->axisRect()->rect().center().y());
        QTest::mouseMove(c, pos);
        QVERIFY(tab->readout->visible());
        const QString time = formatDays(daysOfKey(c->xAxis->pixelToCoord(pos.x())),
                                        QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
        QCOMPARE(tab->readout->text(), time + QStringLiteral("\nSzelep: 1\nHő: 20"));
        // The pixel rounds the time, so only the prefix up to the tens of seconds is checked.
        QVERIFY(time.startsWith(QStringLiteral("2020.09.13. 13:26:4")));
        QEvent leave(QEvent::Leave);
        // A Leave event must hide the read-out.
        QCoreApplication::sendEvent(c, &leave);
        QVERIFY(!tab->readout->visible());
    }
};

QTEST_MAIN(TestChartMouse)
#include "test_chart_mouse.moc"
