/*
 * Tests the log downloader from its smallest rules up to whole runs. Table-driven Qt Test slots
 * first check the pure functions: connection faults, link values, file and folder tests, start
 * addresses, the up-to-date rule, local targets and the report text. Whole downloads then run
 * through a Rig, which pairs a Workspace with a Downloader that writes into a RecordingList,
 * against local test servers serving a device tree. The HttpEngine and HttpClient are also tested
 * on their own for request caps, queue removal and per-device silence. FleetDownload, FolderLock
 * and the command-line program, started as a child process through VANTREL_CLI, cover parallel
 * devices, folder locking, signals and exit codes. Each test builds its folders under one
 * QTemporaryDir and checks the files that land, the list lines and the messages the shared
 * RecordingInteraction collected.
 */
#include "base/FolderLock.h"
#include "base/Translations.h"
#include "common/DownloadFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "db/Tables.h"
#include "download/ConnectionCheck.h"
#include "download/DownloadReport.h"
#include "download/Downloader.h"
#include "download/FleetDownload.h"
#include "download/LinkRules.h"
#include "workspace/Workspace.h"
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#endif

using namespace vantrel;
using namespace testfiles;
using testserver::Server;

namespace {

// A ProgressList that keeps every line in memory, so a test can compare the download tab's list
// line for line and see which row the downloader selected last.
class RecordingList : public ProgressList {
public:
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override
    {
        // The line is stored before onAdd runs, so a callback that reads count() or lines()
        // already sees it.
        m_lines << line;
        // Empty unless a test sets it; the quitting test uses it to end the event loop at the
        // first line, and the fleet test uses it to note which device wrote its closing line when.
        if (onAdd)
            onAdd(line);
    }
    // The list's size type is narrowed to the int that the interface returns.
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    // Only the last selection is kept, which is what the downloaders' tests check after a run.
    void select(int index) override { selected = index; }
    // Stays -2 until select is called, so a test can tell a run that never selected a row from one
    // that did.
    int selected = -2;
    // Runs after each added line, with that line.
    std::function<void(const QString &)> onAdd;

private:
    // Lines in the order add received them; clear empties it, as the downloader does when a new
    // run starts.
    QStringList m_lines;
};

// A downloader as the main window holds one, over a core of its own.
struct Rig {
    // Members are built in declaration order, so core exists before its log is handed to the
    // downloader, and list exists before the downloader keeps it; reordering the fields would pass
    // objects that are not built yet.
    Rig(const QString &exeFolder, UserInteraction *ui) : core(exeFolder, ui), d(core.log(), list) {}
    Workspace core;
    RecordingList list;
    Downloader d;
};

// The bytes of a small log file: a 12-byte header and one 9-byte record,
// the tag at their start (a copy of any other size is fetched again).
QByteArray logBytes(const char *tag) { return QByteArray(tag).leftJustified(21, '.'); }

// Every file below a folder, relative to it, sorted.
} // namespace

// Every test function shares one temporary folder and one RecordingInteraction; most tests remove
// and rebuild the device and save folders they use, so the order of the test functions does not
// matter.
class TestDownload : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Collects each message the code under test would show; init empties it before every test
    // function and every data row.
    RecordingInteraction ui;

    // The root of the device tree that the test servers serve.
    QString device() const { return dir.filePath(QStringLiteral("device")); }
    // The folder downloads write into; it is removed along with the temporary folder when the test
    // object ends.
    QString save() const { return dir.filePath(QStringLiteral("save")); }

    // A device tree: two variable folders (one nested), a folder without
    // log files, and files that must not be fetched.
    void makeDevice()
    {
        // Both trees are removed first, so copies left by an earlier test are never counted as up
        // to date.
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        // The same path as kDefaultUrl, so a download that starts there finds T1, Kazan and Ures
        // as its first level.
        const QString log = device() + QStringLiteral("/services/ftp/removable/data/LOG/");
        // Each logBytes copy is 21 bytes long and begins with its tag, so a test can tell which
        // file landed where.
        QVERIFY(writeFile(log + "T1/d200225.dat", logBytes("t1-25")));
        // The same day's name in capitals must be fetched as well, because links are lower-cased
        // before the extension is matched.
        QVERIFY(writeFile(log + "T1/D200226.DAT", logBytes("t1-26")));
        QVERIFY(writeFile(log + "T1/notes.txt", "no"));
        // ".da" is not ".dat", and a ".txt" file never matches the extension, so neither file may
        // land.
        QVERIFY(writeFile(log + "T1/x.da", "no"));
        // Kazan has no log file of its own, only its subfolder Nyomas does.
        QVERIFY(writeFile(log + "Kazan/Nyomas/d200225.dat", logBytes("ny-25")));
        // Ures holds no log file, so the downloads must not make a Ures folder in the save folder.
        QVERIFY(writeFile(log + "Ures/readme.txt", "no"));
    }

    // Links are lower-cased and the extension must begin four characters
    // before a link's end: some extensions can never choose a file.
    static void extensionRows()
    {
        // The other columns are fixed on valid values, so in each row only the extension can be at
        // fault.
        const QString path = kDefaultUrl();
        // Faults are stored as ints because the table columns are declared with int.
        const int none = int(ConnectionFault::None), ext = int(ConnectionFault::Extension);
        // Adds one row with the same name, path, address and port, varying only the extension and
        // the expected fault.
        const auto extension = [&path](const char *row, const QString &e, int fault) {
            QTest::newRow(row) << "K" << path << "10.0.0.1"
                               << "80" << e << fault;
        };
        extension("extension without its dot", "dat", none);
        // Accepted by the check, although namesFile rejects a link that merely ends in ".da" (see
        // fileAndFolderTests).
        extension("two letters choose files ending in them and one more", ".da", none);
        extension("a dot alone", ".", none);
        extension("no extension yet", "", none);
        // Refused because links are lower-cased before matching, so an extension with any capital
        // could never choose a file.
        extension("capitals", ".DAT", ext);
        extension("capitals without the dot", "DAT", ext);
        extension("one capital", ".Dat", ext);
        // Five characters cannot begin four characters before a link's end, so this extension is
        // refused.
        extension("five characters", ".json", ext);
        extension("four letters without the dot", "json", ext);
        // A query mark or a parent link in the extension is refused, just as a capital is.
        extension("a query mark", ".d?t", ext);
        extension("a parent link", "../", ext);
        extension("a line break", ".d\nt", ext);
        // Even when the url is a whole address, so that the bad address and port are not used, the
        // extension is still checked.
        QTest::newRow("checked also when the url is the whole address") << "K"
                                                                        << "http://10.0.0.1:80/LOG/"
                                                                        << "x y"
                                                                        << "z"
                                                                        << ".json" << ext;
    }

