// Reading a drawn chart on the chart tab: value axes that fit what is shown,
// the viewer's navigation of the time, the view stored as the chart's
// window, and lines hidden in the legend that stay hidden.
#include "chart/ChartNavigation.h"
#include "chart/ChartTabCore.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "db/DateTime.h"
#include "workspace/Workspace.h"
#include <QDateTimeEdit>
#include <QLabel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;
using testchart::Line;

namespace {

constexpr qint32 kT0 = 1600000000;
constexpr int kSeconds = 3600;

// Two rising lines an hour long, one sample a second: a counter in the
// millions (1,000,000 + 1,000 s) and a small value (2,000 + s), s the
// second from kT0. What either shows in a view is known to the sample.
QList<testlog::Record> rising(qint64 base, qint64 step)
{
    QList<testlog::Record> r;
    for (qint32 s = 0; s < kSeconds; ++s)
        r << testlog::Record(kT0 + s, quint32(base + step * s));
    return r;
}

// The values the lines show between the seconds a and b (their straight
// lines cut at the view's edges, and kept to the samples' hour).
ShownValues risingShown(double a, double b, bool counter, bool small)
{
    ShownValues v;
    a = std::clamp(a, 0.0, double(kSeconds - 1));
    b = std::clamp(b, 0.0, double(kSeconds - 1));
    if (counter) {
        v.add(1000000 + 1000 * a);
        v.add(1000000 + 1000 * b);
    }
    if (small) {
        v.add(2000 + a);
        v.add(2000 + b);
    }
    return v;
}

bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

QString rangeText(const QCPRange &r) { return QStringLiteral("%1..%2").arg(r.lower).arg(r.upper); }

void wheel(QWidget *w, const QPoint &pos, int delta, Qt::KeyboardModifiers modifiers = {})
{
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

void drag(QWidget *w, Qt::MouseButton button, const QPoint &from, const QPoint &to,
          Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(w, button, modifiers, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, modifiers, to);
    QCoreApplication::processEvents(); // a queued repaint
}

} // namespace

class TestChartView : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    RecordingInteraction ui;
    std::unique_ptr<Workspace> core;
    std::unique_ptr<TGrafikonTab> tab;
    QList<bool> drawings; // the drawings since the fixture counted, with their start button flag

    void openTab()
    {
        core = std::make_unique<Workspace>(dir->path(), &ui);
        core->FormActivate();
        tab = std::make_unique<TGrafikonTab>(*core);
        tab->resize(1200, 700);
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->logic->draw = [this, draw = tab->logic->draw](bool startButton) {
            drawings.append(startButton);
            draw(startButton);
        };
    }

    // Adds a chart, picks it and presses "Start grafikon": the window
    // becomes the span of its samples.
    TDBChart *draw(const QString &name, const QVariantMap &chart, const QList<Line> &lines)
    {
        testchart::addChart(*core, dir->path(), name, chart, lines);
        core->GrafikonT().locate(QStringLiteral("Grafikon"), name);
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        c->replot();
        drawings.clear();
        return c;
    }

    TDBChart *drawRising(int leftAxis, const QVariantMap &chart = {})
    {
        return draw(
            QStringLiteral("Emelkedő"), chart,
            {Line{{{"ValueName", "Számláló"}, {"LeftAxis", leftAxis}}, rising(1000000, 1000)},
             Line{{{"ValueName", "Hőfok"}, {"LeftAxis", leftAxis}}, rising(2000, 1)}});
    }

