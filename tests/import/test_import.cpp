/*
 * Tests the log import library: reading one binary log file into a SampleTable and its LoadSpan,
 * reading folders of such files, the table's compact and wide storage and its memory pool, and the
 * vantrel-cli exporter run as a separate process. Data-driven cases build log bytes with logBytes
 * and write them into one temporary directory that every test function shares. Tables are checked
 * through rowsOf and exact bit comparison. The expected rows encode the reader's rules: a step of
 * more than 3 seconds within a file adds a filler row, files refused before reading leave table
 * and span as they were, and reading stops at the length the file had when opened.
 */
#include "common/LogFiles.h"
#include "import/CsvExport.h"
#include "import/LogReader.h"
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace vantrel;
using namespace testlog;

#ifdef Q_OS_LINUX
// Limits this process' address space to what it uses now plus `extra`
// bytes, for as long as it lives.
struct AddressSpaceLimit {
    // The limit as found, restored by the destructor; only rlim_cur is changed below, so the hard
    // limit stays as it was.
    rlimit before{};
    // True only while the lower limit is in force; the test checks it, since without it no
    // allocation would fail.
    bool set = false;
    explicit AddressSpaceLimit(qint64 extra)
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        // If statm or the current limit cannot be read, set stays false and nothing is changed.
        if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &before) != 0)
            return;
        // A read that yields nothing parses as 0, which leaves set false below.
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong(); // address space
        // For example, 50,000 pages of 4096 bytes give 204,800,000 bytes in use.
        const qint64 used = pages * sysconf(_SC_PAGESIZE);
        rlimit limit = before;
        // rlim_max is kept from before, so a soft limit above it makes setrlimit fail and set
        // stays false.
        limit.rlim_cur = rlim_t(used + extra);
        set = used > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    }
    // Restoring at the end of the scope lets the test's later checks run without the limit.
    ~AddressSpaceLimit()
    {
        if (set)
            setrlimit(RLIMIT_AS, &before);
    }
};
#endif

using Row = QPair<qint64, double>; // seconds whose sample time is expected, value
// Registers the list types so they can be carried in QTest data columns.
Q_DECLARE_METATYPE(QList<Record>)
Q_DECLARE_METATYPE(QList<Row>)

class TestImport : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Turns each row's day-number time back into whole seconds, so expectations can be written in
    // seconds: subtract 25569, multiply by 86400, round, then subtract the 3600 s hour seen in
    // timeZeroIsOneInTheMorning. For example, 25569.5 gives 43200 and then 39600. Rounding hides
    // tiny differences, which is why readsOneFile also compares bits.
    static QList<Row> rowsOf(const SampleTable &t)
    {
        QList<Row> rows;
        for (const Sample s : t)
            rows << Row(qint64(std::llround((s.idopont - 25569.0) * 86400.0)) - 3600, s.avalue);
        return rows;
    }

    // QCOMPARE on doubles is fuzzy and treats -0.0 as 0.0. Comparing the raw 64 bits tells apart
    // the signs of zero, NaN payloads and neighbouring doubles.
    static quint64 bits(double d) { return std::bit_cast<quint64>(d); }

