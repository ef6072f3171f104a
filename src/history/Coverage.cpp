/*
 * Turns record times into covered spans. usualStepOf finds the typical interval between records,
 * coverEnd decides how far each record reaches, and cover merges those reaches into disjoint
 * spans. readRecordTimes takes the big-endian times from a log file. dayCover clips spans to one
 * day to count covered seconds and gaps, and daySecondsUpTo gives the seconds that day is measured
 * against.
 */
#include "Coverage.h"
#include "import/LogReader.h"
#include <QFile>
#include <algorithm>
#include <array>
#include <limits>

namespace vantrel {

namespace {

void cover(std::vector<Span> &spans, qint64 from, qint64 to)
{
    // An empty reach, which coverEnd gives for a record before a gap, adds nothing.
    if (to <= from)
        return;
    // Calls must come in ascending order of from. A span that touches or overlaps the last one
    // extends it: last (0,10), then cover(10,15), gives (0,15).
    if (!spans.empty() && spans.back().second >= from)
        spans.back().second = std::max(spans.back().second, to);
    else
        spans.emplace_back(from, to);
}

} // namespace

// Small steps are counted in a table, the rare larger ones kept aside: no
// sort of a day's 86,400 steps.
std::uint32_t usualStepOf(const std::vector<qint64> &ascending)
{
    constexpr qint64 kSmall = 256;
    std::array<std::size_t, kSmall> small{};
    std::vector<qint64> large;
    std::size_t steps = 0;
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        const qint64 step = ascending[i] - ascending[i - 1];
        // Repeated or backward times are not steps and do not count.
        if (step <= 0)
            continue;
        ++steps;
        if (step < kSmall)
            ++small[std::size_t(step)];
        else
            large.push_back(step);
    }
    if (steps == 0)
        return 0;
    // Example: steps 1,1,2,5 give steps = 4 and rank = 1; small[1] is 2, so 1 is returned.
    std::size_t rank = (steps - 1) / 2; // the lower median's place among the steps
    for (qint64 step = 1; step < kSmall; ++step) {
        if (rank < small[std::size_t(step)])
            return std::uint32_t(step);
        rank -= small[std::size_t(step)];
    }
    // If the small table did not reach the rank, the rest of the rank indexes the large steps;
    // nth_element puts the rank-th smallest there, clamped to the uint32 range.
    const auto at = large.begin() + std::ptrdiff_t(rank);
    std::nth_element(large.begin(), at, large.end());
    return std::uint32_t(std::min<qint64>(*at, std::numeric_limits<std::uint32_t>::max()));
}

Coverage coverageOf(std::vector<qint64> times)
{
    Coverage c;
    if (times.empty())
        return c;
    // coverEnd and cover both need ascending times.
    if (!std::is_sorted(times.begin(), times.end()))
        std::sort(times.begin(), times.end());
    c.records = times.size();
    c.first = times.front();
    c.last = times.back();
    c.usualStep = usualStepOf(times);
    const qint64 usual = c.usualStep;
    for (std::size_t k = 0; k < times.size(); ++k)
        cover(c.spans, times[k], coverEnd(times, k, usual));
    return c;
}

bool readRecordTimes(const QString &path, std::vector<qint64> &times, QString *error)
{
    times.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() < kHeaderSize) {
        if (error)
            *error = f.error() != QFileDevice::NoError ? f.errorString()
                                                       : QStringLiteral("nincs teljes fejléce");
        return false;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    // A trailing partial record is ignored.
    const qsizetype count = (bytes.size() - kHeaderSize) / kRecordSize;
    times.reserve(std::size_t(count));
    for (qsizetype k = 0; k < count; ++k) {
        const unsigned char *r = p + kHeaderSize + k * kRecordSize;
        // The first four bytes of a record are the time, big-endian and read as signed.
        const quint32 raw = quint32(r[0]) << 24 | quint32(r[1]) << 16 | quint32(r[2]) << 8 | r[3];
        times.push_back(qint32(raw));
    }
    return true;
}

DayCover dayCover(qint64 day, std::vector<Span> spans)
{
    const qint64 from = logDayStart(day), to = from + kDaySeconds;
    // Sorted by start, the union can be tracked by its end alone.
    std::sort(spans.begin(), spans.end());
    DayCover d;
    // This sentinel marks that no time of this day is covered yet.
    qint64 end = std::numeric_limits<qint64>::min(); // of the union so far, within the day
    for (const Span &s : spans) {
        const qint64 a = std::max(s.first, from), b = std::min(s.second, to);
        if (b <= a)
            continue;
        if (end == std::numeric_limits<qint64>::min()) {
            d.covered += b - a;
            end = b;
        } else if (a > end) {
            ++d.gaps; // a hole that started after covered time of this day
            d.covered += b - a;
            end = b;
        } else if (b > end) {
            d.covered += b - end;
            end = b;
        }
    }
    return d;
}

qint64 daySecondsUpTo(qint64 day, qint64 now)
{
    const qint64 from = logDayStart(day);
    // A day still to come gives 0, and a past day gives the whole day.
    return std::clamp<qint64>(now - from, 0, kDaySeconds);
}

} // namespace vantrel
