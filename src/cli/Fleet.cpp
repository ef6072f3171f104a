/*
 * Runs one download over every connection record of a database and reports the result per device.
 * checkFleetOptions validates the options first. FleetCommand must then be used in a fixed order:
 * prepare opens the database and picks the records, download runs FleetDownload over the records
 * that are not paused, and result and summary read what that run left behind. m_slot maps each
 * picked record to its fleet index, or to none when the record is paused. m_lists and m_uis hold
 * one entry per record, so record index i also selects that device's progress prefix and kept
 * messages.
 */
#include "cli/Fleet.h"
#include "db/Database.h"
#include "stores/ConnectionStore.h"
#include "stores/StatusStore.h"
#include "usecases/KeepStatus.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <cstdio>

namespace vantrel::cli {

namespace {
// Used when --jobs is absent; it also appears in the --jobs help text.
constexpr int kDefaultJobs = 32;

// The connections the user marked as down: a run neither downloads them nor
// keeps an attempt of theirs.
QSet<qint64> pausedConnections(const Database &db, const std::vector<ConnectionRecord> &records)
{
    const StatusStore store(db);
    store.prepare();
    QSet<qint64> paused;
    for (const ConnectionRecord &r : records)
        if (store.device(r.id.toLongLong()).paused)
            paused.insert(r.id.toLongLong());
    return paused;
}
constexpr int kMaxJobs = 1024;

// Returns 0 for a value that is not an integer or falls outside 1..kMaxJobs (for example "abc",
// "0" or "2000"). checkFleetOptions treats that 0 as the error.
int jobsOption(const QCommandLineParser &args)
{
    if (!args.isSet(QStringLiteral("jobs")))
        return kDefaultJobs;
    bool ok = false;
    const int jobs = args.value(QStringLiteral("jobs")).toInt(&ok);
    return ok && jobs >= 1 && jobs <= kMaxJobs ? jobs : 0;
}
} // namespace

QString checkFleetOptions(const QCommandLineParser &args)
{
    const auto given = [&args](const char *name) { return args.isSet(QString::fromLatin1(name)); };
    if (!given("all")) {
        for (const char *o : {"only", "except", "jobs", "json"})
            if (given(o))
                return QStringLiteral("a --%1 csak az --all mellett adható meg")
                    .arg(QLatin1String(o));
    } else if (given("connection")) {
        return QStringLiteral("az --all vagy a --connection NÉV adható meg, a kettő együtt nem");
    }
    if (given("wait") && given("no-wait"))
        return QStringLiteral("a --wait vagy a --no-wait adható meg, a kettő együtt nem");
    // Without --jobs this check always passes, because the default 32 is never 0.
    if (jobsOption(args) == 0)
        return QStringLiteral("a --jobs értéke 1 és %1 közötti egész szám").arg(kMaxJobs);
    return {};
}

// Only a reference to args is kept, so the parser must outlive the command.
FleetCommand::FleetCommand(const QCommandLineParser &args, const QString &who,
                           StreamProgress::To progress)
    : m_args(args), m_who(who), m_progress(progress),
      m_dbPath(databasePath(args.value(QStringLiteral("db")))),
      m_json(args.isSet(QStringLiteral("json")))
{
}

FleetCommand::~FleetCommand() = default;

int FleetCommand::prepare()
{
    if (!QFileInfo(m_dbPath).isFile()) {
        std::fprintf(stderr, "%s: nincs adatbázis: '%s'\n", qPrintable(m_who),
                     qPrintable(QDir::toNativeSeparators(m_dbPath)));
        return 2;
    }
    // The run's record belongs in the log of the program that owns the
    // database, wherever the command runs from.
    m_core = std::make_unique<Workspace>(QFileInfo(m_dbPath).absolutePath(), &m_ui);
    if (!openDatabase(*m_core, m_ui, m_dbPath, m_who))
        return 1;
    const QStringList only = m_args.values(QStringLiteral("only"));
    const QStringList except = m_args.values(QStringLiteral("except"));
    QSet<QString> named;
    std::vector<ConnectionRecord> all;
    QSet<qint64> paused;
    try {
        all = ConnectionStore(m_core->ZConnection1()).all();
        paused = pausedConnections(m_core->ZConnection1(), all);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s: az adatbázis nem olvasható: '%s': %s\n", qPrintable(m_who),
                     qPrintable(QDir::toNativeSeparators(m_dbPath)), qPrintable(e.message()));
        return 1;
    }
    for (const ConnectionRecord &r : all) {
        named.insert(r.name);
        // An empty --only list takes every record, and --except wins over --only. For example,
        // --only A --except A downloads nothing for A.
        if ((only.isEmpty() || only.contains(r.name)) && !except.contains(r.name)) {
            m_records.push_back(r);
            // Each slot first holds the record's own position, or none when the record is paused.
            // The loop below renumbers the slots densely.
            m_slot.push_back(paused.contains(r.id.toLongLong())
                                 ? std::nullopt
                                 : std::optional<size_t>(m_slot.size()));
        }
    }
    // Fleet indices count the downloaded records alone.
    size_t next = 0;
    // For example, records A, B (paused) and C get slots 0, none, 2, which become 0, none, 1.
    for (std::optional<size_t> &slot : m_slot)
        if (slot)
            slot = next++;
    // Names are checked against every record in the database, not only the picked ones. An unknown
    // name exits with 2 after the picking is already done.
    for (const QString &name : only + except) {
        if (!named.contains(name)) {
            std::fprintf(stderr, "%s: nincs ilyen nevű kapcsolat: '%s'\n", qPrintable(m_who),
                         qPrintable(name));
            return 2;
        }
    }
    return 0;
}

