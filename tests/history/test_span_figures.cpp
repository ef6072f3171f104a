// The figures of a span of a line (lowest, highest, mean of its finite
// values) against a slow scan of every row, and the summaries they are made
// of: an older format is a miss, made anew once.
#include "common/LogFiles.h"
#include "history/LineCache.h"
#include "history/LineData.h"
#include "history/LineFigures.h"
#include "history/SummaryStore.h"
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace vantrel;

namespace {

constexpr qint32 kStart = 1765584000; // 2025-12-13 00:00 UTC
constexpr double kShift = SampleOverview::kKeyShift;
constexpr quint32 kNaNBits = 0x7fc00000u, kInfBits = 0x7f800000u;

// One log file of a line: its kind and records.
struct LogSpec {
    bool isInt = true;
    QList<testlog::Record> records;
};
using LineSpec = QList<LogSpec>;

// `count` records, record i at time(i) (Unix seconds) with value(i).
template<typename Time, typename Value> LogSpec logOf(bool isInt, int count, Time time, Value value)
{
    LogSpec spec{isInt, {}};
    for (int i = 0; i < count; ++i)
        spec.records << testlog::Record(time(i), value(i));
    return spec;
}

// A second apart from `start`, but for a jump of `gap` seconds every
// `every` records (a gap filler each when longer than 3 s).
auto steady(qint32 start, int every = 0, int gap = 0)
{
    return [=](int i) { return start + i + (every > 0 ? i / every * gap : 0); };
}

quint32 floatRaw(double v) { return testlog::floatBits(float(v)); }

// The sum of the values rounded once: Shewchuk's partials, added from the
// largest with the rounding of the last half unit set right.
double exactSum(const std::vector<double> &values)
{
    std::vector<double> partials;
    for (double x : values) {
        std::size_t kept = 0;
        for (double y : partials) {
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            const double high = x + y, low = y - (high - x);
            if (low != 0)
                partials[kept++] = low;
            x = high;
        }
        partials.resize(kept);
        partials.push_back(x);
    }
    if (partials.empty())
        return 0;
    std::size_t n = partials.size() - 1;
    double high = partials[n], low = 0;
    while (n > 0) {
        const double x = high, y = partials[--n];
        high = x + y;
        low = y - (high - x);
        if (low != 0)
            break;
    }
    if (n > 0 && ((low < 0 && partials[n - 1] < 0) || (low > 0 && partials[n - 1] > 0))) {
        const double y = low * 2, x = high + y;
        if (y == x - high)
            high = x;
    }
    return high;
}

// What a slow scan of every row of the files finds in [lo, hi].
struct Scan {
    std::uint64_t count = 0;
    double lowest = 0, highest = 0, mean = 0;
    double largest = 0; // the largest magnitude of any finite value of the line
};

Scan scan(const QStringList &files, double lo, double hi)
{
    Scan s;
    std::vector<double> values;
    for (const QString &path : files) {
        SampleTable table;
        LoadSpan span;
        if (!ConnectTable(path, table, span))
            qFatal("cannot read %s", qPrintable(path));
        for (std::size_t r = 0; r < table.size(); ++r) {
            const double key = SampleOverview::keyOf(table, r), v = table.value(r);
            if (!std::isfinite(v))
                continue;
            s.largest = std::max(s.largest, std::fabs(v));
            if (key < lo || key > hi)
                continue;
            s.lowest = values.empty() ? v : std::min(s.lowest, v);
            s.highest = values.empty() ? v : std::max(s.highest, v);
            values.push_back(v);
        }
    }
    s.count = values.size();
    if (s.count)
        s.mean = exactSum(values) / double(s.count);
    return s;
}

// The spans a line's figures are asked for: ends at and beside the borders
// of every file's buckets and at random keys, spans inside one bucket, a
// single key, empty spans, spans beyond the line and the whole line.
std::vector<std::pair<double, double>> spansOf(const LineData &line, quint32 seed)
{
    std::vector<double> ends;
    double first = std::numeric_limits<double>::max(), last = -first;
    for (const LineData::File &f : line.files()) {
        if (f.summary->empty())
            continue;
        first = std::min(first, f.summary->whole.firstKey);
        last = std::max(last, f.summary->whole.lastKey);
        const auto fine = line.source()->fine(f.path, *f.summary);
        if (!fine)
            qFatal("no fine level for %s", qPrintable(f.path));
        for (const SampleOverview::Entry &e : *fine)
            for (const double key : {e.firstKey, e.lastKey})
                for (const double d : {-1.0, -0.5, 0.0, 0.5, 1.0})
                    ends.push_back(key + d);
    }
    QRandomGenerator random(seed);
    std::vector<std::pair<double, double>> spans{
        {first - 10, last + 10},  {first, last},
        {first + 3, first + 10},  {first + 200.5, first + 200.5},
        {last + 100, last + 200}, {first - 200, first - 100},
        {first + 50, first + 40}};
    for (int i = 0; i < 150; ++i) {
        const double a = ends[random.bounded(quint32(ends.size()))];
        const double b = random.bounded(3) == 0 ? a + random.bounded(1, 300)
                                                : ends[random.bounded(quint32(ends.size()))];
        spans.emplace_back(std::min(a, b), std::max(a, b));
        spans.emplace_back(first + random.bounded(last - first), last - random.bounded(100.0));
    }
    return spans;
}

// How the rows at a span's ends are found.
enum class Rows {
    Files,  // the summaries from the store, the rows of no file at hand
    AtHand, // the rows of every file read before
    Held,   // the line held whole in memory
};

QString describe(double lo, double hi)
{
    return QStringLiteral("[%1, %2]")
        .arg(lo - kShift - kStart, 0, 'f', 1)
        .arg(hi - kShift - kStart, 0, 'f', 1);
}

// The summary file the store keeps of a log file (the only one there).
QString onlySummaryFile(const QString &folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << it.next();
    if (found.size() != 1)
        qFatal("%lld summary files in %s", qlonglong(found.size()), qPrintable(folder));
    return found.front();
}

// Sets a summary file's format version, its checksums made anew as the
// store would have written them: a summary of that format.
void setVersion(const QString &path, quint32 version)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", qPrintable(path));
    QByteArray b = f.readAll();
    qToLittleEndian(version, b.data() + 8);
    const qsizetype head = qFromLittleEndian<quint32>(b.constData() + 12);
    const quint64 headSum = SummaryStore::checksum(b.constData(), std::size_t(head - 8));
    qToLittleEndian(headSum, b.data() + head - 8);
    const quint64 fineSum =
        SummaryStore::checksum(b.constData() + head, std::size_t(b.size() - 8 - head), headSum);
    qToLittleEndian(fineSum, b.data() + b.size() - 8);
    f.seek(0);
    f.write(b);
}

