#include "history/FileSummary.h"
#include "history/SummaryStore.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <atomic>
#include <bit>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#ifdef Q_OS_LINUX
#include <csignal>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

using namespace vantrel;
using Entry = FileSummary::Entry;
Q_DECLARE_METATYPE(FileSummary)

namespace {

// store

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double fromBits(quint64 bits) { return std::bit_cast<double>(bits); }

// One entry over entries [from, to) of a level, as an overview joins them.
Entry over(const std::vector<Entry> &level, std::size_t from, std::size_t to)
{
    Entry e = level[from];
    for (std::size_t i = from + 1; i < to; ++i) {
        const Entry &x = level[i];
        e.lastKey = x.lastKey;
        e.last = x.last;
        e.count += x.count;
        e.sum += x.sum;
        if (!std::isnan(x.lo) && (std::isnan(e.lo) || x.lo < e.lo))
            e.lo = x.lo;
        if (!std::isnan(x.hi) && (std::isnan(e.hi) || x.hi > e.hi))
            e.hi = x.hi;
    }
    return e;
}

// Gives s its coarse levels and whole entry, built from its fine level.
void buildLevels(FileSummary &s)
{
    s.coarse.clear();
    for (std::size_t size = s.fine.size(); size > 1; size = s.coarse.back().size()) {
        const std::vector<Entry> &below = s.coarse.empty() ? s.fine : s.coarse.back();
        std::vector<Entry> level;
        for (std::size_t i = 0; i < size; i += SampleOverview::kFan)
            level.push_back(over(below, i, std::min(size, i + SampleOverview::kFan)));
        s.coarse.push_back(std::move(level));
    }
    if (!s.fine.empty())
        s.whole = over(s.fine, 0, s.fine.size());
    s.fineCount = quint32(s.fine.size());
}

// A day of 1-second rows in buckets of 128, as a log file of either kind
// gives them: whole-second keys, values of single floats or 32-bit integers,
// now and then a bucket that is all gap.
FileSummary daySummary(bool isInt, quint32 seed, std::size_t buckets = 675)
{
    QRandomGenerator random(seed);
    FileSummary s;
    s.stamp = {qint64(buckets) * 128 * 9 + 12, 1765600000123456789, 1765600000223456789, 4242};
    s.records = s.rows = buckets * 128;
    s.isInt = isInt;
    s.recordsAscending = !isInt; // both ways round among the rows of the tests
    const double t0 = 1765584000 + SampleOverview::kKeyShift;
    const auto value = [&] {
        return isInt ? double(qint32(random.bounded(-500000, 500000)))
                     : double(float(random.bounded(100000)) / 64.0f - 700.0f);
    };
    for (std::size_t i = 0; i < buckets; ++i) {
        Entry e{.firstKey = t0 + double(i * 128),
                .lastKey = t0 + double(i * 128 + 127),
                .first = value(),
                .last = value(),
                .lowFirst = false,
                .count = quint32(random.bounded(1, 129)),
                .loKey = t0 + double(i * 128 + 5),
                .hiKey = t0 + double(i * 128 + 100)};
        if (random.bounded(40) == 0) {
            e.first = e.last = e.lo = e.hi = kNaN;
            e.count = 0;
        } else {
            e.lo = std::min(e.first, e.last) - 3, e.hi = std::max(e.first, e.last) + 5;
            // a float line's sum is rarely a float
            e.sum = isInt ? e.lo * e.count : e.lo * e.count + double(i) / 3;
        }
        e.lowFirst = random.bounded(2) == 0;
        s.fine.push_back(e);
    }
    buildLevels(s);
    s.span = {46007.0, 46007.999988425923};
    s.finite = s.rows - 128 * 10;
    s.lowest = s.whole.lo, s.highest = s.whole.hi, s.sum = 123456.25;
    s.firstFinite = t0, s.lastFinite = t0 + double(buckets * 128 - 1);
    s.head[0] = {46007.0, 1}, s.head[1] = {46007.1, kNaN};
    s.tail[0] = {46007.8, -2.5}, s.tail[1] = {46007.9, 1e300};
    // A minute table with a minute left out, one without finite values and
    // one covered but without a record.
    s.usualStep = 1;
    for (std::size_t m = 0; m < buckets * 128 / 60; ++m) {
        if (m % 97 == 50)
            continue;
        MinuteEntry e{.minute = std::floor(t0 / 60) + double(m), .count = 60, .covered = 60};
        e.lo = value(), e.hi = e.lo + random.bounded(1000);
        e.sum = isInt ? e.lo * 60 + random.bounded(10000) : e.lo * 60 + double(m) / 3;
        if (m % 101 == 7)
            e = {.minute = e.minute, .lo = kNaN, .hi = kNaN, .covered = 12};
        s.minutes.push_back(e);
    }
    s.minuteCount = quint32(s.minutes.size());
    s.tens = intervalSums(s.minutes, 10);
    s.hours = intervalsOf(s.minutes, 60);
    s.days = intervalsOf(s.minutes, 24 * 60);
    return s;
}

// Values that only some packings keep, or none but the doubles' bits.
FileSummary oddValues()
{
    FileSummary s = daySummary(false, 3, 40);
    const double odd[] = {-0.0,
                          0.1,
                          kInf,
                          -kInf,
                          fromBits(0xFFF8000000000000), // the NaN that 0.0 / 0.0 gives
                          fromBits(0x7FF8000000000123), // a NaN with a payload
                          fromBits(0x7FF4000000000000), // a signalling NaN
                          std::numeric_limits<double>::denorm_min(),
                          1e300,
                          16777217.0};
    for (std::size_t i = 0; i < s.fine.size(); ++i) {
        Entry &e = s.fine[i];
        e.firstKey += 0.25 * double(i % 3); // keys of fractional seconds
        (i % 2 ? e.first : e.hi) = odd[i % std::size(odd)];
    }
    buildLevels(s);
    s.span = {-0.0, kNaN};
    s.ordered = false;
    s.lowest = -0.0, s.highest = kInf, s.sum = fromBits(0xFFF8000000000000);
    s.firstFinite = 0.5, s.lastFinite = -1e-300;
    return s;
}

// Columns at the edges of the 32-bit packings: each holds one value that
// must not be packed like the others, or only just may be.
FileSummary edgeValues()
{
    FileSummary s = daySummary(true, 4, 12);
    const double int32Min = std::numeric_limits<qint32>::min();
    const double int32Max = std::numeric_limits<qint32>::max();
    s.fine[0].first = int32Min, s.fine[5].first = int32Max;   // 2^32 - 1 apart: the gap code
    s.fine[2].last = int32Min, s.fine[6].last = int32Max - 1; // 2^32 - 2 apart: packs
    s.fine[3].lo = -0.0;                                      // among whole numbers
    s.fine[4].hi = -0.0f, s.fine[7].hi = 0.5f;                // among floats
    s.fine[8].hi = double(std::numeric_limits<float>::max()); // the largest float
    s.fine[9].firstKey += 4294967296.0;                       // keys 2^32 apart
    s.fine[10].lastKey = fromBits(0xFFF8000000000000);        // not the usual NaN
    s.fine[11].last = kNaN;                                   // a gap in the widest range
    s.fine[1].count = 0, s.fine[3].count = 4294967295u;       // 2^32 - 1 apart: the gap code
    for (Entry &e : s.fine)
        e.lowFirst = true;
    buildLevels(s);
    return s;
}

// Columns at the edges of the narrower packings and of the scales: each
// column's range is one that just fits a width, or just does not.
FileSummary narrowEdges()
{
    FileSummary s = daySummary(true, 7, 12);
    const double tiny = std::ldexp(1.0, -64); // the finest scale kept as whole multiples
    for (std::size_t i = 0; i < s.fine.size(); ++i) {
        Entry &e = s.fine[i];
        e.count = quint32(i), e.lo = e.hi = 1000.0 + double(i), e.first = e.last = double(i);
        e.loKey = e.hiKey = 0.5 + double(i), e.sum = double(i + 1) * tiny;
    }
    Entry &e = s.fine.back();
    e.count = 255;                 // a byte's gap code: two bytes
    e.lo = 1000.0 + 65535;         // two bytes' gap code: three
    e.hi = 1000.0 + 65534;         // just two bytes
    e.first = 16777215;            // three bytes' gap code: four
    e.last = std::ldexp(1.0, -65); // finer than the finest scale: a float
    e.loKey = 0.5 + 2147483647;    // halves, 2^32 - 2 of them apart: four bytes
    e.hiKey = 1.0 + 2147483647;    // 2^32 - 1 halves apart: doubles
    e.sum = 3 * tiny;              // the finest scale
    buildLevels(s);
    return s;
}

// A summary larger than the store reads at once: a head of coarse levels
// and a fine level of keys in fractions of seconds, kept as doubles.
FileSummary longSummary()
{
    FileSummary s = daySummary(false, 6, 4000);
    for (Entry &e : s.fine)
        e.firstKey += 1.0 / 3;
    buildLevels(s);
    return s;
}

// The first difference between two summaries, bit for bit; empty when none.
QString difference(const FileSummary &a, const FileSummary &b, bool withFine)
{
    const auto bits = [](const FileSummary &s, bool fine) {
        std::vector<std::pair<QString, quint64>> out;
        const auto add = [&](const QString &name, auto v) {
            if constexpr (std::is_same_v<decltype(v), double>)
                out.emplace_back(name, std::bit_cast<quint64>(v));
            else
                out.emplace_back(name, quint64(v));
        };
        const auto entries = [&](const QString &name, const std::vector<Entry> &level) {
            add(name + QStringLiteral(" size"), level.size());
            for (std::size_t i = 0; i < level.size(); ++i) {
                const Entry &e = level[i];
                const QString at = name + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
                add(at + QStringLiteral(" firstKey"), e.firstKey);
                add(at + QStringLiteral(" lastKey"), e.lastKey);
                add(at + QStringLiteral(" first"), e.first);
                add(at + QStringLiteral(" last"), e.last);
                add(at + QStringLiteral(" lo"), e.lo);
                add(at + QStringLiteral(" hi"), e.hi);
                add(at + QStringLiteral(" lowFirst"), e.lowFirst);
                add(at + QStringLiteral(" loKey"), e.loKey);
                add(at + QStringLiteral(" hiKey"), e.hiKey);
                add(at + QStringLiteral(" count"), e.count);
                add(at + QStringLiteral(" sum"), e.sum);
            }
        };
        add(QStringLiteral("stamp"), s.stamp.size), add(QStringLiteral("stamp"), s.stamp.modified);
        add(QStringLiteral("stamp"), s.stamp.changed), add(QStringLiteral("stamp"), s.stamp.inode);
        add(QStringLiteral("records"), s.records), add(QStringLiteral("rows"), s.rows);
        add(QStringLiteral("span"), s.span.StartTime), add(QStringLiteral("span"), s.span.EndTime);
        add(QStringLiteral("isInt"), s.isInt), add(QStringLiteral("ordered"), s.ordered);
        add(QStringLiteral("recordsAscending"), s.recordsAscending);
        add(QStringLiteral("finite"), s.finite), add(QStringLiteral("lowest"), s.lowest);
        add(QStringLiteral("highest"), s.highest), add(QStringLiteral("sum"), s.sum);
        add(QStringLiteral("firstFinite"), s.firstFinite);
        add(QStringLiteral("lastFinite"), s.lastFinite);
        for (const Sample &row : {s.head[0], s.head[1], s.tail[0], s.tail[1]})
            add(QStringLiteral("edge rows"), row.idopont),
                add(QStringLiteral("edge rows"), row.avalue);
        add(QStringLiteral("fineCount"), s.fineCount);
        entries(QStringLiteral("whole"), {s.whole});
        add(QStringLiteral("coarse levels"), s.coarse.size());
        for (std::size_t l = 0; l < s.coarse.size(); ++l)
            entries(QStringLiteral("coarse ") + QString::number(l), s.coarse[l]);
        add(QStringLiteral("usualStep"), s.usualStep);
        add(QStringLiteral("minuteCount"), s.minuteCount);
        add(QStringLiteral("tens"), s.tens.size());
        for (const IntervalSum &t : s.tens)
            for (const double v : {t.minute, t.sum, double(t.count)})
                add(QStringLiteral("ten minutes ") + QString::number(t.minute), v);
        for (const auto *level : {&s.hours, &s.days}) {
            add(QStringLiteral("hours or days"), level->size());
            for (const MinuteEntry &m : *level)
                for (const double v :
                     {m.minute, m.sum, m.lo, m.hi, double(m.count), double(m.covered)})
                    add(QStringLiteral("hour or day ") + QString::number(m.minute), v);
        }
        if (fine) {
            entries(QStringLiteral("fine"), s.fine);
            add(QStringLiteral("minutes size"), s.minutes.size());
            for (const MinuteEntry &m : s.minutes)
                for (const double v :
                     {m.minute, m.sum, m.lo, m.hi, double(m.count), double(m.covered)})
                    add(QStringLiteral("minute ") + QString::number(m.minute), v);
        }
        return out;
    };
    const auto x = bits(a, withFine), y = bits(b, withFine);
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        if (x[i] != y[i])
            return QStringLiteral("%1: %2 against %3")
                .arg(x[i].first, QString::number(x[i].second, 16),
                     QString::number(y[i].second, 16));
    return x.size() == y.size() ? QString() : QStringLiteral("a different number of fields");
}

// What find() gives for a summary that was put: all but the fine level.
FileSummary withoutFine(FileSummary s)
{
    s.fineCount = quint32(s.fine.size());
    s.fine.clear();
    s.minuteCount = quint32(s.minutes.size());
    s.minutes.clear();
    return s;
}

// The summary files below a folder (every file there).
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Where a summary file's head ends (the head's byte count at offset 12).
qsizetype headEnd(const QByteArray &file) { return qFromLittleEndian<quint32>(file.data() + 12); }
// Where its fine part ends and its minute table begins.
qsizetype fineEnd(const QByteArray &file)
{
    return headEnd(file) + qFromLittleEndian<quint32>(file.data() + 16);
}