// This reads m_fleet, so it may only be called after download has built the fleet. A paused record
// gets the shared empty result.
const DownloadResult &FleetCommand::result(size_t i)
{
    static const DownloadResult none;
    return m_slot[i] ? m_fleet->downloader(*m_slot[i]).result() : none;
}

void FleetCommand::keepStatuses()
{
    const QDateTime now = QDateTime::currentDateTime();
    // All statuses are kept with one shared timestamp. A status that cannot be stored is told
    // through that device's own interaction, so the message lands among the device's messages in
    // the summary.
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (!m_slot[i])
            continue;
        const QString unkept = keepStatus(m_core->ZConnection1(), m_records[i], result(i),
                                          m_outcomes[i].firstFailure, now);
        if (!unkept.isEmpty())
            m_uis[i].inform(QStringLiteral("Az állapot nem tárolható: ") + unkept);
    }
}

int FleetCommand::download()
{
    const bool wait = !m_args.isSet(QStringLiteral("no-wait"));
    // A new FleetDownload is built on each call. It is rooted at the event log folder and uses the
    // validated --jobs value.
    m_fleet = std::make_unique<FleetDownload>(m_core->log().folder(), jobsOption(m_args), wait);
    std::vector<FleetDownload::Device> devices;
    std::vector<size_t> recordOf; // of each fleet index
    for (size_t i = 0; i < m_records.size(); ++i) {
        const ConnectionRecord &r = m_records[i];
        const QString prefix = QStringLiteral("[") + r.name + QStringLiteral("] ");
        // Both deques get an entry for every record, including paused ones, so their indices match
        // the record indices. Pointers taken with back() stay valid while later elements are
        // added, because appending to a std::deque does not invalidate references to its existing
        // elements.
        m_lists.emplace_back(m_progress, prefix);
        m_uis.emplace_back().prefix = prefix;
        if (m_slot[i]) {
            devices.push_back({r, &m_lists.back(), &m_uis.back()});
            recordOf.push_back(i);
        }
    }
    // The fleet reports the device by its fleet index, and recordOf, captured as a copy, turns
    // that index back into a record index.
    m_fleet->onWaiting = [this, recordOf](size_t i) {
        const ConnectionRecord &r = m_records[recordOf[i]];
        reportWaiting(QStringLiteral("[") + r.name + QLatin1Char(']'), r.savepath);
    };
    QElapsedTimer clock;
    clock.start();
    const std::vector<DeviceOutcome> ran = m_fleet->run(devices);
    // After an interrupt m_outcomes stays empty, so summary lists no devices.
    if (m_fleet->interrupted())
        return 1;
    // Every record starts as Paused. The fleet outcomes, which come in device order, then
    // overwrite the records that actually ran.
    m_outcomes.assign(m_records.size(), DeviceOutcome{DeviceOutcome::Status::Paused, {}, 0, {}});
    for (size_t k = 0; k < ran.size(); ++k)
        m_outcomes[recordOf[k]] = ran[k];
    // This must come after the outcomes are filled in, because keepStatuses reads each record's
    // firstFailure from m_outcomes.
    keepStatuses();
    std::vector<QString> names;
    int status = 0;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const DeviceOutcome &o = m_outcomes[i];
        names.push_back(m_records[i].name);
        QString line = m_records[i].name + QStringLiteral(": ");
        if (o.status == DeviceOutcome::Status::Paused) {
            line += QStringLiteral("szünetel, kihagyva");
        } else if (o.status == DeviceOutcome::Status::Busy) {
            line += QStringLiteral("foglalt, kihagyva");
            // Busy sets 3 only while the status is still 0, and Failed always sets 1. So busy
            // followed by failed gives 1, and failed followed by busy also stays 1.
            status = status == 0 ? 3 : status;
        } else {
            line += QStringLiteral("%1 letöltve, %2 naprakész, %3 hiba, %4 s")
                        .arg(QString::number(o.counts.fetched), QString::number(o.counts.upToDate),
                             QString::number(o.counts.failed), QString::number(o.seconds, 'f', 2));
            if (o.status == DeviceOutcome::Status::Failed)
                status = 1;
        }
        // The per-device line goes out without any connection prefix.
        StreamProgress(m_progress).add(line);
    }
    // The measured time covers the downloads and the status keeping, but not prepare.
    m_seconds = double(clock.elapsed()) / 1000.0;
    const QStringList record = runRecordLines(names, m_outcomes, m_seconds);
    // A separate EventLog on the same folder writes the run's record lines, and any messages it
    // produces go to m_ui.
    EventLog runLog(m_core->log().folder(), &m_ui);
    for (const QString &line : record)
        runLog.LogMessage(line, false);
    return status;
}

