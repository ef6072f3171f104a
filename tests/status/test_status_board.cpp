// The status tab's content without its widgets: rows, states, caption, day
// cells and what a day opens, from small databases made for each case.
#include "common/RecordingInteraction.h"
#include "db/Table.h"
#include "import/SampleTable.h"
#include "status/StatusBoard.h"
#include "stores/StatusStore.h"
#include "workspace/Workspace.h"
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

namespace {

// A fixed moment: 2026-06-15 12:00 in the logs' own clock.
const qint64 kNow = 1781521200;
const qint64 kToday = logDayOf(kNow);

// A connection as the case needs it: downloaded an hour ago, its newest
// sample two hours old, unless told otherwise.
struct Device {
    explicit Device(const char *n) : name(QString::fromUtf8(n)) {}
    Device &failed(const char *reason)
    {
        failure = QString::fromUtf8(reason);
        return *this;
    }
    Device &newest(double hoursAgo)
    {
        newestHoursAgo = hoursAgo;
        return *this;
    }
    Device &never()
    {
        attempted = false;
        newestHoursAgo = -1;
        return *this;
    }
    Device &pause()
    {
        paused = true;
        return *this;
    }
    Device &lose()
    {
        lost = true;
        return *this;
    }
    Device &limit(double hours)
    {
        limitHours = hours;
        return *this;
    }
    QString name;
    bool attempted = true;
    QString failure;           // of the last attempt
    double newestHoursAgo = 2; // < 0: no sample kept
    bool paused = false;
    bool lost = false;
    double limitHours = 0;
};

// A day's covered seconds of one variable, `daysAgo` before today.
struct DayCover {
    QString folder = {};
    int daysAgo = 0;
    qint64 covered = 0;
    int gaps = 0;
};

class Fixture {
public:
    Fixture() : m_core(m_dir.path(), &m_ui)
    {
        m_core.setDatabaseFile(m_dir.filePath(QStringLiteral("Vantrel.s3db")));
        m_core.FormActivate();
        StatusStore(db()).prepare();
    }
    Database &db() { return m_core.ZConnection1(); }
    Workspace &core() { return m_core; }

    qint64 add(const Device &d)
    {
        Table &T = m_core.LoadTableT();
        T.append();
        T.setValue(QStringLiteral("name"), d.name);
        T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
        T.setValue(QStringLiteral("Port"), QStringLiteral("80"));
        T.setValue(QStringLiteral("url"), QStringLiteral("/LOG/"));
        T.setValue(QStringLiteral("Extension"), QStringLiteral(".dat"));
        T.setValue(QStringLiteral("savepath"), m_dir.filePath(d.name));
        T.post();
        const qint64 id = T.asInt64(QStringLiteral("id"));
        const StatusStore store(db());
        if (d.attempted)
            store.noteAttempt(id, kNow - 3600, d.failure);
        if (d.newestHoursAgo >= 0) {
            const qint64 newest = kNow - qint64(d.newestHoursAgo * 3600);
            Coverage c{60, {{newest - 600, newest + 60}}, newest - 600, newest, 11};
            store.keepFile(id, QStringLiteral("V1"), QStringLiteral("a.dat"), c);
            store.refreshNewest(id, QStringLiteral("V1"));
        }
        if (d.lost)
            store.noteLost(id, {QStringLiteral("http://x/LOG/V1/a.dat"), QString(), kNow - 60});
        if (d.paused || d.limitHours > 0)
            store.setLimit(id, qint64(d.limitHours * 3600), d.paused);
        return id;
    }
    // A variable whose newest sample is given, and its days' figures.
    void addVariable(qint64 id, const QString &folder, qint64 newest,
                     const QList<DayCover> &days = {})
    {
        const StatusStore store(db());
        store.keepFile(id, folder, QStringLiteral("a.dat"),
                       {60, {{newest, newest + 60}}, newest, newest, 1});
        store.refreshNewest(id, folder);
        for (const DayCover &d : days)
            store.putDay(id, folder, kToday - d.daysAgo,
                         StatusStore::Day{folder, kToday - d.daysAgo, d.covered, 60, d.gaps});
    }
    StatusBoard board(int days = StatusBoard::kMonthDays)
    {
        StatusBoard b;
        b.load(db(), kNow, days);
        return b;
    }

private:
    QTemporaryDir m_dir;
    RecordingInteraction m_ui;
    Workspace m_core;
};

} // namespace

Q_DECLARE_METATYPE(QList<Device>)