// Sets the checksums anew after a change, as the store would have written
// them: the head's over the head, the fine part's and the minute table's
// seeded with the head's.
void reseal(QByteArray &file)
{
    const qsizetype head = headEnd(file), fine = fineEnd(file), end = file.size();
    const quint64 headSum = SummaryStore::checksum(file.constData(), std::size_t(head - 8));
    qToLittleEndian(headSum, file.data() + head - 8);
    for (const auto &[from, to] : {std::pair(head, fine), std::pair(fine, end)}) {
        const quint64 sum =
            SummaryStore::checksum(file.constData() + from, std::size_t(to - 8 - from), headSum);
        qToLittleEndian(sum, file.data() + to - 8);
    }
}

enum class Damage {
    None,
    Resealed,     // nothing changed but the checksums made anew
    OtherStamp,   // the stamp asked for differs in one field (at: which)
    OtherPath,    // another path's summary file in the path's place
    Missing,      // no file
    Truncate,     // cut at an offset
    Flip,         // one byte changed at an offset
    ResealedByte, // one byte set to another value at an offset, checksums made anew
};
enum Anchor { Start, HeadEnd, FineEnd, End };

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    // store
    void storeRoundTrip_data();
    void storeRoundTrip();
    void storeMisses_data();
    void storeMisses();
    void storeReplacesWhole();
    void storeUnwritableFolder();
    void storeWriteFails();
    void storeFolderDeletedBetweenPuts();
    void storeThreads();
    void storeDefaultFolder();
    void storeFolderNamedInOtherBytes();
    void storeSkipsWhatIsNoFile_data();
    void storeSkipsWhatIsNoFile();
    void storeRemovesLeftovers_data();
    void storeRemovesLeftovers();

    // files
    void stampedListingMatchesTheReader();
};

