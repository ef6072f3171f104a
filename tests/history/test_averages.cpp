// Interval means of a line against the same means worked out the slow way
// from its files' records, and the per-minute table's covered seconds.
#include "common/LogFiles.h"
#include "history/Coverage.h"
#include "history/LineAverages.h"
#include "history/LineCache.h"
#include "history/MinuteTable.h"
#include "history/SummaryStore.h"
#include "import/LogReader.h"
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <map>

using namespace vantrel;

namespace {

// 2025-12-12 23:00 UTC: midnight of 2025-12-13 in the logs' time (UTC+1).
constexpr qint32 kMidnight = 1765580400;
constexpr quint32 kNaNBits = 0x7fc00000u;

struct LogRecords {
    bool isInt = true;
    QList<testlog::Record> records;
};
using Files = QList<LogRecords>;

// Records `step` seconds apart over [from, to), the value of each from its
// time.
template<typename Value> LogRecords logOf(bool isInt, qint32 from, qint32 to, int step, Value value)
{
    LogRecords made{isInt, {}};
    for (qint32 t = from; t < to; t += step)
        made.records << testlog::Record(t, value(t));
    return made;
}

quint32 intRaw(double v) { return quint32(qint32(v)); }
quint32 floatRaw(double v) { return testlog::floatBits(float(v)); }

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The mean of each interval of `minutes` with a finite value, by its start
// (Unix seconds), from every record of every file: no gap filler counts.
std::map<qint64, double> slowMeans(const Files &files, int minutes)
{
    const qint64 width = 60 * qint64(minutes);
    std::map<qint64, std::pair<long double, int>> sums;
    for (const LogRecords &f : files)
        for (const auto &[seconds, raw] : f.records) {
            const double v = sampleValue(raw, f.isInt);
            if (!std::isfinite(v))
                continue;
            // Intervals start at the logs' own midnight, an hour before UTC's.
            const qint64 start = floorDiv(qint64(seconds) + 3600, width) * width - 3600;
            sums[start].first += v;
            sums[start].second += 1;
        }
    std::map<qint64, double> means;
    for (const auto &[start, sum] : sums)
        means[start] = double(sum.first / sum.second);
    return means;
}

// The line's folder of log files, one file each, named in time order.
QString writeLine(const QTemporaryDir &dir, const Files &files)
{
    const QString folder = dir.filePath(QStringLiteral("V"));
    QDir().mkpath(folder);
    for (int i = 0; i < files.size(); ++i)
        if (!testlog::writeFile(folder + QStringLiteral("/d%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                                testlog::logBytes(files[i].isInt, files[i].records)))
            return {};
    return folder;
}

} // namespace

class TestAverages : public QObject {
    Q_OBJECT
private slots:
    void meansFollowTheRecords_data();
    void meansFollowTheRecords();
    void minutesCoverUpToTheGaps_data();
    void minutesCoverUpToTheGaps();
    void statusAndMinutesAgree_data();
    void statusAndMinutesAgree();
    void codesNameTheirIntervals();
};

void TestAverages::meansFollowTheRecords_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("minutes");
    const qint32 day = kMidnight;
    const auto wave = [](qint32 t) { return double((t * 7919) % 2003) - 1000.5; };
    const auto ints = [&](qint32 t) { return intRaw(wave(t)); };
    const auto floats = [&](qint32 t) { return floatRaw(wave(t) / 7.0); };

    // Across the logs' midnight (23:00 UTC): UTC's days would split the
    // values elsewhere.
    QTest::newRow("daily across the logs' midnight, integers")
        << Files{logOf(true, day - 5 * 3600, day + 3 * 3600, 10, ints)} << 1440;
    QTest::newRow("hourly across the logs' midnight, floats")
        << Files{logOf(false, day - 2 * 3600 - 1234, day + 3600 + 17, 7, floats)} << 60;
    // Jumps of 10 s (a gap filler each, repeating the value before) and a
    // missing half hour (a gap in the 10-minute means).
    LogRecords gappy = logOf(true, day + 600, day + 4000, 1, ints);
    for (int i = 0; i < gappy.records.size(); ++i)
        if (i % 97 == 0)
            gappy.records[i].first += 10;
    gappy.records.append(logOf(true, day + 6000, day + 7000, 3, ints).records);
    QTest::newRow("10 minutes, gap fillers and a gap") << Files{gappy} << 10;
    QTest::newRow("1 minute, gap fillers and a gap") << Files{gappy} << 1;
    // Values that are no number are no values; a minute of nothing else is
    // a gap.
    LogRecords nan = logOf(false, day + 100, day + 1000, 2, floats);
    for (int i = 0; i < nan.records.size(); ++i)
        if (i % 5 == 0 || (i > 200 && i < 260))
            nan.records[i].second = kNaNBits;
    QTest::newRow("1 minute, NaN among floats") << Files{nan} << 1;
    QTest::newRow("10 minutes, NaN among floats") << Files{nan} << 10;
    // A file that starts mid-interval and one that goes on in it.
    const Files split{logOf(true, day + 10 * 3600 + 197, day + 10 * 3600 + 1661, 1, ints),
                      logOf(false, day + 10 * 3600 + 1670, day + 11 * 3600 + 300, 1, floats)};
    QTest::newRow("files sharing a 10-minute interval") << split << 10;
    QTest::newRow("files sharing an hour") << split << 60;
    QTest::newRow("files sharing a day") << split << 1440;
    // Overlapping files count together, as the reader's rows do.
    const Files overlapping{logOf(true, day + 3000, day + 5000, 2, ints),
                            logOf(true, day + 4001, day + 6000, 2, ints)};
    QTest::newRow("overlapping files, 10 minutes") << overlapping << 10;
    // Records that step back in time.
    LogRecords back = logOf(true, day + 200, day + 1400, 5, ints);
    std::reverse(back.records.begin() + 40, back.records.begin() + 120);
    QTest::newRow("records stepping back, 1 minute") << Files{back} << 1;
    QTest::newRow("records stepping back, 10 minutes") << Files{back} << 10;
    QTest::newRow("before 1970 in the logs' time, hourly")
        << Files{logOf(true, -7200 - 600, 1800, 30, ints)} << 60;
}

// At every interval's first and last second, the averaged stair line shows
// that interval's mean; inside an interval without a value it shows none.
// The same from summaries just made, from the store, and from the rows.
void TestAverages::meansFollowTheRecords()
{
    QFETCH(Files, files);
    QFETCH(int, minutes);
    QTemporaryDir dir;
    const QString folder = writeLine(dir, files);
    QVERIFY(!folder.isEmpty());
    const std::map<qint64, double> expected = slowMeans(files, minutes);
    QVERIFY(!expected.empty());
    const qint64 width = 60 * qint64(minutes);

    auto store = std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("sums")));
    const char *ways[] = {"summaries just made", "summaries from the store", "rows, no store"};
    for (const char *way : ways) {
        const bool noStore = QByteArray(way).startsWith("rows");
        LineCache cache(noStore ? nullptr : store);
        const auto line = cache.load({folder}, 1).front().data;
        QVERIFY(line && !line->empty());
        const auto averaged = averagedLine(*line, minutes, 2);
        const qint64 first = expected.begin()->first, last = expected.rbegin()->first;
        for (qint64 start = first - width; start <= last + width; start += width) {
            for (const qint64 at : {start, start + width - 1}) {
                const auto shown = averaged->sampleAt(sampleTime(at), Pick::Previous);
                const auto mean = expected.find(start);
                const QByteArray where = QByteArray(way) + " at " + QByteArray::number(at - first);
                if (mean == expected.end()) {
                    QVERIFY2(!shown || std::isnan(shown->avalue), where);
                    continue;
                }
                QVERIFY2(shown, where);
                QVERIFY2(std::abs(shown->avalue - mean->second)
                             <= 1e-12 * std::max(1.0, std::abs(mean->second)),
                         where + ": " + QByteArray::number(shown->avalue, 'g', 17) + " against "
                             + QByteArray::number(mean->second, 'g', 17));
            }
        }
    }
}

