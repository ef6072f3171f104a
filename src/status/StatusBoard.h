#pragma once
#include "usecases/FleetStatus.h"
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace vantrel {

class Database;

// How a state is shown: a warning for a late device, an error for one that
// fails or lost a file, muted for one paused or never downloaded.
enum class StateTone { Plain, Warning, Error, Muted };
StateTone toneOf(DeviceState state);
// The state as the window names it.
QString stateText(DeviceState state);

// One day of a connection's strip: its completeness over the variables
// that count (none when no variable counts: nothing was downloaded, or
// every variable retired) and the text that tells it.
struct StatusCell {
    qint64 day = 0; // see logDayOf()
    std::optional<double> completeness;
    QString tip;
};

// A connection as the status tab shows it.
struct StatusRow {
    qint64 connectionId = 0;
    QString name;
    QVariant chartId; // the chart named after the connection; null when none
    DeviceState state = DeviceState::Never;
    std::optional<qint64> lastAttempt, lastSuccess, newest; // Unix seconds
    QString failure;
    qint64 limit = 0;    // seconds in force
    qint64 limitSet = 0; // seconds set for the connection; 0: the default
    bool paused = false;
    std::vector<StatusCell> cells; // oldest first, today last
};

// What a click on a day opens: the chart and the span of that day in the
// chart's keys (seconds of the logs' own time).
struct DayOpening {
    QVariant chartId;
    double fromKey = 0, toKey = 0;
};

// The status tab's content apart from its widgets: a row per connection
// with its state, figures and a strip of days, and the tab's caption.
class StatusBoard {
public:
    static constexpr int kMonthDays = 30;
    static constexpr int kYearDays = 365;

    // Reads every connection's status as of `now` (Unix seconds) with a
    // strip of `days` days; throws DbError.
    void load(const Database &db, qint64 now, int days);

    const std::vector<StatusRow> &rows() const { return m_rows; }
    int days() const { return m_days; }
    // "Állapot", with the late and faulty devices counted when there are any.
    QString caption() const;
    // The chart and span a day cell opens; none when the connection has no chart.
    std::optional<DayOpening> opening(std::size_t row, std::size_t cell) const;

private:
    std::vector<StatusRow> m_rows;
    int m_days = kMonthDays;
};

// Sets a connection's limit (hours; 0 the default) and pause, as
// `status --limit/--pause` does; throws DbError.
void setWatch(const Database &db, qint64 connectionId, double limitHours, bool paused);

// A figure's time in the logs' own clock, as the tab shows it; "–" for none.
QString statusTime(std::optional<qint64> t);

} // namespace vantrel
