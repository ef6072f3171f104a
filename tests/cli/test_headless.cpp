#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "import/SampleTable.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

namespace {

struct Run {
    int status = -1;
    QByteArray out, err;
};

// Runs vantrel-cli on a window system: the one that draws off screen, or
// one that does not exist, so that a command needing one cannot start.
Run cli(const QStringList &args, const char *platform)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("VANTREL_CLI"), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

constexpr const char *kNone = "doesnotexist";
constexpr const char *kOffscreen = "offscreen";

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stored rows of a database's charts and lines, as text.
QStringList storedCharts(const QString &db)
{
    QStringList rows;
    {
        QSqlDatabase c =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        c.setDatabaseName(db);
        if (c.open()) {
            QSqlQuery q(c);
            for (const char *sql : {"select * from Grafikon order by id",
                                    "select * from GrafikonLines order by id"}) {
                q.exec(QString::fromLatin1(sql));
                while (q.next()) {
                    QStringList fields;
                    for (int i = 0; i < q.record().count(); ++i)
                        fields << q.value(i).toString();
                    rows << fields.join(QLatin1Char('|'));
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return rows;
}

} // namespace

// The commands that make no picture need no window system: with one that
// does not exist they print the statistics, write the CSV and store what a
// run drawing off screen prints, writes and stores.
class TestHeadless : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    QString path(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void renderWithoutAPicture()
    {
        QString db;
        {
            QDir().mkpath(path(QStringLiteral("render")));
            Workspace core(path(QStringLiteral("render")), &ui);
            core.FormActivate();
            const qint32 t0 = 1600000000;
            // The window, 3 s past the stored end, holds the middle of the samples only.
            testchart::addChart(
                core, path(QStringLiteral("logs")), QStringLiteral("Kazán"),
                {{"StartTime", sampleTime(t0 + 2)}, {"EndTime", sampleTime(t0 + 3)}},
                {Line{{{"ValueName", "Előremenő, °C"}, {"Color", 255}},
                      series(t0, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
                 Line{{{"EmphaSized", 1}, {"ValueName", QString(40, QLatin1Char('h'))}},
                      series(t0, {9, 8, 7, 6, 5, 4, 3, 2, 1})},
                 Line{{{"Visible", -1}}, series(t0, {5, 5, 5, 5, 5, 5, 5})},
                 Line{{{"Visible", -1}, {"GStyle", 2}}, series(t0 + 3, {-1, -2, -3})},
                 Line{{}, {}}});
            db = core.databasePath();
        }
        const QStringList args{"render", "--chart", "Kazán", "--db", db};
        const Run drawn =
            cli(args + QStringList{"--png", path("a.png"), "--csv", path("a.csv")}, kOffscreen);
        QVERIFY2(drawn.status == 0, drawn.err.constData());
        const Run headless = cli(args + QStringList{"--csv", path("b.csv")}, kNone);
        QVERIFY2(headless.status == 0, headless.err.constData());
        QCOMPARE(headless.out, drawn.out);
        QCOMPARE(contentOf(path("b.csv")), contentOf(path("a.csv")));

        // What they agree on is the drawing's: the companion's record, the
        // hidden line's, the shown lines' samples within the window only.
        const QList<QByteArray> statistics = drawn.out.split('\n');
        QCOMPARE(statistics.size(), 7); // header, five records, the end of the last line
        QCOMPARE(statistics[1], QByteArray("\"Előremenő, °C\",9,5,1,255"));
        QCOMPARE(statistics[2], QByteArray(",9,5,1,65408"));
        QVERIFY(statistics[3].startsWith(QByteArray(30, 'h') + ','));
        const QByteArray csv = contentOf(path("b.csv"));
        QCOMPARE(csv.count('\n'), 1 + 5 + 5 + 3);
        QVERIFY(csv.contains("\"Előremenő, °C\",2020-09-13 13:26:42.000,3\n"));
        QVERIFY(!csv.contains("2020-09-13 13:26:47"));
        QVERIFY(!csv.contains("V2,"));

        // A picture still needs the window system: there is none.
        QVERIFY(cli(args + QStringList{"--png", path("c.png")}, kNone).status != 0);
        QVERIFY(!QFile::exists(path("c.png")));
    }

    // render --csv keeps its documented format, or writes the regional one
    // (the system's, here Hungarian) with --regional; --wide puts a column
    // per line, --span all every sample. Python's csv module reads each back.
    void renderCsvOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("rows"); // each row's cells joined by '|'
        const QString t1 = QStringLiteral("2020-09-13 13:26:41"),
                      t2 = QStringLiteral("2020-09-13 13:26:42"),
                      t3 = QStringLiteral("2020-09-13 13:26:43");
        QTest::newRow("documented")
            << QStringList{} << ","
            << QStringList{"Grafikon|idopont|avalue", "A; 1|" + t1 + ".000|2", "B|" + t2 + ".000|7",
                           "B|" + t3 + ".000|8"};
        QTest::newRow("regional") << QStringList{"--regional"} << ";"
                                  << QStringList{"Grafikon|idopont|avalue", "A; 1|" + t1 + ",000|2",
                                                 "B|" + t2 + ",000|7", "B|" + t3 + ",000|8"};
        QTest::newRow("wide") << QStringList{"--wide"} << ","
                              << QStringList{"idopont|A; 1|B", t1 + ".000|2|", t2 + ".000||7",
                                             t3 + ".000||8"};
        QTest::newRow("wide, regional, all")
            << QStringList{"--wide", "--regional", "--span", "all"} << ";"
            << QStringList{"idopont|A; 1|B", "2020-09-13 13:26:40,000|1|", t1 + ",000|2|",
                           t2 + ",000||7", "2020-09-13 13:26:43,000||8"};
    }
    void renderCsvOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, separator);
        QFETCH(QStringList, rows);
        QString db;
        {
            QDir().mkpath(path(QStringLiteral("options")));
            Workspace core(path(QStringLiteral("options")), &ui);
            core.FormActivate();
            const qint32 t0 = 1600000000;
            testchart::addChart(
                core, path(QStringLiteral("optlogs")), QStringLiteral("O"),
                {{"StartTime", sampleTime(t0 + 1)}, {"EndTime", sampleTime(t0 + 2)}},
                {Line{{{"ValueName", "A; 1"}}, series(t0, {1, 2})},
                 Line{{{"ValueName", "B"}}, series(t0 + 2, {7, 8})}});
            db = core.databasePath();
        }
        // The window (to 3 s past the stored end) leaves out the first second.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(kNone));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("hu_HU.UTF-8"));
        p.setProcessEnvironment(env);
        const QString csv = path(QStringLiteral("o.csv"));
        p.start(qEnvironmentVariable("VANTREL_CLI"),
                QStringList{"render", "--chart", "O", "--db", db, "--csv", csv} + options);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {"-c",
                      "import csv, sys\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                      "    for row in csv.reader(f, delimiter=sys.argv[2]): print('|'.join(row))",
                      csv, separator});
        QVERIFY2(python.waitForFinished(30000) && python.exitCode() == 0,
                 "python3 (from scripts/setup-deps) could not read the CSV");
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 rows);
    }

    void renderCsvSpanIsChecked()
    {
        const Run r =
            cli({"render", "--chart", "O", "--csv", path("x.csv"), "--span", "some"}, kNone);
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("--span"));
    }

