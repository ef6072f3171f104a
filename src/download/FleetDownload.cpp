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
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    Slot(const QString &logFolder, const Device &d, HttpEngine &engine)
        : device(d), messages(d.ui), log(logFolder, &messages)
    {
        downloader = std::make_unique<Downloader>(log, *d.list, &engine);
    }
    Device device;
    KeptMessage messages;
    EventLog log;
    std::unique_ptr<Downloader> downloader;
    QTimer retry;
    QElapsedTimer clock;
    bool waitingTold = false;
    bool running = false;
    // The next device of the run with the same save folder, if any.
    std::optional<size_t> next;
};

FleetDownload::FleetDownload(const QString &logFolder, int jobs, bool wait)
    : m_logFolder(logFolder), m_wait(wait), m_engine(std::make_unique<HttpEngine>(jobs)),
      m_admit(std::make_unique<QTimer>())
{
    m_admit->setSingleShot(true);
    m_admit->setInterval(0);
    QObject::connect(m_admit.get(), &QTimer::timeout, m_admit.get(), [this] { admit(); });
}

FleetDownload::~FleetDownload() = default;

Downloader &FleetDownload::downloader(size_t i) { return *m_slots.at(i)->downloader; }

qint64 FleetDownload::openFileLimit()
{
#ifdef Q_OS_UNIX
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < rlim_t(std::numeric_limits<qint64>::max()))
        return qint64(limit.rlim_cur);
#endif
    return std::numeric_limits<qint64>::max();
}

int FleetDownload::devicesFor(qint64 openFileLimit)
{
    // The process's own: standard streams, the database, the event log,
    // libraries, the event loop's own descriptors.
    constexpr qint64 kOwn = 64;
    constexpr qint64 kPerDevice = 1 + 2 * Downloader::kSlots;
    const qint64 devices = (openFileLimit - kOwn) / 2 / kPerDevice;
    return int(std::clamp<qint64>(devices, 1, std::numeric_limits<int>::max()));
}

QString FleetDownload::folderKey(const QString &saveFolder)
{
    if (saveFolder.isEmpty())
        return {};
    // The deepest folder of the path that exists, by its canonical path,
    // and the rest below it as named.
    const QString path = QDir::cleanPath(QFileInfo(saveFolder).absoluteFilePath());
    QString head = path, rest;
    for (;;) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return path;
        rest.prepend(head.mid(slash));
        head.truncate(slash);
    }
}

std::vector<DeviceOutcome> FleetDownload::run(const std::vector<Device> &devices)
{
    m_slots.clear();
    m_waiting.clear();
    m_outcomes.assign(devices.size(), DeviceOutcome());
    m_open = devices.size();
    m_running = 0;
    m_maxRunning = devicesAtOnce > 0 ? devicesAtOnce : devicesFor(openFileLimit());
    m_interrupted = false;
    const auto unlockedWarned = std::make_shared<bool>(false); // once a run
    QHash<QString, size_t> lastOfFolder;
    for (const Device &d : devices) {
        auto slot = std::make_unique<Slot>(m_logFolder, d, *m_engine);
        const size_t i = m_slots.size();
        slot->retry.setSingleShot(true);
        QObject::connect(&slot->retry, &QTimer::timeout, &slot->retry, [this, i] {
            m_waiting.push_front(i);
            admit();
        });
        // A failure is counted before it is logged; a notice (a folder
        // that links back up) is logged with no failure counted.
        slot->log.onLogged = [this, i, downloader = slot->downloader.get()](const QString &text,
                                                                            bool) {
            if (m_outcomes[i].firstFailure.isEmpty() && downloader->counts().failed > 0)
                m_outcomes[i].firstFailure = text;
        };
        slot->downloader->onFinished = [this, i] { ended(i); };
        slot->downloader->http.stallTimeoutMs = stallTimeoutMs;
        slot->downloader->unlockedWarned = unlockedWarned;
        // A device whose folder an earlier one of this run writes follows it.
        const QString key = folderKey(d.record.savepath);
        const auto earlier = key.isEmpty() ? lastOfFolder.end() : lastOfFolder.find(key);
        if (earlier != lastOfFolder.end())
            m_slots[*earlier]->next = i;
        else
            m_waiting.push_back(i);
        if (!key.isEmpty())
            lastOfFolder.insert(key, i);
        m_slots.push_back(std::move(slot));
    }
    QEventLoop loop;
    m_allEnded = [&loop] { loop.quit(); };
    admit();
    if (m_open > 0)
        loop.exec();
    m_allEnded = nullptr;
    m_admit->stop();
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

void FleetDownload::admit()
{
    while (m_running < m_maxRunning && !m_waiting.empty()) {
        const size_t i = m_waiting.front();
        m_waiting.pop_front();
        tryStart(i);
    }
}

void FleetDownload::tryStart(size_t i)
{
    Slot &slot = *m_slots[i];
    slot.clock.start();
    const Downloader::Start started = slot.downloader->start(slot.device.record);
    if (started == Downloader::Start::Started) {
        slot.running = true;
        ++m_running;
        return;
    }
    if (started == Downloader::Start::Finished)
        return ended(i);
    if (!m_wait) {
        m_outcomes[i].status = DeviceOutcome::Status::Busy;
        return ended(i);
    }
    // Another process writes its folder: it gives its turn to the next
    // device and asks again later.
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
        const QString unwritten = writeLastRun(slot.device.record.savepath, slot.device.record.id,
                                               outcome, QDateTime::currentDateTime());
        if (!unwritten.isEmpty())
            slot.log.LogMessage(QStringLiteral("A futás jegyzete nem írható: ") + unwritten, true);
    }
    if (std::exchange(slot.running, false))
        --m_running;
    // The next device of its folder, and whoever waits for room, start once
    // this one has let its folder go.
    if (slot.next)
        m_waiting.push_back(*slot.next);
    m_admit->start();
    if (--m_open == 0 && m_allEnded)
        m_allEnded();
}

