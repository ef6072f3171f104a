// The devices' status kept by downloads from real servers: completeness of
// days against counts made by hand, the states, lost files and the alarm.
#include "common/DownloadFiles.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "db/Database.h"
#include "download/ListingIndex.h"
#include "download/ProgressList.h"
#include "eventlog/EventLog.h"
#include "history/Coverage.h"
#include "stores/StatusStore.h"
#include "usecases/DownloadConnection.h"
#include "usecases/FleetStatus.h"
#include "usecases/KeepStatus.h"
#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>

using namespace vantrel;

namespace {

class Lines : public ProgressList {
public:
    void clear() override { m_lines.clear(); }
    void add(const QString &l) override { m_lines << l; }
    int count() const override { return int(m_lines.size()); }
    QString line(int i) const override { return m_lines.at(i); }
    void select(int) override {}

private:
    QStringList m_lines;
};

// A log's records: every `step` seconds from `from` (inclusive) to `to`
// (exclusive), both seconds of the logs' own day.
struct Run {
    qint64 from, to, step;
};

QByteArray logOf(qint64 dayStart, const QList<Run> &runs)
{
    QList<testlog::Record> records;
    for (const Run &r : runs)
        for (qint64 t = r.from; t < r.to; t += r.step)
            records.append({qint32(dayStart + t), 1});
    return testlog::logBytes(true, records);
}

QString dayFileName(qint64 day, const QString &suffix = {})
{
    return QDateTime::fromSecsSinceEpoch(logDayStart(day), QTimeZone(3600))
               .toString(QStringLiteral("'d'yyMMdd"))
           + suffix + QStringLiteral(".dat");
}

} // namespace

