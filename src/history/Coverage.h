#pragma once
#include "records/Coverage.h"
#include <QString>
#include <cstdint>
#include <vector>

namespace vantrel {

// The one rule of what records cover, for the status tables and the
// summaries' minute tables alike, so that the two never disagree. The usual
// step of record times in ascending order: the lower median of the positive
// intervals between them (whole seconds; 0 with fewer than two distinct
// times).
std::uint32_t usualStepOf(const std::vector<qint64> &ascending);

// Where the time the record at k covers ends: at the next record, or one
// usual step after the last; at the record itself (nothing covered) when
// that interval is a gap, more than twice the usual step.
inline qint64 coverEnd(const std::vector<qint64> &ascending, std::size_t k, qint64 usual)
{
    const qint64 at = ascending[k];
    const qint64 next = k + 1 < ascending.size() ? ascending[k + 1] : at + usual;
    return next - at <= 2 * usual ? next : at;
}

// The coverage of record times in any order.
Coverage coverageOf(std::vector<qint64> times);

// The record times of a log file as far as whole records reach; false, with
// the reason in error, when it cannot be read or holds no whole header.
bool readRecordTimes(const QString &path, std::vector<qint64> &times, QString *error = nullptr);

// One day's figures from the covered spans of every file that reaches into
// it (files may overlap: what two cover counts once): the seconds covered
// within the day, and the gaps, holes between covered time that both start
// and end inside the day (a hole across midnight shows in the days'
// coverage, not as a gap of either).
struct DayCover {
    qint64 covered = 0;
    int gaps = 0;
};
DayCover dayCover(qint64 day, std::vector<Span> spans);

// The seconds of a day that count for its completeness: the whole day, or
// up to now for today; 0 for a day to come.
qint64 daySecondsUpTo(qint64 day, qint64 now);

} // namespace vantrel