namespace {

const QString kLastRunFile = QStringLiteral(".vantrel-last-run");

#ifdef Q_OS_UNIX
// Writes the note into a file of its own beside its place and renames it
// there: a rename replaces a link or a pipe in that place itself, never
// what a link points to, and fails on a folder.
QString replaceNote(const QString &path, const QByteArray &text)
{
    const QByteArray name = QFile::encodeName(path);
    QByteArray staged;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        // Named as a download stages its files, so that one left by a
        // killed process is swept away with theirs.
        staged =
            QFile::encodeName(QFileInfo(path).absolutePath()) + QByteArray("/.vantrel-")
            + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0')
            + ".part";
        fd = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(staged.constData(), name.constData()) != 0)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(staged.constData());
    return QString::fromLocal8Bit(std::strerror(error == 0 ? EIO : error));
}

// The note's bytes, up to a size a note never reaches; none when it is no
// regular file. Not blocking and not following a link, so that a pipe or
// a link in its place is passed over rather than waited on or followed.
QByteArray readNote(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(64 * 1024);
        const ssize_t got = ::read(fd, text.data(), size_t(text.size()));
        text.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    return text;
}
#else
QString replaceNote(const QString &path, const QByteArray &text)
{
    return saveFile(path, [&text](QIODevice &out) {
        return out.write(text) == text.size() ? QString() : out.errorString();
    });
}

QByteArray readNote(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}
#endif

} // namespace

QString writeLastRun(const QString &saveFolder, const QVariant &record,
                     const DeviceOutcome &outcome, const QDateTime &ended)
{
    if (saveFolder.isEmpty() || !QFileInfo(saveFolder).isDir())
        return {};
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
    const QString path = QDir(saveFolder).filePath(kLastRunFile);
    const QString failed = replaceNote(path, text);
    return failed.isEmpty()
               ? QString()
               : QDir::toNativeSeparators(path) + QStringLiteral(" (") + failed + QLatin1Char(')');
}

// The values of the record's note in the folder; none when there is none.
static QHash<QString, QString> lastRunValues(const QString &saveFolder, const QVariant &record)
{
    if (saveFolder.isEmpty() || record.isNull())
        return {};
    QHash<QString, QString> v;
    for (const QByteArray &line : readNote(QDir(saveFolder).filePath(kLastRunFile)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            v.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    const QDateTime ended = QDateTime::fromString(v.value(QStringLiteral("ended")), Qt::ISODate);
    if (v.value(QStringLiteral("record")) != record.toString() || !ended.isValid())
        return {};
    return v;
}

bool lastRunFailed(const QString &saveFolder, const QVariant &record)
{
    const QHash<QString, QString> v = lastRunValues(saveFolder, record);
    return !v.isEmpty() && v.value(QStringLiteral("status")) != QLatin1String("ok");
}

QString lastRunText(const QString &saveFolder, const QVariant &record)
{
    const QHash<QString, QString> v = lastRunValues(saveFolder, record);
    if (v.isEmpty())
        return {};
    const QDateTime ended = QDateTime::fromString(v.value(QStringLiteral("ended")), Qt::ISODate);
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
    int ok = 0, failed = 0, busy = 0, paused = 0, fetched = 0, upToDate = 0;
    QStringList failures;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const DeviceOutcome &o = outcomes[i];
        fetched += o.counts.fetched;
        upToDate += o.counts.upToDate;
        switch (o.status) {
        case DeviceOutcome::Status::Done: ++ok; break;
        case DeviceOutcome::Status::Busy: ++busy; break;
        case DeviceOutcome::Status::Paused: ++paused; break;
        case DeviceOutcome::Status::Failed:
            ++failed;
            failures << QStringLiteral("Összesített letöltés: \"") + names[i]
                            + QStringLiteral("\" letöltése hibás (")
                            + QString::number(o.counts.failed) + QStringLiteral(" hiba): ")
                            + o.firstFailure.simplified();
            break;
        }
    }
    // Paused devices are named only when there are some, so the line of a
    // fleet without any reads as it always did.
    const QString pausedText = paused > 0 ? QStringLiteral(", %1 szünetel").arg(paused) : QString();
    const QString summary =
        QStringLiteral("Összesített letöltés vége: %1 kapcsolat, %2 rendben, %3 hibás, %4 foglalt"
                       "%5; %6 fájl letöltve, %7 naprakész; %8 s.")
            .arg(QString::number(outcomes.size()), QString::number(ok), QString::number(failed),
                 QString::number(busy), pausedText, QString::number(fetched),
                 QString::number(upToDate), QString::number(seconds, 'f', 2));
    return failures << summary;
}

} // namespace vantrel
