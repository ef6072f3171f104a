// What the fleet status costs.
//   bench_status [--runs 5] [--data DIR] [--only cli,tab,keep] [--cli FILE]
//                [--folders 20] [--days 300] [--step 60]
// cli, tab: a database of 100 connections x 30 variables x 365 days whose
//   status tables are written straight into it (a file and a day's figures
//   per variable and day, some days with gaps; a mix of late, failing,
//   lost and paused devices), generated into DIR/fleet (kept and reused
//   while its days end today) or into a temporary folder. cli: the wall
//   time of `vantrel-cli status` over it: the table of 30 days, its JSON,
//   and the table of 365 days. tab: the "Állapot" tab at 1920 x 1000,
//   offscreen, in a process of its own each run: from reading the status
//   to the end of the first paint of its table (its model built, the
//   strips drawn), with the strip of 30 days and of a year.
// keep: a device of --folders x --days day files (records every --step
//   seconds; today's file partial) served by nginx, crawled into an empty
//   save folder (every file fetched), then crawled again (today's files
//   fetched). After each crawl its status is kept as a download keeps it;
//   the processor time (user + system) of the crawl and of the keeping are
//   measured apart, so the keeping's figure is what it adds to the crawl.
// Every figure is the median of --runs runs.
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "download/ListingIndex.h"
#include "download/ProgressList.h"
#include "eventlog/EventLog.h"
#include "records/Coverage.h"
#include "status/view/StatusTab.h"
#include "stores/StatusStore.h"
#include "usecases/DownloadConnection.h"
#include "usecases/KeepStatus.h"
#include "workspace/Workspace.h"
#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace vantrel;

namespace {

constexpr int kConnections = 100;
constexpr int kVariables = 30;
constexpr int kDays = 365;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The process's user + system seconds so far.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "bench_status: %s\n", qPrintable(why));
    std::exit(1);
}

void run(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        fail(q.lastQuery());
}

QByteArray packedSpan(qint64 from, qint64 to)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << from << to;
    return bytes;
}

// A connection's mix: every tenth late, some failing, some with a lost
// file, some paused; the rest ok.
struct Mix {
    bool late, failing, lost, paused;
};
Mix mixOf(int n) { return {n % 10 == 3, n % 17 == 5, n % 23 == 7, n % 31 == 11}; }

// The files and days of one variable: whole days of 1-second records,
// every seventh day with a gap of an hour, today's up to now.
void writeVariable(const QSqlDatabase &sql, qint64 id, const QString &folder, qint64 now,
                   qint64 newest)
{
    QSqlQuery file(sql), day(sql);
    file.prepare(QStringLiteral("insert into VantrelStatusFile values (?, ?, ?, ?, ?, ?, 1, ?)"));
    day.prepare(QStringLiteral("insert into VantrelStatusDay values (?, ?, ?, ?, 1, ?)"));
    const qint64 today = logDayOf(now);
    for (qint64 d = today - kDays + 1; d <= today; ++d) {
        const qint64 from = logDayStart(d);
        const qint64 to = std::min(from + kDaySeconds, newest + 1);
        if (to <= from)
            continue;
        const bool gap = (d + id) % 7 == 0;
        const qint64 covered = (to - from) - (gap ? 3601 : 0);
        const QString name = QDateTime::fromSecsSinceEpoch(from, QTimeZone(int(kLogClockShift)))
                                 .toString(QStringLiteral("'d'yyMMdd'.dat'"));
        run(file, {id, folder, name, from, to - 1, to, packedSpan(from, to)});
        run(day, {id, d, folder, covered, gap ? 1 : 0});
    }
}

void writeConnection(const QSqlDatabase &sql, qint64 id, int n, qint64 now)
{
    const Mix mix = mixOf(n);
    QSqlQuery q(sql);
    q.prepare(QStringLiteral("insert into VantrelStatus values (?, ?, ?, ?, 0, ?)"));
    run(q,
        {id, now - 1800, mix.failing ? now - 5 * 86400 : now - 1800,
         mix.failing ? QStringLiteral("Időtúllépés: 10.0.0.1") : QVariant(), mix.paused ? 1 : 0});
    const qint64 newest = mix.late || mix.failing ? now - 5 * 86400 : now - 900;
    QSqlQuery v(sql);
    v.prepare(QStringLiteral("insert into VantrelStatusVariable values (?, ?, ?)"));
    for (int k = 1; k <= kVariables; ++k) {
        const QString folder = QStringLiteral("VAR%1").arg(k, 2, 10, QLatin1Char('0'));
        // The last variable of every fifth device stopped 40 days ago: retired.
        const qint64 last = k == kVariables && n % 5 == 0 ? now - 40 * 86400 : newest;
        run(v, {id, folder, last});
        writeVariable(sql, id, folder, now, last);
    }
    if (mix.lost) {
        q.prepare(QStringLiteral("insert into VantrelLost values (?, ?, ?, ?, 0)"));
        run(q, {id, QStringLiteral("http://10.0.0.%1/LOG/VAR01/d250101.dat").arg(n),
                QStringLiteral("VAR01/d250101.dat"), now - 7200});
    }
}