// store

void TestHistory::storeRoundTrip_data()
{
    QTest::addColumn<FileSummary>("summary");
    QTest::newRow("day of floats with gaps") << daySummary(false, 1);
    QTest::newRow("day of integers with gaps") << daySummary(true, 2);
    FileSummary empty;
    empty.stamp = {12, 1, 2, 3};
    empty.records = 0;
    QTest::newRow("empty file: no rows, no levels") << empty;
    QTest::newRow("one bucket, no coarse levels") << daySummary(false, 5, 1);
    QTest::newRow("odd doubles: NaNs, -0, fractions, infinities") << oddValues();
    QTest::newRow("at the edges of the 32-bit packings") << edgeValues();
    QTest::newRow("at the edges of the narrower packings") << narrowEdges();
    QTest::newRow("longer than the first reads") << longSummary();
}

// What is put comes back bit for bit, from another store object on the same
// folder as after a restart: the head from find(), the fine level from fine().
void TestHistory::storeRoundTrip()
{
    QFETCH(FileSummary, summary);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/Hőmérséklet/d261205.dat"));
    QVERIFY(SummaryStore(dir.filePath(QStringLiteral("sums"))).put(path, summary));

    const SummaryStore store(dir.filePath(QStringLiteral("sums")));
    const auto found = store.find(path, summary.stamp);
    QVERIFY(found);
    QVERIFY(found->fine.empty());
    const QString headDifference = difference(*found, withoutFine(summary), false);
    QVERIFY2(headDifference.isEmpty(), qPrintable(headDifference));

    const auto fine = store.fine(path, summary.stamp);
    QVERIFY(fine);
    const auto minutes = store.minutes(path, summary.stamp);
    QVERIFY(minutes);
    FileSummary whole = *found;
    whole.fine = *fine;
    whole.minutes = *minutes;
    const QString fineDifference = difference(whole, summary, true);
    QVERIFY2(fineDifference.isEmpty(), qPrintable(fineDifference));
}

