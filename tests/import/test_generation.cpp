/*
 * Tests chart generation from a download's file list against a real SQLite database, and the
 * vantrel-cli "generate" command end to end against a test web server. Before each slot, init
 * empties the temporary folder, makes a fresh Workspace and sends its event log into `logged`.
 * In-process tests fake a finished download: `progress` lines become LandedFile entries through
 * landed, go into a DownloadResult, and pass through GenerateChart::usable and then
 * Workspace::generateChart, with `drawings` counting each success. Command-line tests take the
 * database path, reset `core`, run the tool as a child process and check its exit code, output and
 * the rows read back on a connection of their own. WriteLock, FolderLock and SQLite triggers cause
 * the failures whose effect on the stored data is checked.
 */
#include "base/FolderLock.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "common/WriteLock.h"
#include "db/Tables.h"
#include "import/ChartGeneration.h"
#include "stores/ChartStore.h"
#include "usecases/DownloadConnection.h"
#include "usecases/GenerateChart.h"
#include "workspace/Workspace.h"
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;

// The files of a download as its list showed them, "address -> local
// path": a line without the arrow is a local path alone.
std::vector<LandedFile> landed(const QStringList &entries)
{
    std::vector<LandedFile> files;
    for (const QString &entry : entries) {
        const qsizetype arrow = entry.indexOf(QStringLiteral(" -> "));
        LandedFile f;
        f.remoteAddress = arrow < 0 ? QString() : entry.left(arrow);
        // The 4 skips the four characters of " -> ". A line without the arrow keeps its whole text
        // as the path and gets an empty address.
        f.localPath = arrow < 0 ? entry : entry.mid(arrow + 4);
        // The folder keeps its trailing separator. If the path has no separator, lastIndexOf gives
        // -1, so left(0) makes the folder empty.
        f.folder = f.localPath.left(f.localPath.lastIndexOf(QDir::separator()) + 1);
        files.push_back(f);
    }
    return files;
}

// A progress list that words its lines otherwise than the download does.
class RewordingList : public ProgressList {
public:
    void clear() override { m_lines.clear(); }
    // A line of the form "address -> path" becomes "Mentve ide: path (innen: address)", and other
    // lines pass through unchanged. No stored line therefore holds the arrow, and a chart can only
    // come out right if generation reads the DownloadResult's files rather than the list's text.
    void add(const QString &line) override
    {
        const qsizetype arrow = line.indexOf(QStringLiteral(" -> "));
        m_lines << (arrow < 0 ? line
                              : QStringLiteral("Mentve ide: %1 (innen: %2)")
                                    .arg(line.mid(arrow + 4), line.left(arrow)));
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    // Selection is ignored, since nothing here shows the list.
    void select(int) override {}

private:
    // The reworded lines in the order they were added; clear empties them and count and line read
    // from them.
    QStringList m_lines;
};

// Chart generation over a real database: the files stand in for a finished
// download (the end-to-end runs with a server are the command line's below
// and the download tests'). "Grafikonba"'s choice whether to download first
// belongs to the download tab and is tested with the window.
class TestGeneration : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;
    // init makes it anew for every slot. The command-line tests read databasePath and then reset
    // it, so the child process works on the file with no Workspace of this process open alongside.
    std::unique_ptr<Workspace> core;
    // landed reads these lines in generate, and every entry helper call adds one "address -> local
    // path" line here.
    QStringList progress; // the download's files as its list showed them
    // When false, generate reports a download that did not finish. The tests show that a failed
    // download keeps the lines of folders it never met whose folder is still on disk, and that a
    // failed download with no files makes or changes no chart.
    bool whole = true;    // the download fetched everything it met
    QStringList logged;
    // A test sets this to act the moment a text is logged. chartStepThatFailsChangesNothing uses
    // it to release the write lock right after the failure is reported.
    std::function<void()> onLogged; // runs after each logged text
    // Counts the generate calls in which both usable and generateChart returned true.
    int drawings = 0;

    static QString sep() { return QString(QDir::separator()); }
    // The save folder uses native separators and ends in a separator, so stored Directory values
    // can be compared as plain strings against save() + name + sep().
    QString save() const
    {
        return QDir::toNativeSeparators(dir.filePath(QStringLiteral("save"))) + sep();
    }
    // For example, entry("T1", "a.dat") gives ".../LOG/T1/a.dat -> <save>T1/a.dat" (native
    // separator in the local part). A folder holding separators yields a nested local path.
    QString entry(const QString &folder, const QString &file) const
    {
        return QStringLiteral("http://10.0.0.5:80/LOG/%1/%2 -> %3%1%4%2")
            .arg(folder, file, save(), sep());
    }

    // The record has only a name and stays current after post; generate reads the current
    // LoadTable record as its connection.
    void addConnection(const QString &name)
    {
        core->LoadTableT().append();
        core->LoadTableT().setValue(QStringLiteral("name"), name);
        core->LoadTableT().post();
    }

    // "Grafikonba" after the download of the current connection record.
    void generate()
    {
        // readConnection reads whatever record LoadTable stands on, so the last connection added
        // or located is the one used.
        const ConnectionRecord connection = readConnection(core->LoadTableT());
        DownloadResult result;
        result.connectionId = connection.id;
        result.saveFolder = save();
        result.files = landed(progress);
        result.whole = whole;
        // Because of the short-circuit, generateChart runs only when usable accepted the
        // connection and result. A run counts as a drawing only when both return true.
        if (GenerateChart(core->ZConnection1(), core->log().stepLogger()).usable(connection, result)
            && core->generateChart(connection, result))
            ++drawings;
    }

    // Gives the ValueName of each record the GrafikonLines table object holds, in its record
    // order. The expected lists therefore also check the order of the lines.
    QStringList lineNames() const
    {
        QStringList names;
        for (int r = 0; r < core->GrafikonLinesT().recordCount(); ++r)
            names << core->GrafikonLinesT()
                         .valueAt(r, core->GrafikonLinesT().fieldIndex(QStringLiteral("ValueName")))
                         .toString();
        return names;
    }

