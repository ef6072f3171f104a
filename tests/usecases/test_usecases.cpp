/*
 * Builds temporary folders of log files and chart line records pointing at them, runs the drawing
 * planner over them and checks the plan it returns. Each folder gets one log file written by the
 * test log helpers, and each plan call makes a new planner whose summary store sits in the same
 * folder under the test's temporary directory. The tests check the statistics rows, the shown flag
 * of each style, the span and window, and how averaged lines are drawn and exported to CSV.
 */
#include "chart/ChartSamples.h"
#include "common/LogFiles.h"
#include "history/LineAverages.h"
#include "import/LogReader.h"
#include "usecases/PlanDrawing.h"
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>

using namespace vantrel;

// Planning a drawing from a chart definition and its lines, over real
// folders of log files; summaries go to a folder of the test's own.
class TestUseCases : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Counts up for the whole run and is never reset, so each folder made by any test has its own
    // name.
    int folders = 0;

    // A folder with one log file of samples one second apart from t0.
    QString folderOf(const QList<quint32> &values, bool isInt = true, qint32 t0 = 1600000000)
    {
        // The trailing slash lets the file name be joined by plain concatenation below.
        const QString folder = dir.filePath(QStringLiteral("F%1/").arg(folders++));
        QDir().mkpath(folder);
        QList<testlog::Record> records;
        for (int i = 0; i < values.size(); ++i)
            records << testlog::Record(t0 + i, values[i]);
        // With no values the folder stays empty, so a line on it reads no samples and gets no
        // statistics row.
        if (!values.isEmpty())
            testlog::writeFile(folder + QStringLiteral("d200913.dat"),
                               testlog::logBytes(isInt, records));
        return folder;
    }

    // Every line gets the same id 1 and is marked stored, because a row that is not stored is
    // never read.
    static ChartLineRecord line(const QString &name, const QString &folder)
    {
        ChartLineRecord l;
        l.stored = true;
        l.id = 1;
        l.ValueName = name;
        l.Directory = folder;
        return l;
    }

    // The window's end depends on now, which is given in the same day units as the chart times.
    DrawingPlan plan(const std::vector<ChartLineRecord> &lines, const ChartDefinition &chart = {},
                     double now = 0)
    {
        PlanDrawing planner(
            std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("summaries"))));
        PlanDrawing::Options options;
        options.now = now;
        return planner.plan(chart, lines, options);
    }