    void generateWithoutAPicture()
    {
        // A device with two variable folders, served by nginx.
        const QString device = path(QStringLiteral("device/LOG/"));
        for (const char *v : {"T1", "T2"}) {
            QDir().mkpath(device + QString::fromLatin1(v));
            QList<testlog::Record> records;
            for (int i = 0; i < 30; ++i)
                records << testlog::Record(1700000000 + i, quint32(i * (v[1] - '0')));
            testlog::writeFile(device + QString::fromLatin1(v) + QStringLiteral("/d231114.dat"),
                               testlog::logBytes(true, records));
        }
        testserver::Server server;
        QVERIFY2(
            server.start(testserver::Server::Nginx, path(QStringLiteral("device")), dir.path()),
            qPrintable(server.error));
        // Two databases with the same connection: one for each way of running.
        QStringList dbs;
        for (const char *name : {"drawn", "headless"}) {
            const QString folder = path(QString::fromLatin1(name));
            QDir().mkpath(folder);
            Workspace core(folder, &ui);
            core.FormActivate();
            Table &T = core.LoadTableT();
            T.append();
            T.setValue(QStringLiteral("name"), QStringLiteral("Kazán, 1"));
            T.setValue(QStringLiteral("IpAddress"), server.url());
            T.setValue(QStringLiteral("Port"), QString::number(server.port));
            T.setValue(QStringLiteral("url"), QStringLiteral("/LOG/"));
            T.setValue(QStringLiteral("savepath"), folder + QStringLiteral("/save/"));
            T.post();
            dbs << core.databasePath();
        }
        const QStringList args{"generate", "--connection", "Kazán, 1", "--db"};
        const Run drawn = cli(args + QStringList{dbs[0], "--png", path("g.png")}, kOffscreen);
        QVERIFY2(drawn.status == 0, drawn.err.constData());
        QVERIFY(QFile::exists(path("g.png")));
        const Run headless = cli(args + QStringList{dbs[1]}, kNone);
        QVERIFY2(headless.status == 0, headless.err.constData());
        QCOMPARE(headless.out, QByteArray("Grafikon,Maximum,AvgValue,Minimum,Color\n"
                                          "T1,29,14.5,0,255\nT2,58,29,0,16711680\n"));
        QCOMPARE(headless.out, drawn.out);

        // The chart stored alike, the loaded span as its window included;
        // only the save folders differ.
        QStringList stored[2] = {storedCharts(dbs[0]), storedCharts(dbs[1])};
        QCOMPARE(stored[0].size(), 3);
        QVERIFY(stored[1][0].contains(QStringLiteral("2023-11-14 23:13:20.000")));
        stored[1].replaceInStrings(QStringLiteral("/headless/"), QStringLiteral("/drawn/"));
        QCOMPARE(stored[1], stored[0]);

        // Every connection at once, without a picture either.
        const Run all = cli({"generate", "--all", "--db", dbs[1]}, kNone);
        QVERIFY2(all.status == 0, all.err.constData());
        // Standard output holds the statistics of every chart alone; the
        // devices' progress lines are on standard error.
        QCOMPARE(all.out, QByteArray("chart,Grafikon,Maximum,AvgValue,Minimum,Color\n"
                                     "\"Kazán, 1\",T1,29,14.5,0,255\n"
                                     "\"Kazán, 1\",T2,58,29,0,16711680\n"));
        QVERIFY2(all.err.contains("[Kazán, 1] "), all.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