quint32 versionOf(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return qFromLittleEndian<quint32>(f.read(12).constData() + 8);
}

} // namespace

Q_DECLARE_METATYPE(LineSpec)
Q_DECLARE_METATYPE(Rows)

class TestSpanFigures : public QObject {
    Q_OBJECT
private slots:
    void figuresMatchAScanOfTheRows_data();
    void figuresMatchAScanOfTheRows();
    void olderSummariesAreMadeAnewOnce();
};

void TestSpanFigures::figuresMatchAScanOfTheRows_data()
{
    QTest::addColumn<LineSpec>("line");
    QTest::addColumn<Rows>("rows");
    // From summaries, the most rows read at a span's ends; -1: the files are
    // read whole, as their records do not ascend.
    QTest::addColumn<int>("mostRead");
    const auto tenths = [](int i) { return quint32(qint32(500 + (i * 7919) % 331 - 160)); };
    const auto wave = [](int i) { return floatRaw(20.0 + std::sin(i / 40.0) * 7.3 + i % 3 / 8.0); };
    const auto holes = [wave](int i) {
        return i % 97 == 5 ? kNaNBits : i % 131 == 7 ? kInfBits : i % 89 == 3 ? ~0u : wave(i);
    };
    const auto extremes = [](int i) {
        return i % 2 ? quint32(std::numeric_limits<qint32>::max())
                     : quint32(std::numeric_limits<qint32>::min() + i % 5);
    };
    LogSpec back = logOf(false, 2000, steady(kStart), wave);
    for (int i = 600; i < 700; ++i)
        back.records[i].first -= 400; // a clock set back for a while
    // A bucket at each end, and a few records beyond it for the gap fillers;
    // where three records share a second, entries are told apart by their
    // keys only every third bucket.
    constexpr int kEnds = 4 * SampleOverview::kBucket, kEqualTimes = 8 * SampleOverview::kBucket;
    const struct {
        const char *name;
        LineSpec line;
        int mostRead;
    } lines[] = {
        {"integer line, three days' files with gaps",
         {logOf(true, 2000, steady(kStart, 300, 10), tenths),
          logOf(true, 1500, steady(kStart + 86400), tenths),
          logOf(true, 2500, steady(kStart + 2 * 86400, 700, 3600), tenths)},
         kEnds},
        {"float line with NaN and infinities, gaps of 4 s",
         {logOf(false, 3000, steady(kStart, 500, 4), holes),
          logOf(false, 1000, steady(kStart + 86400), holes)},
         kEnds},
        {"a file of gaps only and a file of one record between others",
         {logOf(false, 400, steady(kStart), [](int) { return kNaNBits; }),
          logOf(true, 1, steady(kStart + 1000), [](int) { return 42u; }),
          logOf(false, 900, steady(kStart + 2000, 100, 30), wave)},
         kEnds},
        {"whole numbers at the ends of 32 bits",
         {logOf(true, 3000, steady(kStart), extremes)},
         kEnds},
        {"three records a second: equal times across bucket borders",
         {logOf(
             true, 2400, [](int i) { return kStart + i / 3; }, tenths)},
         kEqualTimes},
        {"files overlapping in time",
         {logOf(true, 1500, steady(kStart), tenths),
          logOf(false, 1500, steady(kStart + 1000), wave)},
         kEnds},
        {"records stepping back in time", {back}, -1},
    };
    const std::pair<const char *, Rows> ways[] = {
        {"summaries", Rows::Files}, {"rows at hand", Rows::AtHand}, {"held", Rows::Held}};
    for (const auto &line : lines)
        for (const auto &[way, rows] : ways)
            QTest::addRow("%s, %s", line.name, way) << line.line << rows << line.mostRead;
}

