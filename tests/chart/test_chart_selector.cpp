// The chart selector, "Kezd" and "Vége", the tool bar's pickers and the redraw
// timer: which chart is current and when it is drawn.
#include "ChartTabFixture.h"
#include "chart/view/VarFindForm.h"
#include "db/DateTime.h"
#include "editor/view/FieldEditors.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

class TestChartSelector : public ChartTabFixture {
    Q_OBJECT

    // The stored EmphaSized of every line, by line id.
    QMap<qint64, qint64> storedEmphasis()
    {
        QMap<qint64, qint64> flags;
        QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
        q.exec(QStringLiteral("select id, EmphaSized from GrafikonLines"));
        while (q.next())
            flags.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
        return flags;
    }

private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    void redrawTimerDrawsOnceAfterTheUsersChanges()
    {
        const double t = sampleTime(1600000000);
        testchart::addChart(*core, dir->path(), QStringLiteral("T"),
                            {{"StartTime", t - 1}, {"EndTime", t + 1}},
                            {Line{{}, series(1600000000, {1, 2})}});
        QList<bool> *drawn = countDrawings();
        QTimer &timer = tab->logic->GrafikonStartTimer;
        QCOMPARE(toDays(tab->GrafikonStartTime->dateTime()),
                 t - 1); // the table's value, which starts nothing
        QVERIFY(!timer.isActive());

        // Two edits of the user in a row: one drawing, with the window they set.
        tab->GrafikonStartTime->setDateTime(fromDays(t - 0.5));
        QVERIFY(timer.isActive());
        QCOMPARE(core->GrafikonT().state(), Table::State::Browse); // posted at once
        tab->GrafikonEndTime->setDateTime(fromDays(t + 0.5));
        QTRY_COMPARE(drawn->size(), 1);
        QTest::qWait(400);
        QCOMPARE(*drawn, QList<bool>{false});
        QCOMPARE(tab->DBChart1->xAxis->range().lower, chartKey(t - 0.5));
        QCOMPARE(core->GrafikonT().asFloat("StartTime"),
                 t - 0.5); // the timer keeps the stored window

        // Values that reach the editors from the table restart nothing: the
        // start button storing its span, another chart chosen, the table reread.
        tab->StartGrafikonBtn->click();
        QCOMPARE(toDays(tab->GrafikonStartTime->dateTime()), t);
        testchart::addChart(*core, dir->path(), QStringLiteral("U"), {{"StartTime", t - 3}}, {});
        pick(tab->GrafikonID, 0);
        core->GrafikonT().close();
        core->GrafikonT().open();
        QVERIFY(!timer.isActive());
        QCOMPARE(drawn->size(), 2);
    }

    void timerTickWritesEmphasis_data()
    {
        QTest::addColumn<QString>("emphasised"); // "", "own" or "other"
        QTest::newRow("none") << "";
        QTest::newRow("own line") << "own";
        QTest::newRow("another chart's line") << "other";
    }
    void timerTickWritesEmphasis()
    {
        QFETCH(QString, emphasised);
        testchart::addChart(*core, dir->path(), QStringLiteral("Other"), {},
                            {Line{{{"EmphaSized", 0}}, series(1600000000, {1})}});
        const qint64 otherLine = lineIds().first();
        const qint64 chart = testchart::addChart(
            *core, dir->path(), QStringLiteral("Current"), {},
            {Line{{{"EmphaSized", 1}}, series(1600000000, {1})}, Line{{}, series(1600000000, {2})},
             Line{{{"EmphaSized", -1}}, series(1600000000, {3})}});
        const QList<qint64> own = lineIds();
        Table &G = core->GrafikonT();
        G.edit();
        G.setValue("EmphaSized", emphasised == "own"     ? QVariant(own[1])
                                 : emphasised == "other" ? QVariant(otherLine)
                                                         : QVariant());
        G.post();
        QStringList sent;
        core->ZConnection1().statementObserver = [&sent](const QString &sql) { sent << sql; };

        tab->logic->GrafikonStartTimerTimer();

        QMap<qint64, qint64> expected{{own[0], 0},
                                      {own[1], emphasised == "own"},
                                      {own[2], 0},
                                      {otherLine, emphasised == "other"}};
        QCOMPARE(storedEmphasis(), expected);
        // The values travel as parameters, not pasted into the statements.
        QStringList statements{"Update GrafikonLines set emphasized=0 where GrafikonID=?"};
        if (!emphasised.isEmpty())
            statements << "Update GrafikonLines set emphasized=1 where ID=?";
        QCOMPARE(sent, statements);
        QCOMPARE(G.asInt64("id"), chart);
        QCOMPARE(tab->DBChart1->plottableCount(),
                 emphasised == "own" ? 4 : 3); // a companion for its own line
        QVERIFY(!tab->logic->GrafikonStartTimer.isActive());
    }

