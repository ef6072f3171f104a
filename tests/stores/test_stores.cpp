/*
 * Checks that the chart and connection stores read and write the database exactly as the
 * workspace's table objects do. Each test gets a fresh workspace over an emptied temporary
 * directory from init. It then writes charts, lines or connections through the tables, the stores
 * or raw SQL, rereads the tables and compares store results with readChartSettings, readChartLines
 * and readConnection over them. The fieldsOf helpers flatten each record into one variant list, so
 * a single QCOMPARE covers every field. Separate tests pin down name lookup, the rollback of an
 * uncommitted chart generation and the text form in which spans are stored.
 */
#include "chart/ChartLogic.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "db/Database.h"
#include "db/DateTime.h"
#include "db/Table.h"
#include "db/Tables.h"
#include "stores/ChartStore.h"
#include "stores/ConnectionStore.h"
#include "workspace/Workspace.h"
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;
using testchart::Line;

namespace {

// An absent value becomes a null QVariant, so an unset field never compares equal to a stored
// zero.
QVariant optional(const std::optional<qint64> &v) { return v ? QVariant(*v) : QVariant(); }
QVariant optional(const std::optional<ValueRange> &r)
{
    // A range flattens to its minimum and maximum, so a difference at either end fails the
    // comparison.
    return r ? QVariant(QVariantList{r->minimum, r->maximum}) : QVariant();
}

// Every field, so that two readings compare as a whole.
QVariantList fieldsOf(const ChartDefinition &c)
{
    return {c.id,
            c.Grafikon,
            optional(c.BackGroundColor),
            optional(c.ForeColor),
            optional(c.GridColor),
            optional(c.GridLeftColor),
            optional(c.left),
            optional(c.right),
            c.StartTime,
            c.EndTime,
            c.Intervallum,
            c.Dim3};
}

QVariantList fieldsOf(const ChartLineRecord &l)
{
    // The stored flag is part of the list, so a line that came from the database never matches one
    // that was never stored.
    return {l.stored,     l.id,         l.Directory, l.ValueName, l.GStyle, l.Average,
            l.Offset,     l.TimeOffset, l.ValueID,   l.LeftAxis,  l.Color,  l.Visible,
            l.EmphaSized, l.LineWidth,  l.LineStyle, l.Stair,     l.Invert};
}

QList<QVariantList> fieldsOf(const std::vector<ChartLineRecord> &lines)
{
    // The order of the lines is kept, so comparing two lists also checks that both readers return
    // lines in the same order.
    QList<QVariantList> all;
    for (const ChartLineRecord &l : lines)
        all << fieldsOf(l);
    return all;
}

QVariantList fieldsOf(const ConnectionRecord &c)
{
    return {c.id, c.name, c.ipAddress, c.port, c.url, c.extension, c.savepath};
}

} // namespace

// The chart store over a real database, against what the window's table
// objects read and write there.
class TestStores : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;
    // A pointer, so init can destroy the workspace and release its database file before wiping the
    // directory, then build a new one.
    std::unique_ptr<Workspace> core;

    // A new store over the workspace's current connection on each call, so it sees whatever the
    // tables or raw SQL have just written.
    ChartStore store() { return ChartStore(core->ZConnection1()); }

    // Reads the tables anew from the database, standing on the chart.
    void reread(qint64 chart)
    {
        // Closing and reopening both tables drops the rows they had read, so raw updates and store
        // writes become visible to them; locate then makes the chart the current row that
        // readChartSettings reads.
        for (Table *t : {static_cast<Table *>(&core->GrafikonT()),
                         static_cast<Table *>(&core->GrafikonLinesT())}) {
            t->close();
            t->open();
        }
        QVERIFY(core->GrafikonT().locate(QStringLiteral("id"), chart));
    }

    QStringList lineNames(const std::vector<ChartLineRecord> &lines)
    {
        QStringList names;
        for (const ChartLineRecord &l : lines)
            names << l.ValueName;
        return names;
    }