private Q_SLOTS:
    // logBytes' first argument picks how the 32-bit values are read: true as signed integers,
    // false as floats, as the two 0x3F800000 rows show.
    void readsOneFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");

        // All bits set, read as a signed 32-bit integer, give -1. A single record is both start
        // and end of the span.
        QTest::newRow("FF FF FF FF is -1 as integer")
            << logBytes(true, {{0, 0xFFFFFFFFu}}) << true << QList<Row>{{0, -1}} << 0LL << 0LL;
        QTest::newRow("3F800000 as integer") << logBytes(true, {{50, 0x3F800000u}}) << true
                                             << QList<Row>{{50, 1065353216}} << 50LL << 50LL;
        QTest::newRow("3F800000 as float") << logBytes(false, {{50, 0x3F800000u}}) << true
                                           << QList<Row>{{50, 1.0}} << 50LL << 50LL;
        // A jump of more than 3 s adds a row after the new record, one second before it, carrying
        // the previous value. The expected span ends at the filler's 1009, not at the record's
        // 1010.
        QTest::newRow("10 s gap gets a filler one second earlier")
            << logBytes(true, {{1000, 5}, {1010, 7}}) << true
            << QList<Row>{{1000, 5}, {1010, 7}, {1009, 5}} << 1000LL << 1009LL;
        // This row and the next mark the threshold: 3 s apart gives no filler, 4 s gives one.
        QTest::newRow("3 s no filler") << logBytes(true, {{1000, 5}, {1003, 7}}) << true
                                       << QList<Row>{{1000, 5}, {1003, 7}} << 1000LL << 1003LL;
        QTest::newRow("4 s filler")
            << logBytes(true, {{1000, 5}, {1004, 7}}) << true
            << QList<Row>{{1000, 5}, {1004, 7}, {1003, 5}} << 1000LL << 1003LL;
        // Backward jumps count by their size too: 1000 to 990 is 10 s, so a filler at 989 with
        // value 5, which also becomes the span's start.
        QTest::newRow("backwards step of more than 3 s")
            << logBytes(true, {{1000, 5}, {990, 7}}) << true
            << QList<Row>{{1000, 5}, {990, 7}, {989, 5}} << 989LL << 1000LL;
        QTest::newRow("float values carry into the filler")
            << logBytes(false, {{1000, floatBits(2.5f)}, {1100, floatBits(-0.25f)}}) << true
            << QList<Row>{{1000, 2.5}, {1100, -0.25}, {1099, 2.5}} << 1000LL << 1099LL;
        // INT32_MIN follows -2147483000, a backward jump, so its filler lies at -2147483649, one
        // below what 32 bits hold. The next step, to -2147483647, is 1 s and adds nothing.
        QTest::newRow("filler before the first 32-bit second")
            << logBytes(true, {{-2147483000, 1}, {-2147483647 - 1, 2}, {-2147483647, 3}}) << true
            << QList<Row>{{-2147483000, 1},
                          {-2147483648LL, 2},
                          {-2147483649LL, 1},
                          {-2147483647, 3}}
            << -2147483649LL << -2147483000LL;
        // A bare header is a valid empty log.
        QTest::newRow("header only") << logBytes(true, {}) << true << QList<Row>{} << 0LL << 0LL;
        // One byte short of the 12-byte header, so the file is refused and yields no rows.
        QTest::newRow("11 bytes") << logBytes(true, {}).left(11) << false << QList<Row>{} << 0LL
                                  << 0LL;

        // 300 records and 5 stray bytes; a gap between record 256 and 257
        // crosses the border of the device's 256-record blocks.
        QList<Record> many;
        QList<Row> expected;
        for (int i = 0; i < 300; ++i) {
            // Records 0 to 255 are one second apart. From 256 on they are 60 s later, so record
            // 256 at 5316 follows 255 at 5255 and gets a filler at 5315 with value 255.
            const qint32 t = 5000 + i + (i >= 256 ? 60 : 0);
            many << Record(t, quint32(i));
            expected << Row(t, i);
            if (i == 256)
                expected << Row(t - 1, 255);
        }
        // The 5 trailing bytes are fewer than a record; the file still reads as good, and the span
        // ends at the last record, 5359.
        QTest::newRow("300 records, 5 stray bytes, gap at 256")
            << logBytes(true, many, 5) << true << expected << 5000LL << qint64(5000 + 299 + 60);
    }

    void readsOneFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QFETCH(QList<Row>, rows);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        // Every data row overwrites the same one.dat.
        const QString path = dir.filePath(QStringLiteral("one.dat"));
        QVERIFY(writeFile(path, bytes));
        SampleTable table;
        LoadSpan span;
        // The returned bool tells whether the file was read through.
        QCOMPARE(ConnectTable(path, table, span), ok);
        QCOMPARE(rowsOf(table), rows);
        // Each row is exactly the double a record's second and value give.
        for (int i = 0; i < rows.size(); ++i) {
            // The filler's time too must be exactly sampleTime of its second, not a nearby double.
            QCOMPARE(bits(table[i].idopont), bits(sampleTime(rows[i].first)));
            QCOMPARE(bits(table.value(i)), bits(rows[i].second));
        }
        // With no rows the span keeps the zero of a default LoadSpan.
        QCOMPARE(span.StartTime, rows.isEmpty() ? 0.0 : sampleTime(start));
        QCOMPARE(span.EndTime, rows.isEmpty() ? 0.0 : sampleTime(end));
    }

    void timeZeroIsOneInTheMorning()
    {
        // Second 0 formats as 01:00. The same hour shows in 2020 and for a day before 1970.
        QCOMPARE(formatSampleTime(sampleTime(0)), std::string("1970-01-01 01:00:00.000"));
        QCOMPARE(formatSampleTime(sampleTime(1582588800)), std::string("2020-02-25 01:00:00.000"));
        QCOMPARE(formatSampleTime(sampleTime(-86400)), std::string("1969-12-31 01:00:00.000"));
    }

    void missingFileTouchesNothing()
    {
        SampleTable table;
        // 1 and 2 are markers; a refused file must leave them unchanged.
        LoadSpan span{1, 2};
        QString why;
        // The optional fourth argument receives the reason for the refusal.
        QVERIFY(!ConnectTable(dir.filePath(QStringLiteral("none.dat")), table, span, &why));
        QCOMPARE(table.size(), size_t(0));
        QCOMPARE(span.StartTime, 1.0);
        // The message says the log file does not exist and ends with the path given.
        QVERIFY2(why.startsWith(QStringLiteral("A log fájl nem létezik: "))
                     && why.endsWith("none.dat"),
                 qPrintable(why));
    }

    // What is not a regular file is no log: its length says nothing of what
    // reading it gives (a device, a file of /proc), and a pipe would wait for
    // a writer. Refused with the reason, nothing appended, nothing waited for.
    void refusesWhatIsNoLogFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        // Reason given for folders, devices and pipes: the log file is not a regular file.
        const QString notRegular = QStringLiteral("A log fájl nem közönséges fájl: ");
        QTest::newRow("folder") << dir.filePath(QStringLiteral("folder.dat")) << notRegular;