void TestAverages::minutesCoverUpToTheGaps_data()
{
    // Records as seconds after a minute's start, a value each; the usual
    // step and the seconds each minute is covered (the minutes after the
    // first, from 0).
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<int>("usualStep");
    QTest::addColumn<QList<int>>("covered");
    QList<int> steady;
    for (int s = 30; s < 150; ++s)
        steady << s;
    QTest::newRow("a second apart, half minutes at the ends")
        << steady << 1 << QList<int>{30, 60, 30};
    QList<int> jump;
    for (int s = 0; s < 120; ++s)
        if (s <= 10 || s >= 20)
            jump << s;
    // 10 -> 20 is a gap (more than twice 1 s): nothing of it is covered.
    QTest::newRow("a 10 s gap at a 1 s step") << jump << 1 << QList<int>{50, 60};
    // 10 s apart: 25 s is a gap, 20 s is not; the last record covers a step.
    QTest::newRow("20 s is no gap at a 10 s step, 25 s is")
        << QList<int>{0, 10, 20, 40, 65, 75, 85, 95} << 10 << QList<int>{40, 40};
    QTest::newRow("an interval across a minute's border")
        << QList<int>{50, 55, 60, 65, 75, 80} << 5 << QList<int>{10, 25};
    QTest::newRow("records out of order")
        << QList<int>{40, 0, 10, 30, 20, 50} << 10 << QList<int>{60};
    QTest::newRow("the same second twice") << QList<int>{0, 0, 1, 2, 2, 3} << 1 << QList<int>{4};
    QTest::newRow("a single record covers nothing") << QList<int>{7} << 0 << QList<int>{0};
}

