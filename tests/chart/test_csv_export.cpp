// The CSV export's text: what a spreadsheet or a script reads back from it
// (Python's csv module stands for them), the values' shortest texts, and an
// export stopped midway.
#include "chart/ChartSamples.h"
#include "chart/CsvExportRun.h"
#include "chart/ExportNaming.h"
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <charconv>
#include <limits>

using namespace vantrel;

namespace {

// Every sample time is this base plus a whole number of seconds, so rows are given as second
// offsets from it.
constexpr qint32 kT0 = 1600000000;

// Builds one line's samples from (second, value) pairs, each at kT0 plus its second, and hands the
// table to prepareLine by move.
std::shared_ptr<const LineData> heldLine(const QList<QPair<int, double>> &rows)
{
    SampleTable table;
    for (const auto &[second, value] : rows)
        table.append(sampleTime(kT0 + second), value);
    return prepareLine(std::move(table));
}

// Not a round decimal: printed as a double it needs far more digits than as a float.
const float kNoisy = 17.003509521484375f; // a float sample, widened to a double
const float kTenth = 0.1f, kTiny = -3.5e-8f;

// Three lines: floats logged, integers logged, and a value only a double
// holds (as a computation makes), at times that partly coincide.
QList<CsvLine> fixtureLines()
{
    // The first name holds ';', ',' and a quote, so it needs quoting whichever separator the
    // format uses. The lines have samples at seconds {0,1,3}, {0,2,3} and {1,3}.
    return {csvLine(QStringLiteral("Nyomás; \"bar\", kör"),
                    heldLine({{0, kNoisy}, {1, kTenth}, {3, kTiny}})),
            csvLine(QStringLiteral("Hőfok"), heldLine({{0, 2147483647}, {2, -5}, {3, 0}})),
            csvLine(QStringLiteral("Számított"), heldLine({{1, 0.1}, {3, 2.5}}))};
}

// The file as Python's csv module reads it with the given delimiter.
QList<QStringList> readByPython(const QString &path, char separator)
{
    // Python's output is a JSON list of rows of strings, so each cell comes back exactly as the
    // csv module split it.
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))"),
         path, QString(QLatin1Char(separator))});
    // A missing interpreter or a failed read stops the whole test run with Python's error text,
    // rather than failing one row.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("python3 (from scripts/setup-deps) could not read the CSV: %s",
               python.readAllStandardError().constData());
    QList<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Every '.' in the formatted time becomes the decimal mark, not only a fractional one.
QString timeText(int second, char decimal)
{
    return QString::fromStdString(formatSampleTime(sampleTime(kT0 + second)))
        .replace(QLatin1Char('.'), QLatin1Char(decimal));
}

} // namespace

