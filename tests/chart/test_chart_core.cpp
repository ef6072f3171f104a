#include "chart/ChartLogic.h"
#include "chart/ChartSamples.h"
#include "chart/LineShift.h"
#include "common/LogFiles.h"
#include "history/LineCache.h"
#include "import/LogReader.h"
#include "usecases/PlanDrawing.h"
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

using namespace vantrel;
Q_DECLARE_METATYPE(QList<float>)

namespace {

// Sample tables laid out as logs come: rows in append order, times in seconds.
enum class Layout {
    GapFillers,
    FilesShuffled,
    ClockBack,
    Descending,
    EqualTimes,
    TenSecondLog,
    Kinds
};

SampleTable layoutTable(Layout layout)
{
    QRandomGenerator random(7);
    SampleTable t;
    const auto put = [&](qint64 second) {
        // Small integers, so that equal values are common; a few gaps.
        const double v = random.bounded(20) == 0 ? qQNaN() : double(random.bounded(40));
        t.append(sampleTime(second), v);
    };
    const qint64 t0 = 1600000000;
    switch (layout) {
    case Layout::GapFillers: // as the reader appends them: a filler after the sample it precedes
        for (qint64 i = 0, s = t0; i < 6000; ++i, ++s) {
            if (i % 500 == 499) {
                s += 10;
                put(s);
                put(s - 1);
            } else {
                put(s);
            }
        }
        break;
    case Layout::FilesShuffled:
        for (const int block : {3, 0, 5, 1, 4, 2})
            for (qint64 i = 0; i < 1500; ++i)
                put(t0 + block * 1500 + i);
        break;
    case Layout::ClockBack:
        for (qint64 i = 0; i < 3000; ++i)
            put(t0 + i);
        for (qint64 i = 0; i < 3000; ++i)
            put(t0 + 2000 + i);
        break;
    case Layout::Descending:
        for (qint64 i = 3000; i-- > 0;)
            put(t0 + i);
        break;
    case Layout::EqualTimes: // three rows a second, and the same seconds again later
        for (int pass = 0; pass < 2; ++pass)
            for (qint64 i = 0; i < 3000; ++i)
                put(t0 + i / 3 + pass * 700);
        break;
    case Layout::TenSecondLog:
        for (qint64 i = 0; i < 3000; ++i) {
            put(t0 + i * 10);
            if (i > 0)
                put(t0 + i * 10 - 1);
        }
        break;
    case Layout::Kinds: {
        // Integers of the whole 32-bit range at an uneven pace with long
        // gaps, then floats with infinities, NaNs, signed zeros and repeated
        // seconds: rows of both kinds, each run long enough for whole buckets.
        qint64 s = t0;
        for (int i = 0; i < 3000; ++i) {
            s += i % 700 == 699 ? 5000 : 1 + random.bounded(3);
            t.append(sampleTime(s), double(qint32(random.generate())));
        }
        const float inf = std::numeric_limits<float>::infinity();
        const float special[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f};
        for (int i = 0; i < 3000; ++i) {
            s += random.bounded(2);
            const float v = random.bounded(30) == 0 ? special[random.bounded(5)]
                                                    : float(random.bounded(2000)) / 16 - 60;
            t.append(sampleTime(s), double(v));
        }
        break;
    }
    }
    return t;
}

// What a view must draw, found the slow way: every row in time order, per
// pixel column its first and last row and, where they reach beyond those,
// its lowest and highest value (first occurrences, in their order, halfway).
std::vector<SampleOverview::Point> columnPoints(const SampleTable &t,
                                                const SampleOverview::Columns &c)
{
    using Row = SampleOverview::Row;
    const auto key = [&](Row r) { return SampleOverview::keyOf(t, r); };
    const auto value = [&](Row r) { return t.value(r); };
    std::vector<Row> rows(t.size());
    std::iota(rows.begin(), rows.end(), Row(0));
    std::stable_sort(rows.begin(), rows.end(), [&](Row a, Row b) { return key(a) < key(b); });
    std::vector<SampleOverview::Point> out;
    const auto put = [&](double k, double v) {
        if (out.empty() || !(out.back() == SampleOverview::Point{k, v}))
            out.push_back({k, v});
    };
    const auto column = [&](Row x) { return std::floor(c.x0 + (key(x) - c.keyLo) * c.scale); };
    std::size_t i = 0;
    while (i < rows.size() && key(rows[i]) < c.keyLo)
        ++i;
    if (i > 0)
        put(key(rows[i - 1]), value(rows[i - 1]));
    while (i < rows.size() && key(rows[i]) <= c.keyHi) {
        std::size_t j = i, lo = rows.size(), hi = rows.size();
        for (; j < rows.size() && key(rows[j]) <= c.keyHi && column(rows[j]) == column(rows[i]);
             ++j) {
            const double v = value(rows[j]);
            if (!std::isfinite(v))
                continue;
            if (lo == rows.size() || v < value(rows[lo]))
                lo = j;
            if (hi == rows.size() || v > value(rows[hi]))
                hi = j;
        }
        const double first = value(rows[i]), last = value(rows[j - 1]);
        put(key(rows[i]), first);
        if (lo < rows.size()) {
            const bool ends = std::isfinite(first) && std::isfinite(last);
            const double mid = (key(rows[i]) + key(rows[j - 1])) / 2;
            const double low = value(rows[lo]), high = value(rows[hi]);
            const bool showLow = !ends || low < std::min(first, last);
            const bool showHigh = !ends || high > std::max(first, last);
            if (lo <= hi) {
                if (showLow)
                    put(mid, low);
                if (showHigh)
                    put(mid, high);
            } else {
                if (showHigh)
                    put(mid, high);
                if (showLow)
                    put(mid, low);
            }
        }
        put(key(rows[j - 1]), last);
        i = j;
    }
    if (i < rows.size())
        put(key(rows[i]), value(rows[i]));
    return out;
}

// Whether a view's points stray from its rows by less than a pixel column:
// the highest and lowest finite value of every column's rows is drawn within
// a column of it, and no point's value lies beyond the rows within a column
// of the point.
bool withinAColumn(const std::vector<SampleOverview::Point> &points, const SampleTable &t,
                   const SampleOverview::Columns &c)
{
    const auto column = [&](double key) {
        return int(std::clamp(std::floor(c.x0 + (key - c.keyLo) * c.scale), -1.0, double(c.width)))
               + 1;
    };
    const int n = c.width + 2; // one column each side for what lies beyond the view
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> rowLo(std::size_t(n), inf), rowHi(std::size_t(n), -inf);
    std::vector<double> pointLo(rowLo), pointHi(rowHi);
    const auto widen = [&](std::vector<double> &lo, std::vector<double> &hi, double key, double v) {
        if (!std::isfinite(v))
            return;
        const std::size_t k = std::size_t(column(key));
        lo[k] = std::min(lo[k], v);
        hi[k] = std::max(hi[k], v);
    };
    for (std::size_t r = 0; r < t.size(); ++r)
        widen(rowLo, rowHi, SampleOverview::keyOf(t, r), t.value(r));
    for (const SampleOverview::Point &p : points)
        widen(pointLo, pointHi, p.key, p.value);
    const auto near = [&](const std::vector<double> &v, int k, bool high) {
        double x = high ? -inf : inf;
        for (int d = std::max(0, k - 1); d <= std::min(n - 1, k + 1); ++d)
            x = high ? std::max(x, v[std::size_t(d)]) : std::min(x, v[std::size_t(d)]);
        return x;
    };
    for (int k = 1; k + 1 < n; ++k) {
        const std::size_t i = std::size_t(k);
        if (rowHi[i] > near(pointHi, k, true) || rowLo[i] < near(pointLo, k, false)
            || pointHi[i] > near(rowHi, k, true) || pointLo[i] < near(rowLo, k, false)) {
            qWarning("column %d: rows %g..%g, points %g..%g", k - 1, rowLo[i], rowHi[i], pointLo[i],
                     pointHi[i]);
            return false;
        }
    }
    return true;
}

} // namespace

