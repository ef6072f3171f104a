#pragma once
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "download/FleetDownload.h"
#include "workspace/Workspace.h"
#include <QCommandLineParser>
#include <deque>
#include <memory>
#include <vector>

namespace vantrel::cli {

// What is wrong with the options of a run over every connection record
// (--all, --only, --except, --jobs, --wait, --no-wait); empty when nothing.
QString checkFleetOptions(const QCommandLineParser &args);

// `download --all` and the download of `generate --all`: the connection
// records of a database, devices side by side. Progress lines and a line
// per device go to `progress` (standard output for `download --all`,
// standard error for `generate --all`, whose standard output is the
// statistics') and messages to standard error, each prefixed with its
// connection's name; the run and its failed devices are written to the
// event log beside the database.
class FleetCommand {
public:
    FleetCommand(const QCommandLineParser &args, const QString &who, StreamProgress::To progress);
    ~FleetCommand();
    // Opens the database and picks the devices: 0, or the status to exit with.
    int prepare();
    // Downloads them and prints one line per device in record order: 0 when
    // every device succeeded, 1 when one failed, 3 when some were only busy.
    int download();

    Workspace &core() { return *m_core; }
    size_t size() const { return m_records.size(); }
    const ConnectionRecord &record(size_t i) const { return m_records[i]; }
    const DeviceOutcome &outcome(size_t i) const { return m_outcomes[i]; }
    const DownloadResult &result(size_t i) { return m_fleet->downloader(i).result(); }
    // Messages printed outside the devices' own (counted as failures).
    int messages() const { return m_ui.count; }

private:
    // Keeps each device's status after the run.
    void keepStatuses();
    const QCommandLineParser &m_args;
    QString m_who;
    StreamProgress::To m_progress;
    QString m_dbPath;
    StderrInteraction m_ui;
    std::unique_ptr<Workspace> m_core;
    std::vector<ConnectionRecord> m_records;
    std::deque<StreamProgress> m_lists;
    std::deque<StderrInteraction> m_uis;
    std::unique_ptr<FleetDownload> m_fleet;
    std::vector<DeviceOutcome> m_outcomes;
};

} // namespace vantrel::cli
