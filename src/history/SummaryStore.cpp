#include "SummaryStore.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A summary file, every number little-endian:
//
//   head   "VTRLSUMM", u32 format version, u32 head bytes, u32 fine bytes,
//          u16 rows per bucket, u16 fan of the overview they were made with, u32 minute bytes,
//          u32 + UTF-8 path, the stamp (i64 size, modified, changed, u64 inode),
//          u64 records, rows, f64 span start, end, u8 flags (1 isInt, 2 ordered, 4 records
//          ascending), u64 finite, f64 lowest, highest, sum, firstFinite, lastFinite, the first two
//          and last two rows (f64 time, value each), u32 fineCount, the whole entry as a level of
//          one, u32 coarse level count, the coarse levels finest first, u32 usual step, u32 minute
//          count, the ten minutes as a table of their columns (minute, sum, count), the hours and
//          the days as minute tables, u64 checksum of all of the head before
//          it (seed 0);
//   fine   the fine level, u64 checksum of the fine part before it, seeded
//          with the head's checksum so that it belongs to this head alone;
//   minutes the minute table as a level of its columns (minute, sum, lo, hi, count, covered),
//          u64 checksum of it, seeded with the head's checksum.
//
// A level: u32 entries; per column (firstKey, lastKey, first, last, lo, hi, loKey, hiKey,
// count, sum) a u8 packing and, for whole multiples, u8 bytes a value, u8
// scale and an i64 base; then each column's values; then the lowFirst flags,
// one bit each, lowest bit first. A column is kept in as few bytes as bring
// every value of it back bit for bit: when each value times 2^scale is a
// whole number, as offsets of those from the base in 1 to 4 bytes (the
// usual NaN as all ones) or, when fewer bytes, as runs of offsets that step
// evenly (u32 runs, then u64 step and u32 count each), else as single
// floats, else as the doubles' bits.
// Keys of a day of whole seconds take 3 bytes, a bucket's count 1.