    void selectorIsTheCurrentChart()
    {
        const qint64 a = testchart::addChart(
            *core, dir->path(), QStringLiteral("A"), {},
            {Line{{}, series(1600000000, {1})}, Line{{}, series(1600000000, {2})}});
        const qint64 b = testchart::addChart(*core, dir->path(), QStringLiteral("B"), {},
                                             {Line{{}, series(1600000000, {3})}});
        Table &F = core->FilterT();
        Table &G = core->GrafikonT();
        // The new chart is current, and the selector shows it.
        QCOMPARE(F.asInt64("GrafikonID"), b);
        QCOMPARE(tab->GrafikonID->currentText(), QStringLiteral("B"));
        QList<bool> *drawn = countDrawings();
        tab->StartGrafikonBtn->click();
        QCOMPARE(tab->DBChart1->plottableCount(), 1);

        // Choosing A: the editors and the lines follow, the chart empties,
        // the statistics stay, nothing is drawn.
        pick(tab->GrafikonID, 0);
        QCOMPARE(G.asInt64("id"), a);
        QCOMPARE(F.asInt64("GrafikonID"), a);
        QCOMPARE(core->GrafikonLinesT().recordCount(), 2);
        QCOMPARE(tab->DBChart1->plottableCount(), 0);
        QVERIFY(!tab->DBChart1->legend->visible()); // no empty legend frame
        QCOMPARE(core->GMinMaxT().recordCount(), 1);
        QCOMPARE(drawn->size(), 1);
        tab->StartGrafikonBtn->click();
        QCOMPARE(tab->DBChart1->plottableCount(), 2);
        QVERIFY(tab->DBChart1->legend->visible());

        // Moving the chart table moves the selector, quietly.
        G.locate("id", b);
        QCOMPARE(F.asInt64("GrafikonID"), b);
        QCOMPARE(tab->DBChart1->plottableCount(), 2);
        // A chart added to the table is in the list at once.
        testchart::addChart(*core, dir->path(), QStringLiteral("C"), {}, {});
        QCOMPARE(tab->GrafikonID->count(), 3);
        QCOMPARE(tab->GrafikonID->currentText(), QStringLiteral("C"));

        // An emptied selector means no chart: the editors rest, the start
        // button draws and stores nothing.
        tab->GrafikonID->setFocus();
        QTest::keyClick(tab->GrafikonID, Qt::Key_Delete);
        QVERIFY(F.isNull("GrafikonID"));
        QVERIFY(!tab->logic->hasChart());
        QVERIFY(!tab->GrafikonStartTime->isEnabled());
        QVERIFY(!tab->GrafikonLinesGrid->isEnabled());
        QCOMPARE(tab->DBChart1->plottableCount(), 0);
        tab->StartGrafikonBtn->click();
        QCOMPARE(drawn->size(), 2);
        QCOMPARE(G.recordCount(), 3);
        QVERIFY(G.isNull("StartTime"));
        pick(tab->GrafikonID, 0);
        QVERIFY(tab->logic->hasChart());
        QVERIFY(tab->GrafikonStartTime->isEnabled());
    }

    void startWithoutChartsAddsNoChart()
    {
        QCOMPARE(core->GrafikonT().recordCount(), 0); // a new database
        tab->StartGrafikonBtn->click();
        tab->logic->GrafikonStartTimerTimer();
        QCOMPARE(core->GrafikonT().recordCount(), 0);
        core->GrafikonT().close();
        core->GrafikonT().open();
        QCOMPARE(core->GrafikonT().recordCount(), 0);
        QCOMPARE(ui.messages, QStringList());
    }

