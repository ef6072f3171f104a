/*
 * Tests an HTTP download engine against a local fixture server. They cover decoding gzip, zlib and
 * bare deflate streams, rejecting answers that are cut, oversized, slow or oddly coded, and
 * working under low or high descriptor limits, both in-process and through the command-line tool.
 * Each test rebuilds the device and save folders under one temporary directory and starts a Server
 * that serves the device folder, with options that shape its answers. It then asks an HttpClient
 * or Downloader for files, waits until each request ended, and compares the error text and what
 * the save folder holds. Failing cases must leave the older copy in place and no staged file
 * behind.
 */
#include "base/DescriptorLimit.h"
#include "common/DownloadFiles.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "download/ContentDecoder.h"
#include "download/Downloader.h"
#include "workspace/Workspace.h"
#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using namespace vantrel;
using namespace testfiles;
using testserver::Server;

namespace {

// Records the lines a Downloader adds so it has a ProgressList to write to; selection is ignored.
class Lines : public ProgressList {
public:
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override { m_lines << line; }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}

private:
    QStringList m_lines;
};

// A log file of a sample a second over `seconds`, a slowly moving float
// with noise: it compresses about as much as the devices' logs do.
QByteArray dayLog(int seconds)
{
    // The fixed seed makes every call with the same `seconds` return identical bytes, so tests can
    // compare a landed file with a second call of dayLog.
    QRandomGenerator random(7);
    QList<testlog::Record> records;
    for (int i = 0; i < seconds; ++i) {
        // A ramp of 0 up to just under 4 that restarts each hour, plus noise of 0 to 0.099: at i =
        // 1800 the value is 21 + 2 + noise, between 23.0 and 23.099.
        const float value = 21.0f + float(i % 3600) / 900.0f + float(random.bounded(100)) / 1000.0f;
        // Timestamps are a fixed base plus i, so records are one second apart.
        records << testlog::Record(1582588800 + i, testlog::floatBits(value));
    }
    return testlog::logBytes(false, records);
}

QString at(const Server &server, const QString &path)
{
    // With an empty path this gives just the server's origin, as the many-devices test uses it.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port).arg(path);
}