class TestStatusBoard : public QObject {
    Q_OBJECT
private slots:
    // Each row: the connections of a database, the state and tone of each
    // row in record order, and the caption.
    void statesAndCaption_data()
    {
        QTest::addColumn<QList<Device>>("devices");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("caption");
        QTest::newRow("all well") << QList<Device>{Device("A"), Device("B")}
                                  << QStringList{"ok 0", "ok 0"} << "Állapot";
        QTest::newRow("two late, one failing")
            << QList<Device>{Device("A").newest(30), Device("B").failed("a kapcsolat elutasítva"),
                             Device("C"), Device("D").newest(25)}
            << QStringList{"late 1", "failing 2", "ok 0", "late 1"} << "Állapot (2 késik, 1 hibás)";
        QTest::newRow("paused and never are quiet")
            << QList<Device>{Device("A").newest(500).pause(), Device("B").never()}
            << QStringList{"paused 3", "never 3"} << "Állapot";
        QTest::newRow("a lost file is a fault") << QList<Device>{Device("A").newest(2).lose()}
                                                << QStringList{"lost 2"} << "Állapot (1 hibás)";
        // A limit of its own: three hours is past for a sample five hours
        // old, two days is not for one thirty hours old.
        QTest::newRow("own limits")
            << QList<Device>{Device("A").newest(5).limit(3), Device("B").newest(30).limit(48)}
            << QStringList{"late 1", "ok 0"} << "Állapot (1 késik)";
        QTest::newRow("no connections") << QList<Device>{} << QStringList{} << "Állapot";
    }
    void statesAndCaption()
    {
        QFETCH(QList<Device>, devices);
        QFETCH(QStringList, states);
        QFETCH(QString, caption);
        Fixture f;
        for (const Device &d : devices)
            f.add(d);
        const StatusBoard board = f.board();
        QStringList shown;
        for (const StatusRow &r : board.rows())
            shown << stateId(r.state) + QLatin1Char(' ') + QString::number(int(toneOf(r.state)));
        QCOMPARE(shown, states);
        QCOMPARE(board.caption(), caption);
        for (std::size_t i = 0; i < board.rows().size(); ++i)
            QCOMPARE(board.rows()[i].name, devices[int(i)].name);
    }

    // The figures of a row: the times, the failure's reason, the limit in
    // force and the one set.
    void figures()
    {
        Fixture f;
        f.add(Device("A").failed("időtúllépés").newest(4).limit(6));
        const StatusRow row = f.board().rows().front();
        QCOMPARE(row.lastAttempt, std::optional<qint64>(kNow - 3600));
        QCOMPARE(row.lastSuccess, std::optional<qint64>()); // it never succeeded
        QCOMPARE(row.failure, "időtúllépés");
        QCOMPARE(row.newest, std::optional<qint64>(kNow - 4 * 3600));
        QCOMPARE(row.limit, 6 * 3600);
        QCOMPARE(row.limitSet, 6 * 3600);
        QCOMPARE(statusTime(row.newest), "2026-06-15 08:00");
        QCOMPARE(statusTime(std::nullopt), "–");
    }

    // Each row: the days kept of two variables (V1 always delivers, V2
    // stopped `v2Silent` days ago), and the completeness and text of the
    // cell `daysAgo` before today.
    void cells_data()
    {
        QTest::addColumn<QList<DayCover>>("days");
        QTest::addColumn<int>("v2Silent");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<double>("completeness");
        QTest::addColumn<QString>("tip");
        const qint64 half = 43200;
        QTest::newRow("both whole")
            << QList<DayCover>{{.folder = QStringLiteral("V1"), .daysAgo = 3, .covered = 86400},
                               {.folder = QStringLiteral("V2"), .daysAgo = 3, .covered = 86400}}
            << 1 << 3 << 1.0 << "2026-06-12: 100,0 %";
        QTest::newRow("one half, the mean")
            << QList<DayCover>{{.folder = QStringLiteral("V1"), .daysAgo = 3, .covered = 86400},
                               {.folder = QStringLiteral("V2"),
                                .daysAgo = 3,
                                .covered = half,
                                .gaps = 2}}
            << 1 << 3 << 0.75 << "2026-06-12: 75,0 %, 2 hézag";
        QTest::newRow("a day of nothing")
            << QList<DayCover>{{.folder = QStringLiteral("V1"), .daysAgo = 4, .covered = 86400}}
            << 1 << 3 << 0.0 << "2026-06-12: 0,0 %";
        // Today counts up to now, noon: half a day covered is all of it.
        QTest::newRow("today up to now")
            << QList<DayCover>{{.folder = QStringLiteral("V1"), .daysAgo = 0, .covered = half},
                               {.folder = QStringLiteral("V2"), .daysAgo = 0, .covered = half}}
            << 0 << 0 << 1.0 << "2026-06-15: 100,0 %";
        // A variable silent for over 30 days no longer pulls the mean down.
        QTest::newRow("retired variable left out")
            << QList<DayCover>{{.folder = QStringLiteral("V1"), .daysAgo = 3, .covered = 86400}}
            << 40 << 3 << 1.0 << "2026-06-12: 100,0 %";
    }
    void cells()
    {
        QFETCH(QList<DayCover>, days);
        QFETCH(int, v2Silent);
        QFETCH(int, daysAgo);
        QFETCH(double, completeness);
        QFETCH(QString, tip);
        Fixture f;
        const qint64 id = f.add(Device("A").never());
        QList<DayCover> v1, v2;
        for (const DayCover &d : days)
            (d.folder == "V1" ? v1 : v2) << d;
        f.addVariable(id, "V1", kNow - 60, v1);
        f.addVariable(id, "V2", kNow - v2Silent * 86400 - 60, v2);
        const StatusBoard board = f.board();
        const std::vector<StatusCell> &cells = board.rows().front().cells;
        QCOMPARE(int(cells.size()), StatusBoard::kMonthDays);
        QCOMPARE(cells.back().day, kToday);
        const StatusCell &cell = cells[cells.size() - 1 - std::size_t(daysAgo)];
        QCOMPARE(cell.day, kToday - daysAgo);
        QVERIFY(cell.completeness.has_value());
        QCOMPARE(*cell.completeness, completeness);
        QCOMPARE(cell.tip, tip);
    }

