// Downloads of many devices and what guards their save folders: the folder
// lock, the run notes, turns taken by devices that share a folder or wait
// for descriptors, and the copies a download keeps.
#include "base/FolderLock.h"
#include "common/DownloadFiles.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "db/Database.h"
#include "db/Table.h"
#include "download/ConnectionCheck.h"
#include "download/Downloader.h"
#include "download/FleetDownload.h"
#include "download/LinkRules.h"
#include "workspace/Workspace.h"
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vantrel;
using testfiles::given;
using testfiles::readFile;
using testfiles::writeFile;
using testserver::Server;

// Every file below root, links that lead nowhere and pipes included.
QStringList filesBelow(const QString &root) { return testfiles::filesBelow(root, QDir::System); }

namespace {

const QString kBase = QStringLiteral("/LOG/");

// Counts the devices between the start of their download (the list is
// cleared) and its end (its closing line).
struct Running {
    int now = 0;
    int most = 0;
};

class RecordingList : public ProgressList {
public:
    void clear() override
    {
        m_lines.clear();
        if (running && ++running->now > running->most)
            running->most = running->now;
    }
    void add(const QString &line) override
    {
        m_lines << line;
        if (running && line == QStringLiteral("Letöltés kész."))
            --running->now;
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}
    Running *running = nullptr;

private:
    QStringList m_lines;
};

QByteArray oneRecord(quint32 value) { return testlog::logBytes(true, {{1577836800, value}}); }

#ifdef Q_OS_UNIX
bool isRegular(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Runs fn on a thread of its own; false when it has not ended within the
// time, which then lets a pipe's opener go (so that the process can end).
bool endsWithin(int ms, const std::function<void()> &fn, const QString &pipe)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, fn] {
        fn();
        *done = true;
    }).detach();
    QElapsedTimer t;
    t.start();
    while (!*done && t.elapsed() < ms)
        QThread::msleep(10);
    if (*done)
        return true;
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    t.start();
    while (!*done && t.elapsed() < 5000)
        QThread::msleep(10);
    return false;
}

// The descriptor the next open would get.
int nextDescriptor()
{
    const int fd = ::dup(0);
    ::close(fd);
    return fd;
}
#endif

// A connection record as a stored row, past the form's checks.
void addRecord(Table &T, const QString &name, const QString &port, const QString &save,
               const QString &extension = QStringLiteral(".dat"))
{
    T.append();
    T.setValue(QStringLiteral("name"), name);
    T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    T.setValue(QStringLiteral("Port"), port);
    T.setValue(QStringLiteral("url"), kBase);
    T.setValue(QStringLiteral("Extension"), extension);
    T.setValue(QStringLiteral("savepath"), save);
    T.post();
}

struct CliRun {
    int status = -1;
    QStringList out;
    QStringList err;
    // What --json printed: the summary of the run.
    QJsonObject summary() const
    {
        return QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
    }
    // Each device of that summary as "name outcome fetched/upToDate/failed
    // messages", and the messages outside the devices'.
    QStringList devices() const
    {
        QStringList list;
        for (const QJsonValue &v : summary().value("connections").toArray()) {
            const QJsonObject d = v.toObject();
            list << QStringLiteral("%1 %2 %3/%4/%5 %6")
                        .arg(d.value("name").toString(), d.value("outcome").toString())
                        .arg(d.value("fetched").toInt())
                        .arg(d.value("upToDate").toInt())
                        .arg(d.value("failed").toInt())
                        .arg(d.value("messages").toArray().size());
        }
        return list;
    }
};

CliRun runCli(const QStringList &args, const std::function<void()> &inChild = {})
{
    QProcess p;
    if (inChild)
        p.setChildProcessModifier(inChild);
    p.start(qEnvironmentVariable("VANTREL_CLI"), args);
    CliRun run;
    if (!p.waitForFinished(240000))
        return run;
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}

} // namespace