// Read through the log reader (gap fillers and all), the minute table's
// covered seconds follow the records alone.
void TestAverages::minutesCoverUpToTheGaps()
{
    QFETCH(QList<int>, seconds);
    QFETCH(int, usualStep);
    QFETCH(QList<int>, covered);
    const qint32 minute0 = kMidnight + 600;
    LogRecords made{true, {}};
    for (const int s : seconds)
        made.records << testlog::Record(minute0 + s, quint32(s));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.dat"));
    QVERIFY(testlog::writeFile(path, testlog::logBytes(true, made.records)));
    SampleTable rows;
    LoadSpan span;
    QVERIFY(ConnectTable(path, rows, span));
    const MinuteTable table = minuteTable(rows);
    QCOMPARE(int(table.usualStep), usualStep);
    QList<int> got;
    const double first = double((minute0 + 3600) / 60);
    for (const MinuteEntry &e : table.minutes) {
        const int at = int(e.minute - first);
        QVERIFY(at >= 0);
        while (got.size() <= at)
            got << 0;
        got[at] += int(e.covered);
        int count = 0;
        for (const int s : seconds)
            count += s / 60 == at;
        QCOMPARE(int(e.count), count);
    }
    QCOMPARE(got, covered);
}

void TestAverages::statusAndMinutesAgree_data()
{
    // Record times as seconds from the logs' midnight, in file order.
    QTest::addColumn<QList<int>>("seconds");
    QList<int> gappy; // a 1 s logger with holes of 3 s, 2 min and 40 min
    for (int s = -1800; s < 7200; ++s)
        if ((s < 100 || s > 103) && (s < 1000 || s > 1120) && (s < 3000 || s > 5400))
            gappy << s;
    QTest::newRow("gaps at a 1 s step, across midnight") << gappy;
    // A 10-minute logger: one missed record (20 min) is no gap, two (30
    // min) are; a record 500 s late is none either.
    QList<int> tenMinutes;
    for (int s = -3 * 3600; s < 9 * 3600; s += 600)
        if (s != 600 && s != 3600 && s != 4200)
            tenMinutes << (s == 7200 ? s + 500 : s);
    QTest::newRow("a 10-minute logger, records missed and one late") << tenMinutes;
    QList<int> shuffled;
    for (int s = 0; s < 900; s += 3)
        shuffled << ((s / 3) % 7 == 2 ? s + 600 : s);
    std::reverse(shuffled.begin() + 50, shuffled.begin() + 180);
    shuffled << 5 << 5 << 40000; // the same second twice, a record far away
    QTest::newRow("records out of order") << shuffled;
}

// The status tables' coverage of a file's record times and its summary's
// minute table give the same usual step and the same covered seconds, in
// total and day by day.
void TestAverages::statusAndMinutesAgree()
{
    QFETCH(QList<int>, seconds);
    LogRecords made{true, {}};
    for (const int s : seconds)
        made.records << testlog::Record(kMidnight + s, quint32(s & 0xff));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.dat"));
    QVERIFY(testlog::writeFile(path, testlog::logBytes(true, made.records)));
    std::vector<qint64> times;
    QVERIFY(readRecordTimes(path, times));
    const Coverage coverage = coverageOf(times);
    SampleTable rows;
    LoadSpan span;
    QVERIFY(ConnectTable(path, rows, span));
    const MinuteTable table = minuteTable(rows);
    QCOMPARE(table.usualStep, coverage.usualStep);
    std::map<qint64, qint64> byMinutes, byStatus; // covered seconds by the logs' day
    for (const MinuteEntry &e : table.minutes)
        byMinutes[floorDiv(qint64(e.minute), 1440)] += e.covered;
    for (qint64 day = logDayOf(coverage.first); day <= logDayOf(coverage.last + 86400); ++day)
        if (const qint64 covered = dayCover(day, coverage.spans).covered; covered > 0)
            byStatus[day] = covered;
    std::erase_if(byMinutes, [](const auto &d) { return d.second == 0; });
    QCOMPARE(byMinutes, byStatus);
    QVERIFY(!byStatus.empty());
}

void TestAverages::codesNameTheirIntervals()
{
    const QList<QPair<int, int>> codes{{0, 0},    {1, 1}, {2, 10}, {3, 60},
                                       {4, 1440}, {5, 0}, {-1, 0}};
    for (const auto &[code, minutes] : codes)
        QCOMPARE(averagingMinutes(code), minutes);
}

QTEST_GUILESS_MAIN(TestAverages)
#include "test_averages.moc"
