#pragma once
#include "records/ConnectionRecord.h"
#include "stores/StatusStore.h"
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vantrel {

class Database;

// What a device's collection is: its state names are also the identifiers
// the command line prints. Paused: the user knows it is down, it is neither
// downloaded nor late. Never: it was not downloaded yet.
enum class DeviceState { Ok, Late, Failing, Lost, Paused, Never };
QString stateId(DeviceState state);
// The exit status the states of many devices give, as monitoring checks
// read it: 0 every one ok or paused (or never downloaded), 1 one late,
// 2 one failing or with a lost file.
int exitStatusOf(DeviceState state);

struct DayFigures {
    qint64 day = 0;     // see logDayOf()
    qint64 covered = 0; // seconds
    qint64 seconds = 0; // of the day that count: all of it, today's up to now
    int gaps = 0;
    std::uint32_t step = 0; // the usual step of the day's files
    double completeness() const { return seconds > 0 ? double(covered) / double(seconds) : 0; }
};

struct VariableStatus {
    QString folder;
    qint64 newest = 0;            // the newest sample (Unix seconds)
    bool retired = false;         // no files for kRetiredAfter: left out of the figures
    std::vector<DayFigures> days; // one per day shown, oldest first
};

struct DeviceStatus {
    ConnectionRecord connection;
    DeviceState state = DeviceState::Never;
    StatusStore::Device kept;
    qint64 limit = 0; // seconds the newest sample may be old
    std::optional<qint64> newest;
    std::vector<StatusStore::Lost> lost;
    std::vector<VariableStatus> variables;
    // A day's completeness over the variables not retired (the mean of theirs).
    double completeness(std::size_t dayIndex) const;
};

struct StatusRequest {
    qint64 now = 0; // Unix seconds
    int days = 30;  // the days shown, today the last
    // The limit of a device that has none set: a day, or three of the
    // schedule's intervals while a schedule runs.
    qint64 scheduleSeconds = 0;
};
inline constexpr qint64 kRetiredAfter = 30 * 86400;
inline constexpr qint64 kDefaultLimit = 86400;

// The status of each connection from the kept tables; throws DbError.
std::vector<DeviceStatus> readStatus(const Database &db,
                                     const std::vector<ConnectionRecord> &connections,
                                     const StatusRequest &request);
// The schedule's interval as kept by the schedule command; 0 when none runs.
qint64 scheduleSecondsOf(const Database &db);
inline constexpr char kScheduleNote[] = "scheduleSeconds";

// The exit status of all of them.
int exitStatusOf(const std::vector<DeviceStatus> &devices);
// The status as a table for people, and as JSON of a fixed schema.
QString statusText(const std::vector<DeviceStatus> &devices, const StatusRequest &request);
QByteArray statusJson(const std::vector<DeviceStatus> &devices, const StatusRequest &request);
// What changed matters for the alarm: the state of each device that is not
// ok, paused or never downloaded, one line each; empty when all are well.
QString alarmSignature(const std::vector<DeviceStatus> &devices);

} // namespace vantrel