    // Every stored row of the chart tables, as text.
    QStringList storedRows()
    {
        QStringList rows;
        QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
        for (const char *table : {"Grafikon", "GrafikonLines"}) {
            q.exec(QStringLiteral("select * from %1 order by id").arg(QLatin1String(table)));
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.record().count(); ++i)
                    fields << q.value(i).toString();
                rows << fields.join(QLatin1Char('|'));
            }
        }
        return rows;
    }

    // A line's stored Visible column: its number, or "empty".
    QString storedVisible(const QString &valueName)
    {
        QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
        q.prepare(QStringLiteral("select Visible from GrafikonLines where ValueName = ?"));
        q.addBindValue(valueName);
        if (!q.exec() || !q.next())
            return QStringLiteral("no line");
        return q.value(0).isNull() ? QStringLiteral("empty") : q.value(0).toString();
    }

    // A point of the plot area at shares of its width and height.
    static QPoint at(TDBChart *c, double x, double y = 0.6)
    {
        const QRect area = c->axisRect()->rect();
        return QPoint(area.left() + int(std::lround(area.width() * x)),
                      area.top() + int(std::lround(area.height() * y)));
    }

    // The chart's key at second s of the lines.
    static double keyAt(double s) { return chartKey(sampleTime(kT0)) + s; }