private Q_SLOTS:
    void init()
    {
        // The workspace goes first, so nothing holds the database while the directory is removed.
        core.reset();
        QDir(dir.path()).removeRecursively();
        // removeRecursively deletes the directory itself too, so it is made again before the
        // workspace opens a new database there.
        QDir().mkpath(dir.path());
        core = std::make_unique<Workspace>(dir.path(), &ui);
        core->FormActivate();
        // Any message recorded while the workspace started fails the test before its own steps
        // run.
        QCOMPARE(ui.messages, QStringList());
    }

    void readsWhatTheTablesRead_data()
    {
        QTest::addColumn<QVariantMap>("chart");
        QTest::addColumn<QVariantMap>("line");
        QTest::addColumn<QString>("rawChart"); // an assignment written past the table objects
        QTest::addColumn<QString>("rawLine");
        QTest::addColumn<bool>("leftFixed");
        QTest::addColumn<bool>("dim3");
        QTest::addColumn<int>("lineWidth");
        // A null LineWidth is expected to read as width 1.
        QTest::newRow("empty columns") << QVariantMap{} << QVariantMap{{"LineWidth", QVariant()}}
                                       << QString() << QString() << false << false << 1;
        // A stored LineWidth of 99 is expected to read as 50, and Dim3 0x101 counts as set.
        QTest::newRow("every column")
            << QVariantMap{{"BackGroundColor", 0},
                           {"ForeColor", 255},
                           {"GridColor", 0xFF00000F},
                           {"GridLeftColor", 12632256},
                           {"MinimumLeft", -1.5},
                           {"MaximumLeft", 2.0},
                           {"MinimumRight", 3.0},
                           {"StartTime", 45000.25},
                           {"EndTime", 45001.5},
                           {"Intervallum", 2.0},
                           {"Dim3", 0x101}}
            << QVariantMap{{"GStyle", 2},         {"Average", 3},   {"Offset", 2.5},
                           {"TimeOffset", -0.25}, {"ValueID", 7},   {"LeftAxis", -1},
                           {"Color", 0xFF000012}, {"Visible", -1},  {"EmphaSized", 1},
                           {"LineWidth", 99},     {"LineStyle", 2}, {"Stair", 1},
                           {"Invert", 1}}
            << QString() << QString() << true << true << 50;
        // Dim3 0x100 has a low byte of 0 and is expected unset, beside 0x101 above, which is set;
        // a maximum with no minimum does not make the left axis fixed.
        QTest::newRow("Dim3 beyond its low byte, one end of a range")
            << QVariantMap{{"Dim3", 0x100}, {"MaximumLeft", 5.0}} << QVariantMap{{"LineWidth", 0}}
            << QString() << QString() << false << false << 1;
        // Text written into numeric columns must read as empty: StartTime as 0, Color as 0, and
        // the left range unfixed because its maximum is lost.
        QTest::newRow("values of the wrong kind read as empty")
            << QVariantMap{{"MinimumLeft", 1.0}, {"MaximumLeft", 2.0}}
            << QVariantMap{{"LineWidth", 3}}
            << QStringLiteral("MaximumLeft='hoch', StartTime='nem idő', Dim3='x'")
            << QStringLiteral("LineWidth='széles', Color='piros'") << false << false << 1;
    }

    // One rule reads a chart and its lines, from the store and from the
    // window's tables alike, whatever the stored values.
    void readsWhatTheTablesRead()
    {
        QFETCH(QVariantMap, chart);
        QFETCH(QVariantMap, line);
        QFETCH(QString, rawChart);
        QFETCH(QString, rawLine);
        // The second line sets only its name, so the line table also holds a row whose other
        // columns keep their defaults.
        const qint64 id =
            testchart::addChart(*core, dir.path(), QStringLiteral("Kazán"), chart,
                                {Line{line, {}}, Line{{{"ValueName", "Második"}}, {}}});
        Database &db = core->ZConnection1();
        // The raw update goes past the table objects, which is why reread follows before anything
        // is compared.
        if (!rawChart.isEmpty())
            db.exec(QStringLiteral("update Grafikon set ") + rawChart
                        + QStringLiteral(" where id=?"),
                    {id});
        if (!rawLine.isEmpty())
            db.exec(QStringLiteral("update GrafikonLines set ") + rawLine
                        + QStringLiteral(" where GrafikonID=?"),
                    {id});
        reread(id);

        const std::optional<ChartDefinition> stored = store().chartById(id);
        QVERIFY(stored);
        QCOMPARE(fieldsOf(*stored), fieldsOf(readChartSettings(core->GrafikonT())));
        // Lookup by name must give the same record as lookup by id.
        QCOMPARE(fieldsOf(*store().chartByName(QStringLiteral("Kazán"))), fieldsOf(*stored));
        const std::vector<ChartLineRecord> lines = store().lines(id);
        QCOMPARE(fieldsOf(lines), fieldsOf(readChartLines(core->GrafikonLinesT())));
        // Not merely alike: read as a drawing takes them.
        QTEST(stored->left.has_value(), "leftFixed");
        QTEST(stored->Dim3, "dim3");
        QCOMPARE(lines.size(), std::size_t(2));
        // Lines read from the database carry the stored flag and a positive id.
        QVERIFY(lines[0].stored && lines[0].id > 0);
        QTEST(lines[0].LineWidth, "lineWidth");
        // Only the rows with raw text reach here; their unreadable StartTime and Color must come
        // back as zero.
        if (!rawChart.isEmpty()) {
            QCOMPARE(stored->StartTime, 0.0);
            QCOMPARE(lines[0].Color, 0);
        }
    }

    // A chart is found by its whole name, case and all, and of two of one
    // name the first in table order, as the chart table's locate finds it.
    void chartByNameIsTheFirstOfExactlyThatName()
    {
        QList<qint64> ids;
        // Five charts: "Kazán" twice (ids 0 and 2), one differing only in case, one with a
        // trailing space, and a prefix "Kaz".
        for (const char *name : {"Kazán", "kazán", "Kazán", "Kazán ", "Kaz"})
            ids << testchart::addChart(*core, dir.path(), QString::fromUtf8(name), {}, {});
        const auto idOf = [this](const QString &name) {
            const std::optional<ChartDefinition> c = store().chartByName(name);
            return c ? c->id.toLongLong() : qint64(-1);
        };
        // The duplicate name gives ids[0], the first in table order, not ids[2].
        QCOMPARE(idOf(QStringLiteral("Kazán")), ids[0]);
        QCOMPARE(idOf(QStringLiteral("kazán")), ids[1]);
        QCOMPARE(idOf(QStringLiteral("Kazán ")), ids[3]);
        // "Kaza" is a prefix of stored names and "%" is a pattern wildcard; neither may match
        // anything.
        QCOMPARE(idOf(QStringLiteral("Kaza")), qint64(-1));
        QCOMPARE(idOf(QStringLiteral("%")), qint64(-1));
        // An id one past the last chart finds nothing.
        QVERIFY(!store().chartById(ids.last() + 1));
        // The table of every name finds the same charts, and none else.
        const QHash<QString, QVariant> byName = store().chartIdsByName();
        // Five charts but four distinct names, since the duplicate "Kazán" collapses to one key.
        QCOMPARE(byName.size(), 4);
        for (const char *name : {"Kazán", "kazán", "Kazán ", "Kaz"})
            QCOMPARE(byName.value(QString::fromUtf8(name)).toLongLong(),
                     idOf(QString::fromUtf8(name)));
        QVERIFY(!byName.contains(QStringLiteral("Kaza")));
    }

    // A chart's lines, only its own, in the order its line table shows
    // them, however the rows of charts were written in between.
    void connectionsReadAsTheTableReadsThem()
    {
        Table &T = core->LoadTableT();
        int n = 0;
        for (const char *name : {"B", "A", "B"}) {
            T.append();
            T.setValue(QStringLiteral("name"), QString::fromLatin1(name));
            T.setValue(QStringLiteral("IpAddress"), QStringLiteral("10.0.0.%1").arg(++n));
            T.setValue(QStringLiteral("Port"), QStringLiteral("80"));
            T.setValue(QStringLiteral("savepath"), dir.filePath(QString::fromLatin1(name)));
            T.post();
        }
        const ConnectionStore connections(core->ZConnection1());
        const std::vector<ConnectionRecord> all = connections.all();
        QCOMPARE(all.size(), std::size_t(3));
        std::size_t i = 0;
        // Walks the table in its own order beside the store's list, so order and fields are
        // checked together.
        for (T.first(); !T.eof(); T.next(), ++i)
            QCOMPARE(fieldsOf(all[i]), fieldsOf(readConnection(T)));
        // Of the two "B" connections, the first one written is found.
        QCOMPARE(connections.byName(QStringLiteral("B"))->ipAddress, QStringLiteral("10.0.0.1"));
        // Name lookup is case-sensitive: "b" finds nothing.
        QVERIFY(!connections.byName(QStringLiteral("b")));
        QCOMPARE(fieldsOf(*connections.byId(all[1].id.toLongLong())), fieldsOf(all[1]));
        QVERIFY(!connections.byId(all[2].id.toLongLong() + 1));
    }

    // A generation is one transaction: what it wrote goes unless committed.
    void generationLeavesNothingUncommitted()
    {
        {
            // The generation lives only inside this block and is never committed.
            ChartGeneration generation(core->ZConnection1(), QStringLiteral("X"), QVariant());
            generation.appendMissingLines({QStringLiteral("T1")}, {dir.filePath("T1/")});
            // Inside its transaction the store already sees the line the generation appended.
            QCOMPARE(lineNames(store().lines(generation.chartId())), QStringList{"T1"});
        }
        // Once the generation is gone, neither the chart nor any line it wrote remains.
        QVERIFY(!store().chartByName(QStringLiteral("X")));
        QCOMPARE(core->ZConnection1()
                     .select(QStringLiteral("select count(*) from GrafikonLines"))
                     .first()
                     .value(0)
                     .toInt(),
                 0);
    }

    void linesOfAChartInTableOrder()
    {
        const qint64 a = testchart::addChart(*core, dir.path(), QStringLiteral("A"), {}, {});
        const qint64 b = testchart::addChart(*core, dir.path(), QStringLiteral("B"), {}, {});
        Database &db = core->ZConnection1();
        // The lines of two charts are inserted interleaved, so reading one chart must skip the
        // other's rows and keep insertion order.
        for (const auto &[chart, name] :
             {std::pair{a, "A1"}, {b, "B1"}, {a, "A2"}, {b, "B2"}, {a, "A3"}})
            db.exec(
                QStringLiteral("insert into GrafikonLines (GrafikonID, ValueName) values (?, ?)"),
                {chart, QString::fromLatin1(name)});
        reread(a);
        QCOMPARE(lineNames(store().lines(a)), (QStringList{"A1", "A2", "A3"}));
        QCOMPARE(fieldsOf(store().lines(a)), fieldsOf(readChartLines(core->GrafikonLinesT())));
        QCOMPARE(lineNames(store().lines(b)), (QStringList{"B1", "B2"}));
        // An id with no chart gives an empty list rather than a failure.
        QVERIFY(store().lines(b + 1).empty());
    }

    void storeSpanWritesWhatTheChartTableWrites_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        // Milliseconds in the times check that the text form keeps the fraction of a second that
        // the table writes.
        QTest::newRow("a span") << toDays(QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20, 125)))
                                << toDays(QDateTime(QDate(2023, 11, 15), QTime(6, 0, 1, 7)));
        // A zero span must be written the same way as a real one.
        QTest::newRow("nothing loaded") << 0.0 << 0.0;
    }

    // The span stored by the store reads back in the very form the chart
    // table stores it when the drawing posts it: DATETIME columns as text.
    void storeSpanWritesWhatTheChartTableWrites()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        const qint64 byTable = testchart::addChart(*core, dir.path(), QStringLiteral("T"), {}, {});
        const qint64 byStore = testchart::addChart(*core, dir.path(), QStringLiteral("S"), {}, {});
        Table &G = core->GrafikonT();
        QVERIFY(G.locate(QStringLiteral("id"), byTable));
        G.edit();
        G.setValue(QStringLiteral("StartTime"), start);
        G.setValue(QStringLiteral("EndTime"), end);
        G.post();
        // storeSpan reports true when it updated the chart's row.
        QVERIFY(store().storeSpan(byStore, start, end));

        // The SQLite storage type is read beside each value, so text and real storage of the same
        // time do not compare equal.
        const auto stored = [this](qint64 id) {
            const QList<QSqlRecord> rows = core->ZConnection1().select(
                QStringLiteral("select typeof(StartTime), StartTime, typeof(EndTime), EndTime "
                               "from Grafikon where id=?"),
                {id});
            return rows.isEmpty() ? QVariantList()
                                  : QVariantList{rows[0].value(0), rows[0].value(1),
                                                 rows[0].value(2), rows[0].value(3)};
        };
        QCOMPARE(stored(byStore), stored(byTable));
        // The stored text is expected to equal toIsoText of the day number.
        QCOMPARE(stored(byStore).value(1).toString(), toIsoText(start));
        reread(byStore);
        // Read back through the table, the text gives the original day numbers.
        QCOMPARE(G.asFloat(QStringLiteral("StartTime")), start);
        QCOMPARE(G.asFloat(QStringLiteral("EndTime")), end);

        // A chart deleted meanwhile gets nothing, and no other chart either.
        G.remove();
        // After reread the table stands on byStore, so remove deleted that chart; storing its span
        // must now report false.
        QVERIFY(!store().storeSpan(byStore, start + 1, end + 1));
        QCOMPARE(core->ZConnection1()
                     .select(QStringLiteral("select count(*) from Grafikon where StartTime=?"),
                             {toIsoText(start + 1)})
                     .first()
                     .value(0)
                     .toInt(),
                 0);
        // The chart written through the table keeps its original span.
        QCOMPARE(stored(byTable).value(1).toString(), toIsoText(start));
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