// The connections and a chart named after each (through the program's own
// tables), then their status tables.
void makeFleet(const QString &folder, qint64 now)
{
    RecordingInteraction ui;
    Workspace core(folder, &ui);
    core.setDatabaseFile(QDir(folder).filePath(QStringLiteral("Vantrel.s3db")));
    core.FormActivate();
    Database &db = core.ZConnection1();
    StatusStore(db).prepare();
    std::vector<qint64> ids;
    for (int n = 1; n <= kConnections; ++n) {
        const QString name = QStringLiteral("K%1").arg(n, 3, 10, QLatin1Char('0'));
        Table &T = core.LoadTableT();
        T.append();
        T.setValue(QStringLiteral("name"), name);
        T.setValue(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.%1").arg(n));
        T.setValue(QStringLiteral("Port"), QStringLiteral("80"));
        T.setValue(QStringLiteral("url"), QStringLiteral("/LOG/"));
        T.setValue(QStringLiteral("Extension"), QStringLiteral(".dat"));
        T.setValue(QStringLiteral("savepath"), QDir(folder).filePath(name));
        T.post();
        ids.push_back(T.asInt64(QStringLiteral("id")));
        Table &G = core.GrafikonT();
        G.append();
        G.setValue(QStringLiteral("Grafikon"), name);
        G.post();
    }
    WriteTransaction transaction(db);
    const QSqlDatabase sql = QSqlDatabase::database(db.connectionName());
    for (int n = 1; n <= kConnections; ++n)
        writeConnection(sql, ids[std::size_t(n - 1)], n, now);
    transaction.commit();
}

// The data set's database, made when missing or when its days end before today.
QString fleetDatabase(const QString &folder)
{
    const QString file = QDir(folder).filePath(QStringLiteral("Vantrel.s3db"));
    const QString stamp = QDir(folder).filePath(QStringLiteral("day"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QFile kept(stamp);
    if (kept.open(QIODevice::ReadOnly) && kept.readAll().toLongLong() == logDayOf(now))
        return file;
    kept.close();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::printf("generating %d connections x %d variables x %d days\n", kConnections, kVariables,
                kDays);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    makeFleet(folder, now);
    QFile out(stamp);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::number(logDayOf(now))) <= 0)
        fail(QStringLiteral("cannot write ") + stamp);
    std::printf("generated in %.1f s\n", double(t.elapsed()) / 1000.0);
    return file;
}

// Wall milliseconds of one run of a program; its output's size in bytes.
std::pair<double, qint64> timed(const QString &program, const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(120000))
        fail(program + QStringLiteral(" did not finish"));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() >= 3 || out.isEmpty())
        fail(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
             + QString::fromUtf8(p.readAllStandardError()));
    return {ms, out.size()};
}

void benchCli(const QString &cli, const QString &db, int runs)
{
    const QList<QPair<const char *, QStringList>> cases{
        {"status (30 days)", {}},
        {"status --json (30 days)", {QStringLiteral("--json")}},
        {"status --days 365", {QStringLiteral("--days"), QStringLiteral("365")}},
    };
    for (const auto &[title, extra] : cases) {
        std::vector<double> ms;
        qint64 bytes = 0;
        for (int r = 0; r < runs; ++r) {
            const auto [took, size] = timed(
                cli, QStringList{QStringLiteral("status"), QStringLiteral("--db"), db} + extra);
            ms.push_back(took);
            bytes = size;
        }
        std::printf("cli %-26s median %7.1f ms  (output %lld bytes; runs:", title, median(ms),
                    bytes);
        for (double m : ms)
            std::printf(" %.1f", m);
        std::printf(")%s\n", std::string(title).starts_with("status (30") && median(ms) > 500
                                 ? "  over 500 ms"
                                 : "");
    }
}