class TestStatus : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    Database m_db{QStringLiteral("status")};
    RecordingInteraction m_ui;
    std::unique_ptr<EventLog> m_log;
    int m_serial = 0;

    // A connection of its own to a server on this port.
    ConnectionRecord connection(quint16 port)
    {
        ++m_serial;
        return {m_serial,
                QStringLiteral("D%1").arg(m_serial),
                QStringLiteral("127.0.0.1"),
                QString::number(port),
                QStringLiteral("/LOG/"),
                QStringLiteral(".dat"),
                m_dir.filePath(QStringLiteral("save%1").arg(m_serial))};
    }
    DownloadResult download(const ConnectionRecord &c)
    {
        Lines lines;
        DownloadConnection d(*m_log, lines);
        d.statusDb = &m_db;
        return d(c);
    }
    DeviceStatus statusOf(const ConnectionRecord &c, int days = 30)
    {
        return readStatus(m_db, {c}, {QDateTime::currentSecsSinceEpoch(), days, 0}).front();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db.connect(m_dir.filePath(QStringLiteral("s.s3db")));
        m_log = std::make_unique<EventLog>(m_dir.path(), &m_ui);
    }

    // Each row: the logs of one variable (a file name suffix and its runs
    // for the day two days ago) and the covered seconds and gaps counted by
    // hand for that day.
    void completeness_data()
    {
        QTest::addColumn<QList<QList<Run>>>("files");
        QTest::addColumn<qint64>("covered");
        QTest::addColumn<int>("gaps");
        QTest::newRow("whole day, 1 s") << QList<QList<Run>>{{{0, 86400, 1}}} << qint64(86400) << 0;
        // The record before a gap covers nothing: 10:00:00 to 11:00:00 is
        // missing, so 09:59:59 to 11:00:00 is not covered.
        QTest::newRow("an hour's gap")
            << QList<QList<Run>>{{{0, 36000, 1}, {39600, 86400, 1}}} << qint64(86400 - 3601) << 1;
        QTest::newRow("two gaps") << QList<QList<Run>>{{{0, 1000, 1},
                                                        {2000, 3000, 1},
                                                        {4000, 86400, 1}}}
                                  << qint64(86400 - 2002) << 2;
        QTest::newRow("ten-minute logger")
            << QList<QList<Run>>{{{0, 86400, 600}}} << qint64(86400) << 0;
        // A hole of 20 minutes in a 10-minute logger is no gap (twice the step)...
        QTest::newRow("ten-minute logger, one record missing")
            << QList<QList<Run>>{{{0, 3600, 600}, {4200, 86400, 600}}} << qint64(86400) << 0;
        // ...one of 30 minutes is.
        QTest::newRow("ten-minute logger, two records missing")
            << QList<QList<Run>>{{{0, 3600, 600}, {4800, 86400, 600}}} << qint64(86400 - 1800) << 1;
        QTest::newRow("the afternoon's file missing")
            << QList<QList<Run>>{{{0, 43200, 1}}} << qint64(43200) << 0;
        // Two files that overlap by an hour count it once; the hole the first
        // leaves is filled by the second.
        QTest::newRow("overlapping files")
            << QList<QList<Run>>{{{0, 50400, 1}}, {{46800, 86400, 1}}} << qint64(86400) << 0;
        // A damaged record dated a year ahead neither counts nor keeps the
        // device fresh.
        QTest::newRow("a damaged record a year ahead")
            << QList<QList<Run>>{{{0, 86400, 1}, {400 * 86400, 400 * 86400 + 1, 1}}}
            << qint64(86400) << 0;
        QTest::newRow("overlap fills a gap")
            << QList<QList<Run>>{{{0, 10000, 1}, {20000, 86400, 1}}, {{9000, 21000, 1}}}
            << qint64(86400) << 0;
    }
    void completeness()
    {
        QFETCH(QList<QList<Run>>, files);
        QFETCH(qint64, covered);
        QFETCH(int, gaps);
        QTemporaryDir root;
        const qint64 day = logDayOf(QDateTime::currentSecsSinceEpoch()) - 2;
        for (int i = 0; i < files.size(); ++i)
            QVERIFY(testfiles::writeFile(
                root.filePath(QStringLiteral("LOG/V/") + dayFileName(day, QString::number(i))),
                logOf(logDayStart(day), files[i])));
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::PythonHttp, root.path(), root.path()),
                 qPrintable(server.error));
        const ConnectionRecord c = connection(server.port);
        QVERIFY(download(c).whole);
        const DeviceStatus s = statusOf(c, 3);
        QCOMPARE(s.state, DeviceState::Late); // its newest sample is a day old and more
        QCOMPARE(s.variables.size(), std::size_t(1));
        const DayFigures &f = s.variables.front().days.front();
        QCOMPARE(f.day, day);
        QCOMPARE(f.covered, covered);
        QCOMPARE(f.gaps, gaps);
        QCOMPARE(f.seconds, kDaySeconds);
        // The figures made anew from the files on disk are the same.
        QVERIFY(rebuildStatus(m_db, c).isEmpty());
        QCOMPARE(statusOf(c, 3).variables.front().days.front().covered, covered);
    }

    // Today counts up to now: a logger that ran since midnight is whole.
    void todayUpToNow()
    {
        QTemporaryDir root;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 day = logDayOf(now);
        const qint64 sinceMidnight = now - logDayStart(day);
        if (sinceMidnight < 120)
            QSKIP("too close to the logs' midnight");
        QVERIFY(testfiles::writeFile(root.filePath(QStringLiteral("LOG/V/") + dayFileName(day)),
                                     logOf(logDayStart(day), {{0, sinceMidnight - 1, 1}})));
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::PythonHttp, root.path(), root.path()),
                 qPrintable(server.error));
        const ConnectionRecord c = connection(server.port);
        download(c);
        const DayFigures f = statusOf(c, 1).variables.front().days.back();
        QCOMPARE(f.day, day);
        QVERIFY(f.seconds >= sinceMidnight && f.seconds < sinceMidnight + 60);
        QVERIFY2(f.completeness() > 0.95, qPrintable(QString::number(f.completeness())));
    }

    // A device that stops answering turns failing; one that answers with
    // old data turns late once its newest sample is older than its limit.
    void states()
    {
        QTemporaryDir root;
        const qint64 day = logDayOf(QDateTime::currentSecsSinceEpoch()) - 3;
        QVERIFY(testfiles::writeFile(root.filePath(QStringLiteral("LOG/V/") + dayFileName(day)),
                                     logOf(logDayStart(day), {{0, 86400, 60}})));
        auto server = std::make_unique<testserver::Server>();
        QVERIFY2(server->start(testserver::Server::PythonHttp, root.path(), root.path()),
                 qPrintable(server->error));
        const ConnectionRecord c = connection(server->port);
        QCOMPARE(statusOf(c).state, DeviceState::Never);
        download(c);
        // Its newest sample is two days old: late after the default day.
        QCOMPARE(statusOf(c).state, DeviceState::Late);
        StatusStore(m_db).setLimit(c.id.toLongLong(), 5 * kDaySeconds, false);
        QCOMPARE(statusOf(c).state, DeviceState::Ok);
        StatusStore(m_db).setLimit(c.id.toLongLong(), 3600, false);
        QCOMPARE(statusOf(c).state, DeviceState::Late);
        server.reset(); // the device stops answering
        download(c);
        const DeviceStatus failing = statusOf(c);
        QCOMPARE(failing.state, DeviceState::Failing);
        QVERIFY(!failing.kept.failure.isEmpty());
        QVERIFY(*failing.kept.lastSuccess < *failing.kept.lastAttempt
                || *failing.kept.lastSuccess == *failing.kept.lastAttempt);
        StatusStore(m_db).setLimit(c.id.toLongLong(), 0, true);
        QCOMPARE(statusOf(c).state, DeviceState::Paused);
        QCOMPARE(exitStatusOf(DeviceState::Paused), 0);
    }

    // A file that leaves the listing before a whole copy landed is lost,
    // once, until acknowledged; one that leaves after it landed is not.
    void lostFiles()
    {
        QTemporaryDir root;
        const qint64 today = logDayOf(QDateTime::currentSecsSinceEpoch());
        const QString old = root.filePath(QStringLiteral("LOG/V/") + dayFileName(today - 5));
        const QString current = root.filePath(QStringLiteral("LOG/V/") + dayFileName(today));
        QVERIFY(testfiles::writeFile(old, logOf(logDayStart(today - 5), {{0, 600, 60}})));
        QVERIFY(testfiles::writeFile(current, logOf(logDayStart(today), {{0, 60, 60}})));
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::PythonHttp, root.path(), root.path()),
                 qPrintable(server.error));
        const ConnectionRecord c = connection(server.port);
        QVERIFY(download(c).whole);
        QCOMPARE(statusOf(c).lost.size(), std::size_t(0));
        // The device overwrites both: today's was copied while it was still
        // being written, the old one after its day had ended.
        QVERIFY(QFile::remove(old));
        QVERIFY(QFile::remove(current));
        QVERIFY(download(c).whole);
        std::vector<StatusStore::Lost> lost = statusOf(c).lost;
        QCOMPARE(lost.size(), std::size_t(1));
        QVERIFY(lost.front().remoteAddress.endsWith(dayFileName(today)));
        QCOMPARE(statusOf(c).state, DeviceState::Lost);
        download(c); // still gone: told once, not again
        QCOMPARE(statusOf(c).lost.size(), std::size_t(1));
        QCOMPARE(StatusStore(m_db).acknowledge(c.id.toLongLong()), 1);
        download(c);
        QCOMPARE(statusOf(c).lost.size(), std::size_t(0));
    }

    // A crawl that did not list every folder tells nothing of what left.
    void lostNeedsWholeListing()
    {
        const std::vector<ListedFile> before{
            {QStringLiteral("http://d/a.dat"), QStringLiteral("a.dat"), false}};
        DownloadResult partial;
        partial.whole = false;
        const ListingUpdate u = updateListing(before, partial, QDateTime::currentDateTime());
        QCOMPARE(u.lost.size(), std::size_t(0));
        QCOMPARE(u.index.size(), std::size_t(1));
        partial.whole = true;
        QCOMPARE(updateListing(before, partial, QDateTime::currentDateTime()).lost.size(),
                 std::size_t(1));
    }

    // The index reads back what was written, a line that is not three
    // fields (a hand edit, a cut write) left out; a file the crawl lists
    // again keeps its "whole" mark, one listed twice is kept once, and of
    // those not met only the ones without a whole copy are lost.
    void listingIndexRoundTrip()
    {
        QTemporaryDir dir;
        const std::vector<ListedFile> written{
            {QStringLiteral("http://d/LOG/T/d250101.dat"), QStringLiteral("T/d250101.dat"), true},
            {QStringLiteral("http://d/LOG/Hőfok/d250102.dat"), QStringLiteral("Hőfok/d250102.dat"),
             false},
            {QStringLiteral("http://d/LOG/a.dat"), QString(), false}};
        QVERIFY(writeListingIndex(dir.path(), written).isEmpty());
        QFile f(dir.filePath(QString::fromLatin1(kListingIndexName)));
        QVERIFY(f.open(QIODevice::Append));
        f.write("1\thttp://d/LOG/x.dat\n0\ta\tb\tc\n1\thttp://d/LOG/y.dat\ty.dat");
        f.close();
        std::vector<ListedFile> read = readListingIndex(dir.path());
        const auto same = [](const ListedFile &a, const ListedFile &b) {
            return a.remoteAddress == b.remoteAddress && a.localPath == b.localPath
                   && a.whole == b.whole;
        };
        QCOMPARE(read.size(), std::size_t(4));
        for (std::size_t i = 0; i < written.size(); ++i)
            QVERIFY(same(read[i], written[i]));
        QVERIFY(
            same(read[3], {QStringLiteral("http://d/LOG/y.dat"), QStringLiteral("y.dat"), true}));

        DownloadResult crawl;
        crawl.whole = true;
        const auto listed = [](const ListedFile &l) {
            LandedFile f;
            f.remoteAddress = l.remoteAddress;
            f.localPath = l.localPath;
            f.state = LandedFile::State::Failed;
            return f;
        };
        crawl.files = {listed(read[0]), listed(read[2]), listed(read[0])};
        const ListingUpdate u = updateListing(read, crawl, QDateTime::currentDateTime());
        QCOMPARE(u.index.size(), std::size_t(2));
        QVERIFY(same(u.index[0], read[0]));
        QVERIFY(same(u.index[1], read[2]));
        QCOMPARE(u.lost.size(), std::size_t(1));
        QVERIFY(same(u.lost[0], read[1]));
    }

    // A crawl that lists what the index holds leaves its file as it was
    // (no rewrite after every download); one that lists more rewrites it.
    void listingIndexRewrittenOnlyWhenChanged()
    {
        QTemporaryDir save;
        ConnectionRecord c = connection(1);
        c.savepath = save.path();
        DownloadResult crawl;
        crawl.whole = true;
        crawl.saveFolder = save.path();
        for (const char *name : {"a.dat", "b.dat"})
            crawl.files.push_back({QStringLiteral("http://d/LOG/") + QLatin1String(name),
                                   save.filePath(QLatin1String(name)), save.path(),
                                   LandedFile::State::UpToDate});
        const QString index = save.filePath(QString::fromLatin1(kListingIndexName));
        const auto inode = [&index] {
            struct stat st {};
            return ::stat(QFile::encodeName(index).constData(), &st) == 0 ? qint64(st.st_ino)
                                                                          : qint64(-1);
        };
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(keepStatus(m_db, c, crawl, {}, now).isEmpty());
        const qint64 first = inode();
        QVERIFY(first >= 0);
        QVERIFY(keepStatus(m_db, c, crawl, {}, now).isEmpty());
        QCOMPARE(inode(), first);
        crawl.files.push_back({QStringLiteral("http://d/LOG/c.dat"), save.filePath("c.dat"),
                               save.path(), LandedFile::State::UpToDate});
        QVERIFY(keepStatus(m_db, c, crawl, {}, now).isEmpty());
        QVERIFY(inode() != first);
        QCOMPARE(readListingIndex(save.path()).size(), std::size_t(3));
    }

    // The alarm's command runs once per change of the states, not per run,
    // with the exit status in VANTREL_STATUS and the status text on its input.
    void notifiesOncePerChange()
    {
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(!cli.isEmpty(), "VANTREL_CLI names the tool");
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("n.s3db"));
        const QString told = dir.filePath(QStringLiteral("told"));
        const auto run = [&](const QStringList &args) {
            QProcess p;
            p.start(cli, args + QStringList{QStringLiteral("--db"), db});
            p.waitForFinished(60000);
            return p.exitCode();
        };
        const QString port = QString::number(testserver::freePort()); // nothing listens
        QCOMPARE(run({"connection", "add", "--name", "Dev", "--address", "127.0.0.1", "--port",
                      port, "--save", dir.filePath(QStringLiteral("save"))}),
                 0);
        const QStringList notify{"status", "--notify",
                                 "{ echo \"$VANTREL_STATUS\"; cat; } >> '" + told + "'"};
        QCOMPARE(run(notify), 0); // never downloaded: nothing to tell
        QVERIFY(!QFile::exists(told));
        QCOMPARE(run({"download", "--connection", "Dev"}), 1);
        QCOMPARE(run(notify), 2);
        QCOMPARE(run(notify), 2);
        QCOMPARE(run({"download", "--connection", "Dev"}), 1);
        QCOMPARE(run(notify), 2);
        QByteArray text = testfiles::readFile(told);
        QVERIFY2(text.startsWith("2\nDev: failing"), text.constData());
        QCOMPARE(text.count("Dev: "), 1);
        QCOMPARE(run({"status", "--connection", "Dev", "--pause"}), 0);
        QCOMPARE(run(notify), 0);
        text = testfiles::readFile(told);
        QCOMPARE(text.count("Dev: "), 2);
        QVERIFY2(text.contains("\n0\nDev: paused"), text.constData());
        QCOMPARE(run({"status", "--days", "0"}), 3);
        QCOMPARE(run({"status", "--connection", "Nobody"}), 3);
    }
};

QTEST_GUILESS_MAIN(TestStatus)
#include "test_status.moc"