void TestHistory::storeMisses_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("findHits");
    QTest::addColumn<bool>("fineHits");
    QTest::addColumn<bool>("isLong");
    QTest::addColumn<bool>("minutesHit");
    const auto row = [](const char *name, Damage damage, int anchor, int at, bool find, bool fine,
                        bool isLong = false, std::optional<bool> minutes = {}) {
        QTest::newRow(name) << damage << anchor << at << find << fine << isLong
                            << minutes.value_or(fine);
    };
    row("undamaged", Damage::None, Start, 0, true, true);
    row("checksums made anew (control)", Damage::Resealed, Start, 0, true, true);
    row("other size", Damage::OtherStamp, Start, 0, false, false);
    row("other modification time", Damage::OtherStamp, Start, 1, false, false);
    row("other change time", Damage::OtherStamp, Start, 2, false, false);
    row("other inode", Damage::OtherStamp, Start, 3, false, false);
    row("other path's file at the same place", Damage::OtherPath, Start, 0, false, false);
    row("missing", Damage::Missing, Start, 0, false, false);
    row("empty", Damage::Truncate, Start, 0, false, false);
    row("cut in the format fields", Damage::Truncate, Start, 17, false, false);
    row("cut in the path", Damage::Truncate, Start, 30, false, false);
    row("cut in the head's checksum", Damage::Truncate, HeadEnd, -1, false, false);
    row("cut after the head", Damage::Truncate, HeadEnd, 0, true, false);
    row("cut in the fine level", Damage::Truncate, HeadEnd, 1000, true, false);
    row("cut in the fine checksum", Damage::Truncate, FineEnd, -1, true, false, false, false);
    row("long: undamaged", Damage::None, Start, 0, true, true, true);
    row("long: cut beyond the first read of the head", Damage::Truncate, HeadEnd, -100, false,
        false, true);
    row("long: cut beyond the first read of the fine part", Damage::Truncate, FineEnd, -100, true,
        false, true, false);
    row("long: flipped beyond the first read", Damage::Flip, FineEnd, -100, true, false, true,
        true);
    row("flipped magic", Damage::Flip, Start, 0, false, false);
    row("flipped head size", Damage::Flip, Start, 12, false, false);
    row("flipped fine size", Damage::Flip, Start, 16, false, false);
    row("flipped path", Damage::Flip, Start, 40, false, false);
    row("flipped coarse entry", Damage::Flip, HeadEnd, -600, false, false);
    row("flipped head checksum", Damage::Flip, HeadEnd, -3, false, false);
    row("flipped first fine byte", Damage::Flip, HeadEnd, 0, true, false, false, true);
    row("flipped fine entry", Damage::Flip, HeadEnd, 5000, true, false, false, true);
    row("flipped fine checksum", Damage::Flip, FineEnd, -8, true, false, false, true);
    row("cut in the minute table", Damage::Truncate, FineEnd, 30, true, true, false, false);
    row("cut in the minute checksum", Damage::Truncate, End, -1, true, true, false, false);
    row("flipped minute entry", Damage::Flip, FineEnd, 40, true, true, false, false);
    row("flipped minute checksum", Damage::Flip, End, -8, true, true, false, false);
    row("long: minute table beyond the first read", Damage::None, End, 0, true, true, true, true);
    row("other format version", Damage::ResealedByte, Start, 8, false, false);
    row("other rows per bucket", Damage::ResealedByte, Start, 20, false, false);
    row("other fan", Damage::ResealedByte, Start, 22, false, false);
}