// In a process of its own: the tab over the database, from reading the
// status to the end of its table's first paint; prints the milliseconds.
int childTab(const QString &file, int days)
{
    Database db(QStringLiteral("bench"));
    db.connect(file);
    TStatusTab tab(db);
    tab.resize(1920, 1000);
    {
        const QSignalBlocker quiet(tab.StatusYear);
        tab.StatusYear->setChecked(days > StatusBoard::kMonthDays);
    }
    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            seen = seen || e->type() == QEvent::Paint;
            return false;
        }
    } paint;
    tab.StatusGrid->viewport()->installEventFilter(&paint);
    QElapsedTimer t;
    t.start();
    tab.refresh();
    const double loaded = double(t.nsecsElapsed()) / 1e6;
    tab.show();
    while (!paint.seen && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents(); // the paint's own flush
    std::printf("%.2f %.2f %zu\n", double(t.nsecsElapsed()) / 1e6, loaded,
                tab.board().rows().size());
    return paint.seen && tab.board().rows().size() == std::size_t(kConnections) ? 0 : 1;
}

void benchTab(const QString &self, const QString &db, int runs)
{
    for (const int days : {int(StatusBoard::kMonthDays), int(StatusBoard::kYearDays)}) {
        std::vector<double> shown, loaded;
        for (int r = 0; r < runs; ++r) {
            QProcess p;
            p.start(self, {QStringLiteral("--child-tab"), db, QString::number(days)});
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                fail(QStringLiteral("the tab's process failed: ")
                     + QString::fromUtf8(p.readAllStandardError()));
            const QList<QByteArray> f = p.readAllStandardOutput().trimmed().split(' ');
            shown.push_back(f.value(0).toDouble());
            loaded.push_back(f.value(1).toDouble());
        }
        std::printf("tab, strip of %3d days: shown median %7.1f ms (status read and model %6.1f "
                    "ms; runs:",
                    days, median(shown), median(loaded));
        for (double m : shown)
            std::printf(" %.1f", m);
        std::printf(")%s\n",
                    days == StatusBoard::kMonthDays && median(shown) > 300 ? "  over 300 ms" : "");
    }
}

class Lines : public ProgressList {
public:
    void clear() override { m_count = 0; }
    void add(const QString &) override { ++m_count; }
    int count() const override { return m_count; }
    QString line(int) const override { return {}; }
    void select(int) override {}

private:
    int m_count = 0;
};

struct KeepSizes {
    int folders = 20, days = 300, step = 60;
};

// A device's tree: day files named by their day, the last today's, written
// up to now.
void makeDevice(const QString &root, const KeepSizes &s, qint64 now)
{
    const qint64 today = logDayOf(now);
    for (int f = 1; f <= s.folders; ++f) {
        const QString folder = QStringLiteral("%1/LOG/VAR%2/").arg(root).arg(f);
        QDir().mkpath(folder);
        for (qint64 d = today - s.days + 1; d <= today; ++d) {
            QList<testlog::Record> records;
            const qint64 from = logDayStart(d), to = std::min(from + kDaySeconds, now);
            for (qint64 t = from; t < to; t += s.step)
                records.append({qint32(t), quint32(t - from)});
            const QString name = QDateTime::fromSecsSinceEpoch(from, QTimeZone(int(kLogClockShift)))
                                     .toString(QStringLiteral("'d'yyMMdd'.dat'"));
            if (!testlog::writeFile(folder + name, testlog::logBytes(true, records)))
                fail(QStringLiteral("cannot write ") + folder + name);
        }
    }
}

struct CrawlFigures {
    double crawl = 0, keep = 0, listing = 0;
    int fetched = 0;
};

// The processor time of the listing index's part of the keeping: read,
// brought up to date with the crawl, written (the same index again, which
// the keeping itself leaves unwritten when the crawl changed nothing).
double listingCost(const DownloadResult &result)
{
    const double before = cpuSeconds();
    const ListingUpdate u =
        updateListing(readListingIndex(result.saveFolder), result, QDateTime::currentDateTime());
    if (!writeListingIndex(result.saveFolder, u.index).isEmpty())
        fail(QStringLiteral("the listing index could not be written"));
    return (cpuSeconds() - before) * 1000.0;
}