private Q_SLOTS:
    // The counts beside the download tab's list: the phase a result is in,
    // sizes in the program's number format with the unit moving up where the
    // rounded figure reaches a thousand, and the rate over the time elapsed.
    void downloadReportText_data()
    {
        // Each row gives a result, the time elapsed in milliseconds and the exact text expected
        // beside the list.
        QTest::addColumn<DownloadResult>("result");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        DownloadResult done;
        // Read against the expected text, these are 12 fetched, 3630 up to date, 0 failed, a
        // fourth count that is zero in every row, 22 lists and 2,500,000 bytes; 2,500,000 B over 2
        // s is 1,250,000 B/s, which is shown as "1,3 MB/s".
        done.counts = {12, 3630, 0, 0, 22, 2'500'000};
        QTest::newRow("done") << done << qint64(2000)
                              << "Letöltés kész: 22 lista, 12 fájl letöltve, 3630 naprakész, 0 "
                                 "hiba; 2,5 MB, 1,3 MB/s, 2,0 s";
        DownloadResult failed;
        // With no time elapsed the rate is given as 0 B/s and no division is made; one failure
        // puts the result in the failed phase.
        failed.counts = {0, 0, 1, 0, 0, 999};
        QTest::newRow("failed, no time") << failed << qint64(0)
                                         << "Letöltés hibával zárult: 0 lista, 0 fájl letöltve, "
                                            "0 naprakész, 1 hiba; 999 B, 0 B/s, 0,0 s";
        // The result is copied from the failed row, keeping its failure count, and only marked
        // stopped, so the stopped phase wins over the failure.
        DownloadResult stopped = failed;
        stopped.stopped = true;
        // 999,950 B rounds to 1000,0 kB, so the unit moves up to "1,0 MB"; over 0.5 s the rate is
        // 1,999,900 B/s, shown as "2,0 MB/s".
        stopped.counts.bytes = 999'950;
        QTest::newRow("stopped, failures and all")
            << stopped << qint64(500)
            << "Letöltés leállítva: 0 lista, 0 fájl letöltve, 0 naprakész, 1 hiba; 1,0 MB, "
               "2,0 MB/s, 0,5 s";
        DownloadResult edge;
        // 999,949 B rounds to 999,9 kB and stays in kB; over 1000 s the rate is 999.949 B/s, which
        // the expected text shows as the whole "999 B/s".
        edge.counts.bytes = 999'949;
        QTest::newRow("just under a megabyte")
            << edge << qint64(1'000'000)
            << "Letöltés kész: 0 lista, 0 fájl letöltve, 0 naprakész, 0 hiba; 999,9 kB, 999 "
               "B/s, 1000,0 s";
    }
    void downloadReportText()
    {
        QFETCH(DownloadResult, result);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        // phaseOf chooses the phase from the result's stopped flag and counts, and downloadReport
        // builds the text from it.
        QCOMPARE(downloadReport(result.counts, elapsedMs, phaseOf(result)), text);
    }

    // Qt calls this before every test function and every data row, so message counts never carry
    // over from a previous row.
    void init() { ui.messages.clear(); }

    void linkValues_data()
    {
        // A QVariant, so that a null value can stand for an anchor with no href at all.
        QTest::addColumn<QVariant>("href");
        QTest::addColumn<QString>("value");
        QTest::newRow("folder") << QVariant("T1/") << "about:T1/";
        QTest::newRow("file") << QVariant("d200225.dat") << "about:d200225.dat";
        // An empty href resolves to "about:blank", while a query or fragment alone is added after
        // "about:blank".
        QTest::newRow("empty") << QVariant("") << "about:blank";
        QTest::newRow("query") << QVariant("?C=N;O=D") << "about:blank?C=N;O=D";
        QTest::newRow("fragment") << QVariant("#top") << "about:blank#top";
        QTest::newRow("absolute") << QVariant("http://10.0.0.5/x.dat") << "http://10.0.0.5/x.dat";
        QTest::newRow("server root path") << QVariant("/services/ftp/") << "about:/services/ftp/";
        // A missing href yields an empty value, unlike an empty href, which yields "about:blank".
        QTest::newRow("no href") << QVariant() << "";
        // Spaces, tabs and line breaks around an href are trimmed, but a space inside one is kept.
        QTest::newRow("spaces around") << QVariant(" T1/ ") << "about:T1/";
        QTest::newRow("line breaks") << QVariant("\n\tT1/\r\n") << "about:T1/";
        QTest::newRow("space inside") << QVariant("T 1/") << "about:T 1/";
        QTest::newRow("only spaces") << QVariant("  ") << "about:blank";
        QTest::newRow("absolute with spaces")
            << QVariant(" http://10.0.0.5/x.dat ") << "http://10.0.0.5/x.dat";
    }
    void linkValues()
    {
        QFETCH(QVariant, href);
        QFETCH(QString, value);
        // A null variant maps to std::nullopt, so the "no href" row reaches linkValue as an absent
        // href rather than an empty one.
        QCOMPARE(linkValue(href.isNull() ? std::nullopt : std::optional<QString>(href.toString())),
                 value);
    }

    // namesFile lower-cases the link but not the extension; namesFolder accepts only a single
    // relative level ending in a slash.
    void fileAndFolderTests_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("folder");
        QTest::newRow("capital link") << "about:d200225.DAT"
                                      << ".dat" << true << false;
        // A capital extension matches no link at all, since the links it is compared with are
        // lower-cased.
        QTest::newRow("capital extension") << "about:d200225.dat"
                                           << ".DAT" << false << false;
        QTest::newRow("two-letter extension") << "about:x.da"
                                              << ".da" << false << false;
        QTest::newRow("extension inside") << "about:x.dat.bak"
                                          << ".dat" << false << false;
        // Only the first ".dat" is looked at; in "a.dat.dat" it does not sit four characters
        // before the end, so the link is not a file.
        QTest::newRow("first occurrence counts") << "about:a.dat.dat"
                                                 << ".dat" << false << false;
        QTest::newRow("folder") << "about:T1/"
                                << ".dat" << false << true;
        // Two levels, a path from the server root and an empty link are never taken as folders to
        // follow.
        QTest::newRow("two levels") << "about:a/b/"
                                    << ".dat" << false << false;
        QTest::newRow("server root") << "about:/services/"
                                     << ".dat" << false << false;
        QTest::newRow("no link") << ""
                                 << ".dat" << false << false;
    }
    void fileAndFolderTests()
    {
        QFETCH(QString, link);
        QFETCH(QString, extension);
        QFETCH(bool, file);
        QFETCH(bool, folder);
        // Both predicates run on every row, so a row also shows that a link is never both a file
        // and a folder.
        QCOMPARE(namesFile(link, extension), file);
        QCOMPARE(namesFolder(link), folder);
    }

    void startAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("address");
        QTest::newRow("device path") << "/services/ftp/removable/data/LOG/"
                                     << "http://10.1.2.3:8080/services/ftp/removable/data/LOG/";
        // Slashes are added at both ends of a bare path.
        QTest::newRow("no slashes") << "data/LOG"
                                    << "http://10.1.2.3:8080/data/LOG/";
        // An empty url gives the server root.
        QTest::newRow("empty") << ""
                               << "http://10.1.2.3:8080/";
        QTest::newRow("full address") << "http://other:81/x"
                                      << "http://other:81/x";
        // A scheme in capitals is not recognised, so it is treated as a path and gets the address,
        // port and slashes.
        QTest::newRow("capital scheme is a path") << "HTTP://other/x"
                                                  << "http://10.1.2.3:8080/HTTP://other/x/";
    }
    void startAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, address);
        QCOMPARE(composeStartAddress(url, QStringLiteral("10.1.2.3"), QStringLiteral("8080")),
                 address);
    }

    // Each row names the fault expected, or none, for the whole set of connection values.
    void connectionValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("fault");
        const QString path = kDefaultUrl();
        // Faults are stored as ints to fit the int column that QTEST compares with.
        const int none = int(ConnectionFault::None), address = int(ConnectionFault::Address),
                  port = int(ConnectionFault::Port);
        QTest::newRow("IP address") << "K" << path << "10.0.0.1"
                                    << "80"
                                    << ".dat" << none;
        QTest::newRow("host name") << "K" << path << "logger-01.plant.example.com"
                                   << "65535"
                                   << ".dat" << none;
        QTest::newRow("IPv6 in brackets") << "K" << path << "[::1]"
                                          << "1"
                                          << ".dat" << none;
        // Empty address and port count as not yet given, not as faults.
        QTest::newRow("not given yet") << "K" << path << ""
                                       << ""
                                       << ".dat" << none;
        // A port must be a plain decimal number from 1 to 65535: zero, 65536, letters, a leading
        // space and a sign are all refused.
        QTest::newRow("port 0") << "K" << path << "10.0.0.1"
                                << "0"
                                << ".dat" << port;
        QTest::newRow("port past 65535") << "K" << path << "10.0.0.1"
                                         << "65536"
                                         << ".dat" << port;
        QTest::newRow("port with letters") << "K" << path << "10.0.0.1"
                                           << "80a"
                                           << ".dat" << port;
        QTest::newRow("port with a space") << "K" << path << "10.0.0.1"
                                           << " 80"
                                           << ".dat" << port;
        QTest::newRow("negative port") << "K" << path << "10.0.0.1"
                                       << "-1"
                                       << ".dat" << port;
        // The address must be only a host: spaces, a path, a port or a user part are refused.
        QTest::newRow("address with a space") << "K" << path << "logger 01"
                                              << "80"
                                              << ".dat" << address;
        QTest::newRow("address with a path") << "K" << path << "10.0.0.1/LOG"
                                             << "80"
                                             << ".dat" << address;
        QTest::newRow("address with a port") << "K" << path << "10.0.0.1:80"
                                             << "80"
                                             << ".dat" << address;
        QTest::newRow("address with a user") << "K" << path << "admin@10.0.0.1"
                                             << "80"
                                             << ".dat" << address;
        // When the url is a whole address, the bad address and port in this row are never looked
        // at.
        QTest::newRow("url is the whole address: the rest is unused") << "K"
                                                                      << "http://10.0.0.1:80/LOG/"
                                                                      << "x y"
                                                                      << "z"
                                                                      << ".dat" << none;
        // A name with a line break is refused on its own fault.
        QTest::newRow("name of two lines") << "K\nL" << path << "10.0.0.1"
                                           << "80"
                                           << ".dat" << int(ConnectionFault::NameLineBreak);
        // The extension rows go into this same table, so their six values must follow the columns
        // declared here.
        extensionRows();
    }
    void connectionValues()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, extension);
        // QTEST compares the fault, as an int, with the row's "fault" column.
        QTEST(int(connectionFault(name, url, address, port, extension)), "fault");
    }

    // A record stored before its values were checked is downloaded by no
    // command: each says which value and why, before any request.
    void faultyAddressIsRefused_data()
    {
        // A record with a bad address, port or extension, and the field expected to be named as at
        // fault.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("field"); // the record's field at fault
        QTest::newRow("port not a number") << "127.0.0.1"
                                           << "http"
                                           << ".dat"
                                           << "Port";
        QTest::newRow("port 0") << "127.0.0.1"
                                << "0"
                                << ".dat"
                                << "Port";
        QTest::newRow("address with a space") << "127.0.0.1 x"
                                              << "80"
                                              << ".dat"
                                              << "IpAddress";
        QTest::newRow("address with a path") << "127.0.0.1/LOG"
                                             << "80"
                                             << ".dat"
                                             << "IpAddress";
        QTest::newRow("extension in capitals") << "127.0.0.1"
                                               << "80"
                                               << "DAT"
                                               << "Extension";
        QTest::newRow("extension of five characters") << "127.0.0.1"
                                                      << "80"
                                                      << ".json"
                                                      << "Extension";
    }
    void faultyAddressIsRefused()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, extension);
        QFETCH(QString, field);
        // Declared outside the block so it outlives the Rig and its table, which end at the
        // closing brace before the command-line runs.
        QString cliText; // the form's words after the field and its value
        // The database file that the command-line runs below open through --db.
        const QString db = dir.filePath(QStringLiteral("Vantrel.s3db"));
        // The database and the save folder are removed first, so the check below that no save
        // folder appears says something.
        QFile::remove(db);
        QDir(save()).removeRecursively();
        {
            Rig rig(dir.path(), &ui);
            // The workspace is activated before its table is loaded.
            rig.core.FormActivate();
            Table &T = rig.core.LoadTableT();
            // With the record check removed, post stores values that the form would refuse, as a
            // record stored before they were checked.
            T.recordCheck = nullptr;
            T.append();
            T.setValue(QStringLiteral("name"), QStringLiteral("Régi"));
            T.setValue(QStringLiteral("IpAddress"), address);
            T.setValue(QStringLiteral("Port"), port);
            T.setValue(QStringLiteral("Extension"), extension);
            T.setValue(QStringLiteral("savepath"), save());
            T.post();
            // The connection is read from the record just posted, and the download is asked for
            // with it.
            rig.d.download(readConnection(T));
            // Exactly one message appears, and it comes before any request is made.
            QCOMPARE(ui.messages.size(), 1);
            // The message starts with the field's display label and a carriage return; the reason
            // follows after it.
            QVERIFY2(ui.messages.first().startsWith(T.field(field).displayLabel() + "\r"),
                     qPrintable(ui.messages.first()));
            // A refused extension also ends with the extension rule text.
            if (field == "Extension")
                QVERIFY(ui.messages.first().endsWith(extensionRule()));
            // Only the blank line, the start line and the closing line are written, as in
            // validationMessagesStillCloseTheList.
            QCOMPARE(rig.list.lines().size(), 3); // the closing lines only
            QVERIFY(!rig.d.whole());
            // The refusal counts as one failure, and the run is not whole.
            QCOMPARE(rig.d.counts().failed, 1);
            // The form refuses such values with the same words.
            const std::optional<RecordFault> fault = connectionRecordFault(T);
            QVERIFY(fault);
            QCOMPARE(fault->field, field);
            QCOMPARE(fault->message, ui.messages.first());
            // Picks whichever of the row's values belongs to the field at fault.
            const QString value = field == "Port"        ? port
                                  : field == "IpAddress" ? address
                                                         : extension;
            // The command line is expected to print "label 'value': reason", where the reason is
            // the message after its first carriage return.
            cliText = T.field(field).displayLabel() + " '" + value
                      + "': " + ui.messages.first().section('\r', 1);
        }
        // The refused download made no save folder.
        QVERIFY(!QFileInfo::exists(save())); // nothing was made for it
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        // Loose values, a stored connection, generate and connection add must each refuse the same
        // values in the same words.
        const QList<QStringList> runs{
            {"download", "--address", address, "--port", port, "--url", kDefaultUrl(), "--ext",
             extension, "--save", save()},
            {"download", "--connection", "Régi", "--db", db},
            {"generate", "--connection", "Régi", "--db", db},
            {"connection", "add", "--name", "Új", "--address", address, "--port", port, "--ext",
             extension, "--save", save(), "--db", db},
        };
        for (const QStringList &args : runs) {
            QProcess p;
            p.start(cli, args);
            // Each command line run gets up to 60 seconds.
            QVERIFY(p.waitForFinished(60000));
            const QByteArray err = p.readAllStandardError();
            // Exit code 2, the code cliDownload also expects for a missing connection or missing
            // arguments.
            QVERIFY2(p.exitCode() == 2, qPrintable(args.first() + ": " + err));
            // The reason on standard error contains the text built above.
            QVERIFY2(err.contains(cliText.toUtf8()), err.constData());
            // A refused command writes nothing to standard output.
            QCOMPARE(p.readAllStandardOutput(), QByteArray());
        }
        // The record's database is removed so that later tests start without it.
        QFile::remove(db);
    }

    // Log times are shown at UTC+1: a day's file is complete at midnight
    // there, and a copy counts only when written two hours after that.
    // Times without an offset are the computer's, here in a zone with
    // summer time.
    void upToDateRule_data()
    {
        // Each row gives a log file name, the time its copy was last written and whether that copy
        // counts as up to date.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("upToDate");
        // Builds a time at a fixed offset from UTC, given in whole hours.
        const auto at = [](int y, int m, int d, int h, int min, int s, int offsetHours) {
            return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::OffsetFromUTC,
                             offsetHours * 3600);
        };
        // Builds a local time; upToDateRule reads it again once the zone is set.
        const auto local = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min));
        };
        // d200225.dat covers 25 February at UTC+1, so it is complete at 26 February 00:00 UTC+1;
        // its copy counts only from 02:00 that day.
        QTest::newRow("during its day") << "d200225.dat" << at(2020, 2, 25, 10, 0, 0, 1) << false;
        QTest::newRow("the day before") << "d200225.dat" << at(2020, 2, 24, 23, 0, 0, 1) << false;
        // With summer time, local 00:30 on 26 June is 23:30 on 25 June at UTC+1, so the day is not
        // yet over.
        QTest::newRow("local summer night, its day not over at UTC+1")
            << "d200625.dat" << local(2020, 6, 26, 0, 30) << false;
        // In winter, local 00:30 on 26 February is 00:30 at UTC+1, which is inside the two hours.
        QTest::newRow("local winter night, within the two hours")
            << "d200225.dat" << local(2020, 2, 26, 0, 30) << false;
        // The end of 25 June plus two hours is 26 June 02:00 at UTC+1; one second earlier is too
        // early, exactly then is enough.
        QTest::newRow("a second short of two hours")
            << "d200625.dat" << at(2020, 6, 26, 1, 59, 59, 1) << false;
        QTest::newRow("two hours after its end")
            << "d200625.dat" << at(2020, 6, 26, 2, 0, 0, 1) << true;
        // Local summer 03:00 is 02:00 at UTC+1, exactly on the limit, so the copy counts.
        QTest::newRow("local summer morning") << "d200625.dat" << local(2020, 6, 26, 3, 0) << true;
        // A name in capitals is read as well.
        QTest::newRow("capital name, days later")
            << "D200226.DAT" << at(2020, 3, 1, 0, 0, 0, 0) << true;
        // A name whose date cannot be read, or whose month is 13, or whose date is too short, is
        // never up to date, however late it was written.
        QTest::newRow("no date") << "dabcdef.dat" << at(2030, 1, 1, 0, 0, 0, 0) << false;
        QTest::newRow("month 13") << "d201301.dat" << at(2030, 1, 1, 0, 0, 0, 0) << false;
        QTest::newRow("short name") << "d2002.dat" << at(2030, 1, 1, 0, 0, 0, 0) << false;
    }
    void upToDateRule()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, modified);
        QFETCH(bool, upToDate);
        // Both the value and whether TZ was set at all are saved, so the guard can restore or
        // remove it.
        const QByteArray zone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        // The guard runs however the test ends, failed comparisons included, and calls tzset so
        // the C library rereads the zone.
        const auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
            tzset();
        });
        // A POSIX zone string: standard time at UTC+1 and summer time from the last Sunday of
        // March until the last Sunday of October at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        // Local times were built in the data function before the zone was set, so they are rebuilt
        // from their date and time to be read in this zone.
        if (modified.timeSpec() == Qt::LocalTime) // read in the zone just set
            modified = QDateTime(modified.date(), modified.time());
        QCOMPARE(isUpToDate(name, modified), upToDate);
    }

    // Listings saved from three servers and the link values their anchors must yield, in document
    // order, parent and sort links included.
    void savedListingsYieldAnchorsInOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("nginx") << "nginx-autoindex.html"
                               << QStringList{"about:../", "about:D200226.DAT", "about:d200225.dat",
                                              "about:notes.txt"};
        QTest::newRow("python") << "python-http-server.html"
                                << QStringList{"about:d200225.dat", "about:D200226.DAT",
                                               "about:notes.txt"};
        // The sort links keep their queries after "about:blank", and "/" is a link from the server
        // root.
        QTest::newRow("apache") << "apache-style.html"
                                << QStringList{"about:blank?C=N;O=D", "about:blank?C=M;O=A",
                                               "about:blank?C=S;O=A", "about:/", "about:T1/"};
    }
    void savedListingsYieldAnchorsInOrder()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, values);
        // The saved listings are read from the folder named by VANTREL_FIXTURES.
        QFile f(qEnvironmentVariable("VANTREL_FIXTURES") + QStringLiteral("/listings/") + file);
        // The file name is printed if it cannot be opened.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QStringList got;
        // Each anchor's href goes through linkValue, just as a crawl would resolve it.
        for (const Anchor &anchor : listingAnchors(QString::fromUtf8(f.readAll())))
            got << linkValue(anchor.href);
        QCOMPARE(got, values);
    }

    // localTarget returns an empty string for any path that would leave the folder.
    void localTargetStaysInside_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("inside");
        QTest::newRow("plain") << "T1/d200225.dat" << true;
        // A leading slash is only a doubled separator after the folder, so the target stays
        // inside.
        QTest::newRow("double slash") << "/etc/x.dat" << true;
        // A parent step that leaves the folder, at any depth, is refused.
        QTest::newRow("parent") << "../evil.dat" << false;
        QTest::newRow("deeper parent") << "T1/../../evil.dat" << false;
        // An empty relative path names the folder itself, which is not a file target.
        QTest::newRow("the folder itself") << "" << false;
        // Percent-encoded parent steps are not decoded, so they stay part of a single name.
        QTest::newRow("encoded parent stays a name") << "..%2F..%2Fevil.dat" << true;
    }
    void localTargetStaysInside()
    {
        QFETCH(QString, relative);
        QFETCH(bool, inside);
        // The folder is given with a trailing slash, as the downloader's savepath has one.
        const QString target = localTarget(save() + "/", relative);
        QCOMPARE(!target.isEmpty(), inside);
        if (inside)
            QVERIFY(target.startsWith(QDir::cleanPath(save()) + "/"));
    }

    // The same device tree served by nginx, by python http.server and by the test fixture server
    // with an apache-style listing.
    void downloadsFromRealServers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("nginx autoindex") << int(Server::Nginx);
        QTest::newRow("python http.server") << int(Server::PythonHttp);
        QTest::newRow("apache-style listing") << int(Server::Fixture);
    }
    void downloadsFromRealServers()
    {
        QFETCH(int, kind);
        makeDevice();
        Server server;
        // The server serves the device tree and works in the temporary folder; its error is
        // printed if it fails to start.
        QVERIFY2(server.start(Server::Kind(kind), device(), dir.path()), qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        // References to the Rig's three members, used under shorter names.
        auto &[core, list, d] = rig;
        // The record keeps its extension without the dot and its folder without the separator.
        d.download(given(kDefaultUrl(), server.url(), QString::number(server.port),
                         QStringLiteral("dat"), save()));
        QCOMPARE(ui.messages, QStringList());
        // The downloader adds the missing dot to the extension and the separator to the save
        // folder.
        QCOMPARE(d.extension(), QStringLiteral(".dat"));
        QCOMPARE(d.savepath(), save() + "/");
        // filesBelow sorts by code point, so capital names come first; notes.txt, x.da and the
        // readme are not fetched.
        QCOMPARE(filesBelow(save()),
                 (QStringList{"Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
        QVERIFY(!QDir(save() + "/Ures").exists()); // no log files there, no folder
        QCOMPARE(readFile(save() + "/T1/D200226.DAT"), logBytes("t1-26"));
        const QString start =
            QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(kDefaultUrl());
        // Servers list files in different orders (nginx puts D200226.DAT before d200225.dat,
        // python the other way), so the file lines are compared sorted.
        QStringList expected{start + "T1/d200225.dat -> " + save() + "/T1/d200225.dat",
                             start + "T1/D200226.DAT -> " + save() + "/T1/D200226.DAT",
                             start + "Kazan/Nyomas/d200225.dat -> " + save()
                                 + "/Kazan/Nyomas/d200225.dat"};
        QStringList fileLines = list.lines().mid(0, 3);
        fileLines.sort();
        expected.sort();
        QCOMPARE(fileLines, expected);
        // After the file lines come a blank line, the start address with the save folder, and the
        // closing line.
        QCOMPARE(list.lines().mid(3),
                 (QStringList{"", start + " -> " + save() + "/", "Letöltés kész."}));
        // Row 5, the closing line, is the one selected when the run ends.
        QCOMPARE(list.selected, 5);
        // Every level succeeded, so the run is whole.
        QVERIFY(d.whole());

        // Again: a copy written after its day is kept, today's copy is fetched anew.
        const QString log = device() + "/services/ftp/removable/data/LOG/";
        // The device's files change, and each copy is rewritten with its old bytes and a chosen
        // time.
        QVERIFY(writeFile(log + "T1/d200225.dat", "changed-25"));
        QVERIFY(writeFile(log + "T1/D200226.DAT", "changed-26"));
        // Written on 26 February at 08:00 UTC, which is 09:00 at UTC+1, nine hours after its day
        // ended, so this copy is kept.
        QVERIFY(writeFile(save() + "/T1/d200225.dat", logBytes("t1-25"),
                          QDateTime(QDate(2020, 2, 26), QTime(8, 0), Qt::UTC)));
        // Written on 26 February at 23:00 UTC, which is exactly the end of its day at UTC+1, so it
        // is fetched again.
        QVERIFY(writeFile(save() + "/T1/D200226.DAT", logBytes("t1-26"),
                          QDateTime(QDate(2020, 2, 26), QTime(23, 0), Qt::UTC)));
        // This time the extension is given with its dot, and the result must be the same.
        d.download(given(kDefaultUrl(), server.url(), QString::number(server.port),
                         QStringLiteral(".dat"), save()));
        QCOMPARE(readFile(save() + "/T1/d200225.dat"), logBytes("t1-25"));
        QCOMPARE(readFile(save() + "/T1/D200226.DAT"), QByteArray("changed-26"));
        // Up-to-date files still get their file line, so the list has the same six lines.
        QCOMPARE(list.lines().size(), 6); // up-to-date files are still listed
    }

    // Static so the static extensionRows can use it; it has a slash at both ends.
    static QString kDefaultUrl() { return QStringLiteral("/services/ftp/removable/data/LOG/"); }

    void failuresEndOnlyTheirLevel()
    {
        makeDevice();
        const QString log = device() + "/services/ftp/removable/data/LOG/";
        // T2 has two files; the first one's transfer is cut, and the second must not land because
        // its level fails.
        QVERIFY(writeFile(log + "T2/d200301.dat", "t2-new"));
        QVERIFY(writeFile(log + "T2/d200302.dat", "t2-next")); // may be fetched ahead, never lands
        // An older copy of the file whose transfer is cut.
        QVERIFY(writeFile(save() + "/T2/d200301.dat", "t2-old",
                          QDateTime(QDate(2020, 3, 1), QTime(9, 0))));
        const QString base = kDefaultUrl();
        Server server;
        // T1's listing answers with an error 500, T2's first file is cut, and Nyomas's listing
        // gets extra links to itself, its parent and escaping file names.
        QVERIFY2(
            server.start(
                Server::Fixture, device(), dir.path(),
                {"--fail500", base + "T1/", "--cut", base + "T2/d200301.dat", "--extra",
                 base
                     + "Kazan/Nyomas/=<a href=\"./\">self</a><a href=\"%2e%2e/\">up</a>"
                       "<a href=\"..%2F..%2Fevil.dat\">x</a><a href=\"/etc/evil.dat\">abs</a>"}),
            qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), QStringLiteral(".dat"),
                         save()));
        const QString start = QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(base);
        // One message per failed level, naming the level. The links back to
        // crawled folders are not followed again; the hostile file links
        // point at nothing on the device and fail their level after its file.
        QVERIFY2(ui.messages.size() == 3, qPrintable(ui.messages.join("\n---\n")));
        const QStringList levels{"Kazan/Nyomas/", "T1/", "T2/"};
        // Each message names its level, then two carriage returns, then the reason; the levels are
        // checked in this order.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(ui.messages[i].startsWith("A fájlt nem sikerült letölteni. " + start
                                               + levels[i] + "\r\r"),
                     qPrintable(ui.messages[i]));
        // The cut transfer left the older copy whole and nothing half-written.
        QCOMPARE(readFile(save() + "/T2/d200301.dat"), QByteArray("t2-old"));
        // Only Kazan files and the old T2 copy are left, so nothing from T1 and nothing staged or
        // half-written remains.
        const QStringList files = filesBelow(save());
        QVERIFY2(files.contains("Kazan/Nyomas/d200225.dat"), qPrintable(files.join(',')));
        for (const QString &f : files)
            QVERIFY2(f.startsWith("Kazan/") || f == "T2/d200301.dat", qPrintable(files.join(',')));
        // No hostile link wrote a file outside the save folder, into the temporary folder or the
        // device tree.
        QVERIFY(!QFile::exists(dir.filePath("evil.dat")) && !QFile::exists(device() + "/evil.dat"));
        // Failed levels do not stop the run, which still ends with the closing line.
        QCOMPARE(list.lines().last(), QStringLiteral("Letöltés kész."));
        // A run with any failed level is not whole.
        QVERIFY(!d.whole());
    }

    // A device folder "a,b" is listed as "a%2Cb/": its name is taken into
    // paths as it is, never read as a placeholder.
    void folderNamesStayAsTheyAre()
    {
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        const QString base = kDefaultUrl();
        // A folder name with a comma, which the server lists percent-encoded.
        QVERIFY(writeFile(device() + base + "a,b/d200301.dat", "whole"));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        QCOMPARE(ui.messages, QStringList());
        // The encoded name stays in both the address and the local path of the file line.
        QCOMPARE(list.lines().first(),
                 QStringLiteral("http://127.0.0.1:") + QString::number(server.port) + base
                     + "a%2Cb/d200301.dat -> " + save() + "/a%2Cb/d200301.dat");
        // The save folder keeps the encoded name as the folder name.
        QCOMPARE(filesBelow(save()), QStringList{"a%2Cb/d200301.dat"});
        QCOMPARE(readFile(save() + "/a%2Cb/d200301.dat"), QByteArray("whole"));
    }

    // Only a whole 200 answer is a file: any other leaves the older copy
    // and fails its folder.
    void onlyAnOkAnswerLands_data()
    {
        QTest::addColumn<int>("status");
        // Statuses that are not 200 but are not errors either: none of them may replace the copy.
        QTest::newRow("not modified") << 304;
        QTest::newRow("no content") << 204;
        QTest::newRow("multiple choices") << 300;
        QTest::newRow("non-authoritative") << 203;
    }
    void onlyAnOkAnswerLands()
    {
        QFETCH(int, status);
        makeDevice();
        const QString base = kDefaultUrl();
        // Written during its day, so it is asked for again.
        QVERIFY(writeFile(save() + "/T1/d200225.dat", "t1-old",
                          QDateTime(QDate(2020, 2, 25), QTime(9, 0), Qt::UTC)));
        Server server;
        // The fixture server answers only this one file with the row's status.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--status", base + "T1/d200225.dat=" + QString::number(status)}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        const QString folder =
            QStringLiteral("http://127.0.0.1:") + QString::number(server.port) + base + "T1/";
        // One message, for T1: the level, then the reason naming the status and the address of the
        // file.
        QCOMPARE(ui.messages,
                 QStringList{"A fájlt nem sikerült letölteni. " + folder
                             + "\r\rA szerver nem a fájlt küldte (HTTP-válaszkód: "
                             + QString::number(status) + "): " + folder + "d200225.dat"});
        // The copy stays as it was.
        QCOMPARE(readFile(save() + "/T1/d200225.dat"), QByteArray("t1-old"));
        // All the other files still land, and the failure holds up no other level.
        QCOMPARE(filesBelow(save()),
                 (QStringList{"Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
    }

    // Device folders that link back up to an ancestor list what it lists
    // under another title: each is skipped with a message, while sibling
    // folders that list alike are fetched.
    void linksBackUpAreSkipped_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("nginx autoindex") << int(Server::Nginx);
        QTest::newRow("python http.server") << int(Server::PythonHttp);
        QTest::newRow("apache-style listing") << int(Server::Fixture);
    }
    void linksBackUpAreSkipped()
    {
        QFETCH(int, kind);
        makeDevice();
        const QString log = device() + kDefaultUrl();
        // Both Ikrek folders get the same file, bytes and time, so their listings are alike while
        // neither leads back to an ancestor.
        const QDateTime stamp(QDate(2020, 2, 25), QTime(10, 0), Qt::UTC);
        QVERIFY(writeFile(log + "Ikrek/A/d200225.dat", "same", stamp));
        QVERIFY(writeFile(log + "Ikrek/B/d200225.dat", "same", stamp));
        // Symbolic links: T1/up and Kazan/Nyomas/vissza both lead to LOG, and Kazan/self leads to
        // Kazan.
        QVERIFY(QFile::link("..", log + "T1/up"));
        QVERIFY(QFile::link("../..", log + "Kazan/Nyomas/vissza"));
        QVERIFY(QFile::link(".", log + "Kazan/self"));
        Server server;
        QVERIFY2(server.start(Server::Kind(kind), device(), dir.path()), qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(
            given(kDefaultUrl(), server.url(), QString::number(server.port), ".dat", save()));
        const QString start =
            QStringLiteral("http://127.0.0.1:") + QString::number(server.port) + kDefaultUrl();
        // The order in which the skipped folders are met can differ, so the messages are compared
        // sorted.
        QStringList messages = ui.messages;
        messages.sort();
        const QString skipped =
            QStringLiteral("A mappa egy fölötte lévő mappára mutat vissza, nem töltődik le. ");
        QCOMPARE(messages,
                 (QStringList{skipped + start + "Kazan/Nyomas/vissza/",
                              skipped + start + "Kazan/self/", skipped + start + "T1/up/"}));
        // Both Ikrek folders are fetched, and nothing is fetched through the links that lead back.
        QCOMPARE(filesBelow(save()),
                 (QStringList{"Ikrek/A/d200225.dat", "Ikrek/B/d200225.dat",
                              "Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
        // Skipped folders do not stop the run from closing.
        QCOMPARE(list.lines().last(), QStringLiteral("Letöltés kész."));
    }

    // Staged files of a transfer that never ended (its process was killed)
    // are removed by a later download of their folder once they have not
    // been written for ten minutes; a younger one may be another process's
    // live transfer, and other names are not the download's own.
    void staleStagedFilesAreRemoved()
    {
        makeDevice();
        // Staged file times are set from the current time, since the ten-minute rule is measured
        // from now.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A minute past the stale limit.
        const QDateTime stale = now.addSecs(-Transfer::kStaleSeconds - 60);
        // Kept: a staged file younger than the limit, a name without eight hex digits, and a name
        // without the leading dot.
        const QStringList kept{"T1/.vantrel-0000beef.part", "T1/.vantrel-notmine.part",
                               "T1/vantrel-0000cafe.part"};
        // A staged file past the limit in a folder that is downloaded, so it must be removed.
        QVERIFY(writeFile(save() + "/T1/.vantrel-0badf00d.part", "left", stale));
        // A minute inside the limit, so it may still be a live transfer.
        QVERIFY(
            writeFile(save() + "/" + kept[0], "live", now.addSecs(-Transfer::kStaleSeconds + 60)));
        QVERIFY(writeFile(save() + "/" + kept[1], "other", stale));
        QVERIFY(writeFile(save() + "/" + kept[2], "other", stale));
        // Old enough to remove, but it lies in Kazan, which the download never looks into.
        QVERIFY(writeFile(save() + "/Kazan/.vantrel-00000001.part", "left", stale));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(
            given(kDefaultUrl(), server.url(), QString::number(server.port), ".dat", save()));
        QCOMPARE(ui.messages, QStringList());
        // Kazan itself holds no log file, so the download does not look there.
        QStringList expected =
            kept
            + QStringList{"Kazan/.vantrel-00000001.part", "Kazan/Nyomas/d200225.dat",
                          "T1/D200226.DAT", "T1/d200225.dat"};
        // filesBelow returns its list sorted, so the expected list is sorted too.
        expected.sort();
        // Only the stale staged file in T1 is gone; the rest stay, beside the files that landed.
        QCOMPARE(filesBelow(save()), expected);
    }

    void validationMessagesStillCloseTheList_data()
    {
        // Each row gives the extension, a save folder with placeholders, and the one message
        // expected.
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("savepath");
        QTest::addColumn<QString>("message");
        QTest::newRow("no save folder") << ".dat"
                                        << ""
                                        << "A mentés útvonala nincs megadva.";
        QTest::newRow("no extension") << ""
                                      << "SAVE"
                                      << "A letöltendõ fájlok kiterjesztése nincs megadva.";
        // A folder below a plain file cannot be made.
        QTest::newRow("save folder is a file") << ".dat"
                                               << "FILE"
                                               << "A mentés útvonal nem hozható létre.";
    }
    void validationMessagesStillCloseTheList()
    {
        QFETCH(QString, ext);
        QFETCH(QString, savepath);
        QFETCH(QString, message);
        // The plain file that the "FILE" row puts a folder below.
        QVERIFY(writeFile(dir.filePath("afile"), "x"));
        // SAVE becomes the real save folder and FILE a path below the plain file.
        savepath.replace("SAVE", save()).replace("FILE", dir.filePath("afile/sub"));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        // Port 1 on the local host; the check fails before any request is made.
        d.download(given("/x/", "127.0.0.1", "1", ext, savepath));
        QCOMPARE(ui.messages, QStringList{message});
        // The list still closes with the blank, start and closing lines; the start line uses the
        // downloader's own savepath, whatever it made of the value given.
        QCOMPARE(list.lines(),
                 (QStringList{"", "http://127.0.0.1:1/x/ -> " + d.savepath(), "Letöltés kész."}));
    }

    void stalledTransferEnds()
    {
        makeDevice();
        const QString base = kDefaultUrl();
        Server server;
        // The server stops sending partway through D200226.DAT.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--stall", base + "T1/D200226.DAT"}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        // The silence limit is cut to half a second so the test does not wait long.
        d.http.stallTimeoutMs = 500;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        // Only T1 fails, with one message that names T1 before its reason.
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages[0].contains("T1/\r\r"));
        // The stalled file does not land, while another level's file does.
        QVERIFY(!QFile::exists(save() + "/T1/D200226.DAT"));
        QVERIFY(QFile::exists(save() + "/Kazan/Nyomas/d200225.dat"));
    }

    // Two devices on one engine: never more requests on the wire than the
    // engine allows, the others wait their turn while they count as their
    // device's, and every file arrives whole.
    void engineCapsRequestsOnTheWire_data()
    {
        QTest::addColumn<int>("cap");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("three at a time") << 3;
    }
    // Four files for each of two devices, fetched through two clients that share one engine.
    void engineCapsRequestsOnTheWire()
    {
        QFETCH(int, cap);
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        // Every file's bytes are its device letter and number repeated 100 times, for example "B3"
        // giving 200 bytes.
        constexpr int kFiles = 4;
        const QStringList devices{"A", "B"};
        for (const QString &name : devices)
            for (int i = 0; i < kFiles; ++i)
                QVERIFY(writeFile(device() + "/" + name + "/" + QString::number(i) + ".dat",
                                  (name + QString::number(i)).toUtf8().repeated(100)));
        // The server writes into this file the most requests it ever had open at once.
        const QString record = dir.filePath("most-open");
        QFile::remove(record);
        Server server;
        // Each answer is slowed, so the requests overlap and the cap is reached.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--slow", "0.2", "--record", record}),
                 qPrintable(server.error));
        // The engine lets at most cap requests be on the wire at once.
        HttpEngine engine(cap);
        HttpClient a(&engine), b(&engine);
        HttpClient *clients[] = {&a, &b};
        // The transfers are kept alive here until they end; contents holds the bytes each one must
        // bring, at the same index.
        std::vector<std::unique_ptr<Transfer>> transfers;
        QList<QByteArray> contents;
        for (int i = 0; i < kFiles; ++i) {
            for (int c = 0; c < 2; ++c) {
                const QString name = devices[c] + QString::number(i);
                contents << name.toUtf8().repeated(100);
                transfers.push_back(clients[c]->file(
                    QStringLiteral("http://127.0.0.1:") + QString::number(server.port) + "/"
                        + devices[c] + "/" + QString::number(i) + ".dat",
                    save() + "/" + name + ".dat"));
            }
        }
        // Every request counts as its client's from the start, whether it is on the wire or still
        // waiting for the engine.
        QCOMPARE(a.inFlight(), kFiles);
        QCOMPARE(b.inFlight(), kFiles);
        const auto allEnded = [&transfers] {
            return std::all_of(transfers.begin(), transfers.end(),
                               [](const auto &t) { return t->ended(); });
        };
        // Polls the event loop for up to 30 seconds until every transfer has ended.
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 30000);
        QCOMPARE(a.inFlight(), 0);
        QCOMPARE(b.inFlight(), 0);
        for (size_t i = 0; i < transfers.size(); ++i) {
            QCOMPARE(transfers[i]->error(), QString());
            // Each transfer is landed only after it ended without an error.
            transfers[i]->land();
            // The first two bytes give the device letter and number, and so the file name.
            const QString name = QString::fromUtf8(contents[int(i)].left(2));
            QCOMPARE(readFile(save() + "/" + name + ".dat"), contents[int(i)]);
        }
        QFile most(record);
        QVERIFY(most.open(QIODevice::ReadOnly));
        // The server saw exactly cap requests at once: the cap was reached and never passed.
        QCOMPARE(most.readAll().toInt(), cap);
    }

    // Destroying a request that waits for the engine takes it out of the
    // queue, and destroying one on the wire frees its place: the request
    // behind both goes out and arrives, and nothing of the others stays.
    void destroyedRequestsLeaveTheEngine()
    {
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        // Three files of 800 bytes each, on one device.
        for (const QString name : {"1", "2", "3"})
            QVERIFY(writeFile(device() + "/A/" + name + ".dat", name.toUtf8().repeated(800)));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--slow", "0.5"}),
                 qPrintable(server.error));
        const QString origin = QStringLiteral("http://127.0.0.1:") + QString::number(server.port);
        // With a cap of one, the first request goes on the wire and the other two wait.
        HttpEngine engine(1);
        HttpClient client(&engine);
        auto onWire = client.file(origin + "/A/1.dat", save() + "/1.dat");
        auto queued = client.file(origin + "/A/2.dat", save() + "/2.dat");
        auto last = client.file(origin + "/A/3.dat", save() + "/3.dat");
        // All three count as the client's while they wait or run.
        QCOMPARE(client.inFlight(), 3);
        // Destroying the request that waits takes it out of the queue before it is ever sent.
        queued.reset();
        // Long enough for the first request to be under way, but not long enough for its slowed
        // answer to end.
        QTest::qWait(200); // the first one is on its way
        QVERIFY(!onWire->ended());
        // Destroying the request on the wire frees its place, so only the last one still counts.
        onWire.reset();
        QCOMPARE(client.inFlight(), 1);
        // The last request then goes out and arrives.
        QTRY_VERIFY_WITH_TIMEOUT(last->ended(), 20000);
        QCOMPARE(last->error(), QString());
        last->land();
        QCOMPARE(client.inFlight(), 0);
        // Of the three files, only the last one is saved; the destroyed ones leave no staged file.
        QCOMPARE(filesBelow(save()), QStringList{"3.dat"});
        QCOMPARE(readFile(save() + "/3.dat"), QByteArray("3").repeated(800));
    }

    // A device's silence counts only while it has requests on the wire:
    // its requests waiting for the engine behind another device's are not
    // failed by it, and a silent device fails its own requests alone, while
    // another device's keep arriving.
    void silenceCountsPerDeviceOnTheWire_data()
    {
        QTest::addColumn<int>("cap");
        // With a cap of one, device A's stalled request waits behind B's slow one; with two they
        // are on the wire together.
        QTest::newRow("waiting behind the other device") << 1;
        QTest::newRow("beside the other device") << 2;
    }
    void silenceCountsPerDeviceOnTheWire()
    {
        QFETCH(int, cap);
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        QVERIFY(writeFile(device() + "/A/held.dat", "held"));
        QVERIFY(writeFile(device() + "/A/next.dat", "next"));
        QVERIFY(writeFile(device() + "/B/slow.dat", QByteArray(800, 's')));
        Server quiet, slow;
        // The quiet server never ends its answer for held.dat but serves the folder listing; the
        // slow server sends B's file slowly.
        QVERIFY2(quiet.start(Server::Fixture, device(), dir.path(), {"--stall", "/A/held.dat"}),
                 qPrintable(quiet.error));
        QVERIFY2(slow.start(Server::Fixture, device(), dir.path(), {"--slow", "1.2"}),
                 qPrintable(slow.error));
        const auto at = [](const Server &s, const QString &path) {
            return QStringLiteral("http://127.0.0.1:") + QString::number(s.port) + path;
        };
        HttpEngine engine(cap);
        HttpClient a(&engine), b(&engine);
        // Both clients give up after 400 ms without data.
        a.stallTimeoutMs = b.stallTimeoutMs = 400;
        // B's request is made first, so with a cap of one it takes the only place on the wire.
        const auto arriving = b.file(at(slow, "/B/slow.dat"), save() + "/slow.dat");
        const auto held = a.file(at(quiet, "/A/held.dat"), save() + "/held.dat");
        // The listing is made after held on the same client, so it waits behind held.
        const auto next = a.listing(at(quiet, "/A/"));
        bool arrivedBeforeHeldFailed = false;
        // Runs when one of A's requests ends; at the moment held has ended but the listing has
        // not, it notes whether B's file had already arrived.
        a.onEnded = [&] {
            if (held->ended() && !next->ended())
                arrivedBeforeHeldFailed = arriving->ended();
        };
        QTRY_VERIFY_WITH_TIMEOUT(arriving->ended() && held->ended() && next->ended(), 20000);
        QCOMPARE(arriving->error(), QString());
        // Only held fails on silence, with the Hungarian text and its address.
        QCOMPARE(held->error(),
                 "Egy ideje nem érkezett adat, a letöltés megszakadt: " + at(quiet, "/A/held.dat"));
        // The listing on the same quiet device still arrives after held fails.
        QCOMPARE(next->error(), QString());
        QVERIFY(next->text().contains("next.dat"));
        // B's file arrives before held fails only when held had to wait for the engine, which is
        // the case with a cap of one.
        QCOMPARE(arrivedBeforeHeldFailed, cap == 1);
    }

    // Failures of the wire read in Hungarian, as Qt's own translations put
    // them where Qt has the same message; they name the address where the
    // address is not shown around them.
    void failureTextsAreHungarian_data()
    {
        // Each row gives a path, whether it is fetched as a file, the error expected (with "URL"
        // standing in for the address) and text the listing must show.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shows");
        QTest::newRow("refused connection") << "CLOSED/" << false << "A kapcsolat visszautasítva"
                                            << "";
        QTest::newRow("missing folder")
            << "/nincs/" << false
            << "Hiba a(z) URL átvitele során - a kiszolgáló válasza: 404 Not Found"
            << "";
        QTest::newRow("redirect to another port")
            << "/el/" << false << "Nem biztonságos átirányítás"
            << "";
        QTest::newRow("redirect within the device") << "/ide/" << false << ""
                                                    << "cut.dat";
        QTest::newRow("file cut short")
            << "/T1/cut.dat" << true << "Hiányos letöltés: URL, 1000 bájtból 500 érkezett meg."
            << "";
    }
    void failureTextsAreHungarian()
    {
        QFETCH(QString, path);
        QFETCH(bool, file);
        QFETCH(QString, error);
        QFETCH(QString, shows);
        // The translations are loaded once and kept for every row.
        static const bool translated = loadQtTranslations();
        QVERIFY2(translated, "qtbase_hu.qm is missing: scripts/setup-deps installs "
                             "qt6-translations-l10n");
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save()));
        // A file of 1000 bytes, whose answer the server cuts in half.
        QVERIFY(writeFile(device() + "/T1/cut.dat", QByteArray(1000, 'c')));
        // A port nothing listens on, so connecting to it is refused.
        const QString closed = QStringLiteral("http://127.0.0.1:")
                               + QString::number(testserver::freePort()) + QStringLiteral("/");
        Server server;
        // /el/ redirects to the closed port, /ide/ redirects within the server to /T1/, and
        // cut.dat is cut short.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--redirect", "/el/=" + closed, "--redirect", "/ide/=/T1/", "--cut",
                               "/T1/cut.dat"}),
                 qPrintable(server.error));
        // The "CLOSED" row uses the closed port's address; every other row uses the server's
        // address plus its path.
        const QString url = path.startsWith("CLOSED") ? closed
                                                      : QStringLiteral("http://127.0.0.1:")
                                                            + QString::number(server.port) + path;
        // A client made without an engine, unlike the engine tests.
        HttpClient client;
        std::unique_ptr<Request> request;
        QString text;
        if (file) {
            request = client.file(url, save() + "/cut.dat");
        } else {
            // The listing's text is read once it ended, before the request is moved into the
            // shared pointer.
            auto listing = client.listing(url);
            QTRY_VERIFY_WITH_TIMEOUT(listing->ended(), 20000);
            text = listing->text();
            request = std::move(listing);
        }
        QTRY_VERIFY_WITH_TIMEOUT(request->ended(), 20000);
        // The expected error gets the real address in place of "URL"; an empty expected error
        // means the request succeeded.
        QCOMPARE(request->error(), QString(error).replace("URL", url));
        // Only the redirect within the server must show text (cut.dat from T1's listing); an empty
        // string is contained in any text.
        QVERIFY2(text.contains(shows), qPrintable(text));
        // No row leaves a file or half-written file in the save folder.
        QCOMPARE(filesBelow(save()), QStringList()); // nothing half-written stays
    }

    // A device that answers one request at a time keeps later requests
    // waiting far longer than the silence limit; while it sends anything,
    // none is given up. Listings and files of every level share the four
    // requests, and the lines keep the crawl's order.
    void oneAtATimeDeviceGetsEveryFile()
    {
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        const QString base = kDefaultUrl();
        QStringList files;
        // Day numbers are padded to two digits, giving d200301.dat to d200305.dat.
        for (int day = 1; day <= 5; ++day)
            files << QStringLiteral("A/d2003%1.dat").arg(day, 2, 10, QLatin1Char('0'));
        // A second level below A, and a third folder C, so listings and files of several levels
        // compete.
        files << "A/x/d200306.dat"
              << "A/x/d200307.dat"
              << "C/d200308.dat"
              << "C/d200309.dat";
        for (const QString &f : files)
            QVERIFY(writeFile(device() + base + f, f.toUtf8()));
        const QString record = dir.filePath("most-open");
        Server server;
        // The server answers one request at a time, slowed, and writes how many it had open at
        // once into record.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--serial", "--slow", "0.3", "--record", record}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        // The silence limit is shorter than the time a waiting request spends behind others, so it
        // must not be counted while the device is sending.
        d.http.stallTimeoutMs = 700; // three files ahead of a request take 0.9 s
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        QCOMPARE(ui.messages, QStringList());
        const QString start = QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(base);
        QStringList expected;
        // The file lines must come in the order of files, which is the crawl's order: A's files,
        // then A/x, then C.
        for (const QString &f : files) {
            expected << start + f + " -> " + save() + "/" + f;
            QCOMPARE(readFile(save() + "/" + f), f.toUtf8());
        }
        QCOMPARE(list.lines().mid(0, files.size()), expected);
        QFile most(record);
        QVERIFY(most.open(QIODevice::ReadOnly));
        const int open = most.readAll().toInt();
        // The downloader opened more than one request at once, yet never more than its slots, even
        // against a serial server.
        QVERIFY2(open > 1 && open <= Downloader::kSlots, qPrintable(QString::number(open)));
    }

    // A server that shows a folder of the same name inside every folder,
    // listed a little differently at each depth, is crawled down to the
    // depth bound, and the cut is reported once.
    void repeatingTreeIsCutAtTheDepthBound()
    {
        makeDevice();
        const QString base = kDefaultUrl();
        QVERIFY(writeFile(device() + base + "Loop/d200225.dat", "loop"));
        Server server;
        // The server adds a folder R inside Loop and inside every R below it, listed a little
        // differently at each depth.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--repeat", base + "Loop/"}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        const QString start = QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(base);
        // The first folder cut off: Loop followed by kMaxDepth R levels.
        const QString cut = start + "Loop/" + QString("R/").repeated(Downloader::kMaxDepth);
        // The cut is reported in one message; the figure in the text matches kMaxDepth, as the cut
        // address has that many R levels.
        QCOMPARE(ui.messages, QStringList{"A mappaszerkezet 16 szintnél mélyebb, a mélyebb mappák "
                                          "nem töltődnek le. "
                                          + cut});
        // Loop is one level below the start, so it and 15 copies below it are crawled.
        const QStringList loops = filesBelow(save() + "/Loop");
        // Loop itself plus the R folders down to the bound give exactly kMaxDepth files below
        // Loop.
        QCOMPARE(loops.size(), Downloader::kMaxDepth);
        // The deepest file lies kMaxDepth - 1 R levels below Loop.
        QVERIFY(loops.contains(QString("R/").repeated(Downloader::kMaxDepth - 1) + "d200225.dat"));
        // The repeating branch does not stop the rest of the tree.
        QVERIFY(QFile::exists(save() + "/T1/d200225.dat"));
        QCOMPARE(list.lines().last(), QStringLiteral("Letöltés kész."));
        // The folders below the bound are missing, so the run is not whole.
        QVERIFY(!d.whole()); // the folders below the bound are missing
    }

    void hugeListingFailsItsLevel()
    {
        makeDevice();
        const QString base = kDefaultUrl();
        // An empty Big folder on the device, whose listing the server replaces.
        QVERIFY(QDir().mkpath(device() + base + "Big"));
        Server server;
        // The listing for Big is one byte more than Listing::kMaxBytes.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--big", base + "Big/=" + QString::number(Listing::kMaxBytes + 1)}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        const QString start = QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(base);
        // The level fails with the reason that its listing is too large.
        QCOMPARE(ui.messages, QStringList{"A fájlt nem sikerült letölteni. " + start
                                          + "Big/\r\rA könyvtárlista 16 MB-nál nagyobb, "
                                            "nem dolgozható fel."});
        // The other levels' files still land.
        QCOMPARE(filesBelow(save()),
                 (QStringList{"Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
    }

    void fileModes()
    {
#ifdef Q_OS_UNIX
        // Returns the permission bits of a path, or -1 if stat fails.
        const auto mode = [](const QString &path) {
            struct stat st;
            const bool found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
            return found ? int(st.st_mode & 07777) : -1;
        };
        makeDevice();
        const QString base = kDefaultUrl();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        // With umask 027, a new file made with 0666 gets 0640; the old mask is returned here and
        // restored by the guard.
        const mode_t umask = ::umask(027);
        const auto restore = qScopeGuard([umask] { ::umask(umask); });
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        const QString file = save() + "/T1/d200225.dat";
        // A newly landed file gets its mode from the umask.
        QCOMPARE(mode(file), 0640);
        // A copy written during its own day is fetched again and keeps its mode.
        QVERIFY(writeFile(file, "old", QDateTime(QDate(2020, 2, 25), QTime(10, 0))));
        // A mode the umask would never give, so the check below can only pass if it is kept.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0604), 0);
        d.download(given(base, server.url(), QString::number(server.port), ".dat", save()));
        QCOMPARE(readFile(file), logBytes("t1-25"));
        // The fresh copy replaces the old one but keeps the old one's mode.
        QCOMPARE(mode(file), 0604);
        QCOMPARE(ui.messages, QStringList());
#else
        QSKIP("file modes are a Unix matter");
#endif
    }

    // Closing the program during a download ends its transfers without a
    // message or an event-log line for the folders left.
    void quittingEndsQuietly()
    {
        makeDevice();
        Server server;
        // The server is serial and slow, so the download is still running when the first line
        // appears.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--serial", "--slow", "0.5"}),
                 qPrintable(server.error));
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        int logged = 0;
        // Counts every event-log line written during the download.
        core.log().onLogged = [&logged](const QString &, bool) { ++logged; };
        // Quitting ends every event loop; exit() does so here too, where no
        // main loop runs.
        list.onAdd = [](const QString &) { QCoreApplication::exit(0); };
        // Returns once its event loop has ended.
        d.download(
            given(kDefaultUrl(), server.url(), QString::number(server.port), ".dat", save()));
        // The test's own event loops run again after a main loop has run.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        qApp->exec();
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(logged, 0);
        // Only the line of the file under way was written, with no closing lines.
        QCOMPARE(list.lines().size(), 1); // the line of the file on its way, no closing lines
        // Nothing landed and no staged file was left.
        QCOMPARE(filesBelow(save()), QStringList()); // nothing landed, nothing left staged
    }

    // A stopping signal ends the command line's transfers as closing the
    // window does: nothing staged is left behind, and the process still
    // ends by the signal.
    void cliSignalEndsTransfers_data()
    {
        QTest::addColumn<int>("signal");
#ifdef Q_OS_UNIX
        // Both rows exist only on Unix; elsewhere the test skips.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
#endif
    }
    void cliSignalEndsTransfers()
    {
#ifdef Q_OS_UNIX
        QFETCH(int, signal);
        makeDevice();
        Server server;
        // Each answer takes long enough that the process is still fetching when the signal comes.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--serial", "--slow", "20"}),
                 qPrintable(server.error));
        QProcess p;
        p.start(qEnvironmentVariable("VANTREL_CLI"),
                {"download", "--address", "127.0.0.1", "--port", QString::number(server.port),
                 "--url", kDefaultUrl(), "--ext", ".dat", "--save", save()});
        // Counts the staged files: names with a leading dot, "vantrel-", eight hex digits and
        // ".part".
        const auto staged = [this] {
            return filesBelow(save())
                .filter(QRegularExpression("(^|/)\\.vantrel-[0-9a-f]{8}\\.part$"))
                .size();
        };
        // The signal is sent only once a transfer has a staged file.
        QTRY_VERIFY_WITH_TIMEOUT(staged() > 0, 20000);
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY(p.waitForFinished(20000));
        // The process still ends by the signal, which QProcess reports as a crash, with the signal
        // number as the exit code.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), signal);
        // The staged file was removed before the process ended.
        QCOMPARE(filesBelow(save()), QStringList());
#else
        QSKIP("POSIX signals only");
#endif
    }

    // One lock per folder, whatever the spelling, until its holder lets go
    // or ends; nothing of it stays in the folder after.
    void folderLockExcludes_data()
    {
        // The same folder named three ways by the second taker: plainly, through a link, and
        // through a path with "..".
        QTest::addColumn<QString>("other"); // the folder as the second taker names it
        QTest::newRow("same path") << "save";
        QTest::newRow("through a link") << "link";
        QTest::newRow("with ..") << "save/sub/..";
    }
    void folderLockExcludes()
    {
        QFETCH(QString, other);
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(save() + "/sub"));
        QFile::remove(dir.filePath("link"));
        // A symbolic link in the temporary folder that leads to the save folder.
        QVERIFY(QFile::link(save(), dir.filePath("link")));
        FolderLock first, second;
        QCOMPARE(first.tryTake(save()), FolderLock::Outcome::Taken);
        // The second lock finds the folder held, however the folder is spelt.
        QCOMPARE(second.tryTake(dir.filePath(other)), FolderLock::Outcome::Busy);
        first.release();
        // Once the first lets go, the second can take it.
        QCOMPARE(second.tryTake(dir.filePath(other)), FolderLock::Outcome::Taken);
        second.release();
        // After release no lock file stays in the folder.
        QCOMPARE(filesBelow(save()), QStringList());
        // A folder that does not exist is reported as missing, not taken.
        QCOMPARE(first.tryTake(dir.filePath("missing")), FolderLock::Outcome::Missing);
#ifdef Q_OS_UNIX
        // Another process holds it (the system's flock tool, on the same file) until it ends.
        QProcess holder;
        // flock holds the lock on the same lock file and prints "held" only once it has taken it.
        holder.start("flock", {"--no-fork", save() + "/" + FolderLock::kFileName, "sh", "-c",
                               "echo held; exec sleep 30"});
        // Waits for that line, so the check below runs only while the lock is held.
        QVERIFY2(holder.waitForReadyRead(10000), "the flock tool of util-linux is needed");
        QCOMPARE(first.tryTake(save()), FolderLock::Outcome::Busy);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        // When the holding process ends, its lock is gone and can be taken again.
        QCOMPARE(first.tryTake(save()), FolderLock::Outcome::Taken);
#endif
    }

    // The window's download of a folder another download writes into says
    // so and leaves everything as it was; a download told to wait starts
    // once the folder is free.
    void busyFolderIsLeftAlone()
    {
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        QVERIFY(QDir().mkpath(save()));
        FolderLock other;
        // Another holder takes the save folder before the download begins.
        QCOMPARE(other.tryTake(save()), FolderLock::Outcome::Taken);
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        // A line already in the list, to show the busy download does not clear it.
        list.add("an earlier line");
        d.download(
            given(kDefaultUrl(), server.url(), QString::number(server.port), ".dat", save()));
        // The busy folder gives one message, whose text starts with the busy wording.
        QCOMPARE(ui.messages, QStringList{Downloader::busyMessage(save())});
        QVERIFY(ui.messages[0].startsWith("Ebbe a mappába most egy másik letöltés ír"));
        QVERIFY(d.wasBusy());
        // Nothing was added to the list and nothing was cleared from it.
        QCOMPARE(list.lines(), QStringList{"an earlier line"});
        // Only the other holder's lock file is in the folder.
        QCOMPARE(filesBelow(save()), QStringList{FolderLock::kFileName});

        ui.messages.clear();
        // Now the download waits for the folder instead of giving up.
        d.waitWhenBusy = true;
        // The other holder lets go after three retry intervals, so the download must try again
        // more than once.
        QTimer::singleShot(3 * Downloader::kBusyRetryMs, [&other] { other.release(); });
        d.download(
            given(kDefaultUrl(), server.url(), QString::number(server.port), ".dat", save()));
        // The waiting download shows no message, is not marked busy and downloads everything.
        QCOMPARE(ui.messages, QStringList());
        QVERIFY(!d.wasBusy());
        QCOMPARE(list.lines().last(), QStringLiteral("Letöltés kész."));
        QCOMPARE(filesBelow(save()),
                 (QStringList{"Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
    }

    // Devices side by side: each keeps its lines in its own crawl order,
    // a refused and a silent device fail alone, and the silent one holds up
    // nobody: the others end before its silence limit does.
    void fleetDevicesStayApart()
    {
        makeDevice();
        const QString base = kDefaultUrl();
        Server good;
        QVERIFY2(good.start(Server::Fixture, device(), dir.path()), qPrintable(good.error));
        // It accepts connections but never answers, so only the silence limit ends its requests.
        QTcpServer silent; // accepts, and never says a word
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // A free port nothing listens on, so connecting is refused.
        const QString refusedPort = QString::number(testserver::freePort());
        Rig rig(dir.path(), &ui);
        auto &[core, list, d] = rig;
        // The fleet's own run is started with these values; the event-log folder is the temporary
        // folder's LOG.
        FleetDownload fleet(dir.filePath("LOG"), 32, true);
        // Longer than the good devices need, so they end before the silent one's limit runs out.
        fleet.stallTimeoutMs = 1500;
        // The fifth device has port 0, which connectionFault refuses.
        const QStringList names{"good", "silent", "refused", "good too", "no port"};
        const QStringList ports{QString::number(good.port), QString::number(silent.serverPort()),
                                refusedPort, QString::number(good.port), "0"};
        // Sized once and never resized, so the pointers to each list and interaction stored in
        // devices stay valid.
        std::vector<RecordingList> lists(names.size());
        std::vector<RecordingInteraction> uis(names.size());
        std::vector<FleetDownload::Device> devices;
        QStringList ends;
        for (int i = 0; i < names.size(); ++i) {
            // Notes which device wrote its closing line, in the order the closing lines come.
            lists[i].onAdd = [&ends, &names, i](const QString &line) {
                if (line == QStringLiteral("Letöltés kész."))
                    ends << names[i];
            };
            // Record ids start at 1, and each device saves into its own folder named after it.
            const ConnectionRecord r{
                i + 1, names[i], "127.0.0.1", ports[i], base, ".dat", save() + "/" + names[i]};
            devices.push_back({r, &lists[i], &uis[i]});
        }
        // Runs every device at once and returns their outcomes in the order of devices.
        const std::vector<DeviceOutcome> outcomes = fleet.run(devices);
        QVERIFY(!fleet.interrupted());
        // The silent device closes last, after every other device ended.
        QCOMPARE(ends.last(), QStringLiteral("silent"));
        using S = DeviceOutcome::Status;
        const QList<S> statuses{S::Done, S::Failed, S::Failed, S::Done, S::Failed};
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY2(outcomes[i].status == statuses[i], qPrintable(names[i]));
            // A device that is done fetched the three files; a failed one fetched none.
            QCOMPARE(outcomes[i].counts.fetched, statuses[i] == S::Done ? 3 : 0);
            // Each failed device has exactly one message and a first failure; a done device has
            // neither.
            QCOMPARE(uis[i].messages.size(), statuses[i] == S::Done ? 0 : 1);
            QCOMPARE(outcomes[i].firstFailure.isEmpty(), statuses[i] == S::Done);
        }
        // The same lines in the same order as the device downloaded alone.
        d.download(given(base, good.url(), QString::number(good.port), ".dat", save() + "/alone"));
        // Apart from the folder name, the fleet's lines for the good device are the same as those
        // of the download alone, and in the same order.
        QCOMPARE(lists[0].lines(), list.lines().replaceInStrings("/alone", "/good"));
        // Both good devices got the same files.
        QCOMPARE(filesBelow(save() + "/good"), filesBelow(save() + "/good too"));
        // What each device's last run was is kept beside its files.
        QVERIFY(lastRunText(save() + "/good", 1).contains("rendben (3 fájl letöltve, 0 naprakész"));
        QVERIFY(lastRunText(save() + "/silent", 2).contains("hibás ("));
        // Asked with another record's id, the good folder gives no text.
        QCOMPARE(lastRunText(save() + "/good", 2), QString()); // another record's
    }

    // download --all over a database's connection records: prefixed lines,
    // one summary line per device in record order, the exit status the run
    // earns, and the run written into the event log beside the database.
    void cliDownloadAll()
    {
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QTemporaryDir home;
        const QString db = home.filePath("Vantrel.s3db");
        // The third record points at a free port, so its download is refused.
        const QStringList ports{QString::number(server.port), QString::number(server.port),
                                QString::number(testserver::freePort())};
        const QStringList names{"A", "B", "C"};
        for (int i = 0; i < names.size(); ++i) {
            // Each record is added through the command line, with its own save folder below the
            // temporary home.
            QVERIFY(QProcess::execute(cli, {"connection", "add", "--name", names[i], "--address",
                                            "127.0.0.1", "--port", ports[i], "--save",
                                            home.filePath(names[i]), "--db", db})
                    == 0);
        }
        // Runs download --all with extra options, waits up to 60 seconds, optionally collects the
        // non-empty lines of standard output, and returns the exit code.
        const auto run = [&cli, &db](const QStringList &more, QStringList *out = nullptr) {
            QProcess p;
            p.start(cli, QStringList{"download", "--all", "--db", db} + more);
            p.waitForFinished(60000);
            if (out)
                *out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            return p.exitCode();
        };
        QStringList out;
        // Leaving out the refused record, the run succeeds with exit code 0.
        QCOMPARE(run({"--except", "C"}, &out), 0);
        // Each file line of A carries the "[A] " prefix.
        QVERIFY2(out.filter(QRegularExpression("^\\[A\\] http://.*\\.(dat|DAT)$")).size() == 3,
                 qPrintable(out.join('\n')));
        QCOMPARE(out.filter(QRegularExpression("^\\[B\\] Letöltés kész\\.$")).size(), 1);
        // The last two lines are the summaries of A and B, in record order, with A's counts and
        // seconds.
        QVERIFY2(QRegularExpression("^A: 3 letöltve, 0 naprakész, 0 hiba, [0-9.]+ s$")
                     .match(out.value(out.size() - 2))
                     .hasMatch(),
                 qPrintable(out.join('\n')));
        QVERIFY(out.last().startsWith("B: 3 letöltve"));

        // For scripts the summary is one JSON document on standard output.
        const auto summary = [&out] {
            return QJsonDocument::fromJson(out.join('\n').toUtf8()).object();
        };
        // With C included, the run ends with status 1, both in the exit code and in the JSON.
        QCOMPARE(run({"--json"}, &out), 1);
        QCOMPARE(summary().value("command").toString(), QStringLiteral("download"));
        QCOMPARE(summary().value("status").toInt(), 1);
        QStringList devices;
        // Each connection entry is turned into a line with its name, outcome, counts and number of
        // messages.
        for (const QJsonValue &v : summary().value("connections").toArray()) {
            const QJsonObject d = v.toObject();
            QVERIFY(d.value("seconds").toDouble() >= 0);
            devices << QStringLiteral("%1 %2 %3/%4/%5 %6")
                           .arg(d.value("name").toString(), d.value("outcome").toString())
                           .arg(d.value("fetched").toInt())
                           .arg(d.value("upToDate").toInt())
                           .arg(d.value("failed").toInt())
                           .arg(d.value("messages").toArray().size());
        }
        // A and B are now up to date, with 3 files each; C fails once with one message.
        QCOMPARE(devices, (QStringList{"A done 0/3/0 0", "B done 0/3/0 0", "C failed 0/0/1 1"}));
        // The event log is written into a LOG folder beside the database.
        QDir logs(home.filePath("LOG"));
        const QStringList logFiles = logs.entryList({"LOG*.txt"});
        QCOMPARE(logFiles.size(), 1);
        QFile log(logs.filePath(logFiles.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLocal8Bit(log.readAll());
        // The log names the failed connection and gives the run's totals.
        QVERIFY2(logged.contains("Összesített letöltés: \"C\" letöltése hibás (1 hiba)"),
                 qPrintable(logged));
        QVERIFY(logged.contains("Összesített letöltés vége: 3 kapcsolat, 2 rendben, 1 hibás, 0 "
                                "foglalt; 0 fájl letöltve, 6 naprakész;"));

        // A folder another download holds: skipped with --no-wait.
        FolderLock held;
        // The lock is held on A's save folder, as another download would hold it.
        QCOMPARE(held.tryTake(home.filePath("A")), FolderLock::Outcome::Taken);
        // With --no-wait, A is skipped as busy and the run ends with exit code 3; A's summary is
        // the second-to-last line.
        QCOMPARE(run({"--no-wait", "--only", "A", "--only", "B"}, &out), 3);
        QCOMPARE(out.value(out.size() - 2), QStringLiteral("A: foglalt, kihagyva"));
        QCOMPARE(run({"--no-wait", "--only", "A", "--json"}, &out), 3);
        // In the JSON summary the skipped connection's outcome is "busy".
        QCOMPARE(summary().value("connections").toArray().at(0).toObject().value("outcome"),
                 QJsonValue("busy"));
        held.release();

        // Bad values and clashing options are refused with exit code 2 before anything runs.
        for (const QStringList &bad :
             {QStringList{"--jobs", "0"}, QStringList{"--only", "D"},
              QStringList{"--connection", "A"}, QStringList{"--wait", "--no-wait"},
              QStringList{"--save", home.path()}, QStringList{"--connection", "A", "--json"}})
            QVERIFY2(run(bad) == 2, qPrintable(bad.join(' ')));
    }

    // Two runs at once on one database: every file lands whole, and each
    // device is downloaded by one of them, the other finding it up to date.
    void cliRunsAtOnceTakeTurns()
    {
        makeDevice();
        Server server;
        // Slowed, so the two runs overlap.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--slow", "0.2"}),
                 qPrintable(server.error));
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QTemporaryDir home;
        const QString db = home.filePath("Vantrel.s3db");
        for (const char *name : {"A", "B"})
            QVERIFY(QProcess::execute(cli, {"connection", "add", "--name", name, "--address",
                                            "127.0.0.1", "--port", QString::number(server.port),
                                            "--save", home.filePath(name), "--db", db})
                    == 0);
        QProcess first, second;
        // Both runs start at once on the same database and the same save folders.
        first.start(cli, {"download", "--all", "--json", "--db", db});
        second.start(cli, {"download", "--all", "--json", "--db", db});
        QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        // Sums, per device name, the files each run fetched.
        QHash<QString, int> fetched;
        for (QProcess *p : {&first, &second})
            for (const QJsonValue &d : QJsonDocument::fromJson(p->readAllStandardOutput())
                                           .object()
                                           .value("connections")
                                           .toArray())
                fetched[d.toObject().value("name").toString()] +=
                    d.toObject().value("fetched").toInt();
        for (const QString name : {"A", "B"}) {
            // The fetched files add up to three per device, so each device was downloaded by one
            // run, and the other found it up to date.
            QCOMPARE(fetched.value(name), 3);
            // Besides the log files, each folder keeps its last-run and listing files, with
            // nothing staged and no lock file left.
            QCOMPARE(filesBelow(home.filePath(name)),
                     (QStringList{".vantrel-last-run", ".vantrel-listing",
                                  "Kazan/Nyomas/d200225.dat", "T1/D200226.DAT", "T1/d200225.dat"}));
            QCOMPARE(readFile(home.filePath(name) + "/T1/D200226.DAT"), logBytes("t1-26"));
        }
    }

    void cliDownload()
    {
        makeDevice();
        Server server;
        QVERIFY2(server.start(Server::PythonHttp, device(), dir.path()), qPrintable(server.error));
        QProcess p;
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        p.start(cli, {"download", "--address", "127.0.0.1", "--port", QString::number(server.port),
                      "--url", kDefaultUrl(), "--ext", ".dat", "--save", save()});
        QVERIFY(p.waitForFinished(60000));
        // Splitting on newlines leaves an empty last item after the final newline.
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
        QCOMPARE(p.exitCode(), 0);
        // Three file lines, a blank line, the start line, the closing line and the empty item
        // after the last newline.
        QCOMPARE(out.size(), 7);
        QCOMPARE(out.mid(3), (QStringList{"",
                                          QStringLiteral("http://127.0.0.1:%1%2 -> %3/")
                                              .arg(server.port)
                                              .arg(kDefaultUrl(), save()),
                                          "Letöltés kész.", ""}));
        // A folder missing on the server makes the download fail with exit code 1 and the message
        // on standard error.
        p.start(cli, {"download", "--address", "127.0.0.1", "--port", QString::number(server.port),
                      "--url", "/nincs/", "--ext", ".dat", "--save", save()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("A fájlt nem sikerült letölteni."));
        // A connection that a missing database cannot hold is refused with exit code 2.
        p.start(cli, {"download", "--connection", "x", "--db", dir.filePath("none.s3db")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        // Too few arguments are refused with exit code 2.
        p.start(cli, {"download", "--address", "127.0.0.1"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);

        // Progress lines that cannot be written out fail the download, with the reason.
        QProcess full;
        // Every write to /dev/full fails, so no progress line can be written.
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(cli,
                   {"download", "--address", "127.0.0.1", "--port", QString::number(server.port),
                    "--url", kDefaultUrl(), "--ext", ".dat", "--save", save()});
        QVERIFY(full.waitForFinished(60000));
        // The download fails with exit code 1 and gives the reason on standard error.
        QCOMPARE(full.exitCode(), 1);
        QVERIFY(full.readAllStandardError().contains("a szabványos kimenet nem írható: "));
    }
};

// Starts a QCoreApplication without a GUI, so the event loops and qApp->exec used by the tests can
// run.
QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