class TestFleet : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    QString device() const { return dir.filePath(QStringLiteral("device")); }
    QString save() const { return dir.filePath(QStringLiteral("save")); }
    // Device i of a fleet on one server: named by its number, saving into a
    // folder of that name.
    ConnectionRecord numbered(int i, const Server &server) const
    {
        return {i + 1,
                QString::number(i),
                server.url(),
                QString::number(server.port),
                kBase,
                ".dat",
                save() + "/" + QString::number(i)};
    }

    // Two variable folders, three log files.
    void makeDevice()
    {
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        const QString log = device() + kBase;
        QVERIFY(writeFile(log + "V1/d200101.dat", oneRecord(1)));
        QVERIFY(writeFile(log + "V1/d200102.dat", oneRecord(2)));
        QVERIFY(writeFile(log + "V2/d200101.dat", oneRecord(3)));
    }

private Q_SLOTS:
    void init() { ui.messages.clear(); }

    // A copy written after its day is kept only when it is whole: a header
    // and whole records. The rule is the log files' own.
    void cutCopiesAreFetchedAgain()
    {
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        const QString log = device() + kBase + "V/";
        const QDateTime later(QDate(2020, 3, 1), QTime(12, 0));
        const QByteArray local = oneRecord(7); // another copy than the device's
        const struct {
            const char *name;
            QByteArray localCopy;
            bool fetched;
        } cases[] = {
            {"d200101.dat", local, false},
            {"d200102.dat", testlog::logBytes(true, {{1, 1}}, 5), true},         // a record cut
            {"d200103.dat", QByteArray(), true},                                 // emptied
            {"d200104.dat", testlog::logBytes(true, {}), false},                 // no records yet
            {"d200105.dat", local.left(7), true},                                // header cut
            {"D200106.DAT", testlog::logBytes(true, {{1, 1}, {2, 2}}, 8), true}, // capitals
            {"d200107.csv", QByteArray("1,2"), false},                           // no log file
        };
        for (const auto &c : cases) {
            QVERIFY(writeFile(log + c.name, oneRecord(1) + oneRecord(1).mid(12)));
            QVERIFY(writeFile(save() + "/V/" + c.name, c.localCopy, later));
        }
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        Workspace core(dir.path(), &ui);
        RecordingList list;
        Downloader d(core.log(), list);
        for (const char *extension : {".dat", ".csv"})
            d.download(given(kBase, server.url(), QString::number(server.port), extension, save()));
        QCOMPARE(ui.messages, QStringList());
        for (const auto &c : cases) {
            const QByteArray now = readFile(save() + "/V/" + c.name);
            QVERIFY2((now == readFile(log + c.name)) == c.fetched, c.name);
            if (!c.fetched)
                QCOMPARE(now, c.localCopy);
        }
    }

    // The lock file is never reached through a link: a link in its place
    // goes (what it points to stays as it was) and the lock is a file of
    // its own, which excludes others and goes when let go.
    void lockFileIsNeverALink_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file outside") << false;
        QTest::newRow("dangling link") << true;
    }
    void lockFileIsNeverALink()
    {
#ifdef Q_OS_UNIX
        QFETCH(bool, dangling);
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        const QString outside = dir.filePath("outside");
        QFile::remove(outside);
        if (!dangling)
            QVERIFY(writeFile(outside, "theirs"));
        const QString lockFile = save() + "/" + FolderLock::kFileName;
        QVERIFY(QFile::link(outside, lockFile));
        FolderLock lock, other;
        QCOMPARE(lock.tryTake(save()), FolderLock::Outcome::Taken);
        QVERIFY(isRegular(lockFile));
        QCOMPARE(other.tryTake(save()), FolderLock::Outcome::Busy);
        QCOMPARE(QFileInfo::exists(outside), !dangling);
        if (!dangling)
            QCOMPARE(readFile(outside), QByteArray("theirs"));
        lock.release();
        QCOMPARE(filesBelow(save()), QStringList());
        QCOMPARE(QFileInfo::exists(outside), !dangling);
#else
        QSKIP("links of this kind are a Unix matter");
#endif
    }

    // A lock that cannot be taken fails the device with the reason, before
    // any request; it does not go on unlocked. A pipe in the lock's place
    // does not hold it up.
    void lockFailureFailsTheDevice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString notRegular = QStringLiteral("A zárolófájl (.vantrel.lock) helyén nem "
                                                  "szabályos fájl áll");
        QTest::newRow("a folder in its place") << "folder" << notRegular;
        QTest::newRow("a pipe in its place") << "pipe" << notRegular;
        QTest::newRow("a read-only save folder") << "read-only"
                                                 << "A mappa nem írható";
    }
    void lockFailureFailsTheDevice()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "read-only" && ::geteuid() == 0)
            QSKIP("a read-only folder does not stop the superuser");
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        QVERIFY(QDir().mkpath(save()));
        const QString lockFile = save() + "/" + FolderLock::kFileName;
        if (kind == "folder")
            QVERIFY(QDir().mkpath(lockFile));
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(save()).constData(), 0555), 0);
        const auto writable =
            qScopeGuard([this] { ::chmod(QFile::encodeName(save()).constData(), 0755); });
        Workspace core(dir.path(), &ui);
        RecordingList list;
        Downloader d(core.log(), list);
        d.download(given(kBase, server.url(), QString::number(server.port), ".dat", save()));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY2(ui.messages[0].startsWith("A mentés mappája nem zárolható, a letöltés nem indult "
                                           "el: "
                                           + save() + "\r\r" + reason),
                 qPrintable(ui.messages[0]));
        QCOMPARE(d.counts().failed, 1);
        QCOMPARE(d.counts().fetched, 0);
        QVERIFY(!d.whole());
        QCOMPARE(list.lines().last(), QStringLiteral("Letöltés kész."));
        QCOMPARE(filesBelow(save()),
                 kind == "pipe" ? QStringList{FolderLock::kFileName} : QStringList());
