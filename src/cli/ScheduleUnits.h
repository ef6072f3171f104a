#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The texts of the systemd user units that run the scheduled downloads, and
// their reading back. Nothing here asks systemd anything.
namespace vantrel::cli {

inline constexpr char kScheduleService[] = "vantrel-download.service";
inline constexpr char kScheduleTimer[] = "vantrel-download.timer";

enum class ScheduleInterval { Quarter, Hour, Day };

// "15min", "1h" or "1d" as --every takes them; none for anything else.
std::optional<ScheduleInterval> scheduleInterval(const QString &every);
// "every 15 minutes", "every hour", "every day".
QString intervalText(ScheduleInterval interval);
// The timer's OnCalendar= value, and back (none for a value not written here).
QString onCalendar(ScheduleInterval interval);
std::optional<ScheduleInterval> intervalOfCalendar(const QString &value);

// Why systemd would refuse to run the program at this absolute path: it
// takes no quote, backslash or control character in an executable's path,
// whatever the quoting. Empty when it runs it.
QString executableProblem(const QString &program);

// An ExecStart= value that runs argv as it is: a word that is not plain is
// quoted, so that spaces, quotes, backslashes, "%" and "$" reach the
// program unchanged.
QString execLine(const QStringList &argv);
// The words systemd runs for an ExecStart= value; none when it is malformed
// or leaves something to systemd's substitutions (a "%h" specifier, a
// "$HOME" variable), whose outcome is not known here.
std::optional<QStringList> parseExecLine(const QString &value);

// How long one run of the schedule may take, as a systemd time span: the
// interval less two minutes, one for a run stopped at its limit to end and
// one for the timer's default accuracy, so that it has ended before the
// next run is due.
QString runTimeLimit(ScheduleInterval interval);

// The service unit (a one-shot run of argv, stopped at the interval's run
// time limit) and the timer unit that starts it at the interval, catching
// up on a run missed while the machine was off.
// afterRun: a command run after each run, whether it failed or not (its
// own failure fails nothing); none when empty.
QString serviceUnit(const QStringList &argv, ScheduleInterval interval,
                    const QStringList &afterRun = {});
// The seconds of an interval.
qint64 intervalSeconds(ScheduleInterval interval);
QString timerUnit(ScheduleInterval interval);

// The value of the last `key=` in `[section]` of a unit file's text, lines
// continued by a trailing backslash joined; none when it is not set.
std::optional<QString> unitValue(const QString &unitText, const QString &section,
                                 const QString &key);

// argv as a POSIX shell line, for showing it: a word that a shell would
// split or expand is single-quoted.
QString shellLine(const QStringList &argv);

} // namespace vantrel::cli