// A summary file that is not whole, or not of exactly this path, stamp and
// format, is no summary; one whose fine part alone is damaged still gives
// its head.
void TestHistory::storeMisses()
{
    QFETCH(Damage, damage);
    QFETCH(int, anchor);
    QFETCH(int, at);
    QFETCH(bool, findHits);
    QFETCH(bool, fineHits);
    QFETCH(bool, isLong);
    QFETCH(bool, minutesHit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Nyomas/d261205.dat"));
    const FileSummary summary = isLong ? longSummary() : daySummary(false, 9);
    SummaryStore store(dir.filePath(QStringLiteral("sums")));
    QVERIFY(store.put(path, summary));
    const QStringList files = filesBelow(store.folder());
    QCOMPARE(files.size(), 1);
    QByteArray bytes = readAll(files.front());
    const qsizetype offset = (anchor == Start     ? 0
                              : anchor == HeadEnd ? headEnd(bytes)
                              : anchor == FineEnd ? fineEnd(bytes)
                                                  : bytes.size())
                             + at;
    QVERIFY(offset >= 0 && offset <= bytes.size());

    FileStamp stamp = summary.stamp;
    QString asked = path;
    switch (damage) {
    case Damage::None: break;
    case Damage::Resealed: reseal(bytes); break;
    case Damage::OtherStamp:
        switch (at) {
        case 0: stamp.size += 1; break;
        case 1: stamp.modified += 1; break;
        case 2: stamp.changed += 1; break;
        default: stamp.inode += 1; break;
        }
        break;
    case Damage::OtherPath: {
        // Two paths of one hash are not to be found: the other path's file
        // is put where the path's own would be.
        asked = dir.filePath(QStringLiteral("Nyomas/d261206.dat"));
        SummaryStore other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.put(asked, summary));
        const QString place = filesBelow(other.folder()).front().mid(other.folder().size());
        QVERIFY(QDir().mkpath(QFileInfo(store.folder() + place).path()));
        QVERIFY(QFile::copy(files.front(), store.folder() + place));
        QVERIFY(store.find(path, stamp)); // the path's own still found at its place
        break;
    }
    case Damage::Missing: bytes.clear(); break;
    case Damage::Truncate: bytes.truncate(offset); break;
    case Damage::Flip: bytes[offset] = char(bytes[offset] ^ 0x10); break;
    case Damage::ResealedByte:
        bytes[offset] = char(bytes[offset] + 1);
        reseal(bytes);
        break;
    }
    if (damage == Damage::Missing)
        QVERIFY(QFile::remove(files.front()));
    else if (damage != Damage::OtherPath)
        QVERIFY(writeAll(files.front(), bytes));

    const auto found = store.find(asked, stamp);
    QCOMPARE(bool(found), findHits);
    if (found)
        QVERIFY(difference(*found, withoutFine(summary), false).isEmpty());
    const auto fine = store.fine(asked, stamp);
    QCOMPARE(bool(fine), fineHits);
    const auto minutes = store.minutes(asked, stamp);
    QCOMPARE(bool(minutes), minutesHit);
    if (fine && minutes) {
        FileSummary whole = *found;
        whole.fine = *fine;
        whole.minutes = *minutes;
        QVERIFY(difference(whole, summary, true).isEmpty());
    }
}