#else
        QSKIP("POSIX file types only");
#endif
    }

    // No descriptor left: the lock says so, in its own words.
    void lockWithoutDescriptors()
    {
#ifdef Q_OS_UNIX
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        struct rlimit was {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &was), 0);
        const auto restore = qScopeGuard([&was] { ::setrlimit(RLIMIT_NOFILE, &was); });
        FolderLock lock;
        struct rlimit none = was;
        none.rlim_cur = rlim_t(nextDescriptor());
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const FolderLock::Outcome outcome = lock.tryTake(save());
        ::setrlimit(RLIMIT_NOFILE, &was);
        QCOMPARE(outcome, FolderLock::Outcome::Failed);
        QVERIFY2(lock.reason().startsWith("Túl sok a nyitott fájl"), qPrintable(lock.reason()));
        QCOMPARE(lock.tryTake(save()), FolderLock::Outcome::Taken);
#else
        QSKIP("POSIX limits only");
#endif
    }

    // A file system that takes no locks (a network share) keeps working:
    // every device is downloaded, unlocked, and the run says so once.
    void foldersWithoutLocks_data()
    {
        QTest::addColumn<int>("failing");
        QTest::newRow("no locks available") << int(ENOLCK);
        QTest::newRow("not supported") << int(EOPNOTSUPP);
    }
    void foldersWithoutLocks()
    {
#ifdef Q_OS_UNIX
        static int error = 0;
        QFETCH(int, failing);
        error = failing;
        makeDevice();
        FolderLock::lockCall = [](int, int) {
            errno = error;
            return -1;
        };
        const auto restore = qScopeGuard([] { FolderLock::lockCall = ::flock; });
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        Workspace core(dir.path(), &ui);
        FleetDownload fleet(dir.filePath("LOG"), 32, false);
        std::vector<RecordingList> lists(3);
        std::vector<RecordingInteraction> uis(3);
        std::vector<FleetDownload::Device> devices;
        for (int i = 0; i < 3; ++i) {
            devices.push_back({numbered(i, server), &lists[i], &uis[i]});
        }
        const std::vector<DeviceOutcome> outcomes = fleet.run(devices);
        QStringList messages;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(outcomes[i].status == DeviceOutcome::Status::Done);
            QCOMPARE(outcomes[i].counts.fetched, 3);
            messages << uis[i].messages;
            QCOMPARE(filesBelow(devices[i].record.savepath),
                     (QStringList{".vantrel-last-run", "V1/d200101.dat", "V1/d200102.dat",
                                  "V2/d200101.dat"}));
        }
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("A letöltés zárolás nélkül folytatódik, egy másik letöltés "
                                        "is írhat ebbe a mappába: "),
                 qPrintable(messages[0]));
        QVERIFY(messages[0].contains("A mappa fájlrendszere nem támogatja a zárolást ("));

        // A download by itself is a run of its own: it says so each time.
        RecordingList list;
        Downloader d(core.log(), list);
        for (int run = 1; run <= 2; ++run) {
            d.download(
                given(kBase, server.url(), QString::number(server.port), ".dat", save() + "/1"));
            QCOMPARE(ui.messages.size(), run);
            QCOMPARE(d.counts().warnings, 1);
            QCOMPARE(d.counts().failed, 0);
            QVERIFY(d.whole());
        }