namespace vantrel {

namespace fs = std::filesystem;

namespace {

using Entry = SummaryStore::Entry;

constexpr char kMagic[8] = {'V', 'T', 'R', 'L', 'S', 'U', 'M', 'M'};
// Raise it whenever what a summary holds or means changes, also when the
// reader counts rows or spans differently: older files are then misses.
constexpr quint32 kVersion = 7;
constexpr int kPreambleBytes = 28;
constexpr int kHashBytes = 8;
// A head or fine part said to be larger than this is damage.
constexpr quint32 kMostBytes = 1u << 30;
// What find() reads at once: the head of a summary of a day of 1-second rows
// with room to spare (a larger head takes one more read). What fine() reads
// at once: the whole of such a summary, its fine part with its head.
constexpr qint64 kHeadRead = 8 * 1024;
constexpr qint64 kWholeRead = 64 * 1024;

enum class Packing : quint8 { Raw64 = 0, Float32 = 1, Whole = 2, Runs = 3 };
// A run of whole-multiple codes that step by the same amount: the step
// (u64, modulo 2^64; the first run's from 0) and how many codes (u32).
constexpr std::size_t kRunBytes = 12;

// A column of a level: a field of the entries, or (without one) a whole
// number of theirs.
template<typename E> struct Column {
    double E::*field = nullptr;
    std::uint32_t E::*whole = nullptr;
    double get(const E &e) const { return field ? e.*field : double(e.*whole); }
};
constexpr Column<Entry> kColumns[] = {
    {&Entry::firstKey}, {&Entry::lastKey}, {&Entry::first},
    {&Entry::last},     {&Entry::lo},      {&Entry::hi},
    {&Entry::loKey},    {&Entry::hiKey},   {nullptr, &Entry::count},
    {&Entry::sum}};
// Every column takes at least a byte an entry, at most 8; a level's head
// holds its count and the packing of each column.
constexpr std::size_t kLeastEntryBytes = std::size(kColumns);
constexpr Column<MinuteEntry> kMinuteColumns[] = {{&MinuteEntry::minute},
                                                  {&MinuteEntry::sum},
                                                  {&MinuteEntry::lo},
                                                  {&MinuteEntry::hi},
                                                  {nullptr, &MinuteEntry::count},
                                                  {nullptr, &MinuteEntry::covered}};
constexpr Column<IntervalSum> kSumColumns[] = {
    {&IntervalSum::minute}, {&IntervalSum::sum}, {nullptr, &IntervalSum::count}};
constexpr std::size_t kWidestEntry = 8 * std::size(kColumns) + 1;
constexpr std::size_t kWidestLevelHead = 4 + 11 * std::size(kColumns);

constexpr quint64 bitsOf(double v) { return std::bit_cast<quint64>(v); }
constexpr quint64 kGapBits = std::bit_cast<quint64>(std::numeric_limits<double>::quiet_NaN());

// Appends numbers little-endian.
struct Writer {
    QByteArray &out;
    char *grow(qsizetype bytes)
    {
        const qsizetype at = out.size();
        out.resize(at + bytes);
        return out.data() + at;
    }
    template<typename T> void put(T v) { qToLittleEndian(v, grow(sizeof v)); }
    void f64(double v) { put<quint64>(bitsOf(v)); }
    void bytes(const QByteArray &b)
    {
        put<quint32>(quint32(b.size()));
        out.append(b);
    }
};

// Takes numbers from a buffer; past its end every read fails and gives 0.
struct Reader {
    const char *at;
    const char *end;
    bool ok = true;
    template<typename T> T get()
    {
        if (!ok || std::size_t(end - at) < sizeof(T)) {
            ok = false;
            return T{};
        }
        T v;
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return qFromLittleEndian(v);
    }
    double f64() { return std::bit_cast<double>(get<quint64>()); }
    const char *take(std::size_t n)
    {
        if (!ok || std::size_t(end - at) < n) {
            ok = false;
            return nullptr;
        }
        const char *p = at;
        at += n;
        return p;
    }
};

// Whole multiples of 2^-scale: each value is (base + code) / 2^scale with
// a code of `bytes` bytes; the code of all ones is the usual NaN.
struct Whole {
    int bytes = 4;
    int scale = 0;
    qint64 base = 0;
};
constexpr int kMostScale = 64;
constexpr quint64 gapCode(int bytes) { return (quint64(1) << (8 * bytes)) - 1; }

// The fraction bits a finite, nonzero value has below its units (negative
// for a multiple of 2, 4, ...), from its bits.
int fractionBits(double v)
{
    const quint64 bits = bitsOf(v);
    const int exponent = int((bits >> 52) & 0x7ff);
    const quint64 mantissa = bits & ((quint64(1) << 52) - 1);
    if (exponent == 0) // below the normal numbers: mantissa * 2^-1074
        return 1074 - std::countr_zero(mantissa);
    // (mantissa + 2^52) * 2^(exponent - 1075)
    return 1075 - exponent - std::countr_zero(mantissa | quint64(1) << 52);
}

// A column's packing as whole multiples, when each value comes back bit
// for bit (NaN only as the usual NaN, no -0) and their codes fit 4 bytes.
template<typename E>
bool fitsWhole(const std::vector<E> &level, const Column<E> &column, Whole &whole)
{
    constexpr double kExact = 9007199254740992.0; // 2^53: every whole number below is exact
    int scale = 0;
    double lo = kExact, hi = -kExact;
    bool any = false;
    for (const E &e : level) {
        const double v = column.get(e);
        if (bitsOf(v) == kGapBits)
            continue;
        if (!(std::fabs(v) <= kExact) || (v == 0 && bitsOf(v) != 0)) // infinities, NaNs, -0
            return false;
        if (v != 0)
            scale = std::max(scale, fractionBits(v));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
    if (scale > kMostScale)
        return false;
    // Times a power of two: exact, and the order stays.
    const double factor = std::ldexp(1.0, scale);
    if (any && !(std::max(-lo, hi) * factor <= kExact))
        return false;
    whole.scale = scale;
    whole.base = any ? qint64(lo * factor) : 0;
    const quint64 range = any ? quint64(qint64(hi * factor) - whole.base) : 0;
    for (whole.bytes = 1; whole.bytes <= 4; ++whole.bytes)
        if (range < gapCode(whole.bytes))
            return true;
    return false;
}

template<typename E> bool fitsFloat(const std::vector<E> &level, const Column<E> &column)
{
    for (const E &e : level) {
        const double v = column.get(e);
        if (std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
            return false;
        if (bitsOf(double(float(v))) != bitsOf(v))
            return false;
    }
    return true;
}

// Writes a column's values, `bytes` each, as `code` gives them.
template<typename E, typename Code>
void writeValues(Writer &w, const std::vector<E> &level, int bytes, Code code)
{
    char *p = w.grow(qsizetype(level.size()) * bytes);
    for (const E &e : level) {
        const quint64 c = code(e);
        for (int b = 0; b < bytes; ++b)
            *p++ = char(c >> (8 * b));
    }
}

template<typename E>
void writeColumn(Writer &w, const std::vector<E> &level, const Column<E> &column)
{
    Whole whole;
    if (fitsWhole(level, column, whole)) {
        const double factor = std::ldexp(1.0, whole.scale); // times it, exact
        const auto code = [&](const E &e) {
            const double v = column.get(e);
            return bitsOf(v) == kGapBits ? gapCode(whole.bytes)
                                         : quint64(qint64(v * factor) - whole.base);
        };
        // Keys that step evenly and counts that rarely change take a few
        // runs rather than bytes an entry.
        std::vector<std::pair<quint64, quint32>> runs;
        quint64 before = 0;
        for (const E &e : level) {
            const quint64 c = code(e), step = c - before;
            if (!runs.empty() && runs.back().first == step)
                ++runs.back().second;
            else if ((runs.size() + 1) * kRunBytes < level.size() * std::size_t(whole.bytes))
                runs.emplace_back(step, 1);
            else
                break;
            before = c;
        }
        std::size_t covered = 0;
        for (const auto &run : runs)
            covered += run.second;
        const bool asRuns = covered == level.size() && !level.empty();
        w.put<quint8>(quint8(asRuns ? Packing::Runs : Packing::Whole));
        w.put<quint8>(quint8(whole.bytes));
        w.put<quint8>(quint8(whole.scale));
        w.put<qint64>(whole.base);
        if (!asRuns) {
            writeValues(w, level, whole.bytes, code);
            return;
        }
        w.put<quint32>(quint32(runs.size()));
        for (const auto &[step, count] : runs) {
            w.put<quint64>(step);
            w.put<quint32>(count);
        }
    } else if (fitsFloat(level, column)) {
        w.put<quint8>(quint8(Packing::Float32));
        writeValues(w, level, 4,
                    [&](const E &e) { return std::bit_cast<quint32>(float(column.get(e))); });
    } else {
        w.put<quint8>(quint8(Packing::Raw64));
        writeValues(w, level, 8, [&](const E &e) { return bitsOf(column.get(e)); });
    }
}

void writeLevel(Writer &w, const std::vector<Entry> &level)
{
    w.put<quint32>(quint32(level.size()));
    for (const Column<Entry> &column : kColumns)
        writeColumn(w, level, column);
    char *flags = w.grow(qsizetype(level.size() + 7) / 8);
    std::memset(flags, 0, (level.size() + 7) / 8);
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level[i].lowFirst)
            flags[i / 8] = char(flags[i / 8] | (1 << (i % 8)));
}

// The code of `Bytes` bytes at p, little-endian.
template<int Bytes> inline quint64 codeAt(const char *p)
{
    if constexpr (Bytes == 8)
        return qFromLittleEndian<quint64>(p);
    else if constexpr (Bytes == 4)
        return qFromLittleEndian<quint32>(p);
    else if constexpr (Bytes == 2)
        return qFromLittleEndian<quint16>(p);
    else if constexpr (Bytes == 3)
        return quint64(qFromLittleEndian<quint16>(p)) | quint64(quint8(p[2])) << 16;
    else
        return quint8(*p);
}

// Reads a column's values, `bytes` each, through `value`: a loop for each
// width, as every summary a drawing finds is read this way.
template<typename E, typename Value>
bool readValues(Reader &r, std::vector<E> &level, const Column<E> &column, int bytes, Value value)
{
    const char *p = r.take(level.size() * std::size_t(bytes));
    if (!p)
        return false;
    const auto read = [&](auto width) {
        constexpr int kBytes = decltype(width)::value;
        if (column.field) {
            for (E &e : level) {
                e.*column.field = value(codeAt<kBytes>(p));
                p += kBytes;
            }
            return true;
        }
        for (E &e : level) {
            const double v = value(codeAt<kBytes>(p));
            p += kBytes;
            if (!(v >= 0 && v <= double(std::numeric_limits<quint32>::max())) || v != std::floor(v))
                return false;
            e.*column.whole = quint32(v);
        }
        return true;
    };
    switch (bytes) {
    case 1: return read(std::integral_constant<int, 1>());
    case 2: return read(std::integral_constant<int, 2>());
    case 3: return read(std::integral_constant<int, 3>());
    case 4: return read(std::integral_constant<int, 4>());
    case 8: return read(std::integral_constant<int, 8>());
    default: return false;
    }
}

// Reads a column kept as runs: every code of it, each through `value`.
template<typename E, typename Value>
bool readRuns(Reader &r, std::vector<E> &level, const Column<E> &column, Value value)
{
    const quint32 runs = r.get<quint32>();
    if (!r.ok || runs > std::size_t(r.end - r.at) / kRunBytes)
        return false;
    std::size_t i = 0;
    quint64 code = 0;
    for (quint32 run = 0; run < runs; ++run) {
        const quint64 step = r.get<quint64>();
        const quint32 count = r.get<quint32>();
        if (!r.ok || count > level.size() - i)
            return false;
        for (quint32 k = 0; k < count; ++k, ++i) {
            code += step;
            const double v = value(code);
            if (column.field) {
                level[i].*column.field = v;
            } else {
                if (!(v >= 0 && v <= double(std::numeric_limits<quint32>::max()))
                    || v != std::floor(v))
                    return false;
                level[i].*column.whole = quint32(v);
            }
        }
    }
    return i == level.size();
}

template<typename E> bool readColumn(Reader &r, std::vector<E> &level, const Column<E> &column)
{
    const auto packing = Packing(r.get<quint8>());
    if (packing == Packing::Whole || packing == Packing::Runs) {
        const int bytes = r.get<quint8>(), scale = r.get<quint8>();
        const quint64 base = quint64(r.get<qint64>());
        if (!r.ok || bytes < 1 || bytes > 4 || scale > kMostScale)
            return false;
        const quint64 gap = gapCode(bytes);
        const double factor = std::ldexp(1.0, -scale); // times it, exact
        const auto value = [=](quint64 code) {
            return code == gap ? std::bit_cast<double>(kGapBits)
                               : double(qint64(base + code)) * factor;
        };
        if (packing == Packing::Whole)
            return readValues(r, level, column, bytes, value);
        return readRuns(r, level, column, value);
    }
    if (packing == Packing::Float32)
        return readValues(r, level, column, 4,
                          [](quint64 v) { return double(std::bit_cast<float>(quint32(v))); });
    if (packing == Packing::Raw64)
        return readValues(r, level, column, 8, [](quint64 v) { return std::bit_cast<double>(v); });
    return false;
}

bool readLevel(Reader &r, std::vector<Entry> &level)
{
    const quint32 count = r.get<quint32>();
    // A count beyond the buffer is damage, found before it is allocated.
    if (!r.ok || count > std::size_t(r.end - r.at) / kLeastEntryBytes)
        return false;
    level.resize(count);
    for (const Column<Entry> &column : kColumns)
        if (!readColumn(r, level, column))
            return false;
    const char *flags = r.take((count + 7) / 8);
    if (!flags)
        return false;
    for (quint32 i = 0; i < count; ++i)
        level[i].lowFirst = (flags[i / 8] >> (i % 8)) & 1;
    return true;
}

template<typename E, std::size_t N>
void writeTable(Writer &w, const std::vector<E> &entries, const Column<E> (&columns)[N])
{
    w.put<quint32>(quint32(entries.size()));
    for (const auto &column : columns)
        writeColumn(w, entries, column);
}

template<typename E, std::size_t N>
bool readTable(Reader &r, std::vector<E> &entries, const Column<E> (&columns)[N])
{
    const quint32 count = r.get<quint32>();
    if (!r.ok || count > std::size_t(r.end - r.at) / N)
        return false;
    entries.resize(count);
    for (const auto &column : columns)
        if (!readColumn(r, entries, column))
            return false;
    return true;
}

void writeMinutes(Writer &w, const std::vector<MinuteEntry> &minutes)
{
    writeTable(w, minutes, kMinuteColumns);
}

bool readMinutes(Reader &r, std::vector<MinuteEntry> &minutes)
{
    return readTable(r, minutes, kMinuteColumns);
}

void writeStamp(Writer &w, const FileStamp &stamp)
{
    w.put<qint64>(stamp.size);
    w.put<qint64>(stamp.modified);
    w.put<qint64>(stamp.changed);
    w.put<quint64>(stamp.inode);
}

FileStamp readStamp(Reader &r)
{
    FileStamp stamp;
    stamp.size = r.get<qint64>();
    stamp.modified = r.get<qint64>();
    stamp.changed = r.get<qint64>();
    stamp.inode = r.get<quint64>();
    return stamp;
}

// The summary's fields after the stamp, in the order readFields takes them.
void writeFields(Writer &w, const FileSummary &s)
{
    w.put<quint64>(s.records);
    w.put<quint64>(s.rows);
    w.f64(s.span.StartTime);
    w.f64(s.span.EndTime);
    w.put<quint8>(quint8((s.isInt ? 1 : 0) | (s.ordered ? 2 : 0) | (s.recordsAscending ? 4 : 0)));
    w.put<quint64>(s.finite);
    for (const double v : {s.lowest, s.highest, s.sum, s.firstFinite, s.lastFinite})
        w.f64(v);
    for (const Sample &row : {s.head[0], s.head[1], s.tail[0], s.tail[1]}) {
        w.f64(row.idopont);
        w.f64(row.avalue);
    }
    w.put<quint32>(quint32(s.fine.size()));
    writeLevel(w, {s.whole});
    w.put<quint32>(quint32(s.coarse.size()));
    for (const auto &level : s.coarse)
        writeLevel(w, level);
    w.put<quint32>(s.usualStep);
    w.put<quint32>(quint32(s.minutes.size()));
    writeTable(w, s.tens, kSumColumns);
    writeMinutes(w, s.hours);
    writeMinutes(w, s.days);
}

bool readFields(Reader &r, FileSummary &s)
{
    s.records = r.get<quint64>();
    s.rows = r.get<quint64>();
    s.span.StartTime = r.f64();
    s.span.EndTime = r.f64();
    const quint8 flags = r.get<quint8>();
    s.isInt = flags & 1;
    s.ordered = flags & 2;
    s.recordsAscending = flags & 4;
    s.finite = r.get<quint64>();
    for (double *v : {&s.lowest, &s.highest, &s.sum, &s.firstFinite, &s.lastFinite})
        *v = r.f64();
    for (Sample *row : {&s.head[0], &s.head[1], &s.tail[0], &s.tail[1]}) {
        row->idopont = r.f64();
        row->avalue = r.f64();
    }
    s.fineCount = r.get<quint32>();
    std::vector<Entry> whole;
    if (!readLevel(r, whole) || whole.size() != 1)
        return false;
    s.whole = whole.front();
    const quint32 levels = r.get<quint32>();
    if (!r.ok || levels > std::size_t(r.end - r.at) / 4)
        return false;
    s.coarse.resize(levels);
    for (auto &level : s.coarse)
        if (!readLevel(r, level))
            return false;
    s.usualStep = r.get<quint32>();
    s.minuteCount = r.get<quint32>();
    return r.ok && readTable(r, s.tens, kSumColumns) && readMinutes(r, s.hours)
           && readMinutes(r, s.days);
}

void putChecksum(QByteArray &part, quint64 seed)
{
    const quint64 sum = SummaryStore::checksum(part.constData(), std::size_t(part.size()), seed);
    Writer{part}.put<quint64>(sum);
}

QByteArray encode(const QByteArray &path, const FileSummary &s)
{
    QByteArray head;
    // Room for every entry at its widest, so that nothing is moved on the way.
    std::size_t entries = 1, levels = 1; // the whole entry
    for (const auto &level : s.coarse)
        entries += level.size(), ++levels;
    head.reserve(qsizetype(256 + path.size() + entries * kWidestEntry + levels * kWidestLevelHead));
    Writer w{head};
    head.append(kMagic, sizeof kMagic);
    w.put<quint32>(kVersion);
    w.put<quint32>(0); // head bytes and fine bytes, set below
    w.put<quint32>(0);
    w.put<quint16>(quint16(SampleOverview::kBucket));
    w.put<quint16>(quint16(SampleOverview::kFan));
    w.put<quint32>(0); // minute bytes, set below
    w.bytes(path);
    writeStamp(w, s.stamp);
    writeFields(w, s);
    QByteArray fine;
    fine.reserve(qsizetype(s.fine.size() * kWidestEntry + kWidestLevelHead + kHashBytes));
    Writer fineWriter{fine};
    writeLevel(fineWriter, s.fine);
    QByteArray minutes;
    Writer minuteWriter{minutes};
    writeMinutes(minuteWriter, s.minutes);
    qToLittleEndian(quint32(head.size() + kHashBytes), head.data() + 12);
    qToLittleEndian(quint32(fine.size() + kHashBytes), head.data() + 16);
    qToLittleEndian(quint32(minutes.size() + kHashBytes), head.data() + 24);
    putChecksum(head, 0);
    const quint64 headSum = qFromLittleEndian<quint64>(head.constData() + head.size() - kHashBytes);
    putChecksum(fine, headSum);
    putChecksum(minutes, headSum);
    return head + fine + minutes;
}

// The part of a summary file read so far and where its parts lie.
struct Opened {
    QFile file;
    QByteArray bytes;
    quint32 headBytes = 0, fineBytes = 0, minuteBytes = 0;
    quint64 headSum = 0;
};

// Reads the head into o.bytes (and whatever follows it within `firstRead`)
// and checks its format and checksum.
bool readHead(Opened &o, qint64 firstRead)
{
    o.bytes.resize(firstRead);
    const qint64 got = o.file.read(o.bytes.data(), firstRead);
    if (got < kPreambleBytes)
        return false;
    o.bytes.resize(got);
    const char *p = o.bytes.constData();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0 || qFromLittleEndian<quint32>(p + 8) != kVersion
        || qFromLittleEndian<quint16>(p + 20) != SampleOverview::kBucket
        || qFromLittleEndian<quint16>(p + 22) != SampleOverview::kFan)
        return false;
    o.headBytes = qFromLittleEndian<quint32>(p + 12);
    o.fineBytes = qFromLittleEndian<quint32>(p + 16);
    o.minuteBytes = qFromLittleEndian<quint32>(p + 24);
    if (o.headBytes < kPreambleBytes + kHashBytes || o.headBytes > kMostBytes
        || o.fineBytes < kHashBytes || o.fineBytes > kMostBytes || o.minuteBytes < kHashBytes
        || o.minuteBytes > kMostBytes)
        return false;
    if (got < o.headBytes) {
        const qint64 rest = o.headBytes - got;
        o.bytes.resize(o.headBytes);
        if (o.file.read(o.bytes.data() + got, rest) != rest)
            return false;
    }
    p = o.bytes.constData();
    o.headSum = qFromLittleEndian<quint64>(p + o.headBytes - kHashBytes);
    return SummaryStore::checksum(p, o.headBytes - kHashBytes) == o.headSum;
}

// The summary of a checked head when it was made of exactly this path and
// stamp; without the fine level.
std::optional<FileSummary> parseHead(const Opened &o, const QByteArray &path,
                                     const FileStamp &stamp)
{
    Reader r{o.bytes.constData() + kPreambleBytes, o.bytes.constData() + o.headBytes - kHashBytes};
    const quint32 pathBytes = r.get<quint32>();
    const char *stored = r.take(pathBytes);
    if (!stored || pathBytes != quint32(path.size())
        || std::memcmp(stored, path.constData(), pathBytes) != 0)
        return std::nullopt;
    FileSummary s;
    s.stamp = readStamp(r);
    if (!r.ok || !(s.stamp == stamp) || !readFields(r, s) || r.at != r.end)
        return std::nullopt;
    return s;
}

// Whether a checked head was made of exactly this path and stamp, without
// reading the rest of it.
bool matchesHead(const Opened &o, const QByteArray &path, const FileStamp &stamp)
{
    Reader r{o.bytes.constData() + kPreambleBytes, o.bytes.constData() + o.headBytes - kHashBytes};
    const quint32 pathBytes = r.get<quint32>();
    const char *stored = r.take(pathBytes);
    return stored && pathBytes == quint32(path.size())
           && std::memcmp(stored, path.constData(), pathBytes) == 0 && readStamp(r) == stamp
           && r.ok;
}

// A file's path in the system's own terms: on Linux its bytes, as
// QFile::encodeName gives them.
fs::path pathOf(const QString &name)
{
#ifdef Q_OS_WIN
    return fs::path(name.toStdWString());
#else
    return fs::path(QFile::encodeName(name).toStdString());
#endif
}

// A path as shown: bytes that are no UTF-8 show as replacement characters.
QString nameOf(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// Opens a summary file to read when it is a regular file. Not blocking, so
// that a pipe in its place is a miss rather than waited on; whether it is
// regular is asked of what was opened.
bool openRegular(QFile &file, const fs::path &path)
{
    const auto mode = QIODevice::ReadOnly | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(nameOf(path));
    return QFileInfo(file.fileName()).isFile() && file.open(mode);
#endif
}

// Creates a file that is not there yet and opens it to write; the reason
// when it cannot.
QString createNew(QFile &file, const fs::path &path)
{
    const auto mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return qt_error_string(errno);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
#else
    file.setFileName(nameOf(path));
    if (!file.open(mode | QIODevice::NewOnly))
        return file.errorString();
#endif
    return {};
}

std::optional<FileSummary> openSummary(Opened &o, const fs::path &file, const QByteArray &path,
                                       const FileStamp &stamp, qint64 firstRead)
{
    if (!openRegular(o.file, file) || !readHead(o, firstRead))
        return std::nullopt;
    return parseHead(o, path, stamp);
}

// Writes the file beside its place and renames it in, so that a reader sees
// the old file or the new one, never a part. It is not synced to the disk:
// a summary lost or cut short by a crash is a miss, made anew, and a sync
// per file would make the first drawing of a year of files take seconds.
QString writeFile(const fs::path &target, const QByteArray &bytes)
{
    fs::path part = target;
    part += ".part-" + QString::number(QRandomGenerator::global()->generate64(), 16).toStdString();
    QFile file;
    if (QString reason = createNew(file, part); !reason.isEmpty()) {
        // The folder may never have been made, or was deleted meanwhile.
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
        if (reason = createNew(file, part); !reason.isEmpty())
            return reason;
    }
    const bool written = file.write(bytes) == bytes.size();
    const QString writeError = file.errorString();
    file.close();
    std::error_code error;
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason = written ? file.errorString() : writeError;
        fs::remove(part, error);
        return reason;
    }
    fs::rename(part, target, error);
    if (!error)
        return {};
    const QString reason = QString::fromLocal8Bit(error.message());
    fs::remove(part, error);
    return reason;
}

} // namespace

fs::path SummaryStore::defaultPath()
{
    const fs::path below = fs::path("Vantrel") / "summaries";
#if defined(Q_OS_LINUX)
    // Qt decodes these as UTF-8: a folder named in other bytes would come
    // back as another folder. Qt's rule, on the bytes as they are.
    if (!QStandardPaths::isTestModeEnabled()) {
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        if (cache.startsWith('/'))
            return fs::path(cache.toStdString()) / below;
        QByteArray home = qgetenv("HOME");
        while (home.size() > 1 && home.endsWith('/'))
            home.chop(1);
        return fs::path(home.startsWith('/') ? home.toStdString() : std::string("/")) / ".cache"
               / below;
    }
#endif
    return pathOf(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)) / below;
}

