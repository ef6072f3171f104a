#pragma once
#include "base/UserInteraction.h"
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "download/FleetDownload.h"
#include "workspace/Workspace.h"
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::cli {

// What is wrong with the options of a run over every connection record
// (--all, --only, --except, --jobs, --wait, --no-wait, --json); empty when
// nothing.
QString checkFleetOptions(const QCommandLineParser &args);
// The options both fleet commands take alike: --except, --jobs, --wait,
// --no-wait.
QList<Option> sharedFleetOptions();

// Prints every message on standard error as StderrInteraction does, and
// keeps its text for the summary of --json.
class KeptInteraction : public StderrInteraction {
public:
    void inform(const QString &text) override
    {
        StderrInteraction::inform(text);
        texts << text;
    }
    QStringList texts;
};

// `download --all` and the download of `generate --all`: the connection
// records of a database, devices side by side. Progress lines and a line
// per device go to `progress` (standard output for `download --all`,
// standard error for `generate --all`, whose standard output is the
// statistics', and for --json, whose standard output is the summary) and
// messages to standard error, each prefixed with its connection's name;
// the run and its failed devices are written to the event log beside the
// database.
class FleetCommand {
public:
    FleetCommand(const QCommandLineParser &args, const QString &who, StreamProgress::To progress);
    ~FleetCommand();
    // Opens the database and picks the devices: 0, or the status to exit with.
    int prepare();
    // Downloads them, except the paused ones, and prints one line per device
    // in record order: 0 when every device succeeded (or was paused), 1 when
    // one failed, 3 when some were only busy.
    int download();

    Workspace &core() { return *m_core; }
    size_t size() const { return m_records.size(); }
    const ConnectionRecord &record(size_t i) const { return m_records[i]; }
    const DeviceOutcome &outcome(size_t i) const { return m_outcomes[i]; }
    // The result of device i's download; an empty one for a paused device.
    const DownloadResult &result(size_t i);
    // Messages printed outside the devices' own (counted as failures).
    int messages() const { return m_ui.count; }
    // Whether the summary goes to standard output as JSON.
    bool json() const { return m_json; }
    // The summary of --json: the command, its exit status, the run's
    // seconds, every device with its name, outcome, counts, seconds and
    // messages (with `extra` added to device i's entry: a chart's), and the
    // messages outside the devices'.
    QJsonObject summary(const QString &command, int status,
                        const std::vector<QJsonObject> &extra = {}) const;
    // Messages kept so far outside the devices' own, to tell which came
    // while one device's chart was made.
    const QStringList &generalMessages() const { return m_ui.texts; }

private:
    // Keeps each device's status after the run.
    void keepStatuses();
    const QCommandLineParser &m_args;
    QString m_who;
    StreamProgress::To m_progress;
    QString m_dbPath;
    bool m_json;
    KeptInteraction m_ui;
    std::unique_ptr<Workspace> m_core;
    std::vector<ConnectionRecord> m_records;
    // Per record: its index in the fleet download, none when it is paused.
    std::vector<std::optional<size_t>> m_slot;
    std::deque<StreamProgress> m_lists;
    std::deque<KeptInteraction> m_uis;
    std::unique_ptr<FleetDownload> m_fleet;
    std::vector<DeviceOutcome> m_outcomes;
    double m_seconds = 0;
};

} // namespace vantrel::cli