// A put replaces what was kept for the path, whatever its size, and leaves
// no file of its own writing behind.
void TestHistory::storeReplacesWhole()
{
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("sums")));
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    const FileSummary big = daySummary(false, 1), small = daySummary(true, 2, 3);
    QVERIFY(store.put(path, big));
    QVERIFY(store.put(path, small));
    QVERIFY(!store.find(path, big.stamp));
    QVERIFY(!store.fine(path, big.stamp));
    const auto found = store.find(path, small.stamp);
    QVERIFY(found);
    QVERIFY(difference(*found, withoutFine(small), false).isEmpty());
    QCOMPARE(filesBelow(store.folder()).size(), 1);
}

// A folder that cannot be made: puts fail, the reporter hears of it once
// per store object, with the folder and the reason, and finds are misses.
void TestHistory::storeUnwritableFolder()
{
    QTemporaryDir dir;
    // A file where a folder would have to be stops even the superuser.
    QVERIFY(writeAll(dir.filePath(QStringLiteral("blocker")), "x"));
    const QString folder = dir.filePath(QStringLiteral("blocker/summaries"));
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    const FileSummary summary = daySummary(false, 1, 20);
    QStringList messages;
    for (int storeObject = 0; storeObject < 2; ++storeObject) {
        SummaryStore store(folder);
        store.setReporter([&](const QString &m) { messages << m; });
        for (int i = 0; i < 3; ++i)
            QVERIFY(!store.put(path + QString::number(i), summary));
        QVERIFY(!store.find(path, summary.stamp));
        QVERIFY(!store.fine(path, summary.stamp));
    }
    QCOMPARE(messages.size(), 2);
    const QString start = QStringLiteral("Az összegzések nem menthetők ide: ")
                          + QDir::toNativeSeparators(folder) + QStringLiteral(" (");
    QVERIFY2(messages.front().startsWith(start), qPrintable(messages.front()));
    QVERIFY2(messages.front().endsWith(QLatin1Char(')'))
                 && messages.front().size() > start.size() + 1,
             qPrintable(messages.front()));
}

// A write that fails half way (as on a full disk) is false and reported,
// leaves the summary that was there and no part of its own.
void TestHistory::storeWriteFails()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("sums")));
    int reports = 0;
    store.setReporter([&](const QString &) { ++reports; });
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    const FileSummary small = daySummary(true, 2, 3), big = daySummary(false, 1);
    QVERIFY(store.put(path, small));

    // A process may write no file beyond this size: writes past it fail
    // as they do on a full disk.
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool first = store.put(path, big), second = store.put(path, big);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!first);
    QVERIFY(!second);
    QCOMPARE(reports, 1);
    QVERIFY(!store.find(path, big.stamp));
    const auto kept = store.find(path, small.stamp);
    QVERIFY(kept);
    QVERIFY(difference(*kept, withoutFine(small), false).isEmpty());
    QCOMPARE(filesBelow(store.folder()).size(), 1);
#else
    QSKIP("needs a file size limit to make writes fail");
#endif
}

// The folder may be deleted while the program runs: the next put makes it
// again, without a report.
void TestHistory::storeFolderDeletedBetweenPuts()
{
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("cache/sums")));
    int reports = 0;
    store.setReporter([&](const QString &) { ++reports; });
    const FileSummary a = daySummary(false, 1, 30), b = daySummary(true, 2, 30);
    const QString pathA = dir.filePath(QStringLiteral("a.dat"));
    const QString pathB = dir.filePath(QStringLiteral("b.dat"));
    QVERIFY(store.put(pathA, a));
    QVERIFY(QDir(dir.filePath(QStringLiteral("cache"))).removeRecursively());
    QVERIFY(store.put(pathB, b));
    QCOMPARE(reports, 0);
    QVERIFY(!store.find(pathA, a.stamp));
    const auto found = store.find(pathB, b.stamp);
    QVERIFY(found);
    QVERIFY(difference(*found, withoutFine(b), false).isEmpty());
}

// Threads putting two different summaries of one path and stamp while
// others find it: every find and fine gives one of the two whole, never a
// miss once the first was put, never a mixture or a part.
void TestHistory::storeThreads()
{
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("sums")));
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    FileSummary one = daySummary(false, 1), two = daySummary(true, 2, 300);
    two.stamp = one.stamp;
    QVERIFY(store.put(path, one));

    std::atomic<bool> writing{true};
    std::atomic<int> finds{0}, fines{0}, failedPuts{0};
    std::mutex faultLock;
    QStringList faults;
    const auto fault = [&](const QString &what) {
        std::lock_guard lock(faultLock);
        faults << what;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 200; ++i)
                if (!store.put(path, (i + w) % 2 ? one : two))
                    ++failedPuts;
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            do {
                const auto found = store.find(path, one.stamp);
                const auto fine = store.fine(path, one.stamp);
                ++finds, ++fines;
                if (!found || !fine) {
                    fault(QStringLiteral("a miss"));
                    continue;
                }
                if (!difference(*found, withoutFine(one), false).isEmpty()
                    && !difference(*found, withoutFine(two), false).isEmpty())
                    fault(QStringLiteral("a head of neither"));
                // The file may have been replaced between the two calls.
                const auto fineOf = [&](const FileSummary &s) {
                    FileSummary withFine = s;
                    withFine.fine = *fine;
                    return difference(withFine, s, true).isEmpty();
                };
                if (!fineOf(one) && !fineOf(two))
                    fault(QStringLiteral("a fine level of neither"));
            } while (writing);
        });
    for (int w = 0; w < 2; ++w)
        threads[w].join();
    writing = false;
    for (std::size_t t = 2; t < threads.size(); ++t)
        threads[t].join();
    QCOMPARE(failedPuts.load(), 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.value(0)));
    QVERIFY(finds > 0 && fines > 0);
    QCOMPARE(filesBelow(store.folder()).size(), 1);
}