    void requestsWaitForTheRunningDrawing()
    {
        using R = DrawQueue::Request;
        DrawQueue queue;
        QList<R> done;
        queue.perform = [&](const R &r) {
            QVERIFY(queue.busy());
            if (done.isEmpty()) {                      // arrive while the first one runs
                queue.request({R::Draw, true, false}); // timer
                queue.request({R::Draw, false, true}); // start button
                queue.request({R::Select});
                queue.request({R::Draw, true, false}); // timer again
                QCOMPARE(queue.pending().size(), 2);
            }
            done << r;
        };
        queue.request({R::Draw, false, false});
        QCOMPARE(done.size(), 3);
        QCOMPARE(done[1].kind, R::Select);
        // One drawing for the three, the latest; the start button keeps its sender.
        QCOMPARE(done[2].kind, R::Draw);
        QVERIFY(done[2].emphasis && done[2].startButton);
        QVERIFY(!queue.busy());

        // Through the tab: a start-button click while a timer drawing runs.
        testchart::addChart(*core, dir->path(), QStringLiteral("Q"), {},
                            {Line{{}, series(1600000000, {1, 2})}});
        int depth = 0, deepest = 0;
        QList<bool> senders;
        tab->logic->draw = [&, draw = tab->logic->draw](bool startButton) {
            deepest = std::max(deepest, ++depth);
            if (senders.isEmpty()) {
                tab->logic->GrafikonIDPropertiesEditValueChanged();
                tab->StartGrafikonBtn->click();
            }
            senders << startButton;
            draw(startButton);
            --depth;
        };
        tab->logic->GrafikonStartTimerTimer();
        QCOMPARE(senders, (QList<bool>{false, true}));
        QCOMPARE(deepest, 1);
        QCOMPARE(tab->DBChart1->plottableCount(), 1); // drawn after the selector emptied it
        QCOMPARE(core->GrafikonT().asFloat("StartTime"), sampleTime(1600000000));
    }

    // The grid's current line stays the user's across every kind of drawing,
    // so that "Módosít" and "Töröl" act on the line the user chose.
    void userLineStaysCurrentAcrossDrawings_data()
    {
        QTest::addColumn<QString>("drawing");
        QTest::newRow("Start grafikon") << "start";
        QTest::newRow("redraw timer") << "timer";
        QTest::newRow("OKÉ of the line dialog") << "dialog";
    }
    void userLineStaysCurrentAcrossDrawings()
    {
        QFETCH(QString, drawing);
        testchart::addChart(*core, dir->path(), QStringLiteral("Cur"), {},
                            {Line{{}, series(1600000000, {1})}, Line{{}, series(1600000000, {2})},
                             Line{{}, series(1600000000, {3})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QTableView *grid = tab->GrafikonLinesGrid;
        Table &L = core->GrafikonLinesT();
        const qint64 chosen = lineIds()[1];
        QTest::mouseClick(
            grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->model()->index(1, modelColumn(grid, "ValueName"))).center());
        QCOMPARE(L.asInt64("id"), chosen);

        if (drawing == "start") {
            tab->StartGrafikonBtn->click();
        } else if (drawing == "timer") {
            tab->logic->GrafikonStartTimerTimer();
        } else {
            QTimer::singleShot(0, this, [] {
                if (auto *form = qobject_cast<TVarFindForm *>(QApplication::activeModalWidget())) {
                    pick(form->findChild<ColorCombo *>("Color"), 0);
                    form->OkButton->click();
                }
            });
            tab->GrafikonModLineBtn->click();
            QTRY_VERIFY(!tab->logic->GrafikonStartTimer.isActive());
        }
        QCOMPARE(tab->DBChart1->plottableCount(), 3);
        QCOMPARE(L.asInt64("id"), chosen);
        QCOMPARE(grid->currentIndex().row(), 1);
        ui.answers = {UserInteraction::Yes};
        tab->GrafikonDelLineBtn->click();
        QVERIFY(!lineIds().contains(chosen));
        QCOMPARE(lineIds().size(), 2);
    }

    // The selector keeps its width whatever charts it lists and shows, so
    // the controls beside it stay under the mouse; its list shows every name
    // whole.
    void chartSelectorKeepsItsWidth()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("A"), {}, {});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        const auto placesOf = [this] {
            QCoreApplication::processEvents();
            QList<int> x;
            for (QWidget *w : {static_cast<QWidget *>(tab->GrafikonID),
                               static_cast<QWidget *>(tab->GrafikonStartTime),
                               static_cast<QWidget *>(tab->StartGrafikonBtn),
                               static_cast<QWidget *>(tab->ExportBtn)})
                x << w->mapTo(tab.get(), QPoint()).x() << w->width();
            return x;
        };
        const QList<int> shortName = placesOf();
        // A chart made as "Grafikonba" makes it: listed and chosen at once.
        testchart::addChart(*core, dir->path(),
                            QStringLiteral("Kazánház hőmérséklet és nyomás, második emelet"), {},
                            {});
        QCOMPARE(tab->GrafikonID->currentIndex(), 1);
        QCOMPARE(placesOf(), shortName);
        pick(tab->GrafikonID, 0);
        QCOMPARE(placesOf(), shortName);
        tab->GrafikonID->showPopup();
        QAbstractItemView *list = tab->GrafikonID->view();
        QVERIFY(list->width() >= list->sizeHintForColumn(tab->GrafikonID->modelColumn()));
        tab->GrafikonID->hidePopup();
    }

