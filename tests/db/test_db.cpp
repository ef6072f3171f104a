/*
 * Tests the database layer. Each test starts from an emptied temporary folder and usually builds a
 * Workspace through start, which can record every SQL statement the connection sends. Results are
 * checked through the Table API or by reading the file directly with QSqlQuery, and
 * RecordingInteraction collects what would be shown, so messages are compared exactly. The cases
 * cover creating and upgrading the stored tables, type and width checks, the in-memory lists,
 * persistence and master-detail, posting only changed fields, the Table state machine and its
 * signals, FieldLink, data source lookup and TableModel editing.
 */
#include "common/RecordingInteraction.h"
#include "db/DataLink.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SqlTable.h"
#include "db/TableModel.h"
#include "db/Tables.h"
#include "workspace/Workspace.h"
#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;

namespace {

// Runs plain SQL on a database file before the program sees it.
void prepare(const QString &path, const QStringList &statements)
{
    {
        // Opens a connection of its own named prepare. The inner block destroys db and q before
        // removeDatabase, because Qt expects no handles to a connection when it is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(s));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
}

QStringList columnsOf(Workspace &core, const QString &table)
{
    QSqlQuery q(QSqlDatabase::database(core.ZConnection1().connectionName()));
    q.exec(QStringLiteral("select name from pragma_table_info('%1')").arg(table));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// A Database whose table list always throws DbError, used to check how OpenTable copes when the
// list cannot be read.
class FailingNames : public Database {
public:
    using Database::Database;
    QStringList tableNames() const override { throw DbError(QStringLiteral("disk I/O error")); }
};

} // namespace

// dir and ui live for the whole run and are shared by every test; init empties both the folder and
// the messages before each test and each data row.
class TestDb : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    // The observer is set before FormActivate, so every statement sent while the tables are
    // created, checked or altered lands in statements. Destroying the returned workspace closes
    // it, which lets a test start again on the same folder.
    std::unique_ptr<Workspace> start(QStringList *statements = nullptr)
    {
        auto core = std::make_unique<Workspace>(dir.path(), &ui);
        if (statements)
            core->ZConnection1().statementObserver = [statements](const QString &s) {
                *statements << s;
            };
        core->FormActivate();
        return core;
    }

private Q_SLOTS:
    // Only messages are cleared; the warnings, questions and scripted answers of ui carry over
    // from earlier tests.
    void init()
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        ui.messages.clear();
    }