// The program and the command line share one folder whatever names they run
// under.
void TestHistory::storeDefaultFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-cli"));
    const QString cli = SummaryStore::defaultFolder();
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    const QString program = SummaryStore::defaultFolder();
    QCoreApplication::setApplicationName(name);
    QCOMPARE(cli, program);
    QCOMPARE(program, cache + QStringLiteral("/Vantrel/summaries"));
}

// A cache folder named in bytes that are no UTF-8 is used as it is named,
// not the folder Qt's decoding of the name gives. A process of its own, as
// the setting comes from the environment of a start.
void TestHistory::storeFolderNamedInOtherBytes()
{
#ifdef Q_OS_LINUX
    QTemporaryDir dir;
    // "gyorsítótár" in Latin-1: its accented letters are no UTF-8.
    const QByteArray cache = QFile::encodeName(dir.path())
                             + "/gyors"
                               "\xed"
                               "t"
                               "\xf3"
                               "t"
                               "\xe1"
                               "r";
    const QByteArray summaries = cache + "/Vantrel/summaries";
    const QByteArray decoded = QFile::encodeName(QFile::decodeName(summaries));
    QVERIFY(decoded != summaries);
    // Qt cannot name that folder to remove it with the rest.
    const auto removeCache = qScopeGuard([&] {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(cache.toStdString()), ignored);
    });

    QByteArray setting = "XDG_CACHE_HOME=" + cache;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (qstrncmp(*e, "XDG_CACHE_HOME=", 15) != 0)
            env.push_back(*e);
    env.push_back(setting.data());
    env.push_back(nullptr);
    QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray mode = "--put-and-find-in-default-store";
    QByteArray log = QFile::encodeName(dir.filePath(QStringLiteral("a.dat")));
    char *argv[] = {self.data(), mode.data(), log.data(), nullptr};
    pid_t child = 0;
    QCOMPARE(posix_spawn(&child, self.constData(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    struct stat st;
    QVERIFY2(::stat(summaries.constData(), &st) == 0 && S_ISDIR(st.st_mode),
             "no summary folder under the cache folder as named");
    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(summaries.toStdString())))
        files += entry.is_regular_file();
    QCOMPARE(files, 1);
    QVERIFY2(::stat(decoded.constData(), &st) != 0, "a summary folder under another name");
#else
    QSKIP("the cache folder is named in bytes on Linux alone");
#endif
}

void TestHistory::storeSkipsWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("link to a pipe") << QStringLiteral("link");
    QTest::newRow("folder") << QStringLiteral("folder");
}