#ifdef Q_OS_LINUX
        QTest::newRow("device") << "/dev/zero" << notRegular;
        QTest::newRow("pipe") << dir.filePath(QStringLiteral("pipe.dat")) << notRegular;
        // This file is regular but reports length 0, so it fails the header-length check instead.
        QTest::newRow("file of /proc, empty by its length")
            << "/proc/self/status" << QStringLiteral("A log fájl rövidebb a 12 bájtos fejlécnél: ");
#endif
    }

    void refusesWhatIsNoLogFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // The folder and the pipe are made here for every data row; mkpath succeeds on an existing
        // folder.
        QDir().mkpath(dir.filePath(QStringLiteral("folder.dat")));
#ifdef Q_OS_UNIX
        const QString pipe = dir.filePath(QStringLiteral("pipe.dat"));
        // The temporary directory outlives each data row, so the pipe may already exist; mkfifo
        // would fail on it.
        QVERIFY(QFile::exists(pipe) || mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
#endif
        SampleTable table;
        LoadSpan span{1, 2};
        QString why;
        // For the pipe row, returning at all is part of the check.
        QVERIFY(!ConnectTable(path, table, span, &why));
        // The reason ends with the path in native separators.
        QVERIFY2(why.startsWith(reason) && why.endsWith(QDir::toNativeSeparators(path)),
                 qPrintable(why));
        QVERIFY(table.empty());
        QCOMPARE(span.StartTime, 1.0);
        QCOMPARE(span.EndTime, 2.0);
    }

    // A file is read as far as it reached when it was opened: a log the
    // device goes on appending to is read, one cut shorter under the reader
    // is a read failure that keeps what was read.
    void fileChangingWhileRead_data()
    {
        QTest::addColumn<qint64>("newLength"); // set after the first part is read
        QTest::addColumn<bool>("ok");
        // 70,000 records take more than one part, so the callback runs before reading ends.
        constexpr qint64 records = 70'000; // more than one part
        const qint64 length = kHeaderSize + records * kRecordSize;
        // Grows by 1000 records' worth of bytes, all past the length at open.
        QTest::newRow("grows") << length + 1000 * kRecordSize << true;
        QTest::newRow("cut shorter") << length / 4 << false;
    }

    void fileChangingWhileRead()
    {
        QFETCH(qint64, newLength);
        QFETCH(bool, ok);
        constexpr qint32 records = 70'000;
        QList<Record> original;
        // Consecutive seconds from 1000 add no fillers, so the row count equals the record count.
        for (qint32 i = 0; i < records; ++i)
            original << Record(1000 + i, quint32(i));
        const QString path = dir.filePath(QStringLiteral("changing.dat"));
        QVERIFY(writeFile(path, logBytes(true, original)));

        SampleTable table;
        LoadSpan span;
        QString why;
        std::size_t firstPart = 0;
        // Runs after rows are appended. Only the first call changes the file: firstPart doubles as
        // its flag, and its third argument, to, is the row count the cut case later expects to
        // remain.
        const RowsAppended change = [&](const SampleTable &, std::size_t, std::size_t to) {
            if (firstPart)
                return;
            firstPart = to;
            QFile file(path);
            // Opened separately from the reader, so the resize changes the length under it.
            if (file.open(QIODevice::ReadWrite)) {
                const qint64 was = file.size();
                file.resize(newLength);
                // resize extends with zeros; overwriting with 0x01 makes the growth written data.
                if (newLength > was) { // records the device appended meanwhile
                    file.seek(was);
                    file.write(QByteArray(newLength - was, '\x01'));
                }
            }
        };
        QCOMPARE(ConnectTable(path, table, span, &why, change), ok);
        // Proves the change came mid-read: some rows read, the file not yet finished.
        QVERIFY(firstPart > 0 && firstPart < std::size_t(records));
        if (ok) {
            // Only the records present at open: the appended bytes are not read.
            QCOMPARE(table.size(), std::size_t(records));
            QCOMPARE(span.EndTime, sampleTime(1000 + records - 1));
        } else {
            QVERIFY2(why.startsWith(QStringLiteral("A log fájl olvasás közben rövidebb lett: ")),
                     qPrintable(why));
            // Rows from the first part remain after the failure.
            QCOMPARE(table.size(), firstPart); // what was read stays
        }
        QCOMPARE(table.time(0), sampleTime(1000));
    }

    // A row count no memory could hold is refused as memory that cannot be
    // had, and the table stays as it was: never a byte count that wraps into
    // a small allocation.
    void impossibleReservationIsRefused_data()
    {
        QTest::addColumn<std::size_t>("rows");
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        QTest::newRow("all") << most;
        // (max/4 + 2) * 4 equals 2^64 + 4, which wraps to 4 bytes; the next row does the same with
        // sizeof(Sample).
        QTest::newRow("compact rows' bytes wrap") << most / sizeof(qint32) + 2;
        QTest::newRow("wide rows' bytes wrap") << most / sizeof(Sample) + 2;
    }

    void impossibleReservationIsRefused()
    {
        QFETCH(std::size_t, rows);
        SampleTable table;
        // One row first, to show that the failed reserve keeps it.
        table.append(sampleTime(1000), 1);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, table.reserve(rows));
        // The table still takes rows after the failed reserve.
        table.append(sampleTime(1001), 2);
        QCOMPARE(rowsOf(table), (QList<Row>{{1000, 1}, {1001, 2}}));
    }

    // A terabyte of holes: refused before any memory is taken, and the
    // folder's next file is still read. The message names the file as it
    // is, also when its folder holds what looks like a placeholder.
    void refusesFileTooLargeToHold()
    {
        // The folder name holds "%2C", which looks like a QString::arg placeholder; the expected
        // message must carry it unchanged.
        const QString folder = dir.filePath(QStringLiteral("huge a%2Cb/"));
        QDir().mkpath(folder);
        QFile huge(folder + "a.dat");
        // Resizing an empty file to 2^40 bytes writes no data.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
        huge.close();
        QVERIFY(writeFile(folder + "b.dat", logBytes(true, {{1000, 1}, {1001, 2}})));

        SampleTable table;
        LoadSpan span;
        QString why;
        QVERIFY(!ConnectTable(huge.fileName(), table, span, &why));
        // The message says the log file is too large, then gives the native path and " (" with
        // more text after it.
        QVERIFY2(why.startsWith(QStringLiteral("A log fájl túl nagy: ")
                                + QDir::toNativeSeparators(huge.fileName()) + QStringLiteral(" (")),
                 qPrintable(why));
        QVERIFY(table.empty());
        QCOMPARE(span.StartTime, 0.0);

        // LoadDir reads the folder's files in turn: a.dat is refused again and b.dat is still
        // read.
        LoadDir(folder, table, span);
        QCOMPARE(rowsOf(table), (QList<Row>{{1000, 1}, {1001, 2}}));
    }

    // Linux grants address space it does not have, so a failed allocation is
    // brought about with a limit on this process' address space.
    void allocationFailureKeepsRowsReadSoFar()
    {
#ifndef Q_OS_LINUX
        QSKIP("needs Linux' address space limit");
#else
        // Each record lies 10 s after the one before, so each adds a gap
        // filler and the table must outgrow what the record count reserved.
        constexpr int n = 4'000'000;
        // Each record is written by hand after an empty header: a big-endian second, one byte
        // 0x7f, then a big-endian value.
        QByteArray bytes = logBytes(true, {});
        for (int i = 0; i < n; ++i) {
            // Seconds 0, 10, 20 and so on: each step adds a filler, so the table heads toward 2n,
            // that is 8,000,000 rows.
            putBe32(bytes, quint32(10 * i));
            bytes.append('\x7f');
            putBe32(bytes, quint32(i));
        }
        const QString path = dir.filePath(QStringLiteral("growing.dat"));
        QVERIFY(writeFile(path, bytes));
        // Freed before the limit measures use, so these 36 MB are not counted and then released to
        // give the reader extra room.
        bytes.clear();

        SampleTable table;
        LoadSpan span;
        QString why;
        bool ok = true;
        // Otherwise pooled memory from earlier tests could serve the growth without touching the
        // limit.
        SampleTable::releasePooledMemory(); // no memory kept from earlier tables
        {
            // Room for one row per record and a little more, not for growing.
            AddressSpaceLimit limit(qint64(n) * qint64(SampleTable::kRowBytes) * 5 / 4 + (4 << 20));
            // The room is n rows plus a quarter, plus 4 MiB. Growing toward 2n rows exceeds it, so
            // an allocation fails part way through.
            QVERIFY(limit.set);
            ok = ConnectTable(path, table, span, &why);
        }
        QVERIFY(!ok);
        // Besides the false return, the reason must say that memory ran out.
        QVERIFY2(why.startsWith(QStringLiteral("Elfogyott a memória")), qPrintable(why));
        // Whole chunks read before the failure stay, with their span.
        QVERIFY2(table.size() > std::size_t(n) / 2 && table.size() < 2 * std::size_t(n),
                 qPrintable(QString::number(table.size())));
        // rowsOf allocates, so it runs only after the limit is lifted.
        const QList<Row> rows = rowsOf(table);
        QCOMPARE(rows.first(), Row(0, 0));
        QCOMPARE(span.StartTime, sampleTime(0));
        // EndTime is the last row kept, one second before some record's multiple of 10.
        QCOMPARE(span.EndTime, sampleTime(rows.last().first)); // the last row is a filler
#endif
    }

    void folderReadsEachFileOnItsOwn()
    {
        const QString folder = dir.filePath(QStringLiteral("T1/"));
        QDir().mkpath(folder);
        // Both a.dat and B.DAT are listed, so the extension's case does not matter.
        QVERIFY(writeFile(folder + "a.dat", logBytes(true, {{1000, 1}, {1001, 2}})));
        QVERIFY(writeFile(folder + "B.DAT", logBytes(true, {{9000, 3}, {9001, 4}})));
        // Log bytes under a .txt name are not listed, so selection goes by name. sub.dat is a
        // folder and is left out too.
        QVERIFY(writeFile(folder + "notes.txt", logBytes(true, {{1, 1}})));
        QDir().mkpath(folder + "sub.dat");
        const QStringList files = listLogFiles(folder);
        QCOMPARE(files.size(), 2);

        SampleTable table;
        LoadSpan span;
        QList<int> bar;
        FileProgress progress;
        // bar records the calls in order: set with position and maximum, and -1 for each step.
        progress.set = [&bar](int pos, int max) { bar << pos << max; };
        progress.step = [&bar] { bar << -1; };
        LoadDir(folder, table, span, progress);
        // One set(0, 2) for two files, then one step per file.
        QCOMPARE(bar, (QList<int>{0, 2, -1, -1}));
        // Hours apart, yet the second file's first record gets no filler.
        QCOMPARE(table.size(), size_t(4));
        QCOMPARE(span.StartTime, sampleTime(1000));
        QCOMPARE(span.EndTime, sampleTime(9001));
        // The order of the two files is taken from listLogFiles, not assumed here.
        const bool aFirst = files[0].endsWith("a.dat");
        QCOMPARE(rowsOf(table).first(), aFirst ? Row(1000, 1) : Row(9000, 3));

        // Many folders at once give the same tables and span.
        const QString other = dir.filePath(QStringLiteral("T2/"));
        QDir().mkpath(other);
        QVERIFY(writeFile(other + "c.dat",
                          logBytes(false, {{500, floatBits(1.5f)}, {520, floatBits(2.5f)}})));
        LoadSpan all;
        std::atomic<int> done{0};
        // Yields one table per folder, in the order given, with `all` spanning every table. The
        // missing folder gives an empty table and still counts in done.
        auto tables = LoadDirs({folder, other, dir.filePath("missing/")}, all, 2, &done);
        QCOMPARE(int(tables.size()), 3);
        QCOMPARE(rowsOf(tables[0]), rowsOf(table));
        // 500 to 520 is a 20 s step, so a filler at 519 carries 1.5.
        QCOMPARE(rowsOf(tables[1]), (QList<Row>{{500, 1.5}, {520, 2.5}, {519, 1.5}}));
        QVERIFY(tables[2].empty());
        QCOMPARE(done.load(), 3);
        QCOMPARE(all.StartTime, sampleTime(500));
        QCOMPARE(all.EndTime, sampleTime(9001));
    }

    void filesOfBothKindsKeepExactValues()
    {
        // A float file between integer files: each value is read with its
        // own file's kind, also after the table changes kind twice.
        const QString folder = dir.filePath(QStringLiteral("kinds/"));
        QDir().mkpath(folder);
        QVERIFY(
            writeFile(folder + "1.dat", logBytes(true, {{100, 0x3F800000u}, {110, 0xFFFFFFFFu}})));
        QVERIFY(writeFile(folder + "2.dat",
                          logBytes(false, {{200, 0x3F800000u}, {201, floatBits(-0.1f)}})));
        QVERIFY(writeFile(folder + "3.dat", logBytes(true, {{300, 7}})));
        SampleTable table;
        LoadSpan span;
        for (const char *name : {"1.dat", "2.dat", "3.dat"})
            QVERIFY(ConnectTable(folder + name, table, span));
        // The third value is 1.dat's filler; -0.1f appears widened to double.
        const QList<double> values{1065353216, -1, 1065353216, 1, double(-0.1f), 7};
        QCOMPARE(int(table.size()), values.size());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(bits(table.value(i)), bits(values[i]));
        // All six rows fit compact storage.
        QVERIFY(table.compact());
        QList<QPair<bool, int>> runs;
        std::size_t first = 0;
        // Each run is one stretch of rows of one kind, passed as pointers into secondsData and
        // rawData; the runs must follow each other with no gap.
        table.forEachRun([&](const qint32 *seconds, const quint32 *raw, bool isInt, std::size_t n) {
            QVERIFY(seconds == table.secondsData() + first && raw == table.rawData() + first);
            first += n;
            runs << qMakePair(isInt, int(n));
        });
        // 3 integer rows (the filler included), then 2 float rows, then 1 integer row.
        QCOMPARE(runs, (QList<QPair<bool, int>>{{true, 3}, {false, 2}, {true, 1}}));
    }

    void anyRowIsKeptExactly_data()
    {
        // compact is what table.compact() must report after all the appends.
        QTest::addColumn<QList<double>>("pairs"); // time, value, time, value, ...
        QTest::addColumn<bool>("compact");
        const double t = sampleTime(1600000000);
        // A quiet NaN with a nonzero payload.
        const double nan = std::bit_cast<double>(0x7ff8000000000123ull);
        // Whole 32-bit seconds, INT32_MIN included, with integer values and 2.5 as a float, keep
        // the table compact.
        QTest::newRow("log rows") << QList<double>{t, 5, sampleTime(-2147483647 - 1), 2.5, t, -1e9}
                                  << true;
        // 16777217 is 2^24 + 1, which no float holds, but it fits as an integer, so the table
        // stays compact while switching kinds.
        QTest::newRow("integer then float values")
            << QList<double>{t, 3, t, 0.1f, t, 16777217} << true;
        // A nanosecond past a whole second is no 32-bit second, so the table turns wide.
        QTest::newRow("time between seconds") << QList<double>{t, 1, t + 1e-9, 2} << false;
        QTest::newRow("day numbers as times") << QList<double>{0, 1, 1, 2, 45000.25, 3} << false;
        // 2^31 is one past the largest 32-bit second.
        QTest::newRow("time past 32-bit seconds")
            << QList<double>{t, 1, sampleTime(2147483648LL), 2} << false;
        // 0.1 as a double is exactly neither an integer nor a float.
        QTest::newRow("value of neither kind") << QList<double>{t, 1, t, 0.1} << false;
        // -0.0 is no integer but is a float, so the table stays compact.
        QTest::newRow("minus zero after integers") << QList<double>{t, 5, t, -0.0} << true;
        QTest::newRow("NaN with a payload") << QList<double>{t, nan} << false;
        // Negative infinity is a float value, so the table stays compact.
        QTest::newRow("infinity as a float") << QList<double>{t, -qInf(), t, 4} << true;
    }

    void anyRowIsKeptExactly()
    {
        QFETCH(QList<double>, pairs);
        QFETCH(bool, compact);
        SampleTable table;
        for (int i = 0; i < pairs.size(); i += 2)
            table.append(pairs[i], pairs[i + 1]);
        // Whatever the storage, the loop below demands each time and value back bit for bit.
        QCOMPARE(table.compact(), compact);
        QCOMPARE(int(table.size()) * 2, pairs.size());
        int i = 0;
        for (Sample s : table) {
            QCOMPARE(bits(s.idopont), bits(pairs[i++]));
            QCOMPARE(bits(s.avalue), bits(pairs[i++]));
        }
    }

    // QTest finds a data function by its name plus _data, so its place among the slots does not
    // matter.
    void largeTablesGrowWithoutLosingRows_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::newRow("compact") << true;
        QTest::newRow("wide") << false;
    }

    void folderIsReadInNameOrder()
    {
        // Made in reverse order, so that no file system lists them sorted by chance.
        const QString folder = dir.filePath(QStringLiteral("order/"));
        QDir().mkpath(folder);
        // File i holds second 1000*i and value i, so each row shows which file it came from.
        const QStringList names{"c.dat", "B.DAT", "b2.dat", "a.dat", "A.dat"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(writeFile(folder + names[i], logBytes(true, {{1000 * i, quint32(i)}})));
        QStringList listed;
        for (const QString &path : listLogFiles(folder))
            listed << QFileInfo(path).fileName();
        // Names sort without regard to case, with upper case first on a tie: A.dat before a.dat,
        // B.DAT before b2.dat.
        QCOMPARE(listed, (QStringList{"A.dat", "a.dat", "B.DAT", "b2.dat", "c.dat"}));

        SampleTable table;
        LoadSpan span;
        LoadDir(folder, table, span);
        // Rows follow the listing; the 1000 s steps between files add no filler.
        QCOMPARE(rowsOf(table), (QList<Row>{{4000, 4}, {3000, 3}, {1000, 1}, {2000, 2}, {0, 0}}));
    }

    void linkToLogFileIsRead()
    {
        const QString folder = dir.filePath(QStringLiteral("linked/"));
        QDir().mkpath(folder);
        const QString target = dir.filePath(QStringLiteral("elsewhere.bin"));
        QVERIFY(writeFile(target, logBytes(true, {{700, 7}})));
        // A link with a .dat name is listed and read, whatever its target is called.
        QVERIFY(QFile::link(target, folder + "v.dat"));
        QVERIFY(QFile::link(dir.filePath("gone.bin"), folder + "dangling.dat"));
        QVERIFY(QFile::link(dir.path(), folder + "folder.dat"));
        // A dangling link and a link to a folder are left out; the link is listed by its own path.
        QCOMPARE(listLogFiles(folder), QStringList{folder + "v.dat"});
        SampleTable table;
        LoadSpan span;
        LoadDir(folder, table, span);
        QCOMPARE(rowsOf(table), (QList<Row>{{700, 7}}));
    }

    void largeTablesGrowWithoutLosingRows()
    {
        QFETCH(bool, compact);
        // Compact uses whole seconds; i/3 is mostly fractional, which forces the wide layout.
        const auto timeOf = [compact](int i) { return compact ? sampleTime(i) : double(i) / 3; };
        SampleTable t;
        for (int i = 0; i < 300000; ++i)
            t.append(timeOf(i), -i);
        // The moved-from table must be left empty.
        SampleTable moved = std::move(t);
        QVERIFY(t.empty());
        QCOMPARE(moved.compact(), compact);
        QCOMPARE(moved.size(), size_t(300000));
        // The first row, a middle row and the last row.
        for (int i : {0, 123456, 299999}) {
            QCOMPARE(bits(moved.time(std::size_t(i))), bits(timeOf(i)));
            QCOMPARE(moved[std::size_t(i)].avalue, double(-i));
        }
    }

    void freedTablesServeTheNextOnes()
    {
        // Freed memory is handed to later tables, whole, split or grown:
        // tables alive at once must never share a row's memory.
        const auto fill = [](SampleTable &t, int rows, int tag) {
            for (int i = 0; i < rows; ++i)
                t.append(sampleTime(i), tag * 10000000 + i);
        };
        // A block shared with another table would show that table's tag here.
        const auto intact = [](const SampleTable &t, int rows, int tag) {
            if (int(t.size()) != rows)
                return false;
            for (int i = 0; i < rows; ++i)
                if (t.value(std::size_t(i)) != tag * 10000000 + i
                    || t.time(std::size_t(i)) != sampleTime(i))
                    return false;
            return true;
        };
        // The pool starts empty, so it holds only what a and b leave.
        SampleTable::releasePooledMemory();
        {
            SampleTable a, b;
            fill(a, 2000000, 1);
            fill(b, 600000, 2);
        }
        // a and b freed at least 2,600,000 rows of 8 bytes each.
        QVERIFY(SampleTable::pooledBytes() >= 2600000 * 8);
        SampleTable c, d, e;
        // All three reserve while alive at once: 300,000 fits inside a freed block, 3,000,000 is
        // more rows than a or b held, and 1,000,000 fits within a's rows.
        c.reserve(300000);
        d.reserve(3000000);
        e.reserve(1000000);
        fill(c, 300000, 3);
        fill(d, 3000000, 4);
        fill(e, 1000000, 5);
        QVERIFY(intact(c, 300000, 3));
        QVERIFY(intact(d, 3000000, 4));
        QVERIFY(intact(e, 1000000, 5));
        // c, d and e are still alive, so only the pool's spare memory goes.
        SampleTable::releasePooledMemory();
        QCOMPARE(SampleTable::pooledBytes(), std::size_t(0));
    }

    void cliExportsCsv_data()
    {
        // args follow export-csv. An empty errContains means standard error must be empty.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("errContains");
        QTest::addColumn<int>("status");
        // A float log with a 10 s step: the header, two records, then the filler at 01:00:09 with
        // the first value.
        QTest::newRow("file") << QStringList{"good.dat"}
                              << QByteArray(
                                     "idopont,avalue\n2020-02-25 01:00:00.000,0.375\n"
                                     "2020-02-25 01:00:10.000,-2\n2020-02-25 01:00:09.000,0.375\n")
                              << "" << 0;
        // --span prints start and end joined by a comma; the end is the filler's time.
        QTest::newRow("span") << QStringList{"--span", "good.dat"}
                              << QByteArray("2020-02-25 01:00:00.000,2020-02-25 01:00:09.000\n")
                              << "" << 0;
        // An empty log's span is two empty fields.
        QTest::newRow("empty span")
            << QStringList{"--span", "empty.dat"} << QByteArray(",\n") << "" << 0;
        // A missing input and an unknown option exit with 2 and print nothing.
        QTest::newRow("missing") << QStringList{"nothing.dat"} << QByteArray() << "nem létezik"
                                 << 2;
        QTest::newRow("bad option") << QStringList{"--frobnicate", "good.dat"} << QByteArray()
                                    << "váratlan argumentum" << 2;
        // Short or broken input exits with 1 after the header line, while a folder's good files
        // are still exported.
        QTest::newRow("short file")
            << QStringList{"short.dat"} << QByteArray("idopont,avalue\n") << "short.dat" << 1;
        QTest::newRow("folder with a broken file")
            << QStringList{"mixed"} << QByteArray("idopont,avalue\n2020-02-25 01:00:00.000,42\n")
            << "broken.dat" << 1;
        // The message names the file by the relative path given.
        QTest::newRow("folder with a terabyte file")
            << QStringList{"huge"} << QByteArray("idopont,avalue\n2020-02-25 01:00:00.000,42\n")
            << QStringLiteral("A log fájl túl nagy: huge/a.dat") << 1;
#ifdef Q_OS_LINUX
        QTest::newRow("device") << QStringList{"/dev/zero"} << QByteArray("idopont,avalue\n")
                                << QStringLiteral("nem közönséges fájl: /dev/zero") << 1;
#endif
    }

    void cliExportsCsv()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QString, errContains);
        QFETCH(int, status);
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        // Fixtures are written into the directory that is also the CLI's working directory, so the
        // relative arguments resolve.
        QDir d(dir.path());
        d.mkpath("mixed");
        writeFile(d.filePath("good.dat"), logBytes(false, {{1582588800, floatBits(0.375f)},
                                                           {1582588810, floatBits(-2.0f)}}));
        writeFile(d.filePath("empty.dat"), logBytes(true, {}));
        // 7 bytes, fewer than the header holds.
        writeFile(d.filePath("short.dat"), QByteArray(7, '\0'));
        writeFile(d.filePath("mixed/ok.dat"), logBytes(true, {{1582588800, 42}}));
        writeFile(d.filePath("mixed/broken.dat"), QByteArray(3, '\0'));
        d.mkpath("huge");
        QFile huge(d.filePath("huge/a.dat"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1) << 40));
        huge.close();
        writeFile(d.filePath("huge/b.dat"), logBytes(true, {{1582588800, 42}}));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(cli, QStringList{"export-csv"} + args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), status);
        QCOMPARE(p.readAllStandardOutput(), out);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (errContains.isEmpty())
            QCOMPARE(err, QString());
        else
            QVERIFY2(err.contains(errContains), qPrintable(err));
    }

    // Standard output that cannot be written fails the export with the
    // reason; a reader that stops reading (`| head`) ends it quietly.
    void cliExportToOutputThatEnds_data()
    {
        QTest::addColumn<bool>("full"); // else a pipe its reader closes
        QTest::newRow("full disk") << true;
        QTest::newRow("reader stops") << false;
    }

    void cliExportToOutputThatEnds()
    {
        QFETCH(bool, full);
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        // Far more than a pipe holds, so that the reader is gone before the end.
        QList<Record> records;
        // 300,000 consecutive seconds: no fillers, and megabytes of CSV.
        for (qint32 i = 0; i < 300'000; ++i)
            records << Record(1582588800 + i, quint32(i));
        const QString path = dir.filePath(QStringLiteral("long.dat"));
        QVERIFY(writeFile(path, logBytes(true, records)));
        QProcess p, head;
        if (full) {
            // Every write to /dev/full fails for lack of space.
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        } else {
            // p's output feeds head, which exits after 100 bytes and closes the pipe while p is
            // still writing.
            p.setStandardOutputProcess(&head);
            head.start(QStringLiteral("head"), {"-c", "100"});
        }
        p.start(cli, {"export-csv", path});
        QVERIFY(p.waitForFinished(60000));
        // NormalExit: the CLI ended by itself and was not killed by a signal.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        if (full) {
            QCOMPARE(p.exitCode(), 1);
            // The reason says that standard output cannot be written.
            QVERIFY2(err.startsWith(QStringLiteral(
                         "vantrel-cli export-csv: a szabványos kimenet nem írható: ")),
                     qPrintable(err));
        } else {
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(err, QString());
            QVERIFY(head.waitForFinished(60000));
            const QByteArray read = head.readAllStandardOutput();
            QCOMPARE(read.size(), 100);
            // The first 100 bytes start with the header and the first row, value 0 at 2020-02-25
            // 01:00:00.
            QVERIFY(read.startsWith("idopont,avalue\n2020-02-25 01:00:00.000,0\n"));
        }
    }
};

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
