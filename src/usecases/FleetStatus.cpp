/*
 * Turns the kept status tables into each connection's state and figures, and those into text,
 * JSON, an exit status and an alarm signature. readStatus reads each connection's kept record,
 * lost files and per-variable day rows through one StatusStore. It then takes the newest sample of
 * the variables still counted and classifies the device. The text, JSON, exit-status and signature
 * functions only read the DeviceStatus list it returns. Every shown time uses the same
 * fixed-offset zone, so dates and hour texts agree across outputs.
 */
#include "FleetStatus.h"
#include "db/Database.h"
#include "history/Coverage.h"
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace vantrel {

namespace {

const QTimeZone &logClock()
{
    // Built once on first use and shared by every time formatted here, so the text and the JSON
    // show the same clock.
    static const QTimeZone zone{int(kLogClockShift)};
    return zone;
}

QString timeText(qint64 t, Qt::DateFormat format)
{
    return QDateTime::fromSecsSinceEpoch(t, logClock()).toString(format);
}
QString shownTime(std::optional<qint64> t)
{
    // Minute precision; a missing time shows as a dash instead of an empty field.
    return t ? QDateTime::fromSecsSinceEpoch(*t, logClock())
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
             : QStringLiteral("–");
}
QJsonValue jsonTime(std::optional<qint64> t)
{
    // A missing time becomes JSON null rather than an empty string.
    return t ? QJsonValue(timeText(*t, Qt::ISODate)) : QJsonValue();
}
QString dateOf(qint64 day)
{
    // The ISO date of a day number, taken at the day's start in the log clock's zone.
    return QDateTime::fromSecsSinceEpoch(logDayStart(day), logClock()).date().toString(Qt::ISODate);
}

DeviceState stateOf(const DeviceStatus &d, qint64 now)
{
    // The checks run in order of precedence: a paused device is Paused even when failing, and one
    // never attempted is Never before any other test. Age counts only after a clean last attempt
    // with no lost file. With a limit of 86400 s, a newest sample 90000 s old gives Late, and so
    // does no sample at all.
    if (d.kept.paused)
        return DeviceState::Paused;
    if (!d.kept.lastAttempt)
        return DeviceState::Never;
    if (!d.kept.failure.isEmpty())
        return DeviceState::Failing;
    if (!d.lost.empty())
        return DeviceState::Lost;
    if (!d.newest || now - *d.newest > d.limit)
        return DeviceState::Late;
    return DeviceState::Ok;
}

std::vector<VariableStatus> variablesOf(const StatusStore &store, qint64 id, const StatusRequest &r)
{
    const qint64 today = logDayOf(r.now);
    // With days 30 and today D, the first day is D-29, giving thirty rows. A days value below 1
    // still gives one row, today, which appendVariables relies on when it reads days.back().
    const qint64 first = today - std::max(1, r.days) + 1;
    std::vector<VariableStatus> out;
    QHash<QString, std::size_t> index;
    for (const StatusStore::Variable &v : store.variables(id)) {
        // Retired once its newest sample is more than kRetiredAfter seconds before now. Every
        // variable gets a zero-covered row for each shown day, whether or not the store kept a
        // figure for it.
        VariableStatus s{v.folder, v.newest, r.now - v.newest > kRetiredAfter, {}};
        for (qint64 day = first; day <= today; ++day)
            s.days.push_back({day, 0, daySecondsUpTo(day, r.now), 0, 0});
        index.insert(v.folder, out.size());
        out.push_back(std::move(s));
    }
    // Fills in the rows the store kept, skipping a row for a folder no longer among the variables
    // or for a day after today. The index d.day - first relies on days() returning no day before
    // first.
    for (const StatusStore::Day &d : store.days(id, first)) {
        const auto at = index.constFind(d.folder);
        if (at == index.cend() || d.day > today)
            continue;
        DayFigures &f = out[*at].days[std::size_t(d.day - first)];
        // Clamped to the day's counted seconds, so completeness stays at most 1 even when kept
        // coverage runs past now.
        f.covered = std::min(d.covered, f.seconds);
        f.gaps = d.gaps;
        f.step = d.step;
    }
    return out;
}

} // namespace

QString stateId(DeviceState state)
{
    switch (state) {
    case DeviceState::Ok: return QStringLiteral("ok");
    case DeviceState::Late: return QStringLiteral("late");
    case DeviceState::Failing: return QStringLiteral("failing");
    case DeviceState::Lost: return QStringLiteral("lost");
    case DeviceState::Paused: return QStringLiteral("paused");
    case DeviceState::Never: return QStringLiteral("never");
    }
    // Reached only for a value outside the enum.
    return {};
}

int exitStatusOf(DeviceState state)
{
    switch (state) {
    case DeviceState::Late: return 1;
    case DeviceState::Failing:
    case DeviceState::Lost: return 2;
    default: return 0;
    }
}

int exitStatusOf(const std::vector<DeviceStatus> &devices)
{
    // The worst device decides; an empty list gives 0.
    int status = 0;
    for (const DeviceStatus &d : devices)
        status = std::max(status, exitStatusOf(d.state));
    return status;
}

double DeviceStatus::completeness(std::size_t dayIndex) const
{
    double sum = 0;
    int counted = 0;
    // Retired variables and those with no row at that index are left out of both sum and count.
    // For example, counted variables at 0.5 and 1.0 give 0.75; none at all gives 0.
    for (const VariableStatus &v : variables)
        if (!v.retired && dayIndex < v.days.size()) {
            sum += v.days[dayIndex].completeness();
            ++counted;
        }
    return counted > 0 ? sum / counted : 0;
}

qint64 scheduleSecondsOf(const Database &db)
{
    const auto kept = StatusStore(db).note(QString::fromLatin1(kScheduleNote));
    // QString::toLongLong gives 0 for a note that is not a number, which reads as no schedule.
    return kept ? kept->toLongLong() : 0;
}

std::vector<DeviceStatus> readStatus(const Database &db,
                                     const std::vector<ConnectionRecord> &connections,
                                     const StatusRequest &request)
{
    const StatusStore store(db);
    store.prepare();
    // A schedule of 3600 s gives a default limit of 10800 s; without a schedule it is a day. A
    // device's own positive limit overrides either.
    const qint64 defaultLimit =
        request.scheduleSeconds > 0 ? 3 * request.scheduleSeconds : kDefaultLimit;
    std::vector<DeviceStatus> out;
    for (const ConnectionRecord &c : connections) {
        DeviceStatus d;
        d.connection = c;
        const qint64 id = c.id.toLongLong();
        d.kept = store.device(id);
        d.limit = d.kept.limit > 0 ? d.kept.limit : defaultLimit;
        d.lost = store.lost(id);
        d.variables = variablesOf(store, id, request);
        // The device's newest sample is the latest among its counted variables. If all are retired
        // or there are none, it stays empty, and stateOf then calls a cleanly attempted device
        // Late.
        for (const VariableStatus &v : d.variables)
            if (!v.retired && (!d.newest || v.newest > *d.newest))
                d.newest = v.newest;
        d.state = stateOf(d, request.now);
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

QString percent(double share)
{
    // One decimal with a decimal comma: 0.1234 gives "12,3 %".
    return QString::number(share * 100.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
           + QStringLiteral(" %");
}

// The share of the shown days' seconds the variable's records cover.
double periodShare(const VariableStatus &v)
{
    // Sums the seconds over all shown days before dividing, so a short today weighs little. 43200
    // of 86400 yesterday plus 3600 of 3600 today gives 46800/90000, shown as "52,0 %", not the 75
    // % a mean of daily shares would give.
    qint64 covered = 0, seconds = 0;
    for (const DayFigures &d : v.days) {
        covered += d.covered;
        seconds += d.seconds;
    }
    return seconds > 0 ? double(covered) / double(seconds) : 0;
}

void appendVariables(QString &text, const DeviceStatus &d, int days)
{
    for (const VariableStatus &v : d.variables) {
        text += QStringLiteral("  ") + (v.folder.isEmpty() ? QStringLiteral(".") : v.folder)
                + QStringLiteral(": legújabb minta ") + shownTime(v.newest);
        // A retired variable gets only its newest time and a note, with no figures.
        if (v.retired) {
            text += QStringLiteral(", 30 napja nem jött fájl, kimarad\n");
            continue;
        }
        int gaps = 0;
        for (const DayFigures &f : v.days)
            gaps += f.gaps;
        // Safe because variablesOf gives every variable at least one day; the completeness and
        // step shown are today's.
        const DayFigures &today = v.days.back();
        text +=
            QStringLiteral(", %1 nap: %2, ma: %3, hézag: %4, szokásos lépés: %5 s\n")
                .arg(QString::number(days), percent(periodShare(v)), percent(today.completeness()),
                     QString::number(gaps), QString::number(today.step));
    }
}

} // namespace

QString statusText(const std::vector<DeviceStatus> &devices, const StatusRequest &request)
{
    QString text;
    for (const DeviceStatus &d : devices) {
        // The limit is shown in hours to four significant digits: 10800 s gives 3.
        text += d.connection.name + QStringLiteral(": ") + stateId(d.state)
                + QStringLiteral(" (utolsó próba: ") + shownTime(d.kept.lastAttempt)
                + QStringLiteral(", utolsó siker: ") + shownTime(d.kept.lastSuccess)
                + QStringLiteral(", legújabb minta: ") + shownTime(d.newest)
                + QStringLiteral(", határ: ") + QString::number(double(d.limit) / 3600.0, 'g', 4)
                + QStringLiteral(" óra)\n");
        if (!d.kept.failure.isEmpty())
            text += QStringLiteral("  hiba: ") + d.kept.failure + QLatin1Char('\n');
        for (const StatusStore::Lost &l : d.lost)
            text += QStringLiteral("  elveszett: ") + l.remoteAddress + QStringLiteral(" (")
                    + shownTime(l.noticed) + QStringLiteral(")\n");
        // The day count printed in each variable line is request.days as given.
        appendVariables(text, d, request.days);
    }
    return text;
}

QByteArray statusJson(const std::vector<DeviceStatus> &devices, const StatusRequest &request)
{
    QJsonArray connections;
    for (const DeviceStatus &d : devices) {
        QJsonArray lost, variables;
        for (const StatusStore::Lost &l : d.lost)
            lost.append(QJsonObject{{QStringLiteral("remote"), l.remoteAddress},
                                    {QStringLiteral("local"), l.localPath},
                                    {QStringLiteral("noticed"), jsonTime(l.noticed)}});
        for (const VariableStatus &v : d.variables) {
            QJsonArray days;
            for (const DayFigures &f : v.days)
                days.append(QJsonObject{{QStringLiteral("date"), dateOf(f.day)},
                                        {QStringLiteral("covered"), double(f.covered)},
                                        {QStringLiteral("seconds"), double(f.seconds)},
                                        {QStringLiteral("completeness"), f.completeness()},
                                        {QStringLiteral("gaps"), f.gaps},
                                        {QStringLiteral("step"), double(f.step)}});
            variables.append(QJsonObject{{QStringLiteral("folder"), v.folder},
                                         {QStringLiteral("newest"), jsonTime(v.newest)},
                                         {QStringLiteral("retired"), v.retired},
                                         {QStringLiteral("days"), days}});
        }
        connections.append(
            QJsonObject{{QStringLiteral("name"), d.connection.name},
                        {QStringLiteral("state"), stateId(d.state)},
                        {QStringLiteral("lastAttempt"), jsonTime(d.kept.lastAttempt)},
                        {QStringLiteral("lastSuccess"), jsonTime(d.kept.lastSuccess)},
                        {QStringLiteral("failure"),
                         d.kept.failure.isEmpty() ? QJsonValue() : QJsonValue(d.kept.failure)},
                        {QStringLiteral("limitSeconds"), double(d.limit)},
                        {QStringLiteral("paused"), d.kept.paused},
                        {QStringLiteral("newest"), jsonTime(d.newest)},
                        {QStringLiteral("lost"), lost},
                        {QStringLiteral("variables"), variables}});
    }
    // exitStatus is the same worst-device value that exitStatusOf returns for these devices.
    const QJsonObject root{{QStringLiteral("schema"), 1},
                           {QStringLiteral("generated"), jsonTime(request.now)},
                           {QStringLiteral("days"), request.days},
                           {QStringLiteral("exitStatus"), exitStatusOf(devices)},
                           {QStringLiteral("connections"), connections}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString alarmSignature(const std::vector<DeviceStatus> &devices)
{
    // Only Late, Failing and Lost devices add a line, in the order of devices. Two signatures
    // therefore differ when a device enters, leaves or changes among those states.
    QString signature;
    for (const DeviceStatus &d : devices)
        if (exitStatusOf(d.state) > 0)
            signature +=
                d.connection.name + QLatin1Char('=') + stateId(d.state) + QLatin1Char('\n');
    return signature;
}

} // namespace vantrel