#else
        QSKIP("POSIX locks only");
#endif
    }

    // The run note is never written through a link, and never waited on:
    // a link or a pipe in its place is replaced (what a link points to
    // stays as it was); a folder is left and the note refused with the
    // reason. Reading it takes a regular file only.
    void lastRunNoteIsNeverALink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file outside") << "link";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("folder") << "folder";
    }
    void lastRunNoteIsNeverALink()
    {
#ifdef Q_OS_UNIX
        QFETCH(QString, kind);
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        const QString note = save() + "/.vantrel-last-run";
        const QString outside = dir.filePath("outside-note");
        QFile::remove(outside);
        DeviceOutcome earlier;
        if (kind == "link") {
            // What a note of the record would say, elsewhere.
            QVERIFY(writeLastRun(save(), 5, earlier, QDateTime::currentDateTime()).isEmpty());
            QVERIFY(QFile::rename(note, outside));
        }
        const QByteArray before = readFile(outside);
        if (kind == "link" || kind == "dangling")
            QVERIFY(QFile::link(outside, note));
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(note).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(note));
        QString shown = QStringLiteral("<not read>");
        QVERIFY2(endsWithin(
                     10000, [&shown, this] { shown = lastRunText(save(), 5); }, note),
                 "reading the note waited");
        QCOMPARE(shown, QString());

        DeviceOutcome outcome;
        outcome.counts = {4, 2, 0};
        QString refused = QStringLiteral("<not written>");
        QVERIFY(endsWithin(
            10000,
            [&] {
                refused =
                    writeLastRun(save(), 5, outcome, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
            },
            note));
        QCOMPARE(readFile(outside), before);
        QCOMPARE(QFileInfo::exists(outside), kind == "link");
        if (kind == "folder") {
            QVERIFY2(refused.startsWith(note + " ("), qPrintable(refused));
            QVERIFY(QFileInfo(note).isDir());
            QCOMPARE(lastRunText(save(), 5), QString());
        } else {
            QCOMPARE(refused, QString());
            QVERIFY(isRegular(note));
            QVERIFY2(lastRunText(save(), 5).contains("2026.01.02 03:04:05, rendben (4 fájl "
                                                     "letöltve, 2 naprakész"),
                     qPrintable(lastRunText(save(), 5)));
        }
        QCOMPARE(filesBelow(save()).filter(".part"), QStringList()); // nothing staged stays
#else
        QSKIP("POSIX file types only");
#endif
    }

    // Only so many devices run at once; the others wait their turn and
    // fail nothing.
    void devicesTakeTurns()
    {
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--slow", "0.1"}),
                 qPrintable(server.error));
        Workspace core(dir.path(), &ui);
        FleetDownload fleet(dir.filePath("LOG"), 32, true);
        fleet.devicesAtOnce = 2;
        Running running;
        std::vector<RecordingList> lists(6);
        std::vector<RecordingInteraction> uis(6);
        std::vector<FleetDownload::Device> devices;
        for (int i = 0; i < 6; ++i) {
            lists[i].running = &running;
            devices.push_back({numbered(i, server), &lists[i], &uis[i]});
        }
        const std::vector<DeviceOutcome> outcomes = fleet.run(devices);
        QCOMPARE(running.most, 2);
        QCOMPARE(running.now, 0);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(outcomes[i].status == DeviceOutcome::Status::Done);
            QCOMPARE(outcomes[i].counts.fetched, 3);
            QCOMPARE(uis[i].messages, QStringList());
        }
        // Left to the process's limit, a few hundred devices get a turn
        // each at once, and what they hold stays well within it.
        const int devicesFor1024 = FleetDownload::devicesFor(1024);
        QVERIFY(devicesFor1024 >= 32);
        QVERIFY(devicesFor1024 * (1 + 2 * Downloader::kSlots) <= 512);
        QCOMPARE(FleetDownload::devicesFor(16), 1);
    }

    // Records of one save folder, however spelled, are taken one after the
    // other by one run, also without waiting for other processes.
    void sharedFoldersTakeTurns()
    {
#ifdef Q_OS_UNIX
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--slow", "0.2"}),
                 qPrintable(server.error));
        QTemporaryDir home;
        const QString db = home.filePath("Vantrel.s3db");
        const QString shared = home.filePath("shared");
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(QFile::link(shared, home.filePath("link")));
        {
            Workspace core(home.path(), &ui);
            core.setDatabaseFile(db);
            core.FormActivate();
            Table &T = core.LoadTableT();
            const QString port = QString::number(server.port);
            addRecord(T, "A", port, shared);
            addRecord(T, "B", port, shared + "/");
            addRecord(T, "C", port, home.filePath("link"));
            addRecord(T, "D", port, home.filePath("own"));
            addRecord(T, "E", port, home.filePath("new/../new2/x/"));
            addRecord(T, "F", port, home.filePath("new2/x"));
        }
        const CliRun run = runCli({"download", "--all", "--no-wait", "--json", "--db", db});
        QVERIFY2(run.status == 0, qPrintable(run.out.join('\n') + run.err.join('\n')));
        QCOMPARE(run.devices(),
                 (QStringList{"A done 3/0/0 0", "B done 0/3/0 0", "C done 0/3/0 0",
                              "D done 3/0/0 0", "E done 3/0/0 0", "F done 0/3/0 0"}));
        QCOMPARE(run.summary().value("messages").toArray(), QJsonArray());