QString SummaryStore::defaultFolder() { return nameOf(defaultPath()); }

SummaryStore::SummaryStore() : SummaryStore(defaultPath()) {}

SummaryStore::SummaryStore(fs::path folder) : m_path(std::move(folder)), m_folder(nameOf(m_path)) {}

SummaryStore::SummaryStore(const QString &folder) : m_path(pathOf(folder)), m_folder(folder) {}

void SummaryStore::setReporter(std::function<void(const QString &)> reporter)
{
    m_reporter = std::move(reporter);
}

std::optional<FileSummary> SummaryStore::find(const QString &path, const FileStamp &stamp) const
{
    Opened o;
    const QByteArray utf8 = path.toUtf8();
    return openSummary(o, fileFor(utf8), utf8, stamp, kHeadRead);
}

std::optional<std::vector<SummaryStore::Entry>> SummaryStore::fine(const QString &path,
                                                                   const FileStamp &stamp) const
{
    Opened o;
    const QByteArray utf8 = path.toUtf8();
    const auto head = openSummary(o, fileFor(utf8), utf8, stamp, kWholeRead);
    if (!head)
        return std::nullopt;
    const qint64 have = o.bytes.size() - o.headBytes;
    if (have < o.fineBytes) {
        // The fine part did not all come with the head: the file is read up
        // to here, the rest follows.
        o.bytes.resize(qsizetype(o.headBytes) + o.fineBytes);
        char *rest = o.bytes.data() + o.headBytes + have;
        if (o.file.read(rest, o.fineBytes - have) != o.fineBytes - have)
            return std::nullopt;
    }
    const char *part = o.bytes.constData() + o.headBytes;
    const std::size_t size = o.fineBytes - kHashBytes;
    if (checksum(part, size, o.headSum) != qFromLittleEndian<quint64>(part + size))
        return std::nullopt;
    Reader r{part, part + size};
    std::vector<Entry> level;
    if (!readLevel(r, level) || r.at != r.end || level.size() != head->fineCount)
        return std::nullopt;
    return level;
}