// The chart's logic without a widget: the overview a line is drawn from and
// its figures, the lines read while loading, the sample under the mouse.
class TestChartCore : public QObject {
    Q_OBJECT

    // The time some seconds after a record's time, computed as sampleTime
    // computes it, so that whole seconds give exactly a sample's time.
    static double secondsAfter(qint64 unixSeconds, double seconds)
    {
        return 25569.0 + (double(unixSeconds + 3600) + seconds) / 86400.0;
    }

private Q_SLOTS:
    void minMaxFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("1234.5") << 1234.5 << "C"
                                << "1234.5";
        QTest::newRow("0.12345") << 0.12345 << "C"
                                 << "0.123";
        QTest::newRow("0.0005") << 0.0005 << "C"
                                << "0.001";
        QTest::newRow("-0.0001") << -0.0001 << "C"
                                 << "0";
        QTest::newRow("12345678 no groups") << 12345678.0 << "hu_HU"
                                            << "12345678";
        QTest::newRow("Hungarian comma") << 7.0 / 3 << "hu_HU"
                                         << "2,333";
    }
    void minMaxFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(formatMinMax(value, QLocale(locale)), text);
    }

    // The overview draws exactly each pixel column's first, lowest, highest
    // and last row, whatever order the rows were appended in.
    void overviewKeepsEveryColumn_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("gap fillers") << int(Layout::GapFillers);
        QTest::newRow("files shuffled") << int(Layout::FilesShuffled);
        QTest::newRow("clock set back") << int(Layout::ClockBack);
        QTest::newRow("descending") << int(Layout::Descending);
        QTest::newRow("equal times") << int(Layout::EqualTimes);
        QTest::newRow("10 s log") << int(Layout::TenSecondLog);
        QTest::newRow("both kinds") << int(Layout::Kinds);
    }
    void overviewKeepsEveryColumn()
    {
        QFETCH(int, layout);
        const SampleTable t = layoutTable(Layout(layout));
        QVERIFY(t.compact()); // the reader's kind of table
        SampleOverview o;
        o.add(t, 0, t.size() / 3); // fed in pieces, as the reader could
        o.add(t, t.size() / 3, t.size());
        const SampleStats st = o.finish(t);

        double sum = 0, lo = qInf(), hi = -qInf(), first = qInf(), last = -qInf();
        std::size_t finite = 0;
        for (const Sample s : t)
            if (std::isfinite(s.avalue)) {
                sum += s.avalue;
                lo = std::min(lo, s.avalue);
                hi = std::max(hi, s.avalue);
                first = std::min(first, chartKey(s.idopont));
                last = std::max(last, chartKey(s.idopont));
                ++finite;
            }
        QCOMPARE(st.count, finite);
        QCOMPARE(st.mean, sum / double(finite));
        QCOMPARE(st.minimum, lo);
        QCOMPARE(st.maximum, hi);
        double lower = 0, upper = 0;
        QVERIFY(o.keyRange(lower, upper));
        QCOMPARE(lower, first);
        QCOMPARE(upper, last);

        const double start = chartKey(t[0].idopont);
        const double span = last - first;
        struct View {
            double lo, hi;
            int width;
        };
        const View views[] = {{first - 5, last + 5, 800},
                              {first, last, 37},
                              {first + span * 0.4, first + span * 0.5, 800},
                              {first + span * 0.3, first + span * 0.3 + 90, 500},
                              {start, start + 2.5, 3},
                              {first - 100, first - 50, 100},
                              {first + span * 0.2, first + span * 0.9, 1}};
        std::vector<SampleOverview::Point> points;
        for (const View &v : views) {
            SampleOverview::Columns c;
            c.keyLo = v.lo;
            c.keyHi = v.hi;
            c.x0 = 12.5;
            c.scale = v.width / (v.hi - v.lo);
            c.width = v.width;
            o.visiblePoints(t, c, points);
            QCOMPARE(points, columnPoints(t, c));
        }
    }

    // Zeros of both signs are equal: of equal extremes the first row counts,
    // which decides whether the lowest or the highest is drawn first.
    void overviewTakesFirstOfEqualExtremes_data()
    {
        QTest::addColumn<QList<float>>("values");
        QTest::newRow("lowest: 0 before -0") << QList<float>{1.5f, 0.0f, 5, -0.0f, 2};
        QTest::newRow("highest: -0 before 0") << QList<float>{-1.5f, -0.0f, -5, 0.0f, -2};
        QTest::newRow("integers") << QList<float>{1, 0, 5, 0, 2};
    }
    void overviewTakesFirstOfEqualExtremes()
    {
        QFETCH(QList<float>, values);
        SampleTable t;
        const qint64 t0 = 1600000000;
        for (qsizetype i = 0; i < values.size(); ++i)
            t.append(sampleTime(t0 + i), double(values[i]));
        QVERIFY(t.compact());
        SampleOverview o;
        o.add(t, 0, t.size());
        o.finish(t);
        SampleOverview::Columns c; // one column holds every row
        c.keyLo = SampleOverview::keyOf(t, 0) - 1;
        c.keyHi = SampleOverview::keyOf(t, t.size() - 1) + 1;
        c.scale = 0.5 / (c.keyHi - c.keyLo);
        std::vector<SampleOverview::Point> points;
        o.visiblePoints(t, c, points);
        QCOMPARE(points, columnPoints(t, c));
    }

    // Rows in order, or whole files in any order, cost no sorted list of
    // every row: the overview stays below half of such a list.
    void overviewOfOrderedStretchesIsSmall_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("gap fillers") << int(Layout::GapFillers);
        QTest::newRow("files shuffled") << int(Layout::FilesShuffled);
    }
    void overviewOfOrderedStretchesIsSmall()
    {
        QFETCH(int, layout);
        const SampleTable t = layoutTable(Layout(layout));
        SampleOverview o;
        o.add(t, 0, t.size());
        o.finish(t);
        QVERIFY2(o.bytes() < t.size() * sizeof(SampleOverview::Row) / 2,
                 qPrintable(QString::number(o.bytes())));
    }

    // A line drawn from its files' summaries: the statistics of the whole
    // table; a close view (a bucket of rows wider than a pixel) draws
    // exactly the rows' points, also where files overlap in time; a far
    // view strays from them by less than a pixel column.
    void lineFromSummariesDrawsItsRows()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("V/"));
        QVERIFY(QDir().mkpath(folder));
        QRandomGenerator random(3);
        const qint32 t0 = 1600000000;
        QList<testlog::Record> ints, floats, back;
        for (qint32 i = 0, s = t0; i < 150000; ++i, s += i % 40000 == 0 ? 30 : 1)
            ints << testlog::Record{s, quint32(random.bounded(1000))};
        for (qint32 i = 0, s = t0 + 200000; i < 70000; ++i, s += 1 + i % 3)
            floats << testlog::Record{s, i % 777 == 0
                                             ? testlog::floatBits(qQNaN())
                                             : testlog::floatBits(float(random.bounded(500)) / 8)};
        for (qint32 i = 0; i < 5000; ++i)
            back << testlog::Record{t0 + 1000 + i, quint32(random.bounded(2000))};
        QVERIFY(
            testlog::writeFile(folder + QStringLiteral("a.dat"), testlog::logBytes(true, ints)));
        QVERIFY(
            testlog::writeFile(folder + QStringLiteral("b.dat"), testlog::logBytes(false, floats)));
        QVERIFY(
            testlog::writeFile(folder + QStringLiteral("c.dat"), testlog::logBytes(true, back)));

        LineCache cache(std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("cache"))));
        const std::shared_ptr<LineData> line = cache.load({folder}, 1).front().data;
        SampleTable table;
        LoadSpan span;
        LoadDir(folder, table, span);
        const std::shared_ptr<LineData> whole = prepareLine(std::move(table));
        const SampleTable &rows = whole->files().front().held->table;
        QCOMPARE(line->rows(), rows.size());
        QCOMPARE(line->stats().count, whole->stats().count);
        QCOMPARE(line->stats().mean, whole->stats().mean);
        QCOMPARE(line->stats().minimum, whole->stats().minimum);
        QCOMPARE(line->stats().maximum, whole->stats().maximum);
        QCOMPARE(line->span().StartTime, span.StartTime);
        QCOMPARE(line->span().EndTime, span.EndTime);
        const auto view = [&](double from, double to, int width) {
            SampleOverview::Columns c;
            c.keyLo = t0 + 3600 + from;
            c.keyHi = t0 + 3600 + to;
            c.scale = width / (c.keyHi - c.keyLo);
            c.width = width;
            return c;
        };
        std::size_t inView = 0;
        // close: the overlapping files, the float file, and across the gap between
        for (const auto &c :
             {view(500, 20500, 1920), view(200100, 215000, 1920), view(145000, 205000, 1500)}) {
            const std::vector<SampleOverview::Point> drawn = line->viewPoints(c, inView);
            QCOMPARE(drawn, columnPoints(rows, c));
        }
        for (const auto &c : {view(-10, 400000, 1920), view(-10, 400000, 300), view(-10, 400000, 7),
                              view(100000, 300000, 1000)})
            QVERIFY(withinAColumn(line->viewPoints(c, inView), rows, c));
    }

    void sampleAtPicksWhatTheLineShows_data()
    {
        QTest::addColumn<int>("pick");
        QTest::addColumn<double>("at"); // seconds after the first sample
        QTest::addColumn<QVariant>("value");
        const auto row = [](const char *name, Pick p, double at, QVariant v) {
            QTest::newRow(name) << int(p) << at << v;
        };
        row("stair, on a sample", Pick::Previous, 0, 5);
        row("stair, between samples", Pick::Previous, 5, 5);
        row("stair, on the gap filler", Pick::Previous, 9.5, 5);
        row("stair, on the sample after the gap", Pick::Previous, 10, 7);
        row("stair, last sample", Pick::Previous, 12, 9);
        row("before the first sample", Pick::Previous, -1, QVariant());
        row("after the last sample", Pick::Nearest, 12.5, QVariant());
        row("plain, nearer the first", Pick::Nearest, 4, 5);
        row("plain, nearer the sample after the gap", Pick::Nearest, 9.7, 7);
        row("plain, nearer the gap filler", Pick::Nearest, 9.2, 5);
        row("inverted stair", Pick::Next, 9.5, 7);
        row("inverted stair, up to the filler", Pick::Next, 1, 5);
    }
    void sampleAtPicksWhatTheLineShows()
    {
        QFETCH(int, pick);
        QFETCH(double, at);
        QFETCH(QVariant, value);
        // Rows as the reader appends them: the filler after the sample it precedes.
        SampleTable table;
        for (auto [t, v] : {std::pair{0, 5.0}, {10, 7.0}, {9, 5.0}, {11, 8.0}, {12, 9.0}})
            table.append(sampleTime(1600000000 + t), v);
        QVERIFY(table.compact());
        const auto found = sampleAt(table, secondsAfter(1600000000, at), Pick(pick));
        QCOMPARE(found ? QVariant(found->avalue) : QVariant(), value);
    }

    void sampleAtMatchesAScanOfALongLine()
    {
        // Samples a second apart with gaps, each gap followed by its filler.
        QRandomGenerator random(7);
        SampleTable table;
        QList<Sample> sorted;
        const qint32 t0 = 1600000000;
        qint32 t = 0;
        double previous = 0;
        for (int i = 0; i < 200000; ++i) {
            const bool gap = i > 0 && random.bounded(100) == 0;
            t += gap ? 5 + random.bounded(600) : 1;
            const double v = random.bounded(1000);
            for (auto [when, value] :
                 gap ? QList<std::pair<qint32, double>>{{t, v}, {t - 1, previous}}
                     : QList<std::pair<qint32, double>>{{t, v}}) {
                table.append(sampleTime(t0 + when), value);
                sorted << Sample{sampleTime(t0 + when), value};
            }
            previous = v;
        }
        QVERIFY(table.compact());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Sample &a, const Sample &b) { return a.idopont < b.idopont; });
        for (int q = 0; q < 2000; ++q) {
            const double at = secondsAfter(t0, 1 + random.bounded(double(t - 1)));
            const auto after =
                std::upper_bound(sorted.begin(), sorted.end(), at,
                                 [](double x, const Sample &s) { return x < s.idopont; });
            const auto previousRow = sampleAt(table, at, Pick::Previous);
            QVERIFY(previousRow);
            QCOMPARE(previousRow->idopont, (after - 1)->idopont);
            const auto nearest = sampleAt(table, at, Pick::Nearest);
            const double best = std::min(at - (after - 1)->idopont,
                                         after != sorted.end() ? after->idopont - at : 1e300);
            QCOMPARE(std::abs(nearest->idopont - at), best);
        }
    }

    // A folder of day files, some with gaps, written as a device would.
    static QList<QList<testlog::Record>> writeDays(const QString &folder, int days, quint32 seed)
    {
        QRandomGenerator random(seed);
        QList<QList<testlog::Record>> written;
        const qint32 t0 = 1600000000;
        for (int d = 0; d < days; ++d) {
            QList<testlog::Record> day;
            for (qint32 s = t0 + d * 3000; s < t0 + (d + 1) * 3000 - 1;
                 s += random.bounded(50) == 0 ? 7 : 1)
                day << testlog::Record{s, quint32(random.bounded(100))};
            written << day;
            const QString name = QStringLiteral("d%1.dat").arg(d, 2, 10, QLatin1Char('0'));
            if (!testlog::writeFile(folder + name, testlog::logBytes(true, day)))
                return {};
        }
        return written;
    }

    // The summaries outlive the program: a new cache with the same store
    // reads no file; a file appended, added or removed since is read again,
    // and only that one.
    void summariesSpareTheReadingOfUnchangedFiles()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("V/"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(writeDays(folder, 6, 11).size(), 6);
        const auto store = std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("cache")));
        const auto load = [&](LineCache &cache, int &read) {
            std::atomic<int> done{0}, total{0};
            const auto line = cache.load({folder}, 2, true, &done, &total).front().data;
            read = done == total ? total.load() : -1; // the bar ends full
            return line;
        };
        int read = 0;
        LineCache first(store);
        const auto before = load(first, read);
        QCOMPARE(read, 6);
        LineCache restarted(store);
        const auto again = load(restarted, read);
        QCOMPARE(read, 0);
        QCOMPARE(again->rows(), before->rows());
        QCOMPARE(again->stats().mean, before->stats().mean);

        QFile last(folder + QStringLiteral("d05.dat"));
        QVERIFY(last.open(QIODevice::Append));
        last.write(testlog::logBytes(true, {{1600000000 + 18000, 500}}).mid(kHeaderSize));
        last.close();
        QVERIFY(QFile::remove(folder + QStringLiteral("d00.dat")));
        const auto changed = load(restarted, read);
        QCOMPARE(read, 1);
        QCOMPARE(changed->stats().maximum, 500.0);
        SampleTable table;
        LoadSpan span;
        LoadDir(folder, table, span);
        QCOMPARE(changed->rows(), table.size());
        QCOMPARE(changed->span().StartTime, span.StartTime);
        QCOMPARE(changed->span().EndTime, span.EndTime);
    }

    // The read-out across a line's files finds what it finds in one table of
    // every row, also at the borders between files.
    void sampleAtAcrossFilesMatchesTheWholeTable()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("V/"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(writeDays(folder, 5, 12).size(), 5);
        LineCache cache(std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("cache"))));
        const auto line = cache.load({folder}, 1).front().data;
        SampleTable table;
        LoadSpan span;
        LoadDir(folder, table, span);
        QRandomGenerator random(5);
        const qint32 t0 = 1600000000;
        QList<double> times;
        for (int d = 0; d <= 5; ++d) // around every border, to the half second
            for (double s = -4; s <= 4; s += 0.5)
                times << secondsAfter(t0, d * 3000 + s);
        for (int q = 0; q < 300; ++q)
            times << secondsAfter(t0, random.bounded(15010.0) - 5);
        for (const double at : times)
            for (const Pick pick : {Pick::Nearest, Pick::Previous, Pick::Next}) {
                const auto a = line->sampleAt(at, pick), b = sampleAt(table, at, pick);
                QCOMPARE(bool(a), bool(b));
                if (a)
                    QVERIFY(a->idopont == b->idopont && a->avalue == b->avalue);
            }
    }

    // A file that can no longer be read when a close view needs its rows
    // breaks the line there, and says why once, however often it is drawn.
    void fileUnreadableSinceItsSummaryBreaksTheLine()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("V/"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(writeDays(folder, 3, 13).size(), 3);
        LineCache cache(std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("cache"))));
        QStringList reported;
        cache.rows()->setReporter([&](const QString &why) { reported << why; });
        const auto line = cache.load({folder}, 1).front().data;
        QVERIFY(QFile::remove(folder + QStringLiteral("d01.dat")));
        const double t0 = 1600000000 + SampleOverview::kKeyShift;
        for (const int width : {1920, 1919, 1918}) { // three views, each drawn anew
            SampleOverview::Columns c;
            c.keyLo = t0 + 2500;
            c.keyHi = t0 + 6500;
            c.scale = width / (c.keyHi - c.keyLo);
            c.width = width;
            std::size_t inView = 0;
            const auto &points = line->viewPoints(c, inView);
            const auto gap = std::find_if(points.begin(), points.end(),
                                          [](const auto &p) { return std::isnan(p.value); });
            QVERIFY(gap != points.end());
            QVERIFY(gap->key > t0 + 3000 && gap->key < t0 + 6000);
            QVERIFY(std::none_of(points.begin(), points.end(), [&](const auto &p) {
                return p.key > t0 + 3000 && p.key < t0 + 5999 && !std::isnan(p.value);
            }));
        }
        // The read-out there tells no value of another file.
        QVERIFY(!line->sampleAt(sampleTime(1600000000 + 4500), Pick::Nearest));
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.front().contains(QStringLiteral("d01.dat")),
                 qPrintable(reported.front()));
    }

    void planCsvHoldsTheShownLinesWithinTheWindow_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::newRow("start before end") << false;
        QTest::newRow("start after end") << true;
    }

    // The CSV of a planned drawing: the samples of the lines it shows within
    // its window, both ends included, whichever end lies first.
    void planCsvHoldsTheShownLinesWithinTheWindow()
    {
        QFETCH(bool, swapped);
        const auto lineOf = [](const QString &name, const QList<int> &values, bool shown) {
            PlannedLine l;
            l.record.stored = true;
            l.record.ValueName = name;
            l.shown = shown;
            if (values.isEmpty())
                return l; // never read
            SampleTable t;
            for (int i = 0; i < values.size(); ++i)
                t.append(sampleTime(1600000000 + i), values[i]);
            l.data = prepareLine(std::move(t));
            return l;
        };
        DrawingPlan plan;
        plan.lines = {lineOf(QStringLiteral("A, 1"), {1, 2, 3, 4, 5}, true),
                      lineOf(QStringLiteral("Rejtett"), {7, 7, 7}, false),
                      lineOf(QStringLiteral("Üres"), {}, true),
                      lineOf(QStringLiteral("B"), {9, 8, 7, 6}, true)};
        plan.window = {sampleTime(1600000001), sampleTime(1600000003)};
        if (swapped)
            std::swap(plan.window.from, plan.window.to);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.csv"));
        QCOMPARE(savePlanCsv(plan, path), QString());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 QStringLiteral("Grafikon,idopont,avalue\n"
                                "\"A, 1\",2020-09-13 13:26:41.000,2\n"
                                "\"A, 1\",2020-09-13 13:26:42.000,3\n"
                                "\"A, 1\",2020-09-13 13:26:43.000,4\n"
                                "B,2020-09-13 13:26:41.000,8\n"
                                "B,2020-09-13 13:26:42.000,7\n"
                                "B,2020-09-13 13:26:43.000,6\n"));
    }

    // A time offset moves a log's whole seconds onto whole seconds: the
    // list's hour, day, week and year, and an own offset of the time editor.
    // Offsets that are no numbers shift nothing.
    void lineShiftMovesOntoWholeSeconds_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<double>("seconds");
        QTest::newRow("1 óra") << 1.0 / 24 << 3600.0;
        QTest::newRow("1 év") << 365.0 << 31536000.0;
        QTest::newRow("a day back") << -1.0 << -86400.0;
        QTest::newRow("1.5 hours") << 1.5 / 24 << 5400.0;
        QTest::newRow("10 minutes") << 10.0 / 1440 << 600.0;
        QTest::newRow("NaN") << qQNaN() << 0.0;
        QTest::newRow("infinite") << qInf() << 0.0;
    }
    void lineShiftMovesOntoWholeSeconds()
    {
        QFETCH(double, days);
        QFETCH(double, seconds);
        const LineShift shift(qQNaN(), days);
        QVERIFY(shift.seconds() == seconds); // exactly
        QVERIFY(shift.shownKey(1600000000.0) == 1600000000.0 + seconds);
        QVERIFY(shift.ownKey(shift.shownKey(1600000000.0)) == 1600000000.0);
        QCOMPARE(shift.shownValue(2.5), 2.5);
    }

    // One line drawn twice, once laid a minute on, and its emphasis band:
    // each shows the figures of its own rows under the span.
    void shownFiguresOfOneLineAtTwoTimes()
    {
        SampleTable table;
        for (int i = 0; i < 120; ++i)
            table.append(sampleTime(1600000000 + i), i);
        const std::shared_ptr<LineData> line = prepareLine(std::move(table));
        const double from = 1600003600.0 + 60, to = from + 9; // keys of seconds 60..69
        const LineShift plain, later(100, 60.0 / 86400);
        const std::vector<SpanFigures> figures =
            shownFigures({{line.get(), plain}, {line.get(), later}, {line.get(), plain}}, from, to);
        QCOMPARE(figures.size(), std::size_t(3));
        QCOMPARE(figures[0].lowest, 60.0);
        QCOMPARE(figures[0].highest, 69.0);
        QCOMPARE(figures[0].mean(), 64.5);
        QCOMPARE(figures[1].lowest, 100.0); // rows 0..9, a hundred up
        QCOMPARE(figures[1].highest, 109.0);
        QCOMPARE(figures[1].mean(), 104.5);
        QCOMPARE(figures[2].mean(), 64.5);
    }
};

QTEST_GUILESS_MAIN(TestChartCore)
#include "test_chart_core.moc"