    // The connection "Kazán, 1" to a device whose logs are below "/LOG/".
    void addDeviceConnection(const testserver::Server &server)
    {
        core->LoadTableT().append();
        core->LoadTableT().setValue(QStringLiteral("name"), QStringLiteral("Kazán, 1"));
        core->LoadTableT().setValue(QStringLiteral("IpAddress"), server.url());
        core->LoadTableT().setValue(QStringLiteral("Port"), QString::number(server.port));
        core->LoadTableT().setValue(QStringLiteral("url"), QStringLiteral("/LOG/"));
        core->LoadTableT().setValue(QStringLiteral("savepath"), save());
        core->LoadTableT().post();
    }

    // Starts the program named by VANTREL_CLI with these arguments and waits up to 60 seconds.
    // Standard output and standard error are copied out only when a pointer is given, and the exit
    // code is returned.
    static int run(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr)
    {
        QProcess p;
        p.start(qEnvironmentVariable("VANTREL_CLI"), args);
        p.waitForFinished(60000);
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitCode();
    }

    // The rows a statement gives on a connection of its own, each value as text.
    static QList<QStringList> rows(const QString &db, const QString &sql)
    {
        // A separate connection named "rows" sees only what has been committed to the file, not
        // anything the Workspace still holds in its table objects.
        QList<QStringList> found;
        {
            // The connection and query live in this inner block so that both are destroyed before
            // removeDatabase. Qt warns about a connection that is removed while still in use.
            QSqlDatabase c =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
            c.setDatabaseName(db);
            QSqlQuery q(c);
            // If the open or the exec fails, a single row "failed: <sql>" is returned, so the
            // caller's comparison fails and shows the statement. q.next() then gives nothing more.
            if (!c.open() || !q.exec(sql))
                found << QStringList{QStringLiteral("failed: ") + sql};
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                found << row;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rows"));
        return found;
    }

    // Standard output read as CSV (fields quoted with '"' where they hold a
    // comma, a quote or a line break); a row that does not end well is
    // returned as the error text it is.
    static QList<QStringList> parseCsv(const QByteArray &bytes)
    {
        const QString text = QString::fromUtf8(bytes);
        QList<QStringList> table;
        QStringList row;
        QString field;
        bool quoted = false;
        // A single pass over the text. Inside quotes, a doubled quote adds one literal quote and a
        // lone quote ends the quoting. For example, `"a,b","x""y",c\n` gives the row {"a,b",
        // "x\"y", "c"}.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted) {
                if (c != u'"')
                    field += c;
                else if (i + 1 < text.size() && text[i + 1] == u'"')
                    field += text[++i];
                else
                    quoted = false;
            } else if (c == u'"' && field.isEmpty()) {
                quoted = true;
            } else if (c == u',') {
                row << std::exchange(field, QString());
            } else if (c == u'\n') {
                // A newline closes both the last field and the row. A row therefore needs its
                // final newline to count as ended.
                table << (row << std::exchange(field, QString()));
                row.clear();
            } else {
                field += c;
            }
        }
        // Text left after the last newline, or a quote never closed, is returned as one "unended
        // row: ..." entry. This makes the comparison fail and show what was left.
        if (quoted || !field.isEmpty() || !row.isEmpty())
            table << QStringList{QStringLiteral("unended row: ") + row.join(u',') + field};
        return table;
    }

    // A device with the variables T1 and T2, one day of 60 samples each,
    // below "device/LOG/" of the test's folder.
    void writeDevice()
    {
        // For T1 and T2, writes one d231114.dat of 60 records one second apart, each valued i
        // times the digit in the name. T1 therefore runs 0..59 (maximum 59, average 29.5) and T2
        // runs 0..118 (maximum 118, average 59), which are the statistics the command-line tests
        // expect.
        const QString device = dir.filePath(QStringLiteral("device/LOG/"));
        for (const char *v : {"T1", "T2"}) {
            QDir().mkpath(device + QString::fromLatin1(v));
            QList<testlog::Record> records;
            for (int i = 0; i < 60; ++i)
                records << testlog::Record(1700000000 + i, quint32(i * (v[1] - '0')));
            testlog::writeFile(device + QString::fromLatin1(v) + QStringLiteral("/d231114.dat"),
                               testlog::logBytes(true, records));
        }
    }

    // locate moves the GrafikonLines cursor to the named line. A missing line gives an invalid
    // QVariant, so comparisons fail instead of reading whatever record the cursor stood on.
    QVariant lineValue(const QString &valueName, const QString &field)
    {
        Table &L = core->GrafikonLinesT();
        return L.locate(QStringLiteral("ValueName"), valueName) ? L.value(field) : QVariant();
    }