std::optional<std::vector<MinuteEntry>> SummaryStore::minutes(const QString &path,
                                                              const FileStamp &stamp) const
{
    // Read for each file of an averaged line: the head is checked, not
    // parsed.
    Opened o;
    const QByteArray utf8 = path.toUtf8();
    if (!openRegular(o.file, fileFor(utf8)) || !readHead(o, kWholeRead)
        || !matchesHead(o, utf8, stamp))
        return std::nullopt;
    const qint64 at = qint64(o.headBytes) + o.fineBytes;
    QByteArray part;
    if (o.bytes.size() >= at + o.minuteBytes) {
        part = o.bytes.mid(at, o.minuteBytes);
    } else {
        part.resize(o.minuteBytes);
        if (!o.file.seek(at) || o.file.read(part.data(), o.minuteBytes) != o.minuteBytes)
            return std::nullopt;
    }
    const std::size_t size = o.minuteBytes - kHashBytes;
    if (checksum(part.constData(), size, o.headSum)
        != qFromLittleEndian<quint64>(part.constData() + size))
        return std::nullopt;
    Reader r{part.constData(), part.constData() + size};
    std::vector<MinuteEntry> minutes;
    if (!readMinutes(r, minutes) || r.at != r.end)
        return std::nullopt;
    return minutes;
}

