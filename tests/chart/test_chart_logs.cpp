// Which log files a drawing reads, and how it goes on when reading fails.
#include "ChartTabFixture.h"
#include "chart/DrawProgress.h"
#include "history/LineData.h"
#include "import/LogReader.h"
#include <QLabel>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

// Every test builds its charts under dir through core, draws them with a ChartDrawer, and checks
// ui.messages, the plotted lines and the Grafikon table; init and cleanup only forward to the
// fixture.
class TestChartLogs : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    // While the logs load, the first progress message moves the Grafikon table's current record to
    // another chart. The drawing must still show the chart that was current when it started, and
    // must store its span on that chart's record, found by id, not on whichever record is current
    // by then.
    void lineTableReopenedDuringLoad()
    {
        // Stands for the user choosing another chart while the logs are read.
        struct ChartSwitch : DrawProgress {
            std::function<void()> onFirstInfo;
            void showInfo(const QString &) override
            {
                // std::exchange empties onFirstInfo before the call, so the switch runs only once
                // even though showInfo is called again later in the same drawing.
                if (auto f = std::exchange(onFirstInfo, {}))
                    f();
            }
            void showLines(int, int) override {}
            void showFiles(int, int) override {}
        } progress;
        // Other is added first so that the record located later is a different one from Drawn,
        // which is added last.
        testchart::addChart(*core, dir->path(), QStringLiteral("Other"), {},
                            {Line{{}, series(1600000500, {9})}});
        const qint64 drawn = testchart::addChart(
            *core, dir->path(), QStringLiteral("Drawn"), {},
            {Line{{}, series(1600000000, {1, 2})}, Line{{}, series(1600000000, {3})}});
        // The line ids are read before any switch; the test expects exactly Drawn's two lines, in
        // this table order, as the plottables' tags.
        QList<qint64> lineIds;
        for (int r = 0; r < core->GrafikonLinesT().recordCount(); ++r)
            lineIds << core->GrafikonLinesT().valueAt(r, 0).toLongLong();
        progress.onFirstInfo = [this] {
            core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("Other"));
        };
        // This is a separate drawer built with ChartSwitch as its progress, so that the switch
        // happens in the middle of loading.
        ChartDrawer drawer(
            {core->GrafikonT(), core->GrafikonLinesT(), core->GMinMaxT(), core->log().stepLogger()},
            tab->DBChart1, progress);
        drawer.StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);

        QCOMPARE(ui.messages, QStringList());
        TDBChart *c = tab->DBChart1;
        QCOMPARE(c->plottableCount(), 2);
        // Both tags must match the ids taken before the switch; point counts 2 and 1 then match
        // the series {1, 2} and {3}.
        QCOMPARE((QList<qint64>{fieldsOf(c->plottable(0))->Tag, fieldsOf(c->plottable(1))->Tag}),
                 lineIds);
        QCOMPARE(pointCount(graph(c, 0)), 2);
        QCOMPARE(pointCount(graph(c, 1)), 1);
        // The span goes to the drawn chart; the chart the user chose stays current.
        Table &G = core->GrafikonT();
        // The record the user chose keeps its own values: StartTime stays 0.0 there.
        QCOMPARE(G.text(QStringLiteral("Grafikon")), QStringLiteral("Other"));
        QCOMPARE(G.asFloat(QStringLiteral("StartTime")), 0.0);
        QVERIFY(G.locate(QStringLiteral("id"), drawn));
        // Drawn's record gets the time of its lines' first sample.
        QCOMPARE(G.asFloat(QStringLiteral("StartTime")), sampleTime(1600000000));
    }

    void failingStepIsLoggedAndDrawingGoesOn()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("Broken"), {},
                            {Line{{}, series(1600000000, {1})}});
        // With the line table closed, the steps that read it fail.
        core->GrafikonLinesT().close();
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        // Each failing step leaves one message, in this order, and the drawing still runs to its
        // end: Info shows its final text and the chart is not left Locked.
        QCOMPARE(ui.messages.size(), 2);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba SelTable: ")));
        QVERIFY(ui.messages[1].startsWith(QStringLiteral("Hiba GrafikonLinesT.First: ")));
        QCOMPARE(tab->Info->text(), QStringLiteral("Kész."));
        QVERIFY(!tab->DBChart1->Locked);
        // The failures are also written to the LOG folder under dir, as exactly one file.
        QVERIFY(QDir(dir->filePath("LOG")).entryList(QDir::Files).size() == 1);
    }

    // A redraw reads again exactly the folders whose log files changed.
    void redrawReadsOnlyChangedFolders_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("points");     // of the first line afterwards
        // Worked rows: a.dat first holds 1, 2, 3 (3 points, maximum 3). An appended 9 gives 4
        // points, maximum 9. A copy holding 6, 8, 7 gives 3 points, maximum 8. A new b.dat holding
        // 20 gives 4 points, maximum 20. Removing a.dat leaves 0 points and no statistics.
        QTest::addColumn<double>("maximum"); // NaN: no statistics
        QTest::newRow("nothing") << "" << 3 << 3.0;
        QTest::newRow("appended") << "append" << 4 << 9.0;
        // Same size and same modification time, yet the row still expects the new values to be
        // read.
        QTest::newRow("replaced, same size and time") << "replace" << 3 << 8.0;
        QTest::newRow("added") << "add" << 4 << 20.0;
        QTest::newRow("removed") << "remove" << 0 << qQNaN();
    }
    void redrawReadsOnlyChangedFolders()
    {
        QFETCH(QString, change);
        QFETCH(int, points);
        QFETCH(double, maximum);
        const qint32 t0 = 1600000000;
        // Two lines, each in its own folder; only the first line's folder is touched below.
        draw({}, {Line{{}, series(t0, {1, 2, 3})}, Line{{}, series(t0, {10})}});
        const QString folder = core->GrafikonLinesT()
                                   .valueAt(0, core->GrafikonLinesT().fieldIndex("Directory"))
                                   .toString();
        const QString file = folder + QStringLiteral("a.dat");
        // Whole milliseconds, so that a copy can be given the very same time.
        const auto setStamp = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite)
                   && f.setFileTime(QDateTime::fromMSecsSinceEpoch(1600000000123),
                                    QFileDevice::FileModificationTime);
        };
        QVERIFY(setStamp(file));
        // The baseline drawing is made after the stamp, so it has already seen the file with that
        // time.
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        TDBChart *c = tab->DBChart1;
        // Pointer identity of each LineData tells whether a line was read again.
        const std::shared_ptr<LineData> before0 = fieldsOf(c->plottable(0))->line;
        const std::shared_ptr<LineData> before1 = fieldsOf(c->plottable(1))->line;

        if (change == "append") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::Append));
            // mid(kHeaderSize) drops the header, so that only the new record is appended to the
            // existing file.
            f.write(testlog::logBytes(true, {{t0 + 3, 9}}).mid(kHeaderSize));
        } else if (change == "replace") {
            const QString copy = folder + QStringLiteral("a.tmp");
            QVERIFY(testlog::writeFile(copy, testlog::logBytes(true, series(t0, {6, 8, 7}))));
            QVERIFY(setStamp(copy));
            // Both files hold three samples and carry the same stamp, so size and time cannot tell
            // them apart.
            QCOMPARE(QFileInfo(copy).size(), QFileInfo(file).size());
            QVERIFY(QFile::remove(file) && QFile::rename(copy, file));
        } else if (change == "add") {
            QVERIFY(testlog::writeFile(folder + QStringLiteral("b.dat"),
                                       testlog::logBytes(true, {{t0 + 10, 20}})));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(file));
        }
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        QCOMPARE(ui.messages, QStringList());
        const std::shared_ptr<LineData> after0 = fieldsOf(c->plottable(0))->line;
        // The second line's folder did not change, so it keeps the very same LineData.
        QCOMPARE(fieldsOf(c->plottable(1))->line, before1); // unchanged: not read again
        // Every row except "nothing" must produce a new LineData for the first line.
        QCOMPARE(after0 == before0, change.isEmpty());
        QCOMPARE(pointCount(c->plottable(0)), points);
        if (std::isnan(maximum))
            QCOMPARE(after0->stats().count, std::size_t(0));
        else
            QCOMPARE(after0->stats().maximum, maximum);
    }

    // A folder with a file that could not be read whole is read again every
    // time: the failure may have passed.
    void folderWithUnreadFileIsReadAgain()
    {
        draw({}, {Line{{}, series(1600000000, {1, 2})}});
        const QString folder = core->GrafikonLinesT()
                                   .valueAt(0, core->GrafikonLinesT().fieldIndex("Directory"))
                                   .toString();
        // Five zero bytes cannot be read as a whole log file.
        QVERIFY(testlog::writeFile(folder + QStringLiteral("short.dat"), QByteArray(5, '\0')));
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        // This pointer is taken after a drawing that has already met the unreadable file.
        const std::shared_ptr<LineData> before = fieldsOf(tab->DBChart1->plottable(0))->line;
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        // The folder is read again even though nothing changed since; the bad file adds no points,
        // so the count stays 2.
        QVERIFY(fieldsOf(tab->DBChart1->plottable(0))->line != before);
        QCOMPARE(pointCount(tab->DBChart1->plottable(0)), 2);
    }

    // The redraw that follows an edit of the window takes the files as the
    // last drawing found them; "Start grafikon" asks every file again.
    void redrawAfterAnEditTakesTheFilesAsLastChecked()
    {
        const qint32 t0 = 1600000000;
        draw({}, {Line{{}, series(t0, {1, 2, 3})}});
        const QString folder = core->GrafikonLinesT()
                                   .valueAt(0, core->GrafikonLinesT().fieldIndex("Directory"))
                                   .toString();
        QFile f(folder + QStringLiteral("a.dat"));
        QVERIFY(f.open(QIODevice::Append));
        f.write(testlog::logBytes(true, {{t0 + 3, 9}}).mid(kHeaderSize));
        f.close();
        TDBChart *c = tab->DBChart1;
        // A Timer redraw that follows no edit and no download keeps the files as last checked, so
        // the append is not seen yet: 3 points.
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        QCOMPARE(pointCount(c->plottable(0)), 3);
        // The start button asks every file again and finds the appended sample: 4 points.
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::StartButton);
        QCOMPARE(pointCount(c->plottable(0)), 4);
    }

    // A download that ended since the last drawing may have changed the
    // files: the redraw after it asks every file again.
    void redrawAfterADownloadEndedAsksTheFilesAgain()
    {
        const qint32 t0 = 1600000000;
        draw({}, {Line{{}, series(t0, {1, 2, 3})}});
        const QString folder = core->GrafikonLinesT()
                                   .valueAt(0, core->GrafikonLinesT().fieldIndex("Directory"))
                                   .toString();
        QFile f(folder + QStringLiteral("a.dat"));
        QVERIFY(f.open(QIODevice::Append));
        f.write(testlog::logBytes(true, {{t0 + 3, 9}}).mid(kHeaderSize));
        f.close();
        TDBChart *c = tab->DBChart1;
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        QCOMPARE(pointCount(c->plottable(0)), 3);
        // After downloadEnded even a Timer redraw reads the files again.
        core->downloadEnded();
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        QCOMPARE(pointCount(c->plottable(0)), 4);
    }

    // A log file too large to read is left out of its line; every line is still drawn.
    void tooLargeLogFileLeavesOtherLinesDrawn()
    {
        testchart::addChart(
            *core, dir->path(), QStringLiteral("Huge"), {},
            {Line{{}, series(1600000000, {1, 2, 3})}, Line{{}, series(1600000000, {4, 5})}});
        QFile huge(dir->filePath(QStringLiteral("Huge/V0/b.dat")));
        // Resizing b.dat to 1 << 40 bytes makes it too large to read.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
        huge.close();
        core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("Huge"));
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        TDBChart *c = tab->DBChart1;
        // The oversized file raises no message; both lines are drawn with the 3 and 2 points of
        // their readable files.
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(c->plottableCount(), 2);
        QCOMPARE(pointCount(graph(c, 0)), 3);
        QCOMPARE(pointCount(graph(c, 1)), 2);
    }
};

QTEST_MAIN(TestChartLogs)
#include "test_chart_logs.moc"
