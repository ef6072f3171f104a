#pragma once
#include "Downloader.h"
#include "db/Tables.h"
#include <QDateTime>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

class UserInteraction;

// How one device's part of a run ended.
struct DeviceOutcome {
    enum class Status { Done, Failed, Busy };
    Status status = Status::Done;
    Downloader::Counts counts;
    double seconds = 0;   // from the start of its download (its lock taken) to its end
    QString firstFailure; // the first failure it reported
};

// Downloads many connection records side by side in one event loop. Each
// device keeps what a single download promises (at most Downloader::kSlots
// requests in flight, its own silence clock, files landing whole); all of
// them together have at most `jobs` requests on the wire. A device that
// fails or falls silent costs the others nothing but its own slots.
class FleetDownload {
public:
    struct Device {
        ConnectionRecord record;
        ProgressList *list;  // its progress lines
        UserInteraction *ui; // its messages
    };
    // Messages and failures go to the event log in logFolder. wait: a device
    // whose save folder another process is downloading waits for it, else
    // it is skipped as busy.
    FleetDownload(Database &db, Table &loadTable, const QString &logFolder, int jobs, bool wait);
    ~FleetDownload();

    // Runs until every device ended, or the application quits (then what
    // runs is dropped without a word and interrupted() tells).
    std::vector<DeviceOutcome> run(const std::vector<Device> &devices);
    bool interrupted() const { return m_interrupted; }
    // How long a device may send nothing before its requests fail.
    int stallTimeoutMs = 30000;
    // A device waits for another process's download of its save folder
    // (called once per device).
    std::function<void(size_t device)> onWaiting;
    // Device i's downloader, as its download left it.
    Downloader &downloader(size_t i);

private:
    struct Slot;
    void tryStart(size_t i);
    void ended(size_t i);

    Database &m_db;
    Table &m_loadTable;
    QString m_logFolder;
    bool m_wait;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<DeviceOutcome> m_outcomes;
    size_t m_open = 0; // devices not ended yet
    bool m_interrupted = false;
    std::function<void()> m_allEnded;
};

// What a device's last run over many devices left in its save folder
// (written while the run held the folder), for the connection record id.
void writeLastRun(const QString &saveFolder, const QVariant &record, const DeviceOutcome &outcome,
                  const QDateTime &ended);
// A line that tells when that run ended and how; empty when the folder
// holds none for the record.
QString lastRunText(const QString &saveFolder, const QVariant &record);

// The lines a run over many devices leaves in the event log: one for the
// run, one for each device that failed.
QStringList runRecordLines(const std::vector<QString> &names,
                           const std::vector<DeviceOutcome> &outcomes, double seconds);

} // namespace vantrel