QJsonObject FleetCommand::summary(const QString &command, int status,
                                  const std::vector<QJsonObject> &extra) const
{
    QJsonArray devices;
    // Bounding the loop by m_outcomes as well yields an empty device list when download was never
    // run or was interrupted.
    for (size_t i = 0; i < m_records.size() && i < m_outcomes.size(); ++i) {
        const DeviceOutcome &o = m_outcomes[i];
        QJsonObject device{
            {QStringLiteral("name"), m_records[i].name},
            {QStringLiteral("outcome"),
             o.status == DeviceOutcome::Status::Paused   ? QStringLiteral("paused")
             : o.status == DeviceOutcome::Status::Busy   ? QStringLiteral("busy")
             : o.status == DeviceOutcome::Status::Failed ? QStringLiteral("failed")
                                                         : QStringLiteral("done")},
            {QStringLiteral("fetched"), o.counts.fetched},
            {QStringLiteral("upToDate"), o.counts.upToDate},
            {QStringLiteral("failed"), o.counts.failed},
            {QStringLiteral("seconds"), o.seconds},
            {QStringLiteral("messages"), QJsonArray::fromStringList(m_uis[i].texts)}};
        // What the extra entry says is added; its messages follow the device's.
        if (i < extra.size()) {
            // Keys from the extra entry replace the device's keys, except "messages", which is
            // appended. For example, {"chart":true,"messages":["x"]} adds chart and puts "x" after
            // the device's own messages.
            for (auto it = extra[i].begin(); it != extra[i].end(); ++it) {
                if (it.key() != QLatin1String("messages")) {
                    device.insert(it.key(), it.value());
                    continue;
                }
                QJsonArray messages = device.value(it.key()).toArray();
                for (const QJsonValue &m : it.value().toArray())
                    messages.append(m);
                device.insert(it.key(), messages);
            }
        }
        devices.append(device);
    }
    return {{QStringLiteral("command"), command},
            {QStringLiteral("status"), status},
            {QStringLiteral("seconds"), m_seconds},
            {QStringLiteral("connections"), devices},
            {QStringLiteral("messages"), QJsonArray::fromStringList(m_ui.texts)}};
}

QList<Option> sharedFleetOptions()
{
    // --only is not included here, so each command declares it with its own help text.
    return {
        valued("except", "NÉV", "az --all ezt a kapcsolatot kihagyja (többször is megadható)"),
        valued("jobs", "N",
               "az --all legfeljebb N kérése van úton egyszerre (1–1024, alapesetben 32)"),
        flag("wait", "megvárja a mappába író másik letöltést (ez az alapeset)"),
        flag("no-wait", "a mappába író másik letöltés mellett nem tölt le, a készülék foglalt")};
}

} // namespace vantrel::cli