// Runs the export both in memory and into files, and checks the written text through an outside
// reader, through exact number parsing and through the files left on disk.
class TestCsvExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Names holding both separators and a quote, empty cells, exponents:
    // every cell comes back where it belongs, in either format and layout,
    // and the float column reads back bit for bit.
    void readBackByPython_data()
    {
        // The three flags give 2 × 2 × 2 = 8 rows.
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("regional");
        QTest::addColumn<bool>("whole"); // else the closed range of seconds 1..2
        for (const bool wide : {false, true})
            for (const bool regional : {false, true})
                for (const bool whole : {true, false})
                    QTest::addRow("%s, %s, %s", wide ? "wide" : "long",
                                  regional ? "regional" : "documented",
                                  whole ? "everything" : "a window")
                        << wide << regional << whole;
    }
    void readBackByPython()
    {
        QFETCH(bool, wide);
        QFETCH(bool, regional);
        QFETCH(bool, whole);
        CsvJob job;
        job.lines = fixtureLines();
        // Infinite bounds put every sample's key inside the range.
        constexpr double kAll = std::numeric_limits<double>::infinity();
        // Both ends are kept: seconds 1 and 2 are both in the window.
        job.fromKey = whole ? -kAll : chartKey(sampleTime(kT0 + 1));
        job.toKey = whole ? kAll : chartKey(sampleTime(kT0 + 2));
        job.layout = wide ? CsvLayout::Wide : CsvLayout::Long;
        job.format = regional ? regionalFormat(QLocale(QLocale::Hungarian, QLocale::Hungary))
                              : regionalFormat(QLocale::c());
        QCOMPARE(job.format.separator, regional ? ';' : ',');
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        // An empty error text means the file was written.
        QCOMPARE(saveCsv(job, path), QString());

        const char mark = job.format.decimal;
        // Expected numbers are written with '.', then converted: in the regional format "-3.5e-08"
        // becomes "-3,5e-08".
        const auto num = [mark](const char *text) {
            return QString::fromLatin1(text).replace(QLatin1Char('.'), QLatin1Char(mark));
        };
        const QString a = job.lines[0].name, b = job.lines[1].name, c = job.lines[2].name;
        QList<QStringList> expected;
        if (wide) {
            // One row per second that any line has; a line with no sample at that second leaves
            // its cell empty, as only the second line has a value at second 2.
            expected = {{QStringLiteral("idopont"), a, b, c},
                        {timeText(0, mark), num("17.00351"), QStringLiteral("2147483647"), {}},
                        {timeText(1, mark), num("0.1"), {}, num("0.1")},
                        {timeText(2, mark), {}, QStringLiteral("-5"), {}},
                        {timeText(3, mark), num("-3.5e-08"), QStringLiteral("0"), num("2.5")}};
            // With the window only the header and the rows of seconds 1 and 2 (indices 2 and 3)
            // remain.
            if (!whole)
                expected = {expected[0], expected[2], expected[3]};
        } else {
            expected = {
                {QStringLiteral("Grafikon"), QStringLiteral("idopont"), QStringLiteral("avalue")},
                {a, timeText(0, mark), num("17.00351")},
                {a, timeText(1, mark), num("0.1")},
                {a, timeText(3, mark), num("-3.5e-08")},
                {b, timeText(0, mark), QStringLiteral("2147483647")},
                {b, timeText(2, mark), QStringLiteral("-5")},
                {b, timeText(3, mark), QStringLiteral("0")},
                {c, timeText(1, mark), num("0.1")},
                {c, timeText(3, mark), num("2.5")}};
            // Index 2 is the first line at second 1, index 5 the second line at second 2, index 7
            // the third line at second 1; every other sample falls outside seconds 1..2.
            if (!whole)
                expected = {expected[0], expected[2], expected[5], expected[7]};
        }
        const QList<QStringList> read = readByPython(path, job.format.separator);
        QCOMPARE(read, expected);

        // The float line's texts are a float's: read as one, bit-equal.
        const QList<float> logged = whole ? QList<float>{kNoisy, kTenth, kTiny} : QList{kTenth};
        QList<float> back;
        for (const QStringList &row : read.mid(1)) {
            // In the wide layout the first line is column 1; in the long layout a row counts only
            // when its name cell is the first line's, and the empty result of any other row is
            // skipped.
            const QString cell = wide ? row[1] : row[0] == a ? row[2] : QString();
            if (cell.isEmpty())
                continue;
            // std::from_chars reads only '.', so a regional decimal comma is turned back first.
            const QByteArray text = QString(cell).replace(QLatin1Char(','), '.').toLatin1();
            float v = 0;
            QVERIFY(std::from_chars(text.begin(), text.end(), v).ec == std::errc());
            back << v;
        }
        QCOMPARE(back.size(), logged.size());
        for (qsizetype i = 0; i < back.size(); ++i)
            QCOMPARE(std::bit_cast<quint32>(back[i]), std::bit_cast<quint32>(logged[i]));
    }

    // The shortest text that reads back to the same value of the value's
    // own type: a float sample is not printed as the double it widens to,
    // a computed double keeps the digits it needs.
    void valuesAreShortestOfTheirType_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // The kind travels through the data table as an int and is cast back to ValueKind when
        // formatted.
        const auto single = int(ValueKind::Single), integer = int(ValueKind::Integer),
                   dbl = int(ValueKind::Double);
        QTest::newRow("float noise") << double(kNoisy) << single << "17.00351";
        QTest::newRow("float tenth") << double(kTenth) << single << "0.1";
        QTest::newRow("largest float")
            << double(std::numeric_limits<float>::max()) << single << "3.4028235e+38";
        QTest::newRow("smallest float")
            << double(std::numeric_limits<float>::denorm_min()) << single << "1e-45";
        // 16777216 is 2^24, the last point up to which a float still holds every integer, and it
        // prints without a fraction or exponent.
        QTest::newRow("float integer") << 16777216.0 << single << "16777216";
        QTest::newRow("lowest integer") << -2147483648.0 << integer << "-2147483648";
        QTest::newRow("double tenth") << 0.1 << dbl << "0.1";
        QTest::newRow("a third") << 1.0 / 3 << dbl << "0.3333333333333333";
        // The same float value formatted as a double keeps all 17 significant digits a double
        // needs.
        QTest::newRow("float tenth as a double") << double(kTenth) << dbl << "0.10000000149011612";
    }
    void valuesAreShortestOfTheirType()
    {
        QFETCH(double, value);
        QFETCH(int, kind);
        QFETCH(QString, text);
        char buf[40];
        // The returned pointer is one past the last character written, so the text's length is end
        // - buf.
        char *end = formatValueText(value, ValueKind(kind), '.', buf);
        QCOMPARE(QString::fromLatin1(buf, end - buf), text);
        double back = 0;
        if (ValueKind(kind) == ValueKind::Single) {
            float f = 0;
            QVERIFY(std::from_chars(buf, end, f).ec == std::errc());
            back = f;
        } else {
            QVERIFY(std::from_chars(buf, end, back).ec == std::errc());
        }
        // Reading the text back, as a float for Single, must give exactly the same double bits.
        QCOMPARE(std::bit_cast<quint64>(back), std::bit_cast<quint64>(value));
        // Regional: the same digits with a decimal comma.
        end = formatValueText(value, ValueKind(kind), ',', buf);
        QCOMPARE(QString::fromLatin1(buf, end - buf), QString(text).replace('.', ','));
    }

    // A cancel stops the writing at the next piece, whichever layout.
    void cancelStopsTheWriting_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("long") << false;
        QTest::newRow("wide") << true;
    }
    void cancelStopsTheWriting()
    {
        QFETCH(bool, wide);
        QList<QPair<int, double>> rows;
        for (int i = 0; i < 200000; ++i)
            rows.append({i, i * 0.5});
        CsvJob job;
        job.lines = {csvLine(QStringLiteral("A"), heldLine(rows))};
        job.fromKey = -std::numeric_limits<double>::infinity();
        job.toKey = std::numeric_limits<double>::infinity();
        job.layout = wide ? CsvLayout::Wide : CsvLayout::Long;
        // Each progress call counts one piece; the cancel check reports true once two have been
        // counted.
        int pieces = 0;
        CsvControl control;
        control.progress = [&pieces](std::uint64_t) { ++pieces; };
        control.cancelled = [&pieces] { return pieces >= 2; };
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        bool cancelled = false;
        // A cancelled write returns false and sets the flag instead of reporting an error.
        QVERIFY(!writeChartCsv(out, job, nullptr, &control, &cancelled));
        QVERIFY(cancelled);
        QCOMPARE(pieces, 2);
        // 200,000 rows would take far more than the 131072 bytes allowed here, so most of them
        // were never written.
        QVERIFY(out.size() <= 2 * 65536);
    }

    // A cancelled export leaves nothing: no file under the name (an older
    // one stays as it was) and none beside it.
    void cancelledRunLeavesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        QList<QPair<int, double>> rows;
        for (int i = 0; i < 100000; ++i)
            rows.append({i, i});
        CsvJob job;
        job.lines = {csvLine(QStringLiteral("A"), heldLine(rows))};
        job.fromKey = -std::numeric_limits<double>::infinity();
        job.toKey = std::numeric_limits<double>::infinity();
        // The run owns the target path from the start; total is known before anything is written.
        CsvExportRun run(job, path);
        QCOMPARE(run.total(), quint64(100000));
        QSignalSpy finished(&run, &CsvExportRun::finished);
        // Cancelled before it starts, the run still emits finished, with an empty error text and
        // the cancelled flag set.
        run.cancel();
        run.start();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toString(), QString());
        QCOMPARE(finished.first().at(1).toBool(), true);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        // Listing hidden files too shows that no partly written file was left beside the old one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

        // Not cancelled, it replaces the file whole.
        CsvExportRun whole(job, path);
        QSignalSpy done(&whole, &CsvExportRun::finished);
        whole.start();
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().at(1).toBool(), false);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // One header line plus one line per sample: 100,000 + 1 newlines.
        QCOMPARE(written.readAll().count('\n'), 100001);
    }

    // The size asked about is near what is written; the name suggested
    // holds the chart and the span, and nothing a file name may not.
    void estimateAndName()
    {
        QList<QPair<int, double>> rows;
        for (int i = 0; i < 20000; ++i)
            rows.append({i, i * 0.25 + 1000});
        for (const CsvLayout layout : {CsvLayout::Long, CsvLayout::Wide}) {
            CsvJob job;
            job.lines = {csvLine(QStringLiteral("Nyomás"), heldLine(rows)),
                         csvLine(QStringLiteral("Hőfok"), heldLine(rows))};
            // Seconds 5000 to 14999 inclusive hold 10,000 samples of each line, 20,000 points
            // across both.
            job.fromKey = chartKey(sampleTime(kT0 + 5000));
            job.toKey = chartKey(sampleTime(kT0 + 14999));
            job.layout = layout;
            QBuffer out;
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(writeChartCsv(out, job));
            // The estimate has to fall between 70% and 140% of the bytes really written, in each
            // layout.
            const double ratio = double(estimateBytes(job)) / double(out.size());
            QVERIFY2(ratio > 0.7 && ratio < 1.4, qPrintable(QString::number(ratio)));
            QVERIFY(std::abs(double(estimatePoints(job)) - 20000) < 200); // 10,000 a line
        }
        // The characters '/' and ':' a file name may not hold both become '_'.
        QCOMPARE(suggestedExportName(QStringLiteral("Kazán a/b: 1"), chartKey(sampleTime(kT0)),
                                     chartKey(sampleTime(kT0 + 86400))),
                 QStringLiteral("Kazán a_b_ 1 2020-09-13 13.26 - 2020-09-14 13.26"));
        // 15,800,000,000 bytes show as 15,8 GB, so the unit is 10^9 bytes (by 2^30 it would be
        // about 14,7), with a decimal comma.
        QCOMPARE(sizeText(15800000000), QStringLiteral("15,8 GB"));
    }
};

// Runs with a QCoreApplication only: nothing here needs a window.
QTEST_GUILESS_MAIN(TestCsvExport)
#include "test_csv_export.moc"
