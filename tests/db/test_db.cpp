#include "app/AppCore.h"
#include "common/RecordingInteraction.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SqlTable.h"
#include "db/Tables.h"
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &s : statements)
            QVERIFY2(q.exec(s), qPrintable(s));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
}

QStringList columnsOf(AppCore &core, const QString &table)
{
    QSqlQuery q(QSqlDatabase::database(core.ZConnection1.connectionName()));
    q.exec(QStringLiteral("select name from pragma_table_info('%1')").arg(table));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

class FailingNames : public Database {
public:
    using Database::Database;
    QStringList tableNames() const override { throw DbError(QStringLiteral("disk I/O error")); }
};

} // namespace

class TestDb : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    std::unique_ptr<AppCore> start(QStringList *statements = nullptr)
    {
        auto core = std::make_unique<AppCore>(dir.path(), &ui);
        if (statements)
            core->ZConnection1.statementObserver = [statements](const QString &s) { *statements << s; };
        core->FormActivate();
        return core;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        ui.messages.clear();
    }

    void emptyDatabaseGetsExactCreateStatements()
    {
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Vantrel.s3db"))));
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(!QDir(dir.filePath(QStringLiteral("LOG"))).exists());
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0], QStringLiteral(
            "Create Table if not Exists \"LoadTable\"( id Integer primary key autoincrement, name VARCHAR(50) , "
            "IpAddress VARCHAR(20) , Port VARCHAR(20) , url VARCHAR(250) , Extension VARCHAR(10) , "
            "savepath VARCHAR(250) ) "));
        QCOMPARE(sent[1], QStringLiteral(
            "Create Table if not Exists Grafikon( id Integer primary key autoincrement, LoadTableId BIGINT , "
            "Grafikon VARCHAR(30) , Tree BIGINT , StartTime DATETIME , EndTime DATETIME , Intervallum FLOAT , "
            "Rights BIGINT , MinimumLeft FLOAT , MaximumLeft FLOAT , MinimumRight FLOAT , MaximumRight FLOAT , "
            "Dim3 BIGINT , BackGroundColor BIGINT , ForeColor BIGINT , EmphaSized BIGINT , Trend BIGINT , "
            "OnlyTreeRoot BIGINT , GIndex BIGINT , GridColor BIGINT , GridLeftColor BIGINT , MinMax BIGINT ) "));
        QVERIFY(sent[2].startsWith(QStringLiteral("Create Table if not Exists GrafikonLines( id Integer primary key "
                                                  "autoincrement, GrafikonID BIGINT , ValueID BIGINT , Color BIGINT ,")));
        QVERIFY(sent[2].endsWith(QStringLiteral("GStyle BIGINT , Directory VARCHAR(250) ) ")));
        QVERIFY(core->LoadTableT.isOpen() && core->GrafikonT.isOpen() && core->GrafikonLinesT.isOpen());

        // A second start finds everything in place and sends nothing.
        core.reset();
        sent.clear();
        core = start(&sent);
        QCOMPARE(sent, QStringList());
        QCOMPARE(ui.messages, QStringList());
    }

    void olderTableGetsMissingColumnAndKeepsRows()
    {
        prepare(dir.filePath(QStringLiteral("Vantrel.s3db")),
                {QStringLiteral("create table Grafikon(id Integer primary key autoincrement, LoadTableId BIGINT, "
                                "Grafikon VARCHAR(30), StartTime DATETIME, Intervallum FLOAT, Dim3 BIGINT)"),
                 QStringLiteral("insert into Grafikon(Grafikon, Intervallum, StartTime) "
                                "values ('Kazán', 2.0, '2020-02-25 10:00:00.000')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE Grafikon ADD MinMax BIGINT ")));
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE Grafikon ADD Tree BIGINT ")));
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(columnsOf(*core, QStringLiteral("Grafikon")).contains(QStringLiteral("MinMax")));
        QCOMPARE(core->GrafikonT.recordCount(), 1);
        QCOMPARE(core->GrafikonT.text(QStringLiteral("Grafikon")), QStringLiteral("Kazán"));
        QCOMPARE(core->GrafikonT.asFloat(QStringLiteral("Intervallum")), 2.0);
        QVERIFY(core->GrafikonT.isNull(QStringLiteral("MinMax")));
        QCOMPARE(core->GrafikonT.asFloat(QStringLiteral("StartTime")), 43886.0 + 10.0 / 24);
    }

    void tableWithoutIdGetsOne()
    {
        prepare(dir.filePath(QStringLiteral("Vantrel.s3db")),
                {QStringLiteral("create table GrafikonLines(GrafikonID BIGINT, ValueName VARCHAR(100), extra TEXT)"),
                 QStringLiteral("insert into GrafikonLines(ValueName, extra) values ('T1', 'kept')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE GrafikonLines ADD id BIGINT ")));
        QCOMPARE(ui.messages, QStringList());
        const QStringList columns = columnsOf(*core, QStringLiteral("GrafikonLines"));
        QVERIFY(columns.contains(QStringLiteral("id")) && columns.contains(QStringLiteral("extra")));
    }

    void narrowerTextColumnIsReportedAndTableStillOpens()
    {
        prepare(dir.filePath(QStringLiteral("Vantrel.s3db")),
                {QStringLiteral("create table LoadTable(id Integer primary key autoincrement, name VARCHAR(40), "
                                "IpAddress VARCHAR(20), Port VARCHAR(20), url VARCHAR(250), Extension VARCHAR(10), "
                                "savepath VARCHAR(250))"),
                 QStringLiteral("insert into LoadTable(name) values ('Kazánház')")});
        QStringList sent;
        auto core = start(&sent);
        QVERIFY(sent.contains(QStringLiteral("ALTER TABLE \"LoadTable\" ALTER COLUMN name varchar(50) ")));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("ALTER COLUMN string-widestring Hiba> \rALTER TABLE")));
        QVERIFY(core->LoadTableT.isOpen());
        QCOMPARE(core->LoadTableT.text(QStringLiteral("name")), QStringLiteral("Kazánház"));
        // Logged too, not only shown.
        QVERIFY(QDir(dir.filePath(QStringLiteral("LOG"))).entryList(QDir::Files).size() == 1);
    }

    void storedTypeAgainstDefinition_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedStatement");
        QTest::addColumn<QString>("messagePrefix");
        QTest::newRow("boolean on bigint") << int(FieldType::Boolean) << 0 << "BIGINT" << "" << "";
        QTest::newRow("integer on bigint") << int(FieldType::Integer) << 0 << "BIGINT" << "" << "";
        QTest::newRow("integer on integer") << int(FieldType::Integer) << 0 << "INTEGER" << "" << "";
        QTest::newRow("string on varchar") << int(FieldType::String) << 10 << "VARCHAR(10)" << "" << "";
        QTest::newRow("memo on text") << int(FieldType::Memo) << 0 << "TEXT" << "" << "";
        QTest::newRow("float on varchar") << int(FieldType::Float) << 0 << "VARCHAR(10)"
                                          << "ALTER TABLE T ALTER COLUMN c FLOAT " << " ALTER COLUMN Hiba> \r";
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
        const QString path = dir.filePath(QStringLiteral("t.s3db"));
        QFile::remove(path);
        prepare(path, {QStringLiteral("create table T(id Integer primary key autoincrement, c %1, extra TEXT)").arg(stored)});
        Database db(QStringLiteral("typecheck"));
        db.connect(path);
        QStringList sent;
        db.statementObserver = [&sent](const QString &s) { sent << s; };
        EventLog log(dir.filePath(QStringLiteral("LOG")), &ui);
        SqlTable table(db.connectionName(), QStringLiteral("T"), {largeInt(QStringLiteral("id")), {QStringLiteral("c"), FieldType(type), size}});
        OpenTable(db, table, log);
        QCOMPARE(sent, expectedStatement.isEmpty() ? QStringList() : QStringList{expectedStatement});
        if (messagePrefix.isEmpty())
            QCOMPARE(ui.messages, QStringList());
        else
            QVERIFY(ui.messages.size() == 1 && ui.messages[0].startsWith(messagePrefix + expectedStatement + "\r"));
        QVERIFY(table.isOpen());
        table.close();
    }

    void unreadableTableListTreatsTablesAsMissing()
    {
        { auto first = start(); } // a complete database
        ui.messages.clear();
        const QString path = dir.filePath(QStringLiteral("Vantrel.s3db"));
        FailingNames db(QStringLiteral("failing"));
        db.connect(path);
        QStringList sent;
        db.statementObserver = [&sent](const QString &s) { sent << s; };
        EventLog log(dir.filePath(QStringLiteral("LOG")), &ui);
        SqlTable table(db.connectionName(), QStringLiteral("Grafikon"), grafikonFields());
        OpenTable(db, table, log);
        QCOMPARE(ui.messages, QStringList{QStringLiteral("Hiba a táblanevek lekérdezésekor. disk I/O error")});
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0].startsWith(QStringLiteral("Create Table if not Exists Grafikon(")));
        QVERIFY(table.isOpen());
        table.close();
    }

    void missingDriverStillFillsLists()
    {
        auto core = std::make_unique<AppCore>(dir.path(), &ui);
        core->driverName = QStringLiteral("QNOSUCHDRIVER");
        core->FormActivate();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba on ZConnection1.Connect ")));
        QVERIFY(!core->LoadTableT.isOpen() && !core->GrafikonT.isOpen() && !core->GrafikonLinesT.isOpen());
        QCOMPARE(core->ExtensionT.recordCount(), 4);
        QCOMPARE(core->IntervallT.recordCount(), 17);
        QVERIFY(core->FilterT.isOpen());
        QVERIFY(!QFile::exists(core->databasePath()));
        // The activation steps run once.
        core->FormActivate();
        QCOMPARE(core->ExtensionT.recordCount(), 4);
        QCOMPARE(ui.messages.size(), 1);
    }

    void notADatabaseIsReportedAndLeftAlone()
    {
        QFile f(dir.filePath(QStringLiteral("Vantrel.s3db")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray junk(4096, 'x');
        f.write(junk);
        f.close();
        auto core = start();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].startsWith(QStringLiteral("Hiba on ZConnection1.Connect ")));
        QVERIFY(!core->LoadTableT.isOpen());
        QFile again(dir.filePath(QStringLiteral("Vantrel.s3db")));
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), junk);
    }

    void intervalListHoldsTheStoredValues()
    {
        auto core = start();
        Table &t = core->IntervallT;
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

    void recordsPersistAndDetailFollowsMaster()
    {
        auto core = start();
        AppCore &c = *core;
        c.LoadTableT.append();
        QCOMPARE(c.LoadTableT.text(QStringLiteral("url")), kDefaultUrl);
        QCOMPARE(c.LoadTableT.text(QStringLiteral("extension")), QStringLiteral(".dat"));
        c.LoadTableT.setValue(QStringLiteral("name"), QStringLiteral("Kazán'; drop table Grafikon;--"));
        c.LoadTableT.post();
        for (const char *name : {"A", "B"}) {
            c.GrafikonT.append();
            c.GrafikonT.setValue(QStringLiteral("Grafikon"), QString::fromLatin1(name));
            c.GrafikonT.setValue(QStringLiteral("StartTime"), 43886.5);
            c.GrafikonT.post();
            c.GrafikonLinesT.close();
            c.GrafikonLinesT.open();
            for (int i = 0; i < (name[0] == 'A' ? 2 : 3); ++i) {
                c.GrafikonLinesT.append();
                c.GrafikonLinesT.setValue(QStringLiteral("ValueName"), QStringLiteral("%1%2").arg(name).arg(i));
                c.GrafikonLinesT.post();
            }
        }
        core.reset();
        core = start();
        QCOMPARE(core->LoadTableT.text(QStringLiteral("name")), QStringLiteral("Kazán'; drop table Grafikon;--"));
        QCOMPARE(core->GrafikonT.recordCount(), 2);
        QCOMPARE(core->GrafikonT.asFloat(QStringLiteral("StartTime")), 43886.5);
        QCOMPARE(core->GrafikonLinesT.recordCount(), 2);
        QVERIFY(core->GrafikonT.locate(QStringLiteral("Grafikon"), QStringLiteral("B")));
        QCOMPARE(core->GrafikonLinesT.recordCount(), 3);
        QCOMPARE(core->GrafikonLinesT.text(QStringLiteral("ValueName")), QStringLiteral("B0"));
        core->GrafikonLinesT.next();
        core->GrafikonLinesT.remove();
        QCOMPARE(core->GrafikonLinesT.text(QStringLiteral("ValueName")), QStringLiteral("B2"));
        core->GrafikonT.first();
        QCOMPARE(core->GrafikonLinesT.recordCount(), 2);
        core->GrafikonT.last();
        QCOMPARE(core->GrafikonLinesT.recordCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
