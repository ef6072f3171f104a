#pragma once
#include "Downloader.h"
#include "records/ConnectionRecord.h"
#include <QDateTime>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace vantrel {

class UserInteraction;

// How one device's part of a run ended.
struct DeviceOutcome {
    // Paused: the user marked the device as down, so the run left it alone.
    enum class Status { Done, Failed, Busy, Paused };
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
//
// A device holds its save folder's lock, staging files and connections
// while it runs, so only as many run at once as the process's descriptors
// allow; the others wait their turn. Devices that share a save folder (by
// its canonical path) take turns in record order.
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
    FleetDownload(const QString &logFolder, int jobs, bool wait);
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
    // How many devices may run at once; 0: as many as devicesFor() the
    // process's limit of open files.
    int devicesAtOnce = 0;
    // How many devices can run at once within a limit of open files: each
    // takes its lock and, for each of its requests, a staging file and a
    // connection; half of what the process does not keep for itself is left
    // to the connections kept alive between requests. At least one.
    static int devicesFor(qint64 openFileLimit);
    // The process's limit of open files now; the largest number when unbounded.
    static qint64 openFileLimit();
    // The key under which two spellings of one save folder (a link to it, a
    // trailing separator, one not made yet) are the same folder.
    static QString folderKey(const QString &saveFolder);

private:
    struct Slot;
    void admit();
    void tryStart(size_t i);
    void ended(size_t i);

    QString m_logFolder;
    bool m_wait;
    std::unique_ptr<HttpEngine> m_engine;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<DeviceOutcome> m_outcomes;
    size_t m_open = 0;            // devices not ended yet
    std::deque<size_t> m_waiting; // devices whose turn has come, to start when there is room
    int m_running = 0;            // devices started and not ended
    int m_maxRunning = 1;
    std::unique_ptr<QTimer> m_admit; // admits after the ended device let its folder go
    bool m_interrupted = false;
    std::function<void()> m_allEnded;
};

// What a device's last run over many devices left in its save folder
// (written while the run held the folder), for the connection record id.
// The note is never written through a link: a link in its place is replaced
// (what it points to stays as it was), as is a pipe; a folder in its place
// is not. Returns why it was not written, empty when it was.
QString writeLastRun(const QString &saveFolder, const QVariant &record,
                     const DeviceOutcome &outcome, const QDateTime &ended);
// A line that tells when that run ended and how; empty when the folder
// holds none for the record, or holds something else than a regular file
// in its place.
QString lastRunText(const QString &saveFolder, const QVariant &record);
// Whether that run failed for the record (a note there that says so).
bool lastRunFailed(const QString &saveFolder, const QVariant &record);

// The lines a run over many devices leaves in the event log: one for the
// run, one for each device that failed.
QStringList runRecordLines(const std::vector<QString> &names,
                           const std::vector<DeviceOutcome> &outcomes, double seconds);

} // namespace vantrel