    // Digits typed into "Kezd" and "Vége" after a click, at a person's pace
    // (slower than the redraw timer), give the date and time typed.
    void typingIntoTheTimeEditors_data()
    {
        QTest::addColumn<int>("position"); // where the click lands in "yyyy.MM.dd. HH:mm:ss"
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a whole date and time from the year") << 1 << "20240229081500"
                                                             << "2024.02.29. 08:15:00";
        QTest::newRow("the hour after a click on it") << 13 << "23"
                                                      << "2020.09.13. 23:26:40";
        QTest::newRow("the minute, a digit at a time") << 16 << "07"
                                                       << "2020.09.13. 13:07:40";
    }
    void typingIntoTheTimeEditors()
    {
        QFETCH(int, position);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        const double t = sampleTime(1600000000);
        testchart::addChart(*core, dir->path(), QStringLiteral("Typed"),
                            {{"StartTime", t}, {"EndTime", t + 1}},
                            {Line{{}, series(1600000000, {1, 2})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QDateTimeEdit *edit = tab->GrafikonStartTime;
        auto *line = edit->findChild<QLineEdit *>();
        QCOMPARE(line->text(), QStringLiteral("2020.09.13. 13:26:40"));
        const QFontMetrics metrics(line->font());
        const int x = line->contentsRect().left() + 3
                      + metrics.horizontalAdvance(line->text().left(position));
        QList<bool> *drawn = countDrawings();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(x, line->height() / 2));
        QTest::keyClicks(edit, keys, {}, 200); // the redraw timer waits 150 ms
        QVERIFY(drawn->isEmpty());             // no drawing of a half-typed window
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(drawn->size(), 1);
        QTest::qWait(300);
        QCOMPARE(drawn->size(), 1);
        QCOMPARE(line->text(), expected);
        QCOMPARE(formatDays(core->GrafikonT().asFloat("StartTime"),
                            QStringLiteral("yyyy.MM.dd. HH:mm:ss")),
                 expected);
    }

    // "Kiemelt" and "Intervallum" are in the tool bar. The emphasised line is
    // drawn over its band after the redraw timer; the interval takes effect at
    // the next drawing, without starting one.
    void emphasisAndIntervalPickers()
    {
        const qint64 chart = testchart::addChart(
            *core, dir->path(), QStringLiteral("K"), {{"Intervallum", 1}},
            {Line{{}, series(1600000000, {1, 2})}, Line{{}, series(1600000000, {3, 4})}});
        tab->resize(1469, 700); // the main window's width
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        // Both tool bars fit the main window without hiding anything.
        for (QWidget *last :
             {static_cast<QWidget *>(tab->ExportBtn), static_cast<QWidget *>(tab->GrafikonDim3),
              static_cast<QWidget *>(tab->GrafikonEmphaSized),
              static_cast<QWidget *>(tab->GrafikonIntervallum)})
            QVERIFY2(last->isVisible(), qPrintable(last->objectName()));
        tab->StartGrafikonBtn->click();
        Table &G = core->GrafikonT();
        QList<bool> *drawn = countDrawings();

        pick(tab->GrafikonEmphaSized, 1);
        QCOMPARE(G.state(), Table::State::Browse); // posted at once
        QCOMPARE(G.asInt64("EmphaSized"), lineIds()[1]);
        QTRY_COMPARE(drawn->size(), 1);
        QCOMPARE(tab->DBChart1->plottableCount(), 3); // the band under the line
        QCOMPARE(fieldsOf(tab->DBChart1->plottable(1))->Typ, 2);

        tab->GrafikonEmphaSized->setFocus();
        QTest::keyClick(tab->GrafikonEmphaSized, Qt::Key_Delete);
        QVERIFY(G.isNull("EmphaSized"));
        QTRY_COMPARE(drawn->size(), 2);
        QCOMPARE(tab->DBChart1->plottableCount(), 2);

        const auto format = [this] {
            return tab->DBChart1->xAxis->ticker()
                .dynamicCast<QCPAxisTickerDateTime>()
                ->dateTimeFormat();
        };
        QCOMPARE(format(), QStringLiteral("HH:mm"));
        pick(tab->GrafikonIntervallum, tab->GrafikonIntervallum->findText("7 nap"));
        QCOMPARE(G.state(), Table::State::Browse);
        QCOMPARE(G.asFloat("Intervallum"), 7.0);
        QTest::qWait(300);
        QCOMPARE(drawn->size(), 2); // no drawing of its own
        tab->StartGrafikonBtn->click();
        QCOMPARE(format(), QStringLiteral("dd. HH:mm"));
        QCOMPARE(G.asInt64("id"), chart);
    }
};

QTEST_MAIN(TestChartSelector)
#include "test_chart_selector.moc"