private Q_SLOTS:
    void init()
    {
        // Each slot starts in an empty folder with a new Workspace, so no chart, line or
        // connection is left over from an earlier slot.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        core = std::make_unique<Workspace>(dir.path(), &ui);
        core->FormActivate();
        // The bool argument is ignored. Every logged text is collected, and then the test's own
        // hook runs if one is set.
        core->log().onLogged = [this](const QString &text, bool) {
            logged << text;
            if (onLogged)
                onLogged();
        };
        // Per-slot state is reset here because QTest runs every slot on the same object.
        progress.clear();
        whole = true;
        logged.clear();
        onLogged = nullptr;
        drawings = 0;
    }

    // p turns '/' into the native separator, so the rows hold the same paths on every platform.
    // The names column is the value names found; the folders column is the folder each name was
    // taken from.
    void collectsFolders_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("savepath");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("folders");
        const QString s = sep();
        auto p = [&](const QString &path) { return QString(path).replace(QLatin1Char('/'), s); };
        QTest::newRow("two files of one folder")
            << QStringList{QStringLiteral("http://h/LOG/T1/x.dat -> ") + p("/save/T1/x.dat"),
                           QStringLiteral("http://h/LOG/T1/y.dat -> ") + p("/save/T1/y.dat")}
            << p("/save/") << QStringList{"T1"} << QStringList{p("/save/T1/")};
        // Two entries end in a T1 folder. Only the first, A/T1, is kept, while B/T2 still counts
        // under its own name.
        QTest::newRow("same name in two folders: the first wins")
            << QStringList{"u -> " + p("/save/A/T1/a.dat"), "u -> " + p("/save/B/T1/b.dat"),
                           "u -> " + p("/save/B/T2/c.dat")}
            << p("/save/") << QStringList{"T1", "T2"}
            << QStringList{p("/save/A/T1/"), p("/save/B/T2/")};
        // The .csv line, the empty line and the text lines add nothing. The upper-case .DAT file
        // counts.
        QTest::newRow("non-.dat lines skipped, .DAT taken")
            << QStringList{"u -> " + p("/save/T1/a.csv"), "", "6 fájl", "Letöltés kész.",
                           "u -> " + p("/save/T3/A.DAT")}
            << p("/save/") << QStringList{"T3"} << QStringList{p("/save/T3/")};
        // The address also holds "/data/", but the name T1 comes from the local path below the
        // save folder "/data/".
        QTest::newRow("save folder inside the address is not taken from there")
            << QStringList{"http://h/data/T1/a.dat -> " + p("/data/T1/a.dat")} << p("/data/")
            << QStringList{"T1"} << QStringList{p("/data/T1/")};
        // Here the whole line is the local path "x/save/T4/a.dat". The value name is found after
        // the save folder inside it, giving T4 with folder "/save/T4/".
        QTest::newRow("line without arrow cut at the save folder")
            << QStringList{"x" + p("/save/T4/a.dat")} << p("/save/") << QStringList{"T4"}
            << QStringList{p("/save/T4/")};
        // The download's summary line names the save folder, not a file.
        QTest::newRow("summary line, .dat in the save folder")
            << QStringList{"http://h/LOG/T1/a.dat -> " + p("/x.dat/T1/a.dat"), "",
                           "http://h/LOG/ -> " + p("/x.dat/"), "Letöltés kész."}
            << p("/x.dat/") << QStringList{"T1"} << QStringList{p("/x.dat/T1/")};
        // The only arrow line names a folder of the save path, not a file, so nothing is collected
        // even though its address holds ".dat".
        QTest::newRow("summary line, .dat in the address")
            << QStringList{"", "http://h/a.dat/ -> " + p("/save/"), "Letöltés kész."} << p("/save/")
            << QStringList{} << QStringList{};
        // The save path has no trailing separator here, and the summary line names it exactly, so
        // nothing is collected.
        QTest::newRow("summary line of a save folder that could not be made")
            << QStringList{"", "http://h/LOG/ -> " + p("/x.dat"), "Letöltés kész."} << p("/x.dat")
            << QStringList{} << QStringList{};
        // Neither the save path nor the local part of the line is given: the result is empty.
        QTest::newRow("summary line without a save folder")
            << QStringList{"", "http://h/x.dat/ -> ", "Letöltés kész."} << QString()
            << QStringList{} << QStringList{};
    }

    // collectFolders gets the parsed entries and the save path. QTEST compares both lists against
    // the row's "names" and "folders" columns.
    void collectsFolders()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, savepath);
        const CollectedFolders found = collectFolders(landed(entries), savepath);
        QTEST(found.valueNames, "names");
        QTEST(found.directories, "folders");
    }

    // In these rows, n = 0, 10 and 30 share one colour. The style goes 0, 1, 2, 0 for n up to 9,
    // then 10, 25 and 30.
    void palette_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<qint64>("color");
        QTest::addColumn<int>("style");
        QTest::newRow("0 red") << 0 << 255LL << 0;
        QTest::newRow("3 yellow") << 3 << 65535LL << 0;
        QTest::newRow("9 navy") << 9 << 8388608LL << 0;
        QTest::newRow("10 red, style 1") << 10 << 255LL << 1;
        QTest::newRow("25 orange, style 2") << 25 << 42495LL << 2;
        QTest::newRow("30 red, style 0") << 30 << 255LL << 0;
    }

    void palette()
    {
        QFETCH(int, n);
        QTEST(linePaletteColor(n), "color");
        QTEST(generatedLineStyle(n), "style");
    }

    // The first run makes a chart named after the connection, a Filter record pointing at it, and
    // one line per folder with that folder as Directory. The later runs check that lines are
    // added, kept and removed by what each download met.
    void newChartThenFourthLineThenVanishedFolder()
    {
        addConnection(QStringLiteral("Kazánház"));
        progress = {entry("T1", "a.dat"), entry("T2", "a.dat"), entry("T3", "a.dat")};
        generate();
        QCOMPARE(drawings, 1);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
        Table &G = core->GrafikonT();
        QCOMPARE(G.recordCount(), 1);
        QCOMPARE(G.text(QStringLiteral("Grafikon")), QStringLiteral("Kazánház"));
        QCOMPARE(G.asInt64(QStringLiteral("BackGroundColor")), 12632256);
        QCOMPARE(G.asInt64(QStringLiteral("GridColor")), 14737632);
        QCOMPARE(G.asInt64(QStringLiteral("LoadTableId")),
                 core->LoadTableT().asInt64(QStringLiteral("id")));
        QCOMPARE(core->FilterT().recordCount(), 1);
        QCOMPARE(core->FilterT().asInt64(QStringLiteral("GrafikonID")),
                 G.asInt64(QStringLiteral("id")));
        QCOMPARE(lineNames(), (QStringList{"T1", "T2", "T3"}));
        QCOMPARE(lineValue("T2", "Directory").toString(), save() + QStringLiteral("T2") + sep());

        // A hand-made change survives; the fourth line gets LIndex 3, yellow.
        core->GrafikonLinesT().edit();
        core->GrafikonLinesT().setValue(QStringLiteral("Color"), 123);
        core->GrafikonLinesT().post();
        progress << entry("T4", "b.dat");
        generate();
        QCOMPARE(G.recordCount(), 1);
        QCOMPARE(lineNames(), (QStringList{"T1", "T2", "T3", "T4"}));
        QCOMPARE(lineValue("T2", "Color").toLongLong(), 123);
        // T4 is the fourth line: its LIndex is 3, counting from 0, and its colour 65535 matches
        // palette row n = 3.
        QCOMPARE(lineValue("T4", "LIndex").toLongLong(), 3);
        QCOMPARE(lineValue("T4", "Color").toLongLong(), 65535);
        QCOMPARE(lineValue("T4", "LineWidth").toLongLong(), 2);

        // T2 vanished from the download: its line goes; nothing collected deletes nothing.
        progress = {entry("T1", "a.dat"), entry("T3", "a.dat"), entry("T4", "b.dat")};
        // This run is whole, so the line whose folder was not met (T2) is removed.
        generate();
        QCOMPARE(lineNames(), (QStringList{"T1", "T3", "T4"}));
        // Only the closing text is in the list, so nothing is collected. Even with whole true, the
        // three lines stay, and the run still counts as a drawing (4 in all).
        progress = {QStringLiteral("Letöltés kész.")};
        generate();
        QCOMPARE(lineNames(), (QStringList{"T1", "T3", "T4"}));
        QCOMPARE(drawings, 4);
    }

    // A whole download that met no file still makes the chart and its Filter record, with no
    // lines.
    void wholeDownloadWithoutFilesStillMakesTheChart()
    {
        addConnection(QStringLiteral("Üres"));
        generate();
        QCOMPARE(core->GrafikonT().recordCount(), 1);
        QCOMPARE(core->GrafikonLinesT().recordCount(), 0);
        QCOMPARE(core->FilterT().recordCount(), 1);
        QCOMPARE(drawings, 1);
    }

    // Both names share their first 30 characters. Each connection is generated twice, and the
    // second run must find the chart the first one made, so there are two charts, not four.
    // Reading back after close and open shows the full first name was stored.
    void longNamesFindTheirChart()
    {
        const QString prefix(30, QLatin1Char('k'));
        for (const QString &name :
             {prefix + QStringLiteral("-első-tizenöt-b"), prefix + QStringLiteral("-második")}) {
            addConnection(name);
            generate();
            generate();
        }
        QCOMPARE(core->GrafikonT().recordCount(), 2);
        core->GrafikonT().close();
        core->GrafikonT().open(); // read back from the database
        QVERIFY(core->GrafikonT().locate(QStringLiteral("Grafikon"),
                                         prefix + QStringLiteral("-első-tizenöt-b")));
    }

    // The connection name is 9 + 51 = 60 characters, the value name 101, and the folder exceeds
    // 250 once joined to the save path. All are checked in full after two runs, so the second run
    // finds the same chart and lines instead of adding copies.
    void longNamesAndFoldersAreStoredWholeAndFoundAgain()
    {
        // Past the declared sizes: connection name 50, value name 100, folder 250.
        const QString connection = QStringLiteral("Kazánház ") + QString(51, QLatin1Char('k'));
        const QString variable = QString(101, QLatin1Char('v'));
        const QString parent = QString(160, QLatin1Char('p'));
        addConnection(connection);
        progress = {entry(parent + sep() + variable, "a.dat"), entry("T1", "a.dat")};
        const QString folder = save() + parent + sep() + variable + sep();
        // After each run, close and open reread GrafikonT from the database, so the checks see
        // stored values rather than the object's cache.
        for (int run = 0; run < 2; ++run) {
            generate();
            QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
            core->GrafikonT().close(); // read back what was stored
            core->GrafikonT().open();
            QCOMPARE(core->GrafikonT().recordCount(), 1);
            QCOMPARE(core->GrafikonT().text(QStringLiteral("Grafikon")), connection);
            QCOMPARE(lineNames(), (QStringList{variable, "T1"}));
            QCOMPARE(lineValue(variable, "Directory").toString(), folder);
        }
        core->LoadTableT().close();
        core->LoadTableT().open();
        QVERIFY(core->LoadTableT().locate(QStringLiteral("name"), connection));
    }

    // deep is 130 + 1 + 130 = 261 characters, which is past 250 before the save folder is even
    // added. In the last row, left(100) keeps the 99 n's and only the first UTF-16 unit of the
    // emoji, splitting the character.
    void linesStoredCutStillMatchTheirFolder_data()
    {
        QTest::addColumn<QString>("folder"); // below the save folder
        QTest::addColumn<bool>("nameCut");
        QTest::addColumn<bool>("folderCut");
        const QString s = sep();
        const QString deep = QString(130, QLatin1Char('p')) + s + QString(130, QLatin1Char('q'));
        QTest::newRow("name cut") << QString(120, QLatin1Char('n')) << true << false;
        QTest::newRow("folder cut") << deep + s + QStringLiteral("T1") << false << true;
        QTest::newRow("both cut") << deep + s + QString(120, QLatin1Char('n')) << true << true;
        QTest::newRow("name cut through a character")
            << QString(99, QLatin1Char('n')) + QStringLiteral("😀x") << true << false;
    }

    void linesStoredCutStillMatchTheirFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, nameCut);
        QFETCH(bool, folderCut);
        addConnection(QStringLiteral("Kazán"));
        // The value name is the last folder segment, and the directory is its full folder under
        // the save path with a trailing separator.
        const QString name = folder.mid(folder.lastIndexOf(sep()) + 1);
        const QString directory = save() + folder + sep();
        // A line as earlier versions stored it: name and folder cut to the
        // column sizes, with the user's colour.
        Database &db = core->ZConnection1();
        // The chart and its line are inserted with raw SQL, bypassing the table objects. close and
        // open then make GrafikonT see the new chart.
        db.exec(QStringLiteral("insert into Grafikon (Grafikon) values (?)"),
                {QStringLiteral("Kazán")});
        db.exec(QStringLiteral("insert into GrafikonLines (GrafikonID, ValueName, Directory, "
                               "Color) values ((select max(id) from Grafikon), ?, ?, 123)"),
                {nameCut ? name.left(100) : name, folderCut ? directory.left(250) : directory});
        core->GrafikonT().close();
        core->GrafikonT().open();
        progress = {entry(folder, "a.dat"), entry(folder, "b.dat")};
        // Two files of the one folder arrive. The cut stored line must be recognised as that
        // folder, leaving one line that keeps its colour 123 and gets its full name and directory
        // back.
        generate();
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
        core->GrafikonLinesT().close(); // read back what was stored
        core->GrafikonLinesT().open();
        QCOMPARE(lineNames(), QStringList{name});
        QCOMPARE(lineValue(name, "Color").toLongLong(), 123);
        QCOMPARE(lineValue(name, "Directory").toString(), directory);
    }

    void failedDownloadKeepsLinesOfFoldersNotFetched()
    {
        addConnection(QStringLiteral("Kazán"));
        progress = {entry("T1", "a.dat"), entry("T2", "a.dat"), entry("T3", "a.dat")};
        generate();
        // Of the three folders, only T2 now exists on disk. T1 and T3 were never created.
        QVERIFY(QDir().mkpath(save() + QStringLiteral("T2"))); // fetched before, still on the disk
        QVERIFY(core->GrafikonLinesT().locate(QStringLiteral("ValueName"), QStringLiteral("T2")));
        core->GrafikonLinesT().edit();
        core->GrafikonLinesT().setValue(QStringLiteral("Color"), 123);
        core->GrafikonLinesT().post();

        // T2's listing failed (T3's folder is gone from the disk as well).
        progress = {entry("T1", "a.dat")};
        whole = false;
        // Only T1 was met and the download failed. T2 stays because its folder is on disk, while
        // T3 goes. One message is logged, and it ends with the kept folder's name.
        generate();
        QCOMPARE(lineNames(), (QStringList{"T1", "T2"}));
        QCOMPARE(lineValue("T2", "Color").toLongLong(), 123);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().endsWith(QStringLiteral(": T2")), qPrintable(logged.first()));

        whole = true; // a whole download without T2: its line goes
        generate();
        QCOMPARE(lineNames(), QStringList{"T1"});
    }

    void failedDownloadMakesNoChart_data()
    {
        QTest::addColumn<bool>("chartBefore");
        QTest::newRow("no chart yet") << false;
        QTest::newRow("chart with lines") << true;
    }

    // A download that failed before it met a file tells nothing of the
    // device's folders: no chart is made or changed, and the user is told.
    void failedDownloadMakesNoChart()
    {
        QFETCH(bool, chartBefore);
        addConnection(QStringLiteral("Kazán"));
        if (chartBefore) {
            progress = {entry("T1", "a.dat"), entry("T2", "a.dat")};
            generate();
        }
        // Counts taken before the failed runs, so the runs can be shown to change neither the
        // drawings nor the Filter records.
        const int drawn = drawings;
        const int selected = core->FilterT().recordCount();
        // A download the device refused: it met no file.
        progress.clear();
        whole = false;
        // Two failed runs in a row: each logs exactly one message naming the connection, and
        // neither makes or changes a chart.
        for (int run = 1; run <= 2; ++run) {
            generate();
            QCOMPARE(logged.size(), run);
            QVERIFY2(logged.last().startsWith(QStringLiteral("A letöltés hibával zárult")),
                     qPrintable(logged.last()));
            QVERIFY2(logged.last().endsWith(QStringLiteral(": Kazán")), qPrintable(logged.last()));
            QCOMPARE(drawings, drawn);
            QCOMPARE(core->GrafikonT().recordCount(), chartBefore ? 1 : 0);
            QCOMPARE(lineNames(), (chartBefore ? QStringList{"T1", "T2"} : QStringList{}));
            QCOMPARE(core->FilterT().recordCount(), selected);
        }
        // Read on a separate connection, so the count is what is committed on disk.
        QCOMPARE(rows(core->databasePath(), QStringLiteral("select count(*) from Grafikon")),
                 QList<QStringList>{{chartBefore ? "1" : "0"}});
    }

    void chartStepThatFailsChangesNothing_data()
    {
        QTest::addColumn<bool>("locked"); // else the chart cannot be stored
        QTest::newRow("another program holds the write lock") << true;
        QTest::newRow("the new chart is refused") << false;
    }

    // Without the write transaction, or without the connection's chart, the
    // lines would be written to whatever chart the cursor stands on: the run
    // ends with the reason, and the database stays as it was.
    void chartStepThatFailsChangesNothing()
    {
        QFETCH(bool, locked);
        addConnection(QStringLiteral("A"));
        progress = {entry("T1", "a.dat"), entry("T2", "a.dat"), entry("T3", "a.dat")};
        generate();
        const QVariant chartA = core->FilterT().value(QStringLiteral("GrafikonID"));
        addConnection(QStringLiteral("B"));
        // If B's lines went to chart A, this whole run would drop A's T1 to T3. The `before` rows
        // show they remain.
        progress = {entry("TB", "a.dat")}; // whole: the lines of other folders would go
        Database &db = core->ZConnection1();
        std::unique_ptr<testdb::WriteLock> lock;
        if (locked) {
            // This makes the wait for the busy database end after 50 ms, so the run fails quickly
            // while WriteLock holds the file.
            db.exec(QStringLiteral("PRAGMA busy_timeout = 50")); // a short wait for the lock
            lock = std::make_unique<testdb::WriteLock>(core->databasePath());
            QVERIFY2(lock->held(), qPrintable(lock->error));
            // The other program ends its write as soon as this one gave up.
            onLogged = [&lock] { lock->release(); };
        } else {
            // The trigger aborts every insert into Grafikon, so B's new chart cannot be stored.
            db.exec(QStringLiteral("create trigger refuse before insert on Grafikon "
                                   "begin select raise(abort, 'refused'); end"));
        }
        generate();
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().startsWith(QStringLiteral("Hiba on Add to Grafikon: ")),
                 qPrintable(logged.first()));
        const QString stored =
            QStringLiteral("select g.Grafikon, l.ValueName from GrafikonLines l "
                           "left join Grafikon g on g.id = l.GrafikonID order by l.id");
        const QList<QStringList> before{{"A", "T1"}, {"A", "T2"}, {"A", "T3"}};
        QCOMPARE(rows(core->databasePath(), stored), before);
        QCOMPARE(rows(core->databasePath(), QStringLiteral("select Grafikon from Grafikon")),
                 QList<QStringList>{{"A"}});
        QCOMPARE(drawings, 1);
        // The Filter record still points at chart A; the failed run did not move it to a chart
        // that was rolled back.
        QCOMPARE(core->FilterT().value(QStringLiteral("GrafikonID")), chartA);
        // The table objects show what is stored, not what was rolled back.
        QCOMPARE(core->GrafikonT().recordCount(), 1);
        QVERIFY(!core->GrafikonT().isEditing());
        QVERIFY(!core->GrafikonLinesT().isEditing());

        // With the database free again, the next run makes B's chart.
        onLogged = nullptr;
        // Dropping the lock or the trigger frees the database. The next run must then add B with
        // its line TB and log nothing more.
        lock.reset();
        if (!locked)
            db.exec(QStringLiteral("drop trigger refuse"));
        generate();
        QCOMPARE(logged.size(), 1);
        QCOMPARE(drawings, 2);
        QCOMPARE(rows(core->databasePath(), stored), (before + QList<QStringList>{{"B", "TB"}}));
    }

    // The chart is made of the files the download met, however its list
    // words them.
    void chartComesFromTheFilesNotFromTheListsWording()
    {
        // Here a real download from the test server fills the DownloadResult, while the reworded
        // list sees only text. GenerateChart::run returns the new chart's id, and ChartStore reads
        // the chart back.
        writeDevice();
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        const ConnectionRecord connection = readConnection(core->LoadTableT());
        RewordingList list;
        DownloadConnection download(core->log(), list);
        const DownloadResult result = download(connection);
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('\n')));
        QVERIFY(list.count() > 2);
        // Proves the list really was reworded before the chart is checked.
        QVERIFY(!list.lines().join('\n').contains(QStringLiteral(" -> ")));
        const std::optional<qint64> chart =
            GenerateChart(core->ZConnection1(), core->log().stepLogger()).run(connection, result);
        QVERIFY(chart);
        const ChartStore store(core->ZConnection1());
        QCOMPARE(store.chartById(*chart)->Grafikon, QStringLiteral("Kazán, 1"));
        QStringList lines;
        for (const ChartLineRecord &line : store.lines(*chart))
            lines << line.ValueName + QLatin1Char('=') + line.Directory;
        QCOMPARE(lines,
                 (QStringList{"T1=" + save() + "T1" + sep(), "T2=" + save() + "T2" + sep()}));
    }

    void concurrentRunsGiveTheRowsOfRunsInTurn_data()
    {
        // -1 means no earlier run. 3 means an earlier run has already stored lines T00 to T02 of
        // the same chart.
        QTest::addColumn<int>("before"); // variables of an earlier run; -1: no chart yet
        QTest::newRow("new chart") << -1;
        QTest::newRow("chart with lines") << 3;
    }

    void concurrentRunsGiveTheRowsOfRunsInTurn()
    {
        QFETCH(int, before);
        const int variables = 30;
        // Folder names have two zero-padded digits, T00 to T29. qMax turns -1 into 0, making no
        // folder.
        const auto makeDevice = [this](int count) {
            for (int v = 0; v < count; ++v) {
                const QString folder =
                    dir.filePath(QStringLiteral("device/LOG/T%1").arg(v, 2, 10, QLatin1Char('0')));
                QDir().mkpath(folder);
                testlog::writeFile(
                    folder + QStringLiteral("/d231114.dat"),
                    testlog::logBytes(true, {testlog::Record(1700000000, quint32(v))}));
            }
        };
        makeDevice(qMax(before, 0));
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        const QString db = core->databasePath();
        core.reset();
        const QStringList args{"generate", "--connection", "Kazán, 1", "--db", db};
        if (before >= 0)
            QCOMPARE(run(args), 0);
        makeDevice(variables);

        // Both runs download while another program writes; each then waits
        // for the database, and they store their chart one after the other.
        testdb::WriteLock lock(db);
        QVERIFY2(lock.held(), qPrintable(lock.error));
        QProcess runs[2];
        QByteArray errors[2];
        for (QProcess &p : runs)
            p.start(qEnvironmentVariable("VANTREL_CLI"), args);
        const auto downloaded = [&] {
            bool all = true;
            for (int i = 0; i < 2; ++i) {
                // readAllStandardError drains what has arrived, so the text is appended and later
                // reads add to it.
                errors[i] += runs[i].readAllStandardError();
                all &= QString::fromLocal8Bit(errors[i]).contains(QStringLiteral("Letöltés kész."));
            }
            return all;
        };
        // Polls for up to 30 seconds until both runs have written "Letöltés kész." to standard
        // error.
        QTRY_VERIFY_WITH_TIMEOUT(downloaded(), 30000);
        // Gives both runs a short moment after their download ends before the lock is released.
        QTest::qWait(300);
        lock.release();
        for (int i = 0; i < 2; ++i) {
            QVERIFY(runs[i].waitForFinished(60000));
            errors[i] += runs[i].readAllStandardError();
            QVERIFY2(runs[i].exitCode() == 0, errors[i].constData());
        }
        {
            QSqlDatabase c =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            c.setDatabaseName(db);
            QVERIFY(c.open());
            QSqlQuery q(c);
            QVERIFY(q.exec(QStringLiteral("select count(*) from Grafikon")) && q.next());
            // Exactly one chart with 30 lines and 30 distinct names shows the two runs stored in
            // turn, with no chart or line stored twice.
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(q.exec(QStringLiteral("select count(*), count(distinct ValueName) "
                                          "from GrafikonLines")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), variables);
            QCOMPARE(q.value(1).toInt(), variables);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void cliDownloadsGeneratesAndDraws()
    {
        // A device with two variable folders, served by nginx.
        writeDevice();
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        const QString db = core->databasePath();
        core.reset();

        QByteArray out;
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        // Standard output is the statistics CSV, one row per line. T1 gets colour 255, the palette
        // colour of n = 0, and the figures follow from writeDevice's values.
        QCOMPARE(run({"generate", "--connection", "Kazán, 1", "--db", db, "--png", png}, &out), 0);
        QCOMPARE(out, QByteArray("Grafikon,Maximum,AvgValue,Minimum,Color\nT1,59,29.5,0,255\n"
                                 "T2,118,59,0,16711680\n"));
        QVERIFY(QImage(png).width() == 1469);
        // A second run over the same files exits 0. The check below confirms there is still one
        // chart with two lines.
        QCOMPARE(run({"generate", "--connection", "Kazán, 1", "--db", db}, &out),
                 0); // again: no change
        {
            QSqlDatabase c =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            c.setDatabaseName(db);
            QVERIFY(c.open());
            QSqlQuery q(c);
            QVERIFY(q.exec(QStringLiteral(
                        "select count(*), min(StartTime), max(EndTime) from Grafikon"))
                    && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QVERIFY(!q.value(1).toString().isEmpty()); // the loaded span was stored
            QVERIFY(q.exec(QStringLiteral("select count(*) from GrafikonLines")) && q.next());
            QCOMPARE(q.value(0).toInt(), 2);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        // Exit 2 is returned both for a connection that is not there and when no connection is
        // named.
        QCOMPARE(run({"generate", "--connection", "nincs", "--db", db}), 2);
        QCOMPARE(run({"generate", "--db", db}), 2);
    }

    // After a download that failed no chart is made or changed, and the
    // command fails; standard output holds the statistics CSV alone, also
    // with --all.
    void cliMakesNoChartAfterAFailedDownload()
    {
        writeDevice();
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        // This connection's port comes from freePort, so its download fails. Its save folder is
        // under the test folder.
        core->LoadTableT().append(); // a device nobody answers for
        core->LoadTableT().setValue(QStringLiteral("name"), QStringLiteral("Halott"));
        core->LoadTableT().setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
        core->LoadTableT().setValue(QStringLiteral("Port"),
                                    QString::number(testserver::freePort()));
        core->LoadTableT().setValue(QStringLiteral("savepath"),
                                    dir.filePath(QStringLiteral("halott")));
        core->LoadTableT().post();
        const QString db = core->databasePath();
        core.reset();

        QByteArray out, err;
        // One failed connection makes the run exit 1. With --all, each CSV row begins with the
        // chart's name, and the good device's statistics still come out.
        QCOMPARE(run({"generate", "--all", "--db", db}, &out, &err), 1);
        const QList<QStringList> statistics{
            {"chart", "Grafikon", "Maximum", "AvgValue", "Minimum", "Color"},
            {"Kazán, 1", "T1", "59", "29.5", "0", "255"},
            {"Kazán, 1", "T2", "118", "59", "0", "16711680"}};
        QCOMPARE(parseCsv(out), statistics);
        const QString said = QString::fromLocal8Bit(err);
        // The progress lines are there, on standard error.
        QVERIFY2(said.contains(QStringLiteral("[Kazán, 1] ")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("nem is változott: Halott")), qPrintable(said));
        const QString charts =
            QStringLiteral("select Grafikon, StartTime, EndTime from Grafikon order by id");
        const QList<QStringList> made = rows(db, charts);
        QCOMPARE(made.size(), 1);
        QCOMPARE(made.first().first(), QStringLiteral("Kazán, 1"));

        // The same run for scripts: standard output is one JSON document,
        // every connection with its chart, its statistics and its messages.
        QCOMPARE(run({"generate", "--all", "--json", "--db", db}, &out, &err), 1);
        QJsonParseError parsed;
        const QJsonObject summary = QJsonDocument::fromJson(out, &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, out.constData());
        QCOMPARE(summary.value("command").toString(), QStringLiteral("generate"));
        QCOMPARE(summary.value("status").toInt(), 1);
        const QJsonArray connections = summary.value("connections").toArray();
        QCOMPARE(connections.size(), 2);
        // Connections are listed in the order they were added: the device first, then the dead
        // one.
        const QJsonObject good = connections.at(0).toObject(), dead = connections.at(1).toObject();
        QCOMPARE(good.value("name").toString(), QStringLiteral("Kazán, 1"));
        QCOMPARE(good.value("outcome").toString(), QStringLiteral("done"));
        QCOMPARE(good.value("upToDate").toInt(), 2);
        QCOMPARE(good.value("chart").toBool(), true);
        QCOMPARE(good.value("messages").toArray(), QJsonArray());
        const QJsonArray figures = good.value("statistics").toArray();
        QCOMPARE(figures.size(), 2);
        QCOMPARE(figures.at(1).toObject(), (QJsonObject{{"line", "T2"},
                                                        {"maximum", 118},
                                                        {"average", 59},
                                                        {"minimum", 0},
                                                        {"color", 16711680}}));
        QCOMPARE(dead.value("name").toString(), QStringLiteral("Halott"));
        QCOMPARE(dead.value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(dead.value("chart").toBool(), false);
        QCOMPARE(dead.value("statistics").toArray(), QJsonArray());
        QVERIFY2(dead.value("messages")
                     .toVariant()
                     .toStringList()
                     .join('\n')
                     .contains(QStringLiteral("nem is változott: Halott")),
                 out.constData());
        // Running with --json stored nothing more: the charts are the same rows as before.
        QCOMPARE(rows(db, charts), made);

        // When only the dead connection is generated, standard output stays empty and the reason
        // goes to standard error.
        QCOMPARE(run({"generate", "--connection", "Halott", "--db", db}, &out, &err), 1);
        QCOMPARE(out, QByteArray());
        QVERIFY2(QString::fromLocal8Bit(err).contains(QStringLiteral("nem is változott: Halott")),
                 err.constData());
        // Once the server stops, the device's own download fails. The PNG is not written, standard
        // output is empty, and its chart and two lines keep their stored values.
        server.stop(); // the device stops answering: its chart stays as it was
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        QCOMPARE(
            run({"generate", "--connection", "Kazán, 1", "--db", db, "--png", png}, &out, &err), 1);
        QCOMPARE(out, QByteArray());
        QVERIFY(!QFile::exists(png));
        QVERIFY2(QString::fromLocal8Bit(err).contains(QStringLiteral("nem is változott: Kazán, 1")),
                 err.constData());
        QCOMPARE(rows(db, charts), made);
        QCOMPARE(rows(db, QStringLiteral("select ValueName from GrafikonLines order by id")),
                 (QList<QStringList>{{"T1"}, {"T2"}}));
    }

    // A chart that cannot be stored is a failure of the run, also beside a
    // device skipped as busy: exit 1, not 3, and no statistics.
    void cliGenerateAllFailsWhenAChartCannotBeStored()
    {
        writeDevice();
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        // Foglalt uses the same server but saves into a folder that this process locks below.
        const QString busy = dir.filePath(QStringLiteral("foglalt"));
        core->LoadTableT().append();
        core->LoadTableT().setValue(QStringLiteral("name"), QStringLiteral("Foglalt"));
        core->LoadTableT().setValue(QStringLiteral("IpAddress"), server.url());
        core->LoadTableT().setValue(QStringLiteral("Port"), QString::number(server.port));
        core->LoadTableT().setValue(QStringLiteral("url"), QStringLiteral("/LOG/"));
        core->LoadTableT().setValue(QStringLiteral("savepath"), busy);
        core->LoadTableT().post();
        core->ZConnection1().exec(QStringLiteral("create trigger refuse before insert on Grafikon "
                                                 "begin select raise(abort, 'refused'); end"));
        const QString db = core->databasePath();
        core.reset();
        // The folder must exist before FolderLock can take it. Holding the lock here makes the
        // command, with --no-wait, skip Foglalt as busy.
        QVERIFY(QDir().mkpath(busy));
        FolderLock other;
        QCOMPARE(other.tryTake(busy), FolderLock::Outcome::Taken);

        QByteArray out, err;
        // The device downloads, but the trigger refuses its chart. The result is exit 1, empty
        // standard output, and both the skip and the store error on standard error.
        QCOMPARE(run({"generate", "--all", "--no-wait", "--db", db}, &out, &err), 1);
        QCOMPARE(out, QByteArray());
        QVERIFY2(err.contains("Foglalt: foglalt, kihagyva"), err.constData());
        QVERIFY2(err.contains("Hiba on Add to Grafikon: "), err.constData());
        // The failure belongs to the chart of the device downloaded.
        QCOMPARE(run({"generate", "--all", "--no-wait", "--json", "--db", db}, &out, &err), 1);
        const QJsonArray connections =
            QJsonDocument::fromJson(out).object().value("connections").toArray();
        QCOMPARE(connections.size(), 2);
        QCOMPARE(connections.at(1).toObject().value("outcome").toString(), QStringLiteral("busy"));
        QCOMPARE(connections.at(1).toObject().value("chart").toBool(), false);
        const QJsonObject made = connections.at(0).toObject();
        QCOMPARE(made.value("chart").toBool(), false);
        QVERIFY2(made.value("messages")
                     .toVariant()
                     .toStringList()
                     .join('\n')
                     .contains("Hiba on Add to Grafikon: "),
                 out.constData());
        // No lines are stored, because the chart they would belong to was refused.
        QCOMPARE(rows(db, QStringLiteral("select count(*) from GrafikonLines")),
                 QList<QStringList>{{"0"}});
    }

    // A database another program keeps locked past the wait: the command
    // says why, prints no statistics, fails and stores nothing.
    void cliEndsWhenTheDatabaseStaysLocked()
    {
        writeDevice();
        testserver::Server server;
        QVERIFY2(server.start(testserver::Server::Nginx, dir.filePath(QStringLiteral("device")),
                              dir.path()),
                 qPrintable(server.error));
        addDeviceConnection(server);
        const QString db = core->databasePath();
        core.reset();
        // The lock is held for the whole run, so the command's wait for the database runs out.
        testdb::WriteLock lock(db);
        QVERIFY2(lock.held(), qPrintable(lock.error));
        QByteArray out, err;
        QCOMPARE(run({"generate", "--connection", "Kazán, 1", "--db", db}, &out, &err), 1);
        QCOMPARE(out, QByteArray());
        QVERIFY2(err.contains("Hiba on Add to Grafikon: "), err.constData());
        // The lock is released before reading, so the count comes from the file as it was left.
        lock.release();
        QCOMPARE(rows(db, QStringLiteral("select count(*) from Grafikon")),
                 QList<QStringList>{{"0"}});
    }
};

// Runs the slots under a QCoreApplication, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestGeneration)
#include "test_generation.moc"