// The figures of every span match a scan of the rows: the same count,
// lowest and highest, the mean within 1e-12 of the line's largest
// magnitude of the exactly rounded mean. From summaries, a span's ends read
// no more than a bucket or so of rows each where the records ascend.
void TestSpanFigures::figuresMatchAScanOfTheRows()
{
    QFETCH(LineSpec, line);
    QFETCH(Rows, rows);
    QFETCH(int, mostRead);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("V0"));
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < line.size(); ++i) {
        files << QDir(folder).filePath(QStringLiteral("d%1.dat").arg(i));
        QVERIFY(
            testlog::writeFile(files.back(), testlog::logBytes(line[i].isInt, line[i].records)));
    }
    auto store = std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("summaries")));
    LineCache(store).load({folder}, 1); // made and stored
    // A new run: the summaries as the store keeps them.
    LineCache cache(store);
    std::shared_ptr<LineData> data = cache.load({folder}, 1).front().data;
    QCOMPARE(data->files().size(), std::size_t(line.size()));
    const std::vector<std::pair<double, double>> spans = spansOf(*data, 29);
    if (rows == Rows::AtHand) {
        for (const LineData::File &f : data->files())
            QVERIFY(data->source()->rows(f.path, *f.summary));
    } else if (rows == Rows::Held) {
        SampleTable whole;
        for (const QString &path : files) {
            LoadSpan span;
            QVERIFY(ConnectTable(path, whole, span));
        }
        data = prepareLine(std::move(whole));
    }
    for (const auto &[lo, hi] : spans) {
        const SpanFigures f = spanFigures(*data, lo, hi);
        const Scan want = scan(files, lo, hi);
        const QByteArray where = describe(lo, hi).toUtf8();
        QVERIFY2(f.count == want.count, where);
        if (want.count == 0)
            continue;
        QVERIFY2(f.lowest == want.lowest, where);
        QVERIFY2(f.highest == want.highest, where);
        QVERIFY2(std::fabs(f.mean() - want.mean) <= 1e-12 * want.largest,
                 where + QByteArray::number(f.mean() - want.mean));
        if (rows == Rows::Files && mostRead >= 0)
            QVERIFY2(f.rowsRead <= std::size_t(mostRead),
                     where + " read " + QByteArray::number(qulonglong(f.rowsRead)));
    }
}

// A summary of an older format is a miss: the next drawing reads the log
// file and stores its summary in this format, once; the drawing after it
// finds that one.
void TestSpanFigures::olderSummariesAreMadeAnewOnce()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("V0"));
    QDir().mkpath(folder);
    const QString log = QDir(folder).filePath(QStringLiteral("d0.dat"));
    const auto wave = [](int i) { return floatRaw(std::cos(i / 30.0) * 1e3); };
    QVERIFY(testlog::writeFile(
        log, testlog::logBytes(false, logOf(false, 3000, steady(kStart, 400, 20), wave).records)));
    auto store = std::make_shared<SummaryStore>(dir.filePath(QStringLiteral("summaries")));
    LineCache(store).load({folder}, 1);
    const QString summary = onlySummaryFile(store->folder());
    const quint32 current = versionOf(summary);
    const FileStamp stamp = stampOf(log);
    QVERIFY(store->find(log, stamp));
    const Scan whole = scan({log}, -qInf(), qInf());
    for (quint32 older = 1; older < current; ++older) {
        setVersion(summary, older);
        QVERIFY2(!store->find(log, stamp), QByteArray::number(older));
        QVERIFY(!store->fine(log, stamp));
        std::shared_ptr<LineData> line = LineCache(store).load({folder}, 1).front().data;
        QCOMPARE(versionOf(summary), current);
        const FileStamp written = stampOf(summary);
        QVERIFY(store->find(log, stamp));
        // The summary made anew holds what the figures of a span need.
        line = LineCache(store).load({folder}, 1).front().data;
        const SpanFigures f = spanFigures(*line, -qInf(), qInf());
        QCOMPARE(f.count, whole.count);
        QVERIFY(std::fabs(f.mean() - whole.mean) <= 1e-12 * whole.largest);
        QCOMPARE(stampOf(summary), written); // found, not made again
    }
}

QTEST_GUILESS_MAIN(TestSpanFigures)
#include "test_span_figures.moc"