private Q_SLOTS:
    // One record per line with samples, in line order: an emphasised line's
    // nameless companion in its band's colour first, hidden lines too, the
    // name cut to 30 characters, no figures without a finite sample.
    void statisticsFollowThePanelsRules()
    {
        // Written as a float log whose only sample is NaN, so the line gets a row but no figures.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<ChartLineRecord> lines{
            line(QStringLiteral("T1"), folderOf({1, 2, 4})),
            line(QStringLiteral("Kiemelt"), folderOf({5})),
            line(QStringLiteral("Üres"), folderOf({})),
            line(QStringLiteral("Tárolatlan"), folderOf({9})),
            line(QStringLiteral("Á") + QString(39, QLatin1Char('n')), folderOf({3, 3})),
            line(QStringLiteral("NaN"), folderOf({testlog::floatBits(nan)}, false)),
            line(QStringLiteral("Rejtett"), folderOf({7})),
        };
        lines[0].ValueID = 11;
        lines[0].Color = 255;
        lines[1].EmphaSized = 1;
        lines[1].Color = 123;
        lines[1].ValueID = 12;
        lines[3].stored = false; // a row never stored is not read
        lines[6].Visible = -1;
        const DrawingPlan p = plan(lines);

        // There is one plan line per input line, even for the unstored one, which gets no data.
        QCOMPARE(p.lines.size(), lines.size());
        QVERIFY(!p.lines[3].data);
        QVERIFY(!p.lines[6].shown);
        QStringList names;
        QList<std::size_t> of;
        for (const StatisticsRow &r : p.statistics) {
            names << r.name;
            of << r.line;
        }
        const QString cut = QStringLiteral("Á") + QString(29, QLatin1Char('n'));
        QCOMPARE(names, (QStringList{"T1", "", "Kiemelt", cut, "NaN", "Rejtett"}));
        QCOMPARE(of, (QList<std::size_t>{0, 1, 1, 4, 5, 6}));
        const StatisticsRow &t1 = p.statistics[0];
        QVERIFY(t1.figures);
        QCOMPARE(t1.maximum, 4.0);
        QCOMPARE(t1.minimum, 1.0);
        // The mean of 1, 2 and 4 is 7/3.
        QCOMPARE(t1.mean, 7.0 / 3);
        QCOMPARE(t1.color, qint64(255));
        QCOMPARE(t1.valueId, 11);
        const StatisticsRow &companion = p.statistics[1], &main = p.statistics[2];
        QCOMPARE(companion.color, kEmphasisColor);
        QCOMPARE(main.color, qint64(123));
        QCOMPARE(companion.valueId, 12);
        QCOMPARE(main.valueId, 12);
        QCOMPARE((QList<double>{companion.maximum, companion.mean, companion.minimum}),
                 (QList<double>{5, 5, 5}));
        QCOMPARE((QList<double>{main.maximum, main.mean, main.minimum}), (QList<double>{5, 5, 5}));
        // Row 4 belongs to the NaN line.
        QVERIFY(!p.statistics[4].figures);
    }

    void shownByFlag_data()
    {
        QTest::addColumn<qint64>("visible");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("shown");
        // Only -1 hides, and only for lines, areas and styles not known, which count as lines;
        // bars and pies stay shown, as do 0, 1 and -2.
        QTest::newRow("line 0") << 0LL << 0 << true;
        QTest::newRow("line 1") << 1LL << 0 << true;
        QTest::newRow("line -1") << -1LL << 0 << false;
        QTest::newRow("area -1") << -1LL << 1 << false;
        QTest::newRow("bar -1") << -1LL << 2 << true;
        QTest::newRow("pie -1") << -1LL << 3 << true;
        QTest::newRow("unknown kind -1: a line") << -1LL << 7 << false;
        QTest::newRow("line -2") << -2LL << 0 << true;
    }
    void shownByFlag()
    {
        QFETCH(qint64, visible);
        QFETCH(int, style);
        ChartLineRecord l = line(QStringLiteral("V"), folderOf({1}));
        l.Visible = visible;
        l.GStyle = style;
        // The free function and the plan must agree on every row.
        QTEST(vantrel::shownByFlag(l), "shown");
        QTEST(plan({l}).lines.front().shown, "shown");
    }

    // The span covers the samples of the lines read, a line named twice
    // counts once, and the window ends 3 s after the stored end or, when
    // that lies ahead, after now.
    void spanAndWindow()
    {
        // Early samples lie at 1600000000 to 1600000002 and late ones at 1600000100 to 1600000101;
        // the unstored line's sample at 1600000500 is never read, so the span ends at 1600000101.
        const QString early = folderOf({1, 2, 3}, true, 1600000000);
        const QString late = folderOf({4, 5}, true, 1600000100);
        std::vector<ChartLineRecord> lines{
            line(QStringLiteral("A"), early), line(QStringLiteral("B"), late),
            line(QStringLiteral("A again"), early),
            line(QStringLiteral("Tárolatlan"), folderOf({6}, true, 1600000500))};
        lines[3].stored = false;
        ChartDefinition chart;
        chart.StartTime = sampleTime(1600000000);
        chart.EndTime = sampleTime(1600000200);
        constexpr double threeSeconds = 3.0 / 86400;
        // Now is a day past the stored end, so the window ends 3 s after the stored end.
        DrawingPlan p = plan(lines, chart, chart.EndTime + 1);
        QCOMPARE(p.span.StartTime, sampleTime(1600000000));
        QCOMPARE(p.span.EndTime, sampleTime(1600000101));
        // Both lines name the same folder, so they share one read.
        QCOMPARE(p.lines[0].data, p.lines[2].data);
        QCOMPARE(p.window.from, chart.StartTime);
        QCOMPARE(p.window.to, chart.EndTime + threeSeconds);
        // Now lies half a day before the stored end, so the window ends 3 s after now.
        const double now = chart.EndTime - 0.5;
        p = plan(lines, chart, now);
        QCOMPARE(p.window.to, now + threeSeconds);

        // Nothing read: the span stays unset.
        QCOMPARE(plan({lines[3]}).span.StartTime, 0.0);
        // No lines at all also leaves the span at zero.
        QCOMPARE(plan({}).span.EndTime, 0.0);
    }

    void averagedLinesDrawTheirMeans_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<double>>("means"); // at the first, 30th and last sample
        // The samples 0..99 a second apart from 1600000000, 40 s into a
        // minute of the logs' time and 400 s into a 10-minute interval.
        QTest::newRow("1 perc") << 1 << QList<double>{9.5, 49.5, 89.5};
        // For one minute, samples 0 to 19 fill the rest of the first minute (mean 9.5), 20 to 79
        // the next (mean 49.5) and 80 to 99 the one after (mean 89.5). For ten minutes, 400 plus
        // 99 stays under 600 s, so all 100 samples share one interval with mean 49.5.
        QTest::newRow("10 perc") << 2 << QList<double>{49.5, 49.5, 49.5};
        QTest::newRow("1 óra") << 3 << QList<double>{49.5, 49.5, 49.5};
        QTest::newRow("1 nap") << 4 << QList<double>{49.5, 49.5, 49.5};
        // Unknown codes draw the raw samples 0, 30 and 99.
        QTest::newRow("a code not known: the samples") << 7 << QList<double>{0, 30, 99};
    }
    // An averaged line draws, reads out and exports its means; the panel
    // keeps the figures of its samples.
    void averagedLinesDrawTheirMeans()
    {
        QFETCH(int, code);
        QFETCH(QList<double>, means);
        QList<quint32> values;
        for (int i = 0; i < 100; ++i)
            values << quint32(i);
        const QString folder = folderOf(values);
        ChartLineRecord plain = line(QStringLiteral("V"), folder);
        ChartLineRecord averaged = line(QStringLiteral("V átlag"), folder);
        averaged.Average = code;
        plain.Stair = averaged.Stair = 1;
        ChartDefinition chart;
        chart.StartTime = sampleTime(1600000000 - 86400);
        chart.EndTime = sampleTime(1600000000 + 86400);
        const DrawingPlan p = plan({plain, averaged}, chart, chart.EndTime);
        // The averaged line reuses the plain line's read, and only what it draws differs.
        QCOMPARE(p.lines[1].data, p.lines[0].data);
        QCOMPARE(p.lines[0].drawn(), p.lines[0].data);
        QCOMPARE(p.statistics.size(), std::size_t(2));
        // The panel row of the averaged line holds the figures of its raw samples 0 to 99, not of
        // its means.
        QCOMPARE(p.statistics[1].mean, 49.5);
        QCOMPARE(p.statistics[1].maximum, 99.0);
        QCOMPARE(p.statistics[1].minimum, 0.0);
        const int at[] = {0, 30, 99};
        for (int k = 0; k < 3; ++k) {
            const auto shown =
                p.lines[1].drawn()->sampleAt(sampleTime(1600000000 + at[k]), Pick::Previous);
            QVERIFY(shown);
            QCOMPARE(shown->avalue, means[k]);
        }
        const QString csv = dir.filePath(QStringLiteral("averaged.csv"));
        QCOMPARE(savePlanCsv(p, csv), QString());
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QSet<double> exported;
        // The third comma-separated field of each row of the averaged line is taken as the
        // exported value.
        for (const QString &row : QString::fromUtf8(written.readAll()).split(QLatin1Char('\n')))
            if (row.startsWith(QStringLiteral("V átlag,")))
                exported.insert(row.section(QLatin1Char(','), 2).toDouble());
        for (const double mean : means)
            QVERIFY(exported.contains(mean));
        // 55 is a sample but no mean at any known code, so its absence shows only means were
        // written; for code 7 the samples are exported and the check is skipped.
        if (averagingMinutes(code) > 0) // no sample but the means
            QVERIFY(!exported.contains(55.0));
    }
};

QTEST_GUILESS_MAIN(TestUseCases)
#include "test_usecases.moc"