// Anything but a regular file in a summary's place is a miss at once: a pipe
// is not waited on until something writes to it. The next put replaces a
// pipe or a link with the summary.
void TestHistory::storeSkipsWhatIsNoFile()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, kind);
    QTemporaryDir dir;
    SummaryStore store(dir.filePath(QStringLiteral("sums")));
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    const FileSummary summary = daySummary(false, 6, 3);
    QVERIFY(store.put(path, summary));
    const QString file = filesBelow(store.folder()).value(0);
    QVERIFY(QFile::remove(file));
    const QString pipe = kind == QLatin1String("link") ? dir.filePath(QStringLiteral("p")) : file;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(file));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(pipe, file));
    }

    auto asked = std::async(std::launch::async, [&] {
        return !store.find(path, summary.stamp) && !store.fine(path, summary.stamp);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waited = false;
    while (asked.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
        if (std::chrono::steady_clock::now() < deadline)
            continue;
        // A writer that comes and goes lets a reader waiting on the pipe go.
        waited = true;
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    QVERIFY2(!waited, "waited on a pipe in a summary's place");
    QVERIFY(asked.get());

    if (kind != QLatin1String("folder")) {
        QVERIFY(store.put(path, summary));
        QVERIFY(!QFileInfo(file).isSymLink());
        QVERIFY(store.find(path, summary.stamp));
        QVERIFY(store.fine(path, summary.stamp));
    }
#else
    QSKIP("needs a named pipe");
#endif
}

void TestHistory::storeRemovesLeftovers_data()
{
    QTest::addColumn<QString>("suffix"); // after the name of a summary file
    QTest::addColumn<QString>("kind");   // file, folder or link
    QTest::addColumn<int>("unwritten");  // seconds since it was last written
    QTest::addColumn<int>("staleAge");   // seconds; 0: the store's own
    QTest::addColumn<bool>("removed");
    const auto row = [](const char *name, const char *suffix, const char *kind, int unwritten,
                        int staleAge, bool removed) {
        QTest::newRow(name) << QString::fromLatin1(suffix) << QString::fromLatin1(kind) << unwritten
                            << staleAge << removed;
    };
    row("part unwritten for 11 minutes", ".part-9f3a", "file", 660, 0, true);
    row("part unwritten for 9 minutes", ".part-9f3a", "file", 540, 0, false);
    row("part of the longest number", ".part-ffffffffffffffff", "file", 660, 0, true);
    row("stale age of 60 s: part of 90 s", ".part-1", "file", 90, 60, true);
    row("stale age of 60 s: part of 30 s", ".part-1", "file", 30, 60, false);
    row("another name: upper-case digits", ".part-9F3A", "file", 660, 0, false);
    row("another name: a longer number", ".part-12345678901234567", "file", 660, 0, false);
    row("another name: other ending", ".bak", "file", 660, 0, false);
    row("folder named as a part", ".part-9f3a", "folder", 660, 0, false);
    row("link named as a part", ".part-9f3a", "link", 660, 0, false);
}

// What a killed process left half written beside a summary goes once no one
// wrote it for the stale age (ten minutes unless set): removed by the first
// put of a later run into its folder. Nothing else there goes: not a part
// still being written, not an old summary, not what the store did not name.
void TestHistory::storeRemovesLeftovers()
{
#ifdef Q_OS_LINUX
    QFETCH(QString, suffix);
    QFETCH(QString, kind);
    QFETCH(int, unwritten);
    QFETCH(int, staleAge);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("sums"));
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    const FileSummary summary = daySummary(true, 7, 3);
    QVERIFY(SummaryStore(folder).put(path, summary));
    const QString file = filesBelow(folder).value(0);
    const QString leftover = file + suffix;
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(leftover));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(file, leftover));
    else
        QVERIFY(writeAll(leftover, "half a summary"));
    const auto age = [](const QString &name, int seconds) {
        const timespec then{std::time(nullptr) - seconds, 0};
        const timespec times[2] = {then, then};
        return ::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times,
                           AT_SYMLINK_NOFOLLOW)
               == 0;
    };
    QVERIFY(age(leftover, unwritten));
    QVERIFY(age(file, 3600)); // a summary stays whatever its age

    // A later run puts summaries until one lands in that folder.
    SummaryStore store(folder);
    if (staleAge)
        store.setStaleAge(std::chrono::seconds(staleAge));
    const QDir subFolder = QFileInfo(file).dir();
    for (int i = 0; subFolder.entryList({QStringLiteral("*.sum")}, QDir::Files).size() < 2; ++i) {
        QVERIFY(i < 10000);
        QVERIFY(store.put(dir.filePath(QStringLiteral("b%1.dat").arg(i)), summary));
    }
    const bool there =
        std::filesystem::symlink_status(QFile::encodeName(leftover).toStdString()).type()
        != std::filesystem::file_type::not_found;
    QCOMPARE(there, !removed);
    QVERIFY(store.find(path, summary.stamp));
#else
    QSKIP("sets the times of files as Linux does");
#endif
}

// With the option it gets in storeFolderNamedInOtherBytes, the test is that
// test's child: it puts a summary of the log file named into the default
// store, then finds it with another store object, as the next run would.
int putAndFindInDefaultStore(const char *log)
{
    const QString path = QFile::decodeName(log);
    const FileSummary summary = daySummary(false, 4, 3);
    if (!SummaryStore().put(path, summary))
        return 1;
    return SummaryStore().find(path, summary.stamp) ? 0 : 2;
}

// files

// A drawing lists a folder's log files with their stamps in one pass: the
// same files, in the same order, as the reader reads, and the same stamps.
void TestHistory::stampedListingMatchesTheReader()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("V"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.dat")));
    for (const char *name : {"b.dat", "A.DAT", "a.dat", ".hidden.dat", "c.txt", "d.dat.bak"})
        QVERIFY(QFile(folder + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(folder + QStringLiteral("/b.dat"), folder + QStringLiteral("/link.dat")));
    QVERIFY(
        QFile::link(folder + QStringLiteral("/gone"), folder + QStringLiteral("/dangling.dat")));
    QStringList listed;
    for (const auto &[path, stamp] : stampedLogFiles(folder)) {
        listed << path;
        QCOMPARE(stamp, stampOf(path));
    }
    QCOMPARE(listed, listLogFiles(folder));
    QCOMPARE(listed.size(), 5); // A.DAT, a.dat, b.dat, .hidden.dat, link.dat
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--put-and-find-in-default-store") == 0)
        return putAndFindInDefaultStore(argv[2]);
    QCoreApplication app(argc, argv);
    TestHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_history.moc"