// Sets the soft limit of descriptors for a test and puts it back after.
class SoftLimit {
public:
    explicit SoftLimit(rlim_t soft)
    {
        // Only the soft value changes; the hard one is kept, so the destructor can restore both
        // from m_saved.
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        // Tests check `ok` before relying on the lowered limit.
        ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok = false;

private:
    rlimit m_saved{};
};

// The lowest descriptor number free now: the one the next open takes.
int lowestFreeDescriptor()
{
    // Open takes the lowest free number, so opening and closing at once reports it; if the open
    // fails this returns -1.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

QString outOfDescriptors(const QString &url)
{
    // Built per URL so a transfer's error can be compared as exact text.
    return "Elfogytak a fájlleírók (túl sok nyitott fájl), a kérés nem teljesült: " + url;
}

QByteArray zlibCoded(const QByteArray &data, int windowBits)
{
    z_stream z{};
    // windowBits picks the framing by zlib's rules: 16 + MAX_WBITS wraps gzip, MAX_WBITS wraps
    // zlib, and a negative value gives bare deflate; level 6, memory level 8.
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus slack leaves room for a single Z_FINISH call to write the whole stream.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Trim to the bytes deflate actually wrote.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

// One temporary directory serves every test; ui collects the messages a Workspace reports, and
// init empties it before each test and each data row.
class TestEngine : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    QString device() const { return dir.filePath(QStringLiteral("device")); }
    QString save() const { return dir.filePath(QStringLiteral("save")); }

    void freshFolders()
    {
        // Removing and recreating both folders gives each test or data row an empty start.
        QDir(device()).removeRecursively();
        QDir(save()).removeRecursively();
        QVERIFY(QDir().mkpath(device()));
        QVERIFY(QDir().mkpath(save()));
    }

private Q_SLOTS:
    void init() { ui.messages.clear(); }

    // The decoder takes its stream in any pieces, one byte at a time too,
    // and says that it ended only when its last byte came.
    void decoderEndsOnlyWithItsStream_data()
    {
        QTest::addColumn<int>("coding");
        QTest::addColumn<int>("windowBits");
        QTest::addColumn<int>("piece");
        // A piece of 1 feeds byte by byte, 5 splits headers and blocks at odd places, and 100000
        // hands over the whole sent stream at once whenever it is shorter.
        for (int piece : {1, 5, 100000}) {
            const QByteArray size = QByteArray::number(piece);
            QTest::newRow("gzip, pieces of " + size)
                << int(ContentDecoder::Coding::Gzip) << 16 + MAX_WBITS << piece;
            QTest::newRow("zlib deflate, pieces of " + size)
                << int(ContentDecoder::Coding::Deflate) << MAX_WBITS << piece;
            QTest::newRow("bare deflate, pieces of " + size)
                << int(ContentDecoder::Coding::Deflate) << -MAX_WBITS << piece;
        }
    }
    void decoderEndsOnlyWithItsStream()
    {
        QFETCH(int, coding);
        QFETCH(int, windowBits);
        QFETCH(int, piece);
        const QByteArray data = dayLog(20000);
        const QByteArray coded = zlibCoded(data, windowBits);
        // A cut of 0 sends all, 1 drops only the last byte (part of the trailer or final block),
        // and half drops the second half; only the first may count as ended.
        for (const qsizetype cut : {qsizetype(0), qsizetype(1), coded.size() / 2}) {
            ContentDecoder decoder{ContentDecoder::Coding(coding)};
            QByteArray decoded;
            const QByteArray sent = coded.first(coded.size() - cut);
            for (qsizetype i = 0; i < sent.size(); i += piece) {
                // The callback gets each decoded run and returns true to let decoding go on; every
                // feed must report Going, even the last, so the end is known only through ended().
                const auto result = decoder.feed(
                    QByteArrayView(sent).sliced(i, std::min<qsizetype>(piece, sent.size() - i)),
                    [&decoded](QByteArrayView run) {
                        decoded.append(run);
                        return true;
                    });
                QCOMPARE(result, ContentDecoder::Result::Going);
            }
            QCOMPARE(decoder.ended(), cut == 0);
            // Whatever was decoded from a cut stream must still be a prefix of the original.
            QVERIFY(data.startsWith(decoded));
            if (cut == 0)
                QCOMPARE(decoded.size(), data.size());
        }
    }

    // A compressed answer is whole only when its coded stream ended: a cut
    // one fails however the connection ended around it, and the older copy
    // stays. Listings alike. Answers are asked for compressed ("whole"
    // answers 406 to a request that does not accept gzip).
    void compressedAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("listing");
        QTest::addColumn<QString>("error");
        const QString cut = "Hiányos letöltés: URL, a tömörített adatfolyam vége nem érkezett meg.";
        // Mode strings are fixture-server options for the path; an empty error means the answer
        // must be accepted.
        QTest::newRow("gzip") << "whole" << false << "";
        QTest::newRow("deflate") << "deflate" << false << "";
        QTest::newRow("bare deflate") << "raw-deflate" << false << "";
        QTest::newRow("two gzip members") << "members" << false << "";
        QTest::newRow("cut, no length, closed") << "cut-close" << false << cut;
        QTest::newRow("cut, length of the cut") << "cut-length" << false << cut;
        QTest::newRow("cut, chunked and ended") << "cut-chunked" << false << cut;
        QTest::newRow("bytes after the stream")
            << "trailing" << false << "Hibás tömörített adat érkezett, nem bontható ki: URL";
        QTest::newRow("coding not asked for")
            << "br" << false
            << "A szerver nem kért tömörítéssel küldte a választ (br), nem használható: URL";
        QTest::newRow("listing, gzip") << "whole" << true << "";
        QTest::newRow("listing cut, closed") << "cut-close" << true << cut;
        QTest::newRow("listing cut, chunked") << "cut-chunked" << true << cut;
    }
    void compressedAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(bool, listing);
        QFETCH(QString, error);
        freshFolders();
        // 40000 samples give a body large enough to be cut mid-stream.
        const QByteArray log = dayLog(40000);
        QVERIFY(writeFile(device() + "/A/d200225.dat", log));
        QVERIFY(writeFile(save() + "/d200225.dat", "older copy"));
        const QString path = listing ? "/A/" : "/A/d200225.dat";
        Server server;
        // The gzip option binds the mode to one path only, either the file or the folder listing.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), {"--gzip", path + "=" + mode}),
                 qPrintable(server.error));
        HttpClient client;
        const QString url = at(server, path);
        std::unique_ptr<Request> request;
        if (listing)
            request = client.listing(url);
        else
            request = client.file(url, save() + "/d200225.dat");
        // QTRY keeps the event loop running until the request ended, failing after 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(request->ended(), 20000);
        // Expected messages carry a URL placeholder swapped for the real address.
        QCOMPARE(request->error(), QString(error).replace("URL", url));
        if (listing) {
            // listing() returned the base Request; the cast reaches the listing's text, which
            // names the file only when the answer was accepted.
            const QString text = static_cast<Listing *>(request.get())->text();
            QCOMPARE(text.contains("d200225.dat"), error.isEmpty());
            return;
        }
        auto *transfer = static_cast<Transfer *>(request.get());
        if (error.isEmpty())
            transfer->land();
        else
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, transfer->land());
        QCOMPARE(readFile(save() + "/d200225.dat"),
                 error.isEmpty() ? log : QByteArray("older copy"));
        // No staged or temporary file may remain beside the target.
        QCOMPARE(filesBelow(save()), QStringList{"d200225.dat"});
    }

    // In a download, a cut listing fails its folder and a cut file keeps
    // the older copy: the download is not whole, so nothing counts on it.
    void cutAnswersFailTheirFolders()
    {
        freshFolders();
        const QByteArray log = dayLog(20000);
        // The same log sits in three device folders so each can be answered a different way.
        for (const QString folder : {"A", "B", "C"})
            QVERIFY(writeFile(device() + "/" + folder + "/d200225.dat", log));
        const QDateTime dayOfTheFile(QDate(2020, 2, 25), QTime(12, 0), Qt::UTC);
        for (const QString folder : {"A", "B"})
            QVERIFY(writeFile(save() + "/" + folder + "/d200225.dat", "older copy", dayOfTheFile));
        Server server;
        // A's listing is cut while chunked, B's file is cut before the connection closes, and C is
        // answered whole.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--gzip", "/A/=cut-chunked", "--gzip", "/B/d200225.dat=cut-close",
                               "--gzip", "/C/d200225.dat=whole"}),
                 qPrintable(server.error));
        Workspace core(dir.path(), &ui);
        Lines list;
        Downloader d(core.log(), list);
        // The checks follow the call with no waiting, so the download has finished by the time it
        // returns.
        d.download(given("/", server.url(), QString::number(server.port), ".dat", save()));
        QVERIFY(!d.whole());
        // Two failures, one for A's folder and one for B's file; C counts as landed.
        QCOMPARE(d.counts().failed, 2);
        QCOMPARE(ui.messages.size(), 2);
        // The listing failure is reported first, then B's cut file.
        QVERIFY2(ui.messages[0].startsWith("A fájlt nem sikerült letölteni. " + at(server, "/A/")),
                 qPrintable(ui.messages[0]));
        QVERIFY2(ui.messages[1].endsWith("Hiányos letöltés: " + at(server, "/B/d200225.dat")
                                         + ", a tömörített adatfolyam vége nem érkezett meg."),
                 qPrintable(ui.messages[1]));
        QCOMPARE(readFile(save() + "/A/d200225.dat"), QByteArray("older copy"));
        QCOMPARE(readFile(save() + "/B/d200225.dat"), QByteArray("older copy"));
        QCOMPARE(readFile(save() + "/C/d200225.dat"), log);
    }

    // A file's decoded body has a cap, and no answer may decode to more
    // than a hundred times what came for it; either way the older copy
    // stays and nothing staged is left.
    void bodiesAreCapped_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("error");
        const QString tooLarge =
            "A fájl túl nagy (legfeljebb 100000 bájt lehet), nem töltődik le: URL";
        // The cap is set to 64 MiB so only the hundredfold ratio check can stop the bomb.
        QTest::newRow("gzip bomb")
            << QStringList{"--gzip", "/d200225.dat=bomb"} << qint64(64 * 1024 * 1024)
            << "A tömörített válasz a méretének több mint 100-szorosára "
               "bomlana ki, nem töltődik le: URL";
        // The 180 kB plain body is over a 100000-byte cap, and so is the same body decoded from
        // gzip.
        QTest::newRow("plain, over the cap") << QStringList() << qint64(100000) << tooLarge;
        QTest::newRow("gzip, over the cap")
            << QStringList{"--gzip", "/d200225.dat=whole"} << qint64(100000) << tooLarge;
        // A 1 MiB cap is above the 180 kB body, so it lands.
        QTest::newRow("under the cap") << QStringList() << qint64(1024 * 1024) << "";
    }
    void bodiesAreCapped()
    {
        QFETCH(QStringList, options);
        QFETCH(qint64, cap);
        QFETCH(QString, error);
        freshFolders();
        const QByteArray log = dayLog(20000); // 180 kB
        QVERIFY(writeFile(device() + "/d200225.dat", log));
        QVERIFY(writeFile(save() + "/d200225.dat", "older copy"));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(), options),
                 qPrintable(server.error));
        HttpClient client;
        client.maxFileBytes = cap;
        const QString url = at(server, "/d200225.dat");
        auto transfer = client.file(url, save() + "/d200225.dat");
        QTRY_VERIFY_WITH_TIMEOUT(transfer->ended(), 20000);
        QCOMPARE(transfer->error(), QString(error).replace("URL", url));
        if (error.isEmpty()) {
            transfer->land();
            QCOMPARE(readFile(save() + "/d200225.dat"), log);
        } else {
            QCOMPARE(readFile(save() + "/d200225.dat"), QByteArray("older copy"));
        }
        // Destroying the transfer first means any staged file it left would now be gone; only the
        // target may remain.
        transfer.reset();
        QCOMPARE(filesBelow(save()), QStringList{"d200225.dat"});
    }

    // A device that keeps sending, but too little, fails once a window
    // brings less than its share, though it is never silent for long; a
    // slow link that keeps its pace lands (the window scaled down from a
    // minute to a second).
    void slowAnswers_data()
    {
        QTest::addColumn<QString>("pace");
        QTest::addColumn<bool>("lands");
        // Pace is bytes per interval: 200 every 0.1 s is 2000 B/s, above 1024 per one-second
        // window; 60 is 600 B/s, below it.
        QTest::newRow("2 kB/s") << "200:0.1" << true;
        QTest::newRow("600 B/s") << "60:0.1" << false;
        // Five bytes a second with 0.2 s gaps never trips the 500 ms stall timeout, so only the
        // low-speed window can stop it.
        QTest::newRow("a byte every 0.2 s") << "1:0.2" << false;
    }
    void slowAnswers()
    {
        QFETCH(QString, pace);
        QFETCH(bool, lands);
        freshFolders();
        // 6000 bytes at 2 kB/s take about 3 s, spanning several windows.
        const QByteArray body(6000, 'x');
        QVERIFY(writeFile(device() + "/d200225.dat", body));
        Server server;
        QVERIFY2(
            server.start(Server::Fixture, device(), dir.path(), {"--rate", "/d200225.dat=" + pace}),
            qPrintable(server.error));
        HttpClient client;
        client.stallTimeoutMs = 500;
        client.lowSpeedWindowMs = 1000;
        client.lowSpeedBytes = 1024;
        const QString url = at(server, "/d200225.dat");
        auto transfer = client.file(url, save() + "/d200225.dat");
        QElapsedTimer took;
        took.start();
        QTRY_VERIFY_WITH_TIMEOUT(transfer->ended(), 20000);
        if (lands) {
            QCOMPARE(transfer->error(), QString());
            transfer->land();
            QCOMPARE(readFile(save() + "/d200225.dat"), body);
            return;
        }
        QCOMPARE(transfer->error(),
                 "Túl lassan érkeznek az adatok (1 másodperc alatt kevesebb mint "
                 "1024 bájt), a letöltés megszakadt: "
                     + url);
        // Failing must come within the first windows, not after the body: 6000 bytes at 5 B/s
        // would take 1200 s.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    }

    // A response header no device sends fails with what happened, whether
    // in one line or in many.
    void oversizedHeaderSaysSo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one line") << "line";
        QTest::newRow("many lines") << "lines";
    }
    void oversizedHeaderSaysSo()
    {
        QFETCH(QString, kind);
        freshFolders();
        QVERIFY(writeFile(device() + "/d200225.dat", "data"));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--header", "/d200225.dat=" + kind}),
                 qPrintable(server.error));
        HttpClient client;
        const QString url = at(server, "/d200225.dat");
        auto transfer = client.file(url, save() + "/d200225.dat");
        QTRY_VERIFY_WITH_TIMEOUT(transfer->ended(), 20000);
        QCOMPARE(transfer->error(),
                 "A válasz fejléce túl nagy (100 kB fölött), a kérés nem teljesült: " + url);
    }

    // A full disk says so, in a real download: the save folder is a small
    // file system of its own, in a mount namespace of the child process.
    void fullDiskSaysSo()
    {
        freshFolders();
        // 300 KiB of random bytes, filled as 76800 32-bit words, cannot be compressed and do not
        // fit a 128 KiB tmpfs.
        QByteArray big(300 * 1024, '\0');
        QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        QVERIFY(writeFile(device() + "/T1/d200225.dat", big));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        QProcess p;
        // unshare -rm gives the child its own user and mount namespaces; sh mounts the small tmpfs
        // on the save folder ($1), exits 99 if it cannot, then shifts it off and execs the
        // command-line tool with the rest.
        p.start("unshare",
                {"-rm", "sh", "-c",
                 "mount -t tmpfs -o size=128k tmpfs \"$1\" || { echo NO-MOUNT; exit 99; }; "
                 "shift; exec \"$@\"",
                 "sh", save(), qEnvironmentVariable("VANTREL_CLI"), "download", "--address",
                 "127.0.0.1", "--port", QString::number(server.port), "--url", "/", "--ext", ".dat",
                 "--save", save()});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Exit 99, or unshare failing to start, means this machine has no such namespaces, so the
        // test is skipped, not failed.
        if (p.exitCode() == 99 || p.error() == QProcess::FailedToStart)
            QSKIP("no mount namespace here (unshare -rm) for a small file system");
        // The tool exits 1, and its message names both the target path and the URL rather than an
        // unknown error.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.contains("Betelt a lemez, a fájl nem írható: " + save() + "/T1/d200225.dat ("
                              + at(server, "/T1/d200225.dat") + ")"),
                 qPrintable(out));
        QVERIFY2(!out.contains("Ismeretlen hiba"), qPrintable(out));
    }

    void softLimitIsRaisedToTheHardOne()
    {
        rlimit hard{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &hard), 0);
        // The hard limit must be well above 256 for the raise to be visible.
        if (hard.rlim_max < 512)
            QSKIP("the hard limit of descriptors is too low to lower the soft one below it");
        SoftLimit low(256);
        QVERIFY(low.ok);
        // Right after lowering, descriptorLimit reports the soft value.
        QCOMPARE(descriptorLimit(), 256L);
        raiseDescriptorLimit();
        rlimit now{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &now), 0);
        // SoftLimit puts the original limits back when `low` leaves scope.
        QCOMPARE(now.rlim_cur, hard.rlim_max);
    }

    // vantrel-cli raises its own soft limit at start: seen from outside
    // while it waits for a device that holds its file.
    void cliRaisesItsLimit()
    {
        rlimit hard{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &hard), 0);
        if (hard.rlim_max < 512)
            QSKIP("the hard limit of descriptors is too low to lower the soft one below it");
        freshFolders();
        QVERIFY(writeFile(device() + "/T1/d200225.dat", "held"));
        Server server;
        QVERIFY2(
            server.start(Server::Fixture, device(), dir.path(), {"--stall", "/T1/d200225.dat"}),
            qPrintable(server.error));
        QProcess p;
        // Runs in the child between fork and exec, so the tool starts with a soft limit of 256 and
        // must raise it itself.
        p.setChildProcessModifier([] {
            rlimit low{};
            getrlimit(RLIMIT_NOFILE, &low);
            low.rlim_cur = 256;
            setrlimit(RLIMIT_NOFILE, &low);
        });
        p.start(qEnvironmentVariable("VANTREL_CLI"),
                {"download", "--address", "127.0.0.1", "--port", QString::number(server.port),
                 "--url", "/", "--ext", ".dat", "--save", save()});
        QVERIFY(p.waitForStarted());
        // The tool never finishes on its own against a stalled file, so it is killed and reaped
        // however the test leaves.
        const auto stop = qScopeGuard([&p] {
            p.kill();
            p.waitForFinished();
        });
        // After simplifying, the line reads "Max open files <soft> <hard> files", so field 3 is
        // the soft limit; an unreadable file gives an empty value.
        const auto soft = [&p] {
            QFile limits(QStringLiteral("/proc/%1/limits").arg(p.processId()));
            if (!limits.open(QIODevice::ReadOnly))
                return QByteArray();
            for (const QByteArray &line : limits.readAll().split('\n'))
                if (line.startsWith("Max open files"))
                    return line.simplified().split(' ').value(3);
            return QByteArray();
        };
        // It is seen in the staged file of the held transfer.
        QTRY_VERIFY_WITH_TIMEOUT(!filesBelow(save() + "/T1").isEmpty(), 20000);
        // Compared as the decimal text /proc shows.
        QCOMPARE(soft(), QByteArray::number(qulonglong(hard.rlim_max)));
    }

    // Three hundred devices' files, all asked at once of an engine that
    // would let a thousand on the wire, under a soft limit of 160
    // descriptors: transfers waiting for the engine hold none, the
    // connections kept stay within the engine's share, and every file
    // arrives.
    void manyDevicesUnderALowLimit()
    {
        constexpr int kDevices = 300;
        freshFolders();
        QVERIFY(writeFile(device() + "/d200225.dat", dayLog(200)));
        const QString ports = dir.filePath("ports");
        Server server;
        // The fixture opens 299 extra ports and writes them one per line to the file; with the
        // main port that makes 300 origins.
        QVERIFY2(server.start(Server::Fixture, device(), dir.path(),
                              {"--ports", ports + "=" + QString::number(kDevices - 1)}),
                 qPrintable(server.error));
        QStringList origins{at(server, QString())};
        for (const QByteArray &port : readFile(ports).split('\n'))
            if (!port.isEmpty())
                origins << "http://127.0.0.1:" + QString::fromLatin1(port);
        QCOMPARE(origins.size(), kDevices);
        SoftLimit low(160);
        QVERIFY(low.ok);
        // An engine asked for 1024 in flight must shrink to at most 20 (160 / 8) under the soft
        // limit of 160.
        HttpEngine engine(1024);
        QVERIFY2(engine.maxInFlight() <= 160 / 8,
                 qPrintable(QString::number(engine.maxInFlight())));
        std::vector<std::unique_ptr<HttpClient>> clients;
        std::vector<std::unique_ptr<Transfer>> transfers;
        for (int i = 0; i < kDevices; ++i) {
            // Each transfer has its own client, but all share one engine and its limit.
            clients.push_back(std::make_unique<HttpClient>(&engine));
            transfers.push_back(clients.back()->file(origins[i] + "/d200225.dat",
                                                     save() + QStringLiteral("/%1.dat").arg(i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(transfers.begin(), transfers.end(),
                                             [](const auto &t) { return t->ended(); }),
                                 60000);
        for (const auto &t : transfers) {
            QCOMPARE(t->error(), QString());
            t->land();
        }
        QCOMPARE(filesBelow(save()).size(), kDevices);
        // Spot-checks the last device's file against a freshly generated log.
        QCOMPARE(readFile(save() + "/299.dat"), dayLog(200));
    }

    // Past descriptor number 1,024 nothing may wait with select(): a
    // listing and files, one of them compressed, still arrive.
    void descriptorsPastSelectsReach()
    {
        rlimit hard{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &hard), 0);
        if (hard.rlim_max < 2048)
            QSKIP("the hard limit of descriptors is below 2048");
        freshFolders();
        QVERIFY(writeFile(device() + "/A/d200225.dat", dayLog(3000)));
        QVERIFY(writeFile(device() + "/A/d200226.dat", dayLog(4000)));
        Server server;
        QVERIFY2(
            server.start(Server::Fixture, device(), dir.path(), {"--gzip", "/A/d200226.dat=whole"}),
            qPrintable(server.error));
        // Declared before the guard, so the guard's descriptors close before the soft limit is put
        // back.
        SoftLimit high(2048);
        QVERIFY(high.ok);
        std::vector<int> filler;
        const auto close = qScopeGuard([&filler] {
            for (int fd : filler)
                ::close(fd);
        });
        // Filling descriptors with /dev/null until the lowest free one is 1100 gives every socket
        // and staged file the engine opens a number above 1024.
        while (lowestFreeDescriptor() < 1100)
            filler.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        // A small engine of 4 is enough here: the test is about descriptor numbers, not how many
        // transfers run at once.
        HttpEngine engine(4);
        HttpClient client(&engine);
        auto listing = client.listing(at(server, "/A/"));
        auto first = client.file(at(server, "/A/d200225.dat"), save() + "/d200225.dat");
        auto second = client.file(at(server, "/A/d200226.dat"), save() + "/d200226.dat");
        QTRY_VERIFY_WITH_TIMEOUT(listing->ended() && first->ended() && second->ended(), 20000);
        QCOMPARE(listing->error(), QString());
        QVERIFY(listing->text().contains("d200226.dat"));
        QCOMPARE(first->error(), QString());
        QCOMPARE(second->error(), QString());
        // Only the compressed file is landed and compared.
        second->land();
        QCOMPARE(readFile(save() + "/d200226.dat"), dayLog(4000));
    }

    // When descriptors do run out, the message says so, whether the
    // staged file or the connection found none left.
    void runningOutOfDescriptorsSaysSo_data()
    {
        QTest::addColumn<int>("left");
        QTest::newRow("none for the staged file") << 0;
        // With 0 left the soft limit equals the lowest free number, so the staged file fails to
        // open; with 1, say lowest free 5 and limit 6, the staged file takes 5 and the socket
        // finds none.
        QTest::newRow("none for the connection") << 1;
    }
    void runningOutOfDescriptorsSaysSo()
    {
        QFETCH(int, left);
        freshFolders();
        QVERIFY(writeFile(device() + "/d200225.dat", "data"));
        Server server;
        QVERIFY2(server.start(Server::Fixture, device(), dir.path()), qPrintable(server.error));
        HttpClient client;
        const QString url = at(server, "/d200225.dat");
        std::unique_ptr<Transfer> transfer;
        {
            SoftLimit none(rlim_t(lowestFreeDescriptor() + left));
            QVERIFY(none.ok);
            transfer = client.file(url, save() + "/d200225.dat");
            QTRY_VERIFY_WITH_TIMEOUT(transfer->ended(), 20000);
        }
        QCOMPARE(transfer->error(), outOfDescriptors(url));
        transfer.reset();
        // After reset neither the target nor a staged file exists, since none was ever written.
        QCOMPARE(filesBelow(save()), QStringList());
    }
};

// Builds a main that runs every private slot with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