bool SummaryStore::put(const QString &path, const FileSummary &s)
{
    const QByteArray utf8 = path.toUtf8();
    std::size_t subFolder = 0;
    const fs::path file = fileFor(utf8, &subFolder);
    removeLeftovers(file.parent_path(), subFolder);
    const QString reason = writeFile(file, encode(utf8, s));
    if (reason.isEmpty())
        return true;
    report(QStringLiteral("Az összegzések nem menthetők ide: ") + QDir::toNativeSeparators(m_folder)
           + QStringLiteral(" (") + reason + QStringLiteral(")"));
    return false;
}

// Spread over 256 sub-folders, so that no folder grows to tens of thousands
// of files when years of many lines are summarised.
fs::path SummaryStore::fileFor(const QByteArray &utf8, std::size_t *subFolder) const
{
    const quint64 hash = checksum(utf8.constData(), std::size_t(utf8.size()));
    if (subFolder)
        *subFolder = std::size_t(hash >> 56);
    const std::string name = QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0')).toStdString();
    return m_path / name.substr(0, 2) / (name + ".sum");
}

// A process killed between writing a summary beside its place and renaming
// it in leaves the part behind. Parts of this store's own naming that no
// one wrote for the stale age are such leftovers; anything else is left
// alone. Once per sub-folder and store object: in every run that writes
// there again.
void SummaryStore::removeLeftovers(const fs::path &subFolder, std::size_t number)
{
    if (m_swept[number].exchange(true))
        return;
    static const QRegularExpression part(
        QStringLiteral("^[0-9a-f]{16}\\.sum\\.part-[0-9a-f]{1,16}$"));
    const auto before = fs::file_time_type::clock::now() - m_staleAge;
    std::error_code error;
    for (fs::directory_iterator it(subFolder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code asked;
        if (part.match(nameOf(it->path().filename())).hasMatch()
            && it->symlink_status(asked).type() == fs::file_type::regular
            && it->last_write_time(asked) < before && !asked)
            fs::remove(it->path(), asked);
    }
}

void SummaryStore::report(const QString &message) const
{
    if (m_reporter && !m_reported.exchange(true))
        m_reporter(message);
}

// xxHash64's construction: four lanes over 32-byte stripes, then the tail,
// then a final mix. Several GB/s, and every bit of the input reaches every
// bit of the result.
std::uint64_t SummaryStore::checksum(const char *data, std::size_t size, std::uint64_t seed)
{
    constexpr quint64 P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full,
                      P3 = 0x165667B19E3779F9ull, P4 = 0x85EBCA77C2B2AE63ull,
                      P5 = 0x27D4EB2F165667C5ull;
    const auto round = [](quint64 acc, quint64 in) { return std::rotl(acc + in * P2, 31) * P1; };
    const auto merge = [&](quint64 h, quint64 lane) { return (h ^ round(0, lane)) * P1 + P4; };
    const auto at64 = [](const char *p) { return qFromLittleEndian<quint64>(p); };
    const char *p = data;
    const char *const end = data + size;
    quint64 h;
    if (size >= 32) {
        quint64 v1 = seed + P1 + P2, v2 = seed + P2, v3 = seed, v4 = seed - P1;
        for (; end - p >= 32; p += 32) {
            v1 = round(v1, at64(p));
            v2 = round(v2, at64(p + 8));
            v3 = round(v3, at64(p + 16));
            v4 = round(v4, at64(p + 24));
        }
        h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = seed + P5;
    }
    h += size;
    for (; end - p >= 8; p += 8)
        h = std::rotl(h ^ round(0, at64(p)), 27) * P1 + P4;
    if (end - p >= 4) {
        h = std::rotl(h ^ (quint64(qFromLittleEndian<quint32>(p)) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p)
        h = std::rotl(h ^ (quint64(quint8(*p)) * P5), 11) * P1;
    h = (h ^ (h >> 33)) * P2;
    h = (h ^ (h >> 29)) * P3;
    return h ^ (h >> 32);
}

} // namespace vantrel