    // On a fresh folder the database file is created, nothing is shown, no LOG folder appears, and
    // exactly three statements go out, one per stored table, in this order.
    void emptyDatabaseGetsExactCreateStatements()
    {
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Vantrel.s3db"))));
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(!QDir(dir.filePath(QStringLiteral("LOG"))).exists());
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0], QStringLiteral("Create Table if not Exists \"LoadTable\"( id Integer "
                                         "primary key autoincrement, name VARCHAR(50) , "
                                         "IpAddress VARCHAR(20) , Port VARCHAR(20) , url "
                                         "VARCHAR(250) , Extension VARCHAR(10) , "
                                         "savepath VARCHAR(250) ) "));
        QCOMPARE(sent[1], QStringLiteral("Create Table if not Exists Grafikon( id Integer primary "
                                         "key autoincrement, LoadTableId BIGINT , "
                                         "Grafikon VARCHAR(30) , Tree BIGINT , StartTime DATETIME "
                                         ", EndTime DATETIME , Intervallum FLOAT , "
                                         "Rights BIGINT , MinimumLeft FLOAT , MaximumLeft FLOAT , "
                                         "MinimumRight FLOAT , MaximumRight FLOAT , "
                                         "Dim3 BIGINT , BackGroundColor BIGINT , ForeColor BIGINT "
                                         ", EmphaSized BIGINT , Trend BIGINT , "
                                         "OnlyTreeRoot BIGINT , GIndex BIGINT , GridColor BIGINT , "
                                         "GridLeftColor BIGINT , MinMax BIGINT ) "));
        QVERIFY(sent[2].startsWith(
            QStringLiteral("Create Table if not Exists GrafikonLines( id Integer primary key "
                           "autoincrement, GrafikonID BIGINT , ValueID BIGINT , Color BIGINT ,")));
        QVERIFY(sent[2].endsWith(QStringLiteral("GStyle BIGINT , Directory VARCHAR(250) ) ")));
        QVERIFY(core->LoadTableT().isOpen() && core->GrafikonT().isOpen()
                && core->GrafikonLinesT().isOpen());

        // A second start finds everything in place and sends nothing.
        core.reset();
        // The first workspace has already been destroyed, so the second one opens the file alone.
        sent.clear();
        core = start(&sent);
        QCOMPARE(sent, QStringList());
        QCOMPARE(ui.messages, QStringList());
    }

    // Grafikon is stored with only 6 of its 22 columns. It gets ALTER TABLE ADD statements for the
    // missing ones (MinMax and Tree among them) without any message, and the existing row survives
    // with the new columns NULL.
    void olderTableGetsMissingColumnAndKeepsRows()
    {
        prepare(
            dir.filePath(QStringLiteral("Vantrel.s3db")),
            {QStringLiteral(
                 "create table Grafikon(id Integer primary key autoincrement, LoadTableId BIGINT, "
                 "Grafikon VARCHAR(30), StartTime DATETIME, Intervallum FLOAT, Dim3 BIGINT)"),
             QStringLiteral("insert into Grafikon(Grafikon, Intervallum, StartTime) "
                            "values ('Kazán', 2.0, '2020-02-25 10:00:00.000')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE Grafikon ADD MinMax BIGINT ")));
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE Grafikon ADD Tree BIGINT ")));
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(columnsOf(*core, QStringLiteral("Grafikon")).contains(QStringLiteral("MinMax")));
        QCOMPARE(core->GrafikonT().recordCount(), 1);
        QCOMPARE(core->GrafikonT().text(QStringLiteral("Grafikon")), QStringLiteral("Kazán"));
        QCOMPARE(core->GrafikonT().asFloat(QStringLiteral("Intervallum")), 2.0);
        QVERIFY(core->GrafikonT().isNull(QStringLiteral("MinMax")));
        // StartTime is stored as text and read back as a day count with the time of day as a
        // fraction: 2020-02-25 is 43886, and 10:00 adds 10/24 ≈ 0.4167.
        QCOMPARE(core->GrafikonT().asFloat(QStringLiteral("StartTime")), 43886.0 + 10.0 / 24);
    }

    // GrafikonLines without an id gets a plain id BIGINT through ALTER, since SQLite's ADD COLUMN
    // cannot add a primary key; the unknown extra column is kept.
    void tableWithoutIdGetsOne()
    {
        prepare(
            dir.filePath(QStringLiteral("Vantrel.s3db")),
            {QStringLiteral("create table GrafikonLines(GrafikonID BIGINT, ValueName VARCHAR(100), "
                            "extra TEXT)"),
             QStringLiteral("insert into GrafikonLines(ValueName, extra) values ('T1', 'kept')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE GrafikonLines ADD id BIGINT ")));
        QCOMPARE(ui.messages, QStringList());
        const QStringList columns = columnsOf(*core, QStringLiteral("GrafikonLines"));
        QVERIFY(columns.contains(QStringLiteral("id"))
                && columns.contains(QStringLiteral("extra")));
    }

    // name is stored as VARCHAR(40) where 50 is defined, so an ALTER COLUMN is sent. SQLite
    // rejects that syntax, so the error is shown once and written to one file under LOG, and the
    // table still opens with its row.
    void narrowerTextColumnIsReportedAndTableStillOpens()
    {
        prepare(
            dir.filePath(QStringLiteral("Vantrel.s3db")),
            {QStringLiteral(
                 "create table LoadTable(id Integer primary key autoincrement, name VARCHAR(40), "
                 "IpAddress VARCHAR(20), Port VARCHAR(20), url VARCHAR(250), Extension "
                 "VARCHAR(10), "
                 "savepath VARCHAR(250))"),
             QStringLiteral("insert into LoadTable(name) values ('Kazánház')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(
            QStringLiteral("ALTER TABLE \"LoadTable\" ALTER COLUMN name varchar(50) ")));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(
            QStringLiteral("ALTER COLUMN string-widestring Hiba> \rALTER TABLE")));
        QVERIFY(core->LoadTableT().isOpen());
        QCOMPARE(core->LoadTableT().text(QStringLiteral("name")), QStringLiteral("Kazánház"));
        // Logged too, not only shown.
        QVERIFY(QDir(dir.filePath(QStringLiteral("LOG"))).entryList(QDir::Files).size() == 1);
    }

    // Each row pairs a defined field type and size with the stored column type. Matching pairs
    // send nothing and show nothing; a mismatch sends one ALTER COLUMN and shows one message that
    // starts with the prefix, then the statement, then a carriage return.
    void storedTypeAgainstDefinition_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedStatement");
        QTest::addColumn<QString>("messagePrefix");
        // Boolean and Integer both accept BIGINT, and Integer accepts INTEGER as well.
        QTest::newRow("boolean on bigint") << int(FieldType::Boolean) << 0 << "BIGINT"
                                           << ""
                                           << "";
        QTest::newRow("integer on bigint") << int(FieldType::Integer) << 0 << "BIGINT"
                                           << ""
                                           << "";
        QTest::newRow("integer on integer") << int(FieldType::Integer) << 0 << "INTEGER"
                                            << ""
                                            << "";
        QTest::newRow("string on varchar") << int(FieldType::String) << 10 << "VARCHAR(10)"
                                           << ""
                                           << "";
        QTest::newRow("memo on text") << int(FieldType::Memo) << 0 << "TEXT"
                                      << ""
                                      << "";
        QTest::newRow("float on varchar") << int(FieldType::Float) << 0 << "VARCHAR(10)"
                                          << "ALTER TABLE T ALTER COLUMN c FLOAT "
                                          << " ALTER COLUMN Hiba> \r";
        QTest::newRow("bigint on float") << int(FieldType::LargeInt) << 0 << "FLOAT"
                                         << "ALTER TABLE T ALTER COLUMN c BIGINT "
                                         << " ALTER COLUMN Hiba> \r";
    }

    void storedTypeAgainstDefinition()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, stored);
        QFETCH(QString, expectedStatement);
        QFETCH(QString, messagePrefix);
        // Uses a file and connection name of its own, so no Workspace is involved; the observer is
        // set after connect, so sent holds only what OpenTable sends.
        const QString path = dir.filePath(QStringLiteral("t.s3db"));
        QFile::remove(path);
        prepare(path, {QStringLiteral(
                           "create table T(id Integer primary key autoincrement, c %1, extra TEXT)")
                           .arg(stored)});
        Database db(QStringLiteral("typecheck"));
        db.connect(path);
        QStringList sent;
        db.statementObserver = [&sent](const QString &s) { sent << s; };
        EventLog log(dir.filePath(QStringLiteral("LOG")), &ui);
        // The table defines only id and c; the extra column in the file is not part of the
        // definition.
        SqlTable table(
            db.connectionName(), QStringLiteral("T"),
            {largeInt(QStringLiteral("id")), {QStringLiteral("c"), FieldType(type), size}});
        OpenTable(db, table, log);
        QCOMPARE(sent,
                 expectedStatement.isEmpty() ? QStringList() : QStringList{expectedStatement});
        if (messagePrefix.isEmpty())
            QCOMPARE(ui.messages, QStringList());
        else
            QVERIFY(ui.messages.size() == 1
                    && ui.messages[0].startsWith(messagePrefix + expectedStatement + "\r"));
        // The table opens whether or not the column type matched.
        QVERIFY(table.isOpen());
        table.close();
    }

    void unreadableTableListTreatsTablesAsMissing()
    {
        {
            auto first = start();
        } // a complete database
        ui.messages.clear();
        const QString path = dir.filePath(QStringLiteral("Vantrel.s3db"));
        // With the table list failing, OpenTable shows one message that joins its own text with
        // the DbError text. It treats Grafikon as missing and sends only its create statement,
        // which does no harm because the table already exists and the statement uses if not
        // Exists.
        FailingNames db(QStringLiteral("failing"));
        db.connect(path);
        QStringList sent;
        db.statementObserver = [&sent](const QString &s) { sent << s; };
        EventLog log(dir.filePath(QStringLiteral("LOG")), &ui);
        SqlTable table(db.connectionName(), QStringLiteral("Grafikon"), grafikonFields());
        OpenTable(db, table, log);
        QCOMPARE(ui.messages,
                 QStringList{QStringLiteral("Hiba a táblanevek lekérdezésekor. disk I/O error")});
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0].startsWith(QStringLiteral("Create Table if not Exists Grafikon(")));
        QVERIFY(table.isOpen());
        table.close();
    }

    // An unknown driver makes the connect fail: one message is shown, the three stored tables stay
    // closed and no database file is made, yet the in-memory lists are filled (4 extensions, 17
    // intervals, the filter table open). A second FormActivate neither refills them nor shows
    // another message.
    void missingDriverStillFillsLists()
    {
        auto core = std::make_unique<Workspace>(dir.path(), &ui);
        core->setDriverName(QStringLiteral("QNOSUCHDRIVER"));
        core->FormActivate();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba on ZConnection1.Connect ")));
        QVERIFY(!core->LoadTableT().isOpen() && !core->GrafikonT().isOpen()
                && !core->GrafikonLinesT().isOpen());
        QCOMPARE(core->ExtensionT().recordCount(), 4);
        QCOMPARE(core->IntervallT().recordCount(), 17);
        QVERIFY(core->FilterT().isOpen());
        QVERIFY(!QFile::exists(core->databasePath()));
        // The activation steps run once.
        core->FormActivate();
        QCOMPARE(core->ExtensionT().recordCount(), 4);
        QCOMPARE(ui.messages.size(), 1);
    }

    void notADatabaseIsReportedAndLeftAlone()
    {
        // 4096 'x' bytes are not an SQLite file. The connect fails with one message, and the file
        // reads back byte for byte unchanged.
        QFile f(dir.filePath(QStringLiteral("Vantrel.s3db")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray junk(4096, 'x');
        f.write(junk);
        f.close();
        auto core = start();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba on ZConnection1.Connect ")));
        QVERIFY(!core->LoadTableT().isOpen());
        QFile again(dir.filePath(QStringLiteral("Vantrel.s3db")));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), junk);
    }

    void intervalListHoldsTheStoredValues()
    {
        auto core = start();
        Table &t = core->IntervallT();
        // locate matches exact stored values: 0.0824 for 2 óra and 0.0417 for 1 óra. 1/12 ≈
        // 0.08333 is not stored, so it is not found. The first row holds 1/144 of a day, and the
        // last row is 366 nap.
        QVERIFY(t.locate(QStringLiteral("IdoValue"), 0.0824));
        QCOMPARE(t.text(QStringLiteral("IdoStr")), QStringLiteral("2 óra"));
        QVERIFY(t.locate(QStringLiteral("IdoValue"), 0.0417));
        QCOMPARE(t.text(QStringLiteral("IdoStr")), QStringLiteral("1 óra"));
        QVERIFY(!t.locate(QStringLiteral("IdoValue"), 1.0 / 12));
        t.first();
        QCOMPARE(t.text(QStringLiteral("IdoStr")), QStringLiteral("10 perc"));
        QCOMPARE(t.asFloat(QStringLiteral("IdoValue")), 1.0 / 144);
        t.last();
        QCOMPARE(t.text(QStringLiteral("IdoStr")), QStringLiteral("366 nap"));
    }

    // The time offsets and averaging codes the line pickers offer, in their
    // order, filled also when the database cannot be opened. The offsets are
    // exact day fractions: a line shifted by "1 óra" lands on the hour.
    void offsetAndAverageLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("labelField");
        QTest::addColumn<QVariantList>("keys");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("database");
        // These offsets are compared as doubles with ==, so the stored values must be exactly
        // these fractions.
        const QVariantList offsets{0.0, 1.0 / 24, 1.0, 7.0, 30.0, 365.0};
        const QStringList offsetNames{"0", "1 óra", "1 nap", "1 hét", "30 nap", "1 év"};
        const QVariantList codes{0, 1, 2, 3, 4};
        const QStringList codeNames{"nincs", "1 perc", "10 perc", "1 óra", "1 nap"};
        // Each list appears twice: once with a working database and once with an unknown driver.
        for (const bool database : {true, false}) {
            const char *tag = database ? "" : ", no database";
            QTest::addRow("Intervall2T%s", tag) << "Intervall2T"
                                                << "IdoValue"
                                                << "IdoStr" << offsets << offsetNames << database;
            QTest::addRow("AvgT%s", tag) << "AvgT"
                                         << "ID"
                                         << "Style" << codes << codeNames << database;
        }
    }
    void offsetAndAverageLists()
    {
        QFETCH(QString, list);
        QFETCH(QString, keyField);
        QFETCH(QString, labelField);
        QFETCH(QVariantList, keys);
        QFETCH(QStringList, labels);
        QFETCH(bool, database);
        auto core = std::make_unique<Workspace>(dir.path(), &ui);
        // With the unknown driver the database cannot be opened, yet the lists must still be open
        // and full.
        if (!database)
            core->setDriverName(QStringLiteral("QNOSUCHDRIVER"));
        core->FormActivate();
        // The table is found by its object name in the workspace's registry. The data source name
        // drops the last character and adds S, so Intervall2T gives Intervall2S.
        Table *t = core->registry().table(list);
        QVERIFY(t && t->isOpen());
        QVariantList shownKeys;
        QStringList shownLabels;
        for (t->first(); !t->eof(); t->next()) {
            shownKeys << t->value(keyField);
            shownLabels << t->text(labelField);
        }
        QCOMPARE(shownLabels, labels);
        QCOMPARE(shownKeys.size(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) // exactly, not to a tolerance
            QVERIFY2(shownKeys[i].toDouble() == keys[i].toDouble(), qPrintable(labels[i]));
        // The source the pickers bind to is found by the naming rule.
        QVERIFY(core->source(list.chopped(1) + QLatin1Char('S')));
    }

    // Rows made through LoadTable, Grafikon and GrafikonLines survive a restart. A new LoadTable
    // row starts with kDefaultUrl and .dat. A name that holds a quote and SQL text comes back
    // unchanged, and Grafikon still exists afterwards.
    void recordsPersistAndDetailFollowsMaster()
    {
        auto core = start();
        Workspace &c = *core;
        c.LoadTableT().append();
        QCOMPARE(c.LoadTableT().text(QStringLiteral("url")), kDefaultUrl);
        QCOMPARE(c.LoadTableT().text(QStringLiteral("extension")), QStringLiteral(".dat"));
        c.LoadTableT().setValue(QStringLiteral("name"),
                                QStringLiteral("Kazán'; drop table Grafikon;--"));
        c.LoadTableT().post();
        for (const char *name : {"A", "B"}) {
            c.GrafikonT().append();
            c.GrafikonT().setValue(QStringLiteral("Grafikon"), QString::fromLatin1(name));
            c.GrafikonT().setValue(QStringLiteral("StartTime"), 43886.5);
            c.GrafikonT().post();
            // The lines table is reopened after each chart is posted, and the lines appended next
            // belong to that chart: two for A and three for B.
            c.GrafikonLinesT().close();
            c.GrafikonLinesT().open();
            for (int i = 0; i < (name[0] == 'A' ? 2 : 3); ++i) {
                c.GrafikonLinesT().append();
                c.GrafikonLinesT().setValue(QStringLiteral("ValueName"),
                                            QStringLiteral("%1%2").arg(name).arg(i));
                c.GrafikonLinesT().post();
            }
        }
        core.reset();
        core = start();
        QCOMPARE(core->LoadTableT().text(QStringLiteral("name")),
                 QStringLiteral("Kazán'; drop table Grafikon;--"));
        QCOMPARE(core->GrafikonT().recordCount(), 2);
        QCOMPARE(core->GrafikonT().asFloat(QStringLiteral("StartTime")), 43886.5);
        // After the restart the cursor sits on chart A with its two lines. Locating B reloads the
        // detail once and shows B0 to B2. Removing B1 puts the cursor on B2, and B then keeps two
        // lines.
        QCOMPARE(core->GrafikonLinesT().recordCount(), 2);
        QSignalSpy detailReloads(&core->GrafikonLinesT(), &Table::rowsReset);
        QVERIFY(core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("B")));
        QCOMPARE(detailReloads.count(), 1); // once per new master key
        QCOMPARE(core->GrafikonLinesT().recordCount(), 3);
        QCOMPARE(core->GrafikonLinesT().text(QStringLiteral("ValueName")), QStringLiteral("B0"));
        core->GrafikonLinesT().next();
        core->GrafikonLinesT().remove();
        QCOMPARE(core->GrafikonLinesT().text(QStringLiteral("ValueName")), QStringLiteral("B2"));
        core->GrafikonT().first();
        QCOMPARE(core->GrafikonLinesT().recordCount(), 2);
        core->GrafikonT().last();
        QCOMPARE(core->GrafikonLinesT().recordCount(), 2);
    }

    void postWritesOnlyChangedFields()
    {
        // A value this table object cannot read loads as empty; posting an
        // edit of another field must leave it as stored.
        prepare(
            dir.filePath(QStringLiteral("Vantrel.s3db")),
            {QStringLiteral("create table Grafikon (id Integer primary key autoincrement, "
                            "Grafikon VARCHAR(30), StartTime DATETIME, EndTime DATETIME)"),
             QStringLiteral("insert into Grafikon (Grafikon, StartTime) values ('G', 'tegnap')")});
        // 'tegnap' is not a date the table can read, so StartTime loads as NULL; posting the
        // EndTime edit leaves that text as it was.
        auto core = start();
        QVERIFY(core->GrafikonT().isNull(QStringLiteral("StartTime")));
        core->GrafikonT().edit();
        core->GrafikonT().setValue(QStringLiteral("EndTime"), 45000.5);
        core->GrafikonT().post();
        QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
        QVERIFY(q.exec(QStringLiteral("select StartTime, EndTime from Grafikon")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("tegnap"));
        // 45000.5 is written as 2023-03-15 at noon: day 45000 plus half a day.
        QCOMPARE(q.value(1).toString(), QStringLiteral("2023-03-15 12:00:00.000"));
    }

    // Every value is longer than the width its column declares; SQLite does not enforce VARCHAR
    // lengths, so each value must come back whole.
    void textIsStoredWhole_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // 12 + 120 + 1 + 130 = 263 characters, past 250; with /T1/ added it is 267.
        const QString deep = QStringLiteral("/mnt/adatok/") + QString(120, QLatin1Char('m'))
                             + QLatin1Char('/') + QString(130, QLatin1Char('n'));
        // 9 + 51 = 60 characters against a width of 50.
        QTest::newRow("connection name past 50")
            << "LoadTableT"
            << "name" << QStringLiteral("Kazánház ") + QString(51, QLatin1Char('k'));
        // 27 characters against a width of 20.
        QTest::newRow("address past 20")
            << "LoadTableT"
            << "IpAddress" << QStringLiteral("logger-01.plant.example.com");
        QTest::newRow("save folder past 250") << "LoadTableT"
                                              << "savepath" << deep;
        // Cut at 50, the pair that makes the last character would be split.
        QTest::newRow("character across the border")
            << "LoadTableT"
            << "name" << QString(49, QLatin1Char('a')) + QStringLiteral("😀b");
        QTest::newRow("variable name past 100") << "GrafikonLinesT"
                                                << "ValueName" << QString(101, QLatin1Char('v'));
        QTest::newRow("line folder past 250") << "GrafikonLinesT"
                                              << "Directory" << deep + "/T1/";
        QTest::newRow("chart name past 30") << "GrafikonT"
                                            << "Grafikon" << QString(31, QLatin1Char('g'));
    }

    void textIsStoredWhole()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, value);
        auto core = start();
        Table &T = table == "LoadTableT"  ? static_cast<Table &>(core->LoadTableT())
                   : table == "GrafikonT" ? static_cast<Table &>(core->GrafikonT())
                                          : static_cast<Table &>(core->GrafikonLinesT());
        T.append();
        T.setValue(field, value);
        T.post();
        QCOMPARE(T.text(field), value);
        T.edit(); // an edit of the stored row is whole as well
        T.setValue(field, value + QStringLiteral("x"));
        T.post();
        // Reading the file directly shows a single row that holds the edited value with x, so the
        // edit updated the row rather than adding one, and nothing was cut.
        QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
        QVERIFY(
            q.exec(QStringLiteral("select ") + field + QStringLiteral(" from ") + T.tableName()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), value + QStringLiteral("x"));
        QVERIFY(!q.next());
    }

    // Another program changes the saved chart between the window's reads; a later prepare deletes
    // the row before an edit is posted.
    void editSeesWhatAnotherProgramWrote()
    {
        auto core = start();
        Table &G = core->GrafikonT();
        G.append();
        G.setValue(QStringLiteral("Grafikon"), QStringLiteral("G"));
        G.setValue(QStringLiteral("StartTime"), 45000.0);
        G.post();
        // Another program draws the chart and stores its span and an axis.
        prepare(dir.filePath(QStringLiteral("Vantrel.s3db")),
                {QStringLiteral("update Grafikon set StartTime='2023-03-16 00:00:00.000', "
                                "MinimumLeft=5")});
        // The window stores its own span, the one it read: that is written
        // over the other program's, and the axis it did not touch is seen.
        QSignalSpy fieldChanges(&G, &Table::fieldChanged);
        // edit reads the stored row again. The spy sees one fieldChanged whose second argument is
        // MinimumLeft's index, and the post writes StartTime as 2023-03-15 00:00, which is day
        // 45000.
        G.edit();
        G.setValue(QStringLiteral("StartTime"), 45000.0);
        G.post();
        QCOMPARE(G.asFloat(QStringLiteral("MinimumLeft")), 5.0);
        QCOMPARE(fieldChanges.count(), 1); // the views hear of it
        QCOMPARE(fieldChanges.first().at(1).toInt(), G.fieldIndex(QStringLiteral("MinimumLeft")));
        {
            QSqlQuery q(QSqlDatabase::database(core->ZConnection1().connectionName()));
            QVERIFY(q.exec(QStringLiteral("select StartTime, MinimumLeft from Grafikon")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("2023-03-15 00:00:00.000"));
            QCOMPARE(q.value(1).toDouble(), 5.0);
        }

        // A row another program deleted is not edited silently.
        prepare(dir.filePath(QStringLiteral("Vantrel.s3db")),
                {QStringLiteral("delete from Grafikon")});
        // With the row gone, posting the edit throws DbError.
        G.edit();
        G.setValue(QStringLiteral("EndTime"), 45001.0);
        QVERIFY_THROWS_EXCEPTION(DbError, G.post());
    }

    // Each row builds that many records named r0, r1 and so on, moves to start, runs the script,
    // and lists recNo, state, count, eof, name and the signal counts. For append then cancel from
    // row 1: two state changes (to Insert and back), two current changes, two resets and no field
    // change, ending on row 2.
    void stateMachine_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>(
            "script"); // a append, e edit, c cancel, p post, d delete, n next, =V set
        QTest::addColumn<int>("recNo");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("eof");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("signals"); // state, current, reset, field
        const int browse = int(Table::State::Browse), insert = int(Table::State::Insert);
        QTest::newRow("append then cancel") << 3 << 1 << "a c" << 2 << browse << 3 << false << "r2"
                                            << "2 2 2 0";
        QTest::newRow("append, set, post")
            << 3 << 0 << "a =new p" << 3 << browse << 4 << false << "new"
            << "2 1 1 1";
        QTest::newRow("edit then cancel") << 3 << 1 << "e =X c" << 1 << browse << 3 << false << "r1"
                                          << "2 0 0 2";
        QTest::newRow("set the same value")
            << 3 << 1 << "e =r1 p" << 1 << browse << 3 << false << "r1"
            << "2 0 0 0";
        // Deleting row 2 of 3 puts the cursor on row 1, with one current change, one reset and no
        // state change.
        QTest::newRow("delete the last row") << 3 << 2 << "d" << 1 << browse << 2 << false << "r1"
                                             << "0 1 1 0";
        QTest::newRow("eof after the last row") << 3 << 2 << "n" << 2 << browse << 3 << true << "r2"
                                                << "0 0 0 0";
        // Edit on an empty table starts an insert: one row, recNo 0, state Insert.
        QTest::newRow("edit on an empty table appends")
            << 0 << -1 << "e" << 0 << insert << 1 << false << ""
            << "1 1 1 0";
        // Moving while editing posts the edit: row 0 keeps Y, the cursor goes to row 1, and one
        // field change is counted.
        QTest::newRow("moving posts the edit")
            << 3 << 0 << "e =Y n" << 1 << browse << 3 << false << "r1"
            << "2 1 0 1";
    }

    void stateMachine()
    {
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(QString, script);
        Table t(QString(), {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("name"), 20)});
        t.open();
        for (int i = 0; i < rows; ++i) {
            t.append();
            t.setValue(QStringLiteral("name"), QStringLiteral("r%1").arg(i));
            t.post();
        }
        // A start of -1 leaves the cursor where the setup put it; this is used for the empty
        // table.
        if (start >= 0)
            t.moveTo(start);
        // The spies are created after the setup rows, so only the script's signals are counted.
        QSignalSpy state(&t, &Table::stateChanged), current(&t, &Table::currentChanged),
            reset(&t, &Table::rowsReset), field(&t, &Table::fieldChanged);
        // Whoever hears of a change finds the cursor on a row (or -1 with no rows).
        QStringList strayCursor;
        // A valid cursor is 0..count-1, or -1 only when the table is empty; after deleting the
        // last of 3 rows it must be 0 or 1.
        const auto checkCursor = [&] {
            if (t.recNo() < (t.isEmpty() ? -1 : 0) || t.recNo() >= t.recordCount())
                strayCursor << QString::number(t.recNo());
        };
        // Connections in the same thread run the check inside each emission, so it sees the cursor
        // exactly as listeners do.
        connect(&t, &Table::rowsReset, &t, checkCursor);
        connect(&t, &Table::afterScroll, &t, checkCursor);
        connect(&t, &Table::stateChanged, &t, checkCursor);
        for (const QString &op : script.split(QLatin1Char(' '))) {
            // Ops are split on spaces; =V sets name to the text after the =, and unknown letters
            // do nothing.
            switch (op.at(0).toLatin1()) {
            case 'a': t.append(); break;
            case 'e': t.edit(); break;
            case 'c': t.cancel(); break;
            case 'p': t.post(); break;
            case 'd': t.remove(); break;
            case 'n': t.next(); break;
            case '=': t.setValue(QStringLiteral("name"), op.mid(1)); break;
            }
        }
        QTEST(t.recNo(), "recNo");
        QTEST(int(t.state()), "state");
        QTEST(t.recordCount(), "count");
        QTEST(t.eof(), "eof");
        QTEST(t.text(QStringLiteral("name")), "name");
        QTEST(QStringLiteral("%1 %2 %3 %4")
                  .arg(state.count())
                  .arg(current.count())
                  .arg(reset.count())
                  .arg(field.count()),
              "signals");
        QCOMPARE(strayCursor, QStringList());
    }

    // registry.add names the source after the table with the final T swapped for S, and the lookup
    // with nevekS finds it despite the different case. The link pushes the current value on
    // binding and on each scroll, and applying() is true for every push that comes from the table.
    void fieldLinkFollowsAndWrites()
    {
        Table t(QString(), {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("name"), 20)});
        t.setObjectName(QStringLiteral("NevekT"));
        DataRegistry registry;
        DataSource *source = registry.add(&t);
        QCOMPARE(source->objectName(), QStringLiteral("NevekS"));
        t.open();
        for (const char *n : {"a", "b"}) {
            t.append();
            t.setValue(QStringLiteral("name"), QString::fromLatin1(n));
            t.post();
        }
        t.first();

        FieldLink link;
        QVariantList shown;
        QList<bool> fromTable;
        bool echoBack = false; // an editor that writes back what it is given
        connect(&link, &FieldLink::dataChanged, &link, [&](const QVariant &v) {
            shown << v;
            fromTable << link.applying();
            if (echoBack)
                link.write(v);
        });
        QSignalSpy userEdits(&link, &FieldLink::userEdited);
        link.setFieldName(QStringLiteral("name"));
        link.setDataSource(registry.dataSource(QStringLiteral("nevekS")));
        QCOMPARE(shown, QVariantList{QStringLiteral("a")});
        t.next();
        QCOMPARE(shown.last(), QVariant(QStringLiteral("b")));

        link.write(QStringLiteral("B2")); // the user's edit: no echo, the table edits
        QCOMPARE(shown.size(), 2);
        QCOMPARE(t.state(), Table::State::Edit);
        QCOMPARE(t.text(QStringLiteral("name")), QStringLiteral("B2"));
        QCOMPARE(userEdits.count(), 1);
        t.setValue(QStringLiteral("name"), QStringLiteral("X")); // another writer
        QCOMPARE(shown.last(), QVariant(QStringLiteral("X")));
        link.write(QVariant()); // empty travels as NULL
        QVERIFY(t.isNull(QStringLiteral("name")));
        t.cancel();
        QCOMPARE(shown.last(), QVariant(QStringLiteral("b")));
        QVERIFY(!fromTable.contains(false));

        echoBack = true; // a value written back while it is applied is not the user's
        t.first();
        QCOMPARE(t.state(), Table::State::Edit); // the write-back edits the table
        // The write-back also counts as a user edit, which raises userEdits to 2.
        QCOMPARE(userEdits.count(), 2);
        echoBack = false;
        t.cancel();

        // While controls are disabled, three moves never reach the link; enableControls then sends
        // one update with the current value, b.
        const int before = shown.size();
        t.disableControls();
        t.next();
        t.first();
        t.next();
        QCOMPARE(shown.size(), before); // suspended: the editor keeps what it shows
        t.enableControls();
        QCOMPARE(shown.size(), before + 1); // resumed: brought up to date once
        QCOMPARE(shown.last(), QVariant(QStringLiteral("b")));

        // The table has no field by this name, so write is ignored, the table stays in Browse and
        // value is null.
        FieldLink unbound;
        unbound.setDataSource(source);
        unbound.setFieldName(QStringLiteral("nincs"));
        unbound.write(QStringLiteral("z")); // no such field: nothing happens
        QCOMPARE(t.state(), Table::State::Browse);
        QVERIFY(unbound.value().isNull());
    }

    // ExtensionS exists in both registries, and the main window's is returned. GrafikonFieldS
    // exists only in the dialog and is still found. lines was added under GrafikonFieldS, so the
    // name the rule gives it, GrafikonLinesS, finds nothing.
    void dataSourcesAreFoundInTheMainWindowFirst()
    {
        Table ext(QString(), extensionFields()), lines(QString(), grafikonLinesFields()),
            dialogExt(QString(), extensionFields());
        ext.setObjectName(QStringLiteral("ExtensionT"));
        lines.setObjectName(QStringLiteral("GrafikonLinesT"));
        dialogExt.setObjectName(QStringLiteral("ExtensionT"));
        DataRegistry mainWindow, dialog;
        DataSource *mainExt = mainWindow.add(&ext);
        DataSource *field = dialog.add(&lines, QStringLiteral("GrafikonFieldS"));
        dialog.add(&dialogExt);
        QCOMPARE(findDataSource(QStringLiteral("ExtensionS"), &mainWindow, &lines), mainExt);
        QCOMPARE(findDataSource(QStringLiteral("GrafikonFieldS"), &mainWindow, &lines), field);
        QCOMPARE(findDataSource(QStringLiteral("GrafikonLinesS"), &mainWindow, &lines), nullptr);
        QCOMPARE(dataSourceName(QStringLiteral("GrafikonLinesT")),
                 QStringLiteral("GrafikonLinesS"));
    }

    void editableModel()
    {
        Table t(QString(), {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("name"), 20),
                            largeInt(QStringLiteral("Visible"))});
        t.open();
        for (int i = 0; i < 3; ++i) {
            t.append();
            t.setValue(QStringLiteral("name"), QStringLiteral("r%1").arg(i));
            t.setValue(QStringLiteral("Visible"), i % 2);
            t.post();
        }
        TableModel model(&t);
        model.setEditable(true);
        // The check column is named in lower case and still matches Visible.
        model.setCheckColumns({QStringLiteral("visible")});
        // The tester checks the model's consistency on every change and fails the test on any
        // violation.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(model.setData(model.index(2, 1), QStringLiteral("új"))); // moves, edits, posts
        QCOMPARE(t.recNo(), 2);
        QCOMPARE(t.state(), Table::State::Browse);
        QCOMPARE(t.text(QStringLiteral("name")), QStringLiteral("új"));
        // Row 1 stored 1 % 2 = 1, so its Visible cell shows as checked.
        QCOMPARE(model.data(model.index(1, 2), Qt::CheckStateRole), QVariant(Qt::Checked));
        QVERIFY(model.flags(model.index(1, 2)) & Qt::ItemIsUserCheckable);
        QVERIFY(model.setData(model.index(1, 2), Qt::Unchecked, Qt::CheckStateRole));
        // Unchecking stores 0 as a qint64.
        QCOMPARE(t.valueAt(1, 2), QVariant(qint64(0)));
        QVERIFY(!model.setData(model.index(1, 2),
                               QStringLiteral("x"))); // a check column takes checks only

        QSignalSpy failed(&model, &TableModel::editFailed);
        // Text that is not a number cannot go into the id column: setData fails, editFailed fires
        // once, and the table is back in Browse.
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("nem szám")));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(t.state(), Table::State::Browse);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // With controls disabled, two removes leave the model showing 3 rows and the old data, and
        // setData is refused; enableControls sends one reset, which leaves one row.
        t.disableControls();
        t.remove();
        t.remove();
        QCOMPARE(model.rowCount(), 3); // suspended: the grid keeps its rows
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("r0"));
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("y")));
        t.enableControls();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 1);
    }
};

// Runs the tests under a QCoreApplication; the moc file is included after it because TestDb
// declares Q_OBJECT in this .cpp.
QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