CrawlFigures crawlAndKeep(EventLog &log, const Database &db, const ConnectionRecord &c)
{
    Lines lines;
    DownloadConnection download(log, lines); // keeps no status: measured apart below
    CrawlFigures f;
    double before = cpuSeconds();
    const DownloadResult result = download(c);
    f.crawl = (cpuSeconds() - before) * 1000.0;
    if (result.counts.failed > 0)
        fail(QStringLiteral("the crawl failed"));
    for (const LandedFile &l : result.files)
        f.fetched += l.state == LandedFile::State::Fetched;
    before = cpuSeconds();
    const QString unkept = keepStatus(db, c, result, {}, QDateTime::currentDateTime());
    f.keep = (cpuSeconds() - before) * 1000.0;
    if (!unkept.isEmpty())
        fail(unkept);
    f.listing = listingCost(result);
    return f;
}

void benchKeep(const QString &dataFolder, const KeepSizes &s, int runs)
{
    QTemporaryDir work(dataFolder.isEmpty()
                           ? QDir::tempPath() + QStringLiteral("/bench_statusXXXXXX")
                           : dataFolder + QStringLiteral("/keepXXXXXX"));
    const QString www = work.filePath(QStringLiteral("www"));
    std::printf("generating a device of %d folders x %d day files, a record every %d s\n",
                s.folders, s.days, s.step);
    std::fflush(stdout);
    makeDevice(www, s, QDateTime::currentSecsSinceEpoch());
    testserver::Server nginx;
    if (!nginx.start(testserver::Server::Nginx, www, work.path()))
        fail(nginx.error);
    RecordingInteraction ui;
    EventLog log(work.path(), &ui);
    std::vector<CrawlFigures> first, again;
    for (int r = 0; r < runs; ++r) {
        const QString save = work.filePath(QStringLiteral("save%1").arg(r));
        Database db(QStringLiteral("keep%1").arg(r));
        db.connect(work.filePath(QStringLiteral("keep%1.s3db").arg(r)));
        const ConnectionRecord c{1,
                                 QStringLiteral("K1"),
                                 QStringLiteral("127.0.0.1"),
                                 QString::number(nginx.port),
                                 QStringLiteral("/LOG/"),
                                 QStringLiteral(".dat"),
                                 save};
        first.push_back(crawlAndKeep(log, db, c));
        again.push_back(crawlAndKeep(log, db, c));
    }
    for (const auto &[title, figures] :
         {std::pair("first crawl", &first), std::pair("crawl again", &again)}) {
        std::vector<double> crawl, keep, listing;
        for (const CrawlFigures &f : *figures) {
            crawl.push_back(f.crawl);
            keep.push_back(f.keep);
            listing.push_back(f.listing);
        }
        std::printf("keep, %-11s (%d files listed, %d fetched): crawl %7.1f ms cpu, keeping "
                    "adds %6.1f ms cpu, of which the listing index %5.1f ms (runs:",
                    title, s.folders * s.days, figures->front().fetched, median(crawl),
                    median(keep), median(listing));
        for (double k : keep)
            std::printf(" %.1f", k);
        std::printf(")\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child-tab"))
        return childTab(args.value(2), args.value(3).toInt());
    auto option = [&](const char *name, const QString &otherwise) {
        const int at = args.indexOf(QString::fromLatin1(name));
        return at > 0 ? args.value(at + 1) : otherwise;
    };
    const int runs = option("--runs", QStringLiteral("5")).toInt();
    const QString data = option("--data", {});
    const QStringList only =
        option("--only", QStringLiteral("cli,tab,keep")).split(QLatin1Char(','));
    const QString cli = option("--cli", QStringLiteral(VANTREL_CLI_PATH));
    const KeepSizes sizes{option("--folders", QStringLiteral("20")).toInt(),
                          option("--days", QStringLiteral("300")).toInt(),
                          option("--step", QStringLiteral("60")).toInt()};
    QTemporaryDir temporary;
    const QString root = data.isEmpty() ? temporary.path() : data;
    if (only.contains(QLatin1String("cli")) || only.contains(QLatin1String("tab"))) {
        const QString db = fleetDatabase(QDir(root).filePath(QStringLiteral("fleet")));
        if (only.contains(QLatin1String("cli")))
            benchCli(cli, db, runs);
        if (only.contains(QLatin1String("tab")))
            benchTab(app.applicationFilePath(), db, runs);
    }
    if (only.contains(QLatin1String("keep")))
        benchKeep(data, sizes, runs);
    return 0;
}
