/*
 * Turns the fleet status read from the database into the status tab's rows. load reads each
 * connection's status and its chart id by name, then builds one row per connection with a strip of
 * day cells ending today. Dates and times are shown in the logs' fixed UTC+1 clock, and
 * percentages with a decimal comma. caption and opening read only the rows the last load built, so
 * load must run first. setWatch writes a connection's limit and pause, which the next load shows.
 */
#include "status/StatusBoard.h"
#include "db/Database.h"
#include "stores/ChartStore.h"
#include "stores/ConnectionStore.h"
#include "stores/StatusStore.h"
#include <QDateTime>
#include <QTimeZone>

namespace vantrel {

namespace {

const QTimeZone &logClock()
{
    // A fixed offset of 3600 seconds east of UTC with no daylight saving, so every date shown
    // matches the days logDayOf counts.
    static const QTimeZone zone{int(kLogClockShift)};
    return zone;
}

QString percentText(double share)
{
    // One decimal with a comma: a share of 0.875 gives "87,5 %".
    return QString::number(share * 100.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
           + QStringLiteral(" %");
}

QString dateText(qint64 day)
{
    return QDateTime::fromSecsSinceEpoch(logDayStart(day), logClock())
        .date()
        .toString(QStringLiteral("yyyy-MM-dd"));
}

StatusCell cellOf(const DeviceStatus &d, std::size_t index, qint64 day)
{
    // index counts days from the strip's first; a variable with fewer recorded days than the strip
    // does not count for the later ones.
    StatusCell cell{day, std::nullopt, {}};
    int gaps = 0;
    bool counted = false;
    for (const VariableStatus &v : d.variables)
        if (!v.retired && index < v.days.size()) {
            counted = true;
            gaps += v.days[index].gaps;
        }
    // With no counting variable the cell keeps no completeness and its tip says there is no data.
    if (!counted) {
        cell.tip = dateText(day) + QStringLiteral(": nincs adat");
        return cell;
    }
    cell.completeness = d.completeness(index);
    cell.tip = dateText(day) + QStringLiteral(": ") + percentText(*cell.completeness);
    // Gaps are summed over every counting variable and named only when there is at least one.
    if (gaps > 0)
        cell.tip += QStringLiteral(", ") + QString::number(gaps) + QStringLiteral(" hézag");
    return cell;
}

StatusRow rowOf(const DeviceStatus &d, const QHash<QString, QVariant> &charts, qint64 firstDay,
                int days)
{
    StatusRow row;
    row.connectionId = d.connection.id.toLongLong();
    row.name = d.connection.name;
    // A connection with no chart of its name gets a null id, which makes opening() return none for
    // its days.
    row.chartId = charts.value(d.connection.name);
    row.state = d.state;
    row.lastAttempt = d.kept.lastAttempt;
    row.lastSuccess = d.kept.lastSuccess;
    row.newest = d.newest;
    row.failure = d.kept.failure;
    row.limit = d.limit;
    row.limitSet = d.kept.limit;
    row.paused = d.kept.paused;
    for (int i = 0; i < days; ++i)
        row.cells.push_back(cellOf(d, std::size_t(i), firstDay + i));
    return row;
}

} // namespace

StateTone toneOf(DeviceState state)
{
    switch (state) {
    case DeviceState::Ok: return StateTone::Plain;
    case DeviceState::Late: return StateTone::Warning;
    case DeviceState::Failing:
    case DeviceState::Lost: return StateTone::Error;
    case DeviceState::Paused:
    case DeviceState::Never: return StateTone::Muted;
    }
    // Reached only for a value outside the listed states.
    return StateTone::Plain;
}

QString stateText(DeviceState state)
{
    switch (state) {
    case DeviceState::Ok: return QStringLiteral("rendben");
    case DeviceState::Late: return QStringLiteral("késik");
    case DeviceState::Failing: return QStringLiteral("hibás");
    case DeviceState::Lost: return QStringLiteral("elveszett fájl");
    case DeviceState::Paused: return QStringLiteral("szünetel");
    case DeviceState::Never: return QStringLiteral("még nem volt letöltve");
    }
    return {};
}

QString statusTime(std::optional<qint64> t)
{
    return t ? QDateTime::fromSecsSinceEpoch(*t, logClock())
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
             : QStringLiteral("–");
}

void StatusBoard::load(const Database &db, qint64 now, int days)
{
    // A strip has at least one day, so days of 0 or below give one.
    m_days = std::max(1, days);
    // A database no download has written to yet has no status tables.
    StatusStore(db).prepare();
    const StatusRequest request{now, m_days, scheduleSecondsOf(db)};
    const std::vector<DeviceStatus> devices = readStatus(db, ConnectionStore(db).all(), request);
    const QHash<QString, QVariant> charts = ChartStore(db).chartIdsByName();
    // The strip ends with today's log day: with 30 days and today as day D, it runs from D-29 to
    // D, and cell 0 is the oldest.
    const qint64 firstDay = logDayOf(now) - m_days + 1;
    m_rows.clear();
    for (const DeviceStatus &d : devices)
        m_rows.push_back(rowOf(d, charts, firstDay, m_days));
}

QString StatusBoard::caption() const
{
    int late = 0, faulty = 0;
    for (const StatusRow &r : m_rows) {
        late += r.state == DeviceState::Late;
        // Failing and Lost both count as faulty, being the states with the error tone; with two
        // late devices and one failing device the caption reads "Állapot (2 késik, 1 hibás)".
        faulty += toneOf(r.state) == StateTone::Error;
    }
    QStringList counts;
    if (late > 0)
        counts << QString::number(late) + QStringLiteral(" késik");
    if (faulty > 0)
        counts << QString::number(faulty) + QStringLiteral(" hibás");
    return counts.isEmpty()
               ? QStringLiteral("Állapot")
               : QStringLiteral("Állapot (") + counts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

std::optional<DayOpening> StatusBoard::opening(std::size_t row, std::size_t cell) const
{
    if (row >= m_rows.size() || cell >= m_rows[row].cells.size() || m_rows[row].chartId.isNull())
        return std::nullopt;
    // The chart's keys count the logs' own time, whose days start at its
    // midnight: whole multiples of a day.
    const qint64 day = m_rows[row].cells[cell].day;
    // The keys leave out the clock shift that logDayStart subtracts: day 19000 opens the keys
    // 1641600000 to 1641686400.
    return DayOpening{m_rows[row].chartId, double(day * kDaySeconds),
                      double((day + 1) * kDaySeconds)};
}

void setWatch(const Database &db, qint64 connectionId, double limitHours, bool paused)
{
    const StatusStore store(db);
    store.prepare();
    // Hours become whole seconds with the fraction cut off: 1.5 gives 5400, and 0 stores the
    // default.
    store.setLimit(connectionId, qint64(limitHours * 3600.0), paused);
}

} // namespace vantrel