private Q_SLOTS:
    void init()
    {
        ui.messages.clear();
        drawings.clear();
        dir = std::make_unique<QTemporaryDir>();
        openTab();
    }
    void cleanup()
    {
        tab.reset();
        core.reset();
    }

    // An automatic axis fits the values its shown lines show in the view,
    // with its margin: after a drawing, a legend toggle (the counter hidden:
    // the small line is no longer flat), a time zoom and a change of Kezd
    // and Vége. With the lines on the left, the right axis shows the left
    // axis' range after each; a fixed range stays as it is.
    void automaticAxesFitWhatIsShown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("leftAxis");
        QTest::addColumn<bool>("fixed");
        for (const char *action : {"drawn", "toggle", "zoom", "window"}) {
            QTest::addRow("%s, right axis", action) << action << 0 << false;
            QTest::addRow("%s, left axis mirrored", action) << action << 1 << false;
        }
        QTest::addRow("toggle, fixed") << "toggle" << 0 << true;
        QTest::addRow("zoom, fixed mirrored") << "zoom" << 1 << true;
    }
    void automaticAxesFitWhatIsShown()
    {
        QFETCH(QString, action);
        QFETCH(int, leftAxis);
        QFETCH(bool, fixed);
        const QString side = leftAxis ? QStringLiteral("Left") : QStringLiteral("Right");
        QVariantMap chart;
        if (fixed)
            chart = {{"Minimum" + side, -5.0}, {"Maximum" + side, 5.0}};
        TDBChart *c = drawRising(leftAxis, chart);
        QCPAxis *axis = leftAxis ? c->yAxis : c->yAxis2;
        bool counterShown = true;
        if (action == QLatin1String("toggle")) {
            QTest::mouseClick(c, Qt::LeftButton, {}, c->legend->item(0)->outerRect().center());
            counterShown = false;
        } else if (action == QLatin1String("zoom")) {
            drag(c, Qt::LeftButton, at(c, 0.25), at(c, 0.5, 0.9));
        } else if (action == QLatin1String("window")) {
            tab->GrafikonStartTime->setDateTime(fromDays(sampleTime(kT0 + 600)));
            tab->GrafikonEndTime->setDateTime(fromDays(sampleTime(kT0 + 1200)));
            QTRY_COMPARE(drawings, QList<bool>{false});
        }
        const QCPRange view = c->xAxis->range();
        if (action == QLatin1String("zoom"))
            QVERIFY(view.size() < 0.3 * kSeconds);
        if (action == QLatin1String("window"))
            QCOMPARE(view.lower, keyAt(600));
        const QCPRange shown = axis->range();
        if (fixed) {
            QCOMPARE(shown, QCPRange(-5, 5));
        } else {
            const ValueRange expected = fittedRange(
                risingShown(view.lower - keyAt(0), view.upper - keyAt(0), counterShown, true));
            // A sample's worth of the counter: the view's edges lie between samples.
            const double tolerance = counterShown ? 1000 : 1;
            QVERIFY2(near(shown.lower, expected.minimum, tolerance)
                         && near(shown.upper, expected.maximum, tolerance),
                     qPrintable(rangeText(shown) + QStringLiteral(" expected ")
                                + QString::number(expected.minimum) + QStringLiteral("..")
                                + QString::number(expected.maximum)));
        }
        QVERIFY(axis->tickLabels());
        if (leftAxis) {
            QCOMPARE(c->yAxis2->range(), c->yAxis->range()); // mirrored
            QVERIFY(c->yAxis2->tickLabels());
        } else {
            QVERIFY(!c->yAxis->tickLabels()); // no line on the left
        }
        QCOMPARE(ui.messages, QStringList());
    }

    // The steps of a viewer's navigation, from the full view of an hour:
    // where each leaves the time span (lower end and size as shares of the
    // full view). None draws the chart anew or writes the database.
    void navigationSteps_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("size");
        using L = QStringList;
        QTest::newRow("wheel in at a quarter") << L{"wheel+@0.25"} << 0.05 << 0.8;
        QTest::newRow("wheel out at a quarter") << L{"wheel-@0.25"} << -0.0625 << 1.25;
        QTest::newRow("three notches in")
            << L{"wheel+@0.5", "wheel+@0.5", "wheel+@0.5"} << 0.5 - 0.256 << 0.512;
        QTest::newRow("shift+wheel towards the user moves on") << L{"shiftwheel-"} << 0.1 << 1.0;
        QTest::newRow("shift+wheel away goes back in time") << L{"shiftwheel+"} << -0.1 << 1.0;
        QTest::newRow("right drag to the left moves on") << L{"rdrag@0.5-0.3"} << 0.2 << 1.0;
        QTest::newRow("+ zooms in at the middle") << L{"+"} << 0.25 << 0.5;
        QTest::newRow("- zooms out") << L{"-"} << -0.5 << 2.0;
        QTest::newRow("a drag zooms to its time") << L{"drag@0.25-0.5"} << 0.25 << 0.25;
        QTest::newRow("a drag of two pixels is a click") << L{"drag@0.25-0.251"} << 0.0 << 1.0;
        QTest::newRow("back: one step") << L{"drag@0.25-0.5", "+", "back"} << 0.25 << 0.25;
        QTest::newRow("back: two steps") << L{"drag@0.25-0.5", "+", "back", "back"} << 0.0 << 1.0;
        QTest::newRow("back: the full view is the bottom")
            << L{"+", "back", "back", "back"} << 0.0 << 1.0;
        QTest::newRow("back: a turn of the wheel is one step")
            << L{"drag@0.25-0.5", "wheel+@0.5", "wheel+@0.5", "back"} << 0.25 << 0.25;
        QTest::newRow("back: a right drag is one step")
            << L{"+", "rdrag@0.5-0.3", "back"} << 0.25 << 0.5;
        QTest::newRow("the mouse's back button") << L{"+", "+", "backbutton"} << 0.25 << 0.5;
        QTest::newRow("a drag to the left returns to the full view")
            << L{"+", "drag@0.5-0.25"} << 0.0 << 1.0;
        QTest::newRow("and back from there") << L{"+", "drag@0.5-0.25", "back"} << 0.25 << 0.5;
        QTest::newRow("a double click returns to the full view") << L{"+", "double"} << 0.0 << 1.0;
    }
    void navigationSteps()
    {
        QFETCH(QStringList, steps);
        QFETCH(double, lower);
        QFETCH(double, size);
        TDBChart *c = drawRising(0);
        const QStringList stored = storedRows();
        const KeySpan full = c->fullView().keys;
        QCOMPARE(c->view().keys, full);
        for (const QString &step : steps) {
            const QString what = step.section(QLatin1Char('@'), 0, 0);
            const QStringList where = step.section(QLatin1Char('@'), 1).split(QLatin1Char('-'));
            const double x = where.value(0).toDouble(), x2 = where.value(1).toDouble();
            if (what == QLatin1String("wheel+") || what == QLatin1String("wheel-"))
                wheel(c, at(c, x), what.endsWith(QLatin1Char('+')) ? 120 : -120);
            else if (what.startsWith(QLatin1String("shiftwheel")))
                wheel(c, at(c, 0.5), what.endsWith(QLatin1Char('+')) ? 120 : -120,
                      Qt::ShiftModifier);
            else if (what == QLatin1String("rdrag"))
                drag(c, Qt::RightButton, at(c, x), at(c, x2));
            else if (what == QLatin1String("drag"))
                drag(c, Qt::LeftButton, at(c, x), at(c, x2, 0.9));
            else if (what == QLatin1String("+"))
                QTest::keyClick(c, Qt::Key_Plus);
            else if (what == QLatin1String("-"))
                QTest::keyClick(c, Qt::Key_Minus);
            else if (what == QLatin1String("back"))
                QTest::keyClick(c, Qt::Key_Backspace);
            else if (what == QLatin1String("backbutton"))
                QTest::mouseClick(c, Qt::BackButton, {}, at(c, 0.5));
            else if (what == QLatin1String("double"))
                QTest::mouseDClick(c, Qt::LeftButton, {}, at(c, 0.5));
            else
                QFAIL(qPrintable(step));
        }
        const KeySpan v = c->view().keys;
        const double pixel = full.size() / c->axisRect()->width();
        QVERIFY2(near(v.lower, full.lower + lower * full.size(), 1.5 * pixel)
                     && near(v.size(), size * full.size(), 1.5 * pixel),
                 qPrintable(QStringLiteral("%1, %2 of the full view")
                                .arg((v.lower - full.lower) / full.size())
                                .arg(v.size() / full.size())));
        QCOMPARE(drawings, QList<bool>());
        QCOMPARE(storedRows(), stored);
        QCOMPARE(ui.messages, QStringList());
    }

    // Ctrl held when a drag begins zooms both axes to its rectangle: the
    // values stay as chosen through a turn of the wheel, and fit the view
    // again after a plain drag or a step back.
    void ctrlDragZoomsTheValuesToo()
    {
        TDBChart *c = drawRising(0);
        const QCPRange fitted = c->yAxis2->range();
        const QPoint from = at(c, 0.25, 0.25), to = at(c, 0.5, 0.75);
        const QCPRange chosen(c->yAxis2->pixelToCoord(to.y()), c->yAxis2->pixelToCoord(from.y()));
        drag(c, Qt::LeftButton, from, to, Qt::ControlModifier);
        const double valuePixel = fitted.size() / c->axisRect()->height();
        QVERIFY2(near(c->yAxis2->range().lower, chosen.lower, 1.5 * valuePixel)
                     && near(c->yAxis2->range().upper, chosen.upper, 1.5 * valuePixel),
                 qPrintable(rangeText(c->yAxis2->range()) + " " + rangeText(chosen)));
        QVERIFY(c->view().valuesZoomed());
        const QCPRange zoomed = c->yAxis2->range();
        wheel(c, at(c, 0.5), 120);
        QCOMPARE(c->yAxis2->range(), zoomed);
        QTest::keyClick(c, Qt::Key_Backspace);
        QTest::keyClick(c, Qt::Key_Backspace);
        QCOMPARE(c->yAxis2->range(), fitted);
        drag(c, Qt::LeftButton, from, to, Qt::ControlModifier);
        drag(c, Qt::LeftButton, at(c, 0.1), at(c, 0.9));
        QVERIFY(!c->view().valuesZoomed());
        const QCPRange view = c->xAxis->range();
        const ValueRange expected =
            fittedRange(risingShown(view.lower - keyAt(0), view.upper - keyAt(0), true, true));
        QVERIFY2(near(c->yAxis2->range().lower, expected.minimum, 1000)
                     && near(c->yAxis2->range().upper, expected.maximum, 1000),
                 qPrintable(rangeText(c->yAxis2->range()))); // fitted to the view again
    }

    // The span shown is in figures on the tab; "Nézet mentése ablakként"
    // stores it as Kezd and Vége, and the chart is drawn again over it as
    // after an edit of Kezd and Vége.
    void viewStoredAsTheWindow()
    {
        QVERIFY(tab->ViewSpanLabel->text().isEmpty());
        QVERIFY(!tab->StoreViewBtn->isEnabled());
        TDBChart *c = drawRising(0);
        QVERIFY(tab->StoreViewBtn->isEnabled());
        drag(c, Qt::LeftButton, at(c, 0.25), at(c, 0.5, 0.9));
        const KeySpan view = c->view().keys;
        QCOMPARE(tab->ViewSpanLabel->text(), QStringLiteral("Nézet: ") + viewSpanText(view));
        QVERIFY(tab->ViewSpanLabel->text().startsWith(QStringLiteral("Nézet: 2020.09.13. ")));
        QCOMPARE(drawings, QList<bool>());

        tab->StoreViewBtn->click();
        const StoredWindow stored = windowOfView(view);
        QCOMPARE(core->GrafikonT().asFloat("StartTime"), stored.StartTime);
        QCOMPARE(core->GrafikonT().asFloat("EndTime"), stored.EndTime);
        QCOMPARE(tab->GrafikonStartTime->dateTime(), fromDays(stored.StartTime));
        QTRY_COMPARE(drawings, QList<bool>{false}); // as the redraw timer draws
        const KeySpan drawn = c->fullView().keys;
        QCOMPARE(drawn.lower, chartKey(stored.StartTime));
        QVERIFY(near(drawn.upper, chartKey(stored.EndTime) + 3, 0.001));
        QCOMPARE(c->view().keys, drawn);
        QTest::keyClick(c, Qt::Key_Backspace); // a new drawing: nothing to step back to
        QCOMPARE(c->view().keys, drawn);
        QCOMPARE(ui.messages, QStringList());
    }

    // A line hidden in the legend is stored hidden (Visible -1) and stays
    // hidden through drawings and a restart; shown again it is stored 1.
    // Bars and pies, which the drawing always shows, store nothing. The
    // toggle draws nothing, and the user's line stays the current one.
    void hiddenLineStaysHidden_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("kept"); // the drawing reads the flag
        QTest::newRow("line") << 0 << true;
        QTest::newRow("area") << 1 << true;
        QTest::newRow("bar") << 2 << false;
        QTest::newRow("pie") << 3 << false;
    }
    void hiddenLineStaysHidden()
    {
        QFETCH(int, style);
        QFETCH(bool, kept);
        TDBChart *c = draw(
            QStringLiteral("Rejtés"), {},
            {Line{{{"ValueName", "Első"}, {"GStyle", style}}, testchart::series(kT0, {1, 5, 2})},
             Line{{{"ValueName", "Második"}}, testchart::series(kT0, {3, 4})}});
        Table &L = core->GrafikonLinesT();
        L.locate(QStringLiteral("ValueName"), QStringLiteral("Második"));
        QVERIFY(c->plottable(0)->visible());
        QTest::mouseClick(c, Qt::LeftButton, {}, c->legend->item(0)->outerRect().center());
        QVERIFY(!c->plottable(0)->visible());
        QCOMPARE(storedVisible(QStringLiteral("Első")), kept ? "-1" : "empty");
        QCOMPARE(L.text(QStringLiteral("ValueName")), QStringLiteral("Második"));
        QCOMPARE(drawings, QList<bool>());

        // Drawn again, and drawn after a restart over the same database.
        for (int run = 0; run < 2; ++run) {
            if (run == 1) {
                tab.reset();
                core.reset();
                openTab();
                core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("Rejtés"));
                c = tab->DBChart1;
            }
            tab->StartGrafikonBtn->click();
            QCOMPARE(c->plottable(0)->visible(), !kept);
            QVERIFY(c->plottable(1)->visible());
        }
        if (kept) { // shown again in the legend: shown after the next restart
            c->replot();
            QTest::mouseClick(c, Qt::LeftButton, {}, c->legend->item(0)->outerRect().center());
            QCOMPARE(storedVisible(QStringLiteral("Első")), "1");
            tab.reset();
            core.reset();
            openTab();
            core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("Rejtés"));
            tab->StartGrafikonBtn->click();
            QVERIFY(tab->DBChart1->plottable(0)->visible());
        }
        QCOMPARE(storedVisible(QStringLiteral("Második")), "empty");
        QCOMPARE(ui.messages, QStringList());
    }
};

QTEST_MAIN(TestChartView)
#include "test_chart_view.moc"