    // A database no download wrote to has no status tables yet: its
    // connections show as never downloaded, not as an error.
    void databaseWithoutStatusTables()
    {
        QTemporaryDir dir;
        RecordingInteraction ui;
        Workspace core(dir.path(), &ui);
        core.setDatabaseFile(dir.filePath(QStringLiteral("Vantrel.s3db")));
        core.FormActivate();
        Table &T = core.LoadTableT();
        T.append();
        T.setValue(QStringLiteral("name"), QStringLiteral("Kazán"));
        T.setValue(QStringLiteral("savepath"), dir.filePath(QStringLiteral("save")));
        T.post();
        StatusBoard b;
        b.load(core.ZConnection1(), kNow, StatusBoard::kMonthDays);
        QCOMPARE(b.rows().size(), std::size_t(1));
        QCOMPARE(b.rows().front().state, DeviceState::Never);
        QCOMPARE(b.caption(), QStringLiteral("Állapot"));
    }

    // A connection with no variable has cells that say so rather than 0 %;
    // a year's strip ends today and starts 364 days before.
    void emptyCellsAndTheYear()
    {
        Fixture f;
        f.add(Device("A").never());
        const StatusBoard month = f.board();
        QVERIFY(!month.rows().front().cells.front().completeness);
        QCOMPARE(month.rows().front().cells.back().tip, "2026-06-15: nincs adat");
        const StatusBoard year = f.board(StatusBoard::kYearDays);
        QCOMPARE(int(year.rows().front().cells.size()), StatusBoard::kYearDays);
        QCOMPARE(year.rows().front().cells.front().day, kToday - 364);
        QCOMPARE(year.rows().front().cells.back().day, kToday);
    }

    // A day opens the chart named after its connection over exactly that
    // day in the chart's keys: samples a second after the day's midnight and
    // a second before the next fall inside, those a second outside do not.
    void openingSpansTheDay()
    {
        Fixture f;
        f.add(Device("Nincs grafikonja"));
        f.add(Device("Állomás"));
        Table &G = f.core().GrafikonT();
        G.append();
        G.setValue(QStringLiteral("Grafikon"), QStringLiteral("Állomás"));
        G.post();
        const QVariant chartId = G.value(QStringLiteral("id"));
        const StatusBoard board = f.board();
        QVERIFY(!board.opening(0, 5));
        const std::optional<DayOpening> open = board.opening(1, 27); // three days ago
        QVERIFY(open);
        QCOMPARE(open->chartId.toLongLong(), chartId.toLongLong());
        const qint64 midnight = logDayStart(kToday - 2);
        const auto inside = [&open](qint64 unixSeconds) {
            const double key = chartKey(sampleTime(unixSeconds));
            return key >= open->fromKey && key < open->toKey;
        };
        QVERIFY(inside(midnight + 1));
        QVERIFY(inside(midnight + 86399));
        QVERIFY(!inside(midnight - 1));
        QVERIFY(!inside(midnight + 86401));
        QVERIFY(!board.opening(1, StatusBoard::kMonthDays));
    }

    // The limit and pause set from the tab land where the command line's
    // --limit and --pause put them, and the next look shows them.
    void watchIsStored_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("state");
        QTest::newRow("paused") << 0.0 << true << "paused";
        QTest::newRow("short limit") << 1.5 << false << "late";
        QTest::newRow("long limit") << 72.0 << false << "ok";
    }
    void watchIsStored()
    {
        QFETCH(double, hours);
        QFETCH(bool, paused);
        QFETCH(QString, state);
        Fixture f;
        Device device = Device("A").limit(10);
        device.paused = !paused; // the dialog turns it the other way
        const qint64 id = f.add(device);
        setWatch(f.db(), id, hours, paused);
        const StatusStore::Device kept = StatusStore(f.db()).device(id);
        QCOMPARE(kept.limit, qint64(hours * 3600));
        QCOMPARE(kept.paused, paused);
        const StatusRow row = f.board().rows().front();
        QCOMPARE(stateId(row.state), state);
        QCOMPARE(row.paused, paused);
    }
};

QTEST_GUILESS_MAIN(TestStatusBoard)
#include "test_status_board.moc"
