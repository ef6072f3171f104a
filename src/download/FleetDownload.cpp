#include "FleetDownload.h"
#include "base/SaveFile.h"
#include "base/UserInteraction.h"
#include "eventlog/EventLog.h"
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

namespace vantrel {

// Passes a device's messages on and keeps the last one: the reason of a
// failure that is shown without being logged (a refused address, a
// missing setting).
class KeptMessage : public UserInteraction {
public:
    explicit KeptMessage(UserInteraction *to) : m_to(to) {}
    void inform(const QString &text) override
    {
        last = text;
        m_to->inform(text);
    }
    Button ask(const Question &question) override { return m_to->ask(question); }
    QString last;

private:
    UserInteraction *m_to;
};

struct FleetDownload::Slot {
    Slot(Database &db, Table &loadTable, const QString &logFolder, const Device &d,
         HttpEngine &engine)
        : device(d), messages(d.ui), log(logFolder, &messages)
    {
        downloader = std::make_unique<Downloader>(db, loadTable, log, *d.list, &engine);
    }
    Device device;
    KeptMessage messages;
    EventLog log;
    std::unique_ptr<Downloader> downloader;
    QTimer retry;
    QElapsedTimer clock;
    bool waitingTold = false;
};

FleetDownload::FleetDownload(Database &db, Table &loadTable, const QString &logFolder, int jobs,
                             bool wait)
    : m_db(db), m_loadTable(loadTable), m_logFolder(logFolder), m_wait(wait),
      m_engine(std::make_unique<HttpEngine>(jobs))
{
}

FleetDownload::~FleetDownload() = default;

Downloader &FleetDownload::downloader(size_t i) { return *m_slots.at(i)->downloader; }

std::vector<DeviceOutcome> FleetDownload::run(const std::vector<Device> &devices)
{
    m_slots.clear();
    m_outcomes.assign(devices.size(), DeviceOutcome());
    m_open = devices.size();
    m_interrupted = false;
    for (const Device &d : devices) {
        auto slot = std::make_unique<Slot>(m_db, m_loadTable, m_logFolder, d, *m_engine);
        const size_t i = m_slots.size();
        slot->retry.setSingleShot(true);
        QObject::connect(&slot->retry, &QTimer::timeout, &slot->retry, [this, i] { tryStart(i); });
        // A failure is counted before it is logged; a notice (a folder
        // that links back up) is logged with no failure counted.
        slot->log.onLogged = [this, i, downloader = slot->downloader.get()](const QString &text,
                                                                            bool) {
            if (m_outcomes[i].firstFailure.isEmpty() && downloader->counts().failed > 0)
                m_outcomes[i].firstFailure = text;
        };
        slot->downloader->onFinished = [this, i] { ended(i); };
        slot->downloader->http.stallTimeoutMs = stallTimeoutMs;
        m_slots.push_back(std::move(slot));
    }
    QEventLoop loop;
    m_allEnded = [&loop] { loop.quit(); };
    for (size_t i = 0; i < m_slots.size(); ++i)
        tryStart(i);
    if (m_open > 0)
        loop.exec();
    m_allEnded = nullptr;
    if (m_open > 0) {
        // The application is quitting.
        m_interrupted = true;
        for (const auto &slot : m_slots) {
            slot->retry.stop();
            slot->downloader->abort();
        }
    }
    return m_outcomes;
}

void FleetDownload::tryStart(size_t i)
{
    Slot &slot = *m_slots[i];
    const ConnectionRecord &r = slot.device.record;
    slot.clock.start();
    const Downloader::Start started =
        slot.downloader->start(r.url, r.ipAddress, r.port, r.extension, r.savepath, r.id);
    if (started == Downloader::Start::Started)
        return;
    if (started == Downloader::Start::Finished)
        return ended(i);
    if (!m_wait) {
        m_outcomes[i].status = DeviceOutcome::Status::Busy;
        return ended(i);
    }
    if (!std::exchange(slot.waitingTold, true) && onWaiting)
        onWaiting(i);
    slot.retry.start(Downloader::kBusyRetryMs);
}

void FleetDownload::ended(size_t i)
{
    Slot &slot = *m_slots[i];
    DeviceOutcome &outcome = m_outcomes[i];
    if (outcome.status != DeviceOutcome::Status::Busy) {
        outcome.counts = slot.downloader->counts();
        outcome.seconds = double(slot.clock.elapsed()) / 1000.0;
        if (outcome.counts.failed > 0) {
            outcome.status = DeviceOutcome::Status::Failed;
            if (outcome.firstFailure.isEmpty())
                outcome.firstFailure = slot.messages.last;
        }
        writeLastRun(slot.device.record.savepath, slot.device.record.id, outcome,
                     QDateTime::currentDateTime());
    }
    if (--m_open == 0 && m_allEnded)
        m_allEnded();
}

namespace {
const QString kLastRunFile = QStringLiteral(".vantrel-last-run");
}

void writeLastRun(const QString &saveFolder, const QVariant &record, const DeviceOutcome &outcome,
                  const QDateTime &ended)
{
    if (saveFolder.isEmpty() || !QFileInfo(saveFolder).isDir())
        return;
    QByteArray text;
    const auto put = [&text](const char *key, const QString &value) {
        text += QByteArray(key) + '=' + value.simplified().toUtf8() + '\n';
    };
    put("record", record.toString());
    put("ended", ended.toString(Qt::ISODate));
    put("status", outcome.status == DeviceOutcome::Status::Failed ? QStringLiteral("failed")
                                                                  : QStringLiteral("ok"));
    put("fetched", QString::number(outcome.counts.fetched));
    put("upToDate", QString::number(outcome.counts.upToDate));
    put("failed", QString::number(outcome.counts.failed));
    put("seconds", QString::number(outcome.seconds, 'f', 2));
    put("failure", outcome.firstFailure);
    // Only a note: a folder that cannot take it loses nothing of the run.
    saveFile(QDir(saveFolder).filePath(kLastRunFile), [&text](QIODevice &out) {
        return out.write(text) == text.size() ? QString() : out.errorString();
    });
}

QString lastRunText(const QString &saveFolder, const QVariant &record)
{
    if (saveFolder.isEmpty() || record.isNull())
        return {};
    QFile file(QDir(saveFolder).filePath(kLastRunFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> v;
    for (const QByteArray &line : file.read(64 * 1024).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            v.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    const QDateTime ended = QDateTime::fromString(v.value(QStringLiteral("ended")), Qt::ISODate);
    if (v.value(QStringLiteral("record")) != record.toString() || !ended.isValid())
        return {};
    const QString when = QStringLiteral("Utolsó összesített letöltés: ")
                         + ended.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"))
                         + QStringLiteral(", ");
    const QString counts =
        QStringLiteral("%1 fájl letöltve, %2 naprakész, %3 s")
            .arg(v.value(QStringLiteral("fetched")), v.value(QStringLiteral("upToDate")),
                 v.value(QStringLiteral("seconds")));
    if (v.value(QStringLiteral("status")) == QLatin1String("ok"))
        return when + QStringLiteral("rendben (") + counts + QStringLiteral(").");
    return when + QStringLiteral("hibás (") + counts + QStringLiteral(", ")
           + v.value(QStringLiteral("failed")) + QStringLiteral(" hiba): ")
           + v.value(QStringLiteral("failure"));
}

QStringList runRecordLines(const std::vector<QString> &names,
                           const std::vector<DeviceOutcome> &outcomes, double seconds)
{
    int ok = 0, failed = 0, busy = 0, fetched = 0, upToDate = 0;
    QStringList failures;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const DeviceOutcome &o = outcomes[i];
        fetched += o.counts.fetched;
        upToDate += o.counts.upToDate;
        switch (o.status) {
        case DeviceOutcome::Status::Done: ++ok; break;
        case DeviceOutcome::Status::Busy: ++busy; break;
        case DeviceOutcome::Status::Failed:
            ++failed;
            failures << QStringLiteral("Összesített letöltés: \"") + names[i]
                            + QStringLiteral("\" letöltése hibás (")
                            + QString::number(o.counts.failed) + QStringLiteral(" hiba): ")
                            + o.firstFailure.simplified();
            break;
        }
    }
    const QString summary =
        QStringLiteral("Összesített letöltés vége: %1 kapcsolat, %2 rendben, %3 hibás, %4 foglalt; "
                       "%5 fájl letöltve, %6 naprakész; %7 s.")
            .arg(QString::number(outcomes.size()), QString::number(ok), QString::number(failed),
                 QString::number(busy), QString::number(fetched), QString::number(upToDate),
                 QString::number(seconds, 'f', 2));
    return failures << summary;
}

} // namespace vantrel