#else
        QSKIP("links are a Unix matter");
#endif
    }

    // In a run over many devices every line of a device's message says
    // whose it is; a stored extension that no file can match fails its
    // device, with the rule.
    void messagesSayWhoseOnEveryLine()
    {
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        QTemporaryDir home;
        const QString db = home.filePath("Vantrel.s3db");
        {
            Workspace core(home.path(), &ui);
            core.setDatabaseFile(db);
            core.FormActivate();
            Table &T = core.LoadTableT();
            T.recordCheck = nullptr; // stored before extensions were checked
            addRecord(T, "Jó", QString::number(server.port), home.filePath("jo"));
            addRecord(T, "Elutasít", QString::number(testserver::freePort()),
                      home.filePath("elutasit"));
            addRecord(T, "Nagybetű", QString::number(server.port), home.filePath("nagy"), "DAT");
        }
        const CliRun run = runCli({"download", "--all", "--db", db});
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.size() >= 4);
        for (const QString &line : run.err)
            QVERIFY2(line.startsWith("[Elutasít] ") || line.startsWith("[Nagybetű] "),
                     qPrintable(run.err.join('\n')));
        QVERIFY(run.err.contains("[Nagybetű] " + extensionRule()));
        QVERIFY(run.out.last().startsWith("Nagybetű: 0 letöltve, 0 naprakész, 1 hiba"));
        QVERIFY(!QFileInfo::exists(home.filePath("nagy")));
    }

    // A connection paused by the user is left alone by a run over every
    // device (its folder is not made, no attempt of it is kept, so it never
    // turns late or failing), said so in its line and its outcome, while the
    // devices around it are downloaded as usual.
    void pausedDevicesAreSkipped_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("download") << QStringList{"download", "--all"};
        QTest::newRow("download --json") << QStringList{"download", "--all", "--json"};
        QTest::newRow("generate --json") << QStringList{"generate", "--all", "--json"};
    }
    void pausedDevicesAreSkipped()
    {
        QFETCH(QStringList, command);
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        QTemporaryDir home;
        const QString db = home.filePath("Vantrel.s3db");
        {
            Workspace core(home.path(), &ui);
            core.setDatabaseFile(db);
            core.FormActivate();
            Table &T = core.LoadTableT();
            const QString port = QString::number(server.port);
            addRecord(T, "Első", port, home.filePath("elso"));
            addRecord(T, "Szünetel", port, home.filePath("szunetel"));
            addRecord(T, "Harmadik", port, home.filePath("harmadik"));
        }
        QCOMPARE(runCli({"status", "--connection", "Szünetel", "--pause", "--db", db}).status, 0);

        const CliRun run = runCli(command + QStringList{"--db", db});
        QVERIFY2(run.status == 0, qPrintable(run.out.join('\n') + run.err.join('\n')));
        QVERIFY(!QFileInfo::exists(home.filePath("szunetel")));
        QCOMPARE(filesBelow(home.filePath("harmadik")).filter(QRegularExpression("\\.dat$")).size(),
                 3);
        if (command.contains("--json")) {
            QCOMPARE(run.devices(), (QStringList{"Első done 3/0/0 0", "Szünetel paused 0/0/0 0",
                                                 "Harmadik done 3/0/0 0"}));
            const QJsonArray devices = run.summary().value("connections").toArray();
            if (command.first() == "generate") {
                QCOMPARE(devices[0].toObject().value("chart"), QJsonValue(true));
                QCOMPARE(devices[1].toObject().value("chart"), QJsonValue(false));
            }
        } else {
            QCOMPARE(run.out.mid(run.out.size() - 3, 2).last(), "Szünetel: szünetel, kihagyva");
            QVERIFY(run.out.last().startsWith("Harmadik: 3 letöltve"));
        }
        QDir logs(home.filePath("LOG"));
        const QStringList logFiles = logs.entryList({"LOG*.txt"});
        QCOMPARE(logFiles.size(), 1);
        QFile log(logs.filePath(logFiles.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(logged.contains("3 kapcsolat, 2 rendben, 0 hibás, 0 foglalt, 1 szünetel; 6 fájl "
                                 "letöltve"),
                 qPrintable(logged));

        const CliRun status = runCli({"status", "--json", "--db", db});
        const QJsonArray states = status.summary().value("connections").toArray();
        QCOMPARE(states.size(), 3);
        QCOMPARE(states[1].toObject().value("state").toString(), "paused");
        QCOMPARE(states[1].toObject().value("lastAttempt"), QJsonValue());
        QVERIFY(states[0].toObject().value("lastAttempt").isString());
        QVERIFY(states[2].toObject().value("lastAttempt").isString());
    }

    // Three hundred devices side by side under the common limit of 1,024
    // open files: every one is downloaded whole, and none fails for want
    // of a descriptor.
    void threeHundredDevicesWithinTheDescriptorLimit()
    {
#ifdef Q_OS_UNIX
        constexpr int kDevices = 300;
        makeDevice();
        QTemporaryDir home;
        QList<quint16> ports;
        {
            std::vector<std::unique_ptr<QTcpServer>> held;
            for (int i = 0; i < kDevices; ++i) {
                held.push_back(std::make_unique<QTcpServer>());
                QVERIFY(held.back()->listen(QHostAddress::LocalHost));
                ports << held.back()->serverPort();
            }
        }
        // One nginx, a port per device, so that each device has connections of its own.
        const QString prefix = home.filePath("nginx");
        QVERIFY(QDir().mkpath(prefix));
        QString listen;
        for (const quint16 port : ports)
            listen += QStringLiteral(" listen 127.0.0.1:%1;").arg(port);
        const QString conf =
            QStringLiteral("daemon off; master_process off; worker_processes 1; "
                           "worker_rlimit_nofile 8192; pid %1/nginx.pid; error_log stderr;\n"
                           "events { worker_connections 8192; }\n"
                           "http { access_log off; client_body_temp_path %1/body; "
                           "proxy_temp_path %1/proxy; fastcgi_temp_path %1/fcgi; "
                           "uwsgi_temp_path %1/uwsgi; scgi_temp_path %1/scgi;\n"
                           " server {%2 root %3; autoindex on; } }\n")
                .arg(prefix, listen, device());
        QVERIFY(writeFile(prefix + "/nginx.conf", conf.toUtf8()));
        QProcess nginx;
        nginx.setStandardOutputFile(QProcess::nullDevice());
        nginx.setStandardErrorFile(QProcess::nullDevice());
        nginx.start("/usr/sbin/nginx", {"-c", prefix + "/nginx.conf", "-p", prefix});
        QVERIFY2(nginx.waitForStarted(10000), "nginx could not be started; scripts/setup-deps "
                                              "installs it");
        const auto stop = qScopeGuard([&nginx] {
            nginx.kill();
            nginx.waitForFinished(5000);
        });
        for (const quint16 port : {ports.first(), ports.last()}) {
            QElapsedTimer waited;
            waited.start();
            QTcpSocket probe;
            for (probe.connectToHost(QHostAddress::LocalHost, port);
                 !probe.waitForConnected(200) && waited.elapsed() < 15000;
                 probe.connectToHost(QHostAddress::LocalHost, port))
                probe.abort();
            QVERIFY2(probe.state() == QAbstractSocket::ConnectedState, "nginx did not listen");
        }
        const QString db = home.filePath("Vantrel.s3db");
        {
            Workspace core(home.path(), &ui);
            core.setDatabaseFile(db);
            core.FormActivate();
            WriteTransaction transaction(core.ZConnection1());
            for (int i = 0; i < kDevices; ++i)
                addRecord(core.LoadTableT(), QStringLiteral("dev%1").arg(i),
                          QString::number(ports[i]),
                          home.filePath(QStringLiteral("save/%1").arg(i)));
            transaction.commit();
        }
        const CliRun run = runCli({"download", "--all", "--json", "--db", db}, [] {
            const struct rlimit common {
                1024, 1024
            };
            ::setrlimit(RLIMIT_NOFILE, &common);
        });
        QVERIFY2(run.status == 0, qPrintable(run.err.mid(0, 20).join('\n')));
        QCOMPARE(run.summary().value("messages").toArray(), QJsonArray());
        const QStringList devices = run.devices();
        QCOMPARE(devices.size(), kDevices);
        for (int i = 0; i < kDevices; ++i)
            QCOMPARE(devices[i], QStringLiteral("dev%1 done 3/0/0 0").arg(i));
        QCOMPARE(readFile(home.filePath("save/299/V2/d200101.dat")), oneRecord(3));
#else
        QSKIP("POSIX limits only");
#endif
    }
};

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
