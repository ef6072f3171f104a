// What the chart writes out: "Export" to PNG, PDF and CSV, and the command
// line's render command.
#include "ChartTabFixture.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartReport.h"
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <optional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace vantrel;
using testchart::Line;
using testchart::series;

namespace {

#ifdef Q_OS_UNIX
// While it lives no file of this process may grow: every write fails as on a
// full disk (and the signal that would end the process is ignored).
struct NoFileGrowth {
    rlimit before{};
    struct sigaction handler {};
    bool set = false;
    NoFileGrowth()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (getrlimit(RLIMIT_FSIZE, &before) != 0 || sigaction(SIGXFSZ, &ignore, &handler) != 0)
            return;
        rlimit none = before;
        none.rlim_cur = 0;
        set = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~NoFileGrowth()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &handler, nullptr);
    }
};
#endif

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestChartExport : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    void renderCommand()
    {
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        // The stored window holds the first line's last two samples.
        testchart::addChart(
            *core, dir->path(), QStringLiteral("Kazán, 1"),
            {{"Dim3", 257},
             {"StartTime", sampleTime(1600000001)},
             {"EndTime", sampleTime(1600000002)}},
            {Line{{{"EmphaSized", 1}, {"ValueName", "Kazán, kör"}}, series(1600000000, {1, 2, 4})},
             Line{{}, series(1600000000, {10})},
             Line{{{"Visible", -1}}, series(1600000001, {7, 8})}});
        const QString db = core->databasePath();
        tab.reset();
        core.reset(); // the command opens the file on its own
        const QString png = dir->filePath(QStringLiteral("out.png"));
        QProcess p;
        setUpCli(p);
        const QString pdf = dir->filePath(QStringLiteral("out.pdf")),
                      csv = dir->filePath(QStringLiteral("out.csv"));
        p.start(cli, {"render", "--chart", "Kazán, 1", "--png", png, "--pdf", pdf, "--csv", csv,
                      "--db", db, "--size", "640x400"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
                 QStringLiteral("Grafikon,Maximum,AvgValue,Minimum,Color\n"
                                ",4,2.3333333333333335,1,65408\n"
                                "\"Kazán, kör\",4,2.3333333333333335,1,0\n"
                                "V1,10,10,10,0\n"
                                "V2,8,7.5,7,0\n"));
        QImage image(png);
        QCOMPARE(image.size(), QSize(640, 400));
        QFile vector(pdf);
        QVERIFY(vector.open(QIODevice::ReadOnly));
        QVERIFY(vector.readAll().startsWith("%PDF"));
        // The shown lines' samples within the window: the hidden line and
        // the emphasis band are no shown lines.
        QFile samples(csv);
        QVERIFY(samples.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(samples.readAll()),
                 QStringLiteral("Grafikon,idopont,avalue\n"
                                "\"Kazán, kör\",2020-09-13 13:26:41.000,2\n"
                                "\"Kazán, kör\",2020-09-13 13:26:42.000,4\n"));
        p.start(cli, {"render", "--chart", "Kazán, 1", "--db", db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2); // nothing to write

        // Statistics that cannot be written out fail the command, with the reason.
        {
            QProcess full;
            setUpCli(full);
            full.setStandardOutputFile(QStringLiteral("/dev/full"));
            full.start(cli, {"render", "--chart", "Kazán, 1", "--csv", csv, "--db", db});
            QVERIFY(full.waitForFinished(60000));
            QCOMPARE(full.exitCode(), 1);
            QVERIFY(full.readAllStandardError().contains("a szabványos kimenet nem írható: "));
        }
#ifdef Q_OS_UNIX
        // Files that cannot be written whole: on a full disk (no file may
        // grow) or under a "folder" that is a file. Each fails the command
        // with its reason and leaves no file, whole or half, under its name:
        // an older file there stays as it was.
        QVERIFY(QFile::remove(png) && QFile::remove(pdf));
        QVERIFY(testlog::writeFile(csv, "old"));
        const QString underFile = csv + QStringLiteral("/");
        for (const QString &folder : {dir->path() + QStringLiteral("/"), underFile}) {
            const bool fullDisk = folder != underFile;
            const QStringList outputs{folder + "out.png", folder + "out.pdf", folder + "out.csv"};
            p.start(QStringLiteral("sh"),
                    {"-c",
                     QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"")
                         .arg(fullDisk ? 0 : 1000000),
                     cli, "render", "--chart", "Kazán, 1", "--png", outputs[0], "--pdf", outputs[1],
                     "--csv", outputs[2], "--db", db, "--size", "640x400"});
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            QCOMPARE(p.exitCode(), 1);
            for (const QString &output : outputs)
                QVERIFY2(err.contains(QStringLiteral("nem írható: '") + output + "': "),
                         qPrintable(err));
            QCOMPARE(QDir(dir->path()).entryList({"out.*"}), QStringList{"out.csv"});
            QCOMPARE(contentOf(csv), QByteArray("old"));
        }
#endif
        // A picture larger than a picture may be is refused before anything
        // is drawn.
        for (const char *size : {"0x400", "640x0", "16385x1", "16384x3907", "20000x20000"}) {
            p.start(cli,
                    {"render", "--chart", "Kazán, 1", "--png", png, "--db", db, "--size", size});
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 2);
            QVERIFY(p.readAllStandardError().contains("--size"));
        }

        p.start(cli, {"render", "--chart", "Nincs ilyen", "--png", png, "--db", db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        p.start(cli,
                {"render", "--chart", "X", "--png", png, "--db", dir->filePath("missing.s3db")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(!QFile::exists(dir->filePath("missing.s3db")));
        init();
    }

    void exportCsvOfShownLinesInView()
    {
        const qint32 t0 = 1600000000;
        testchart::addChart(
            *core, dir->path(), QStringLiteral("E"), {},
            {Line{{{"ValueName", "Nyomás, \"bar\""}}, {{t0, 1}, {t0 + 10, 2}, {t0 + 20, 3}}},
             Line{{{"ValueName", "Hőfok"}}, {{t0 + 9, 5}, {t0 + 30, 6}}},
             Line{{{"ValueName", "Rejtett"}, {"Visible", -1}}, {{t0 + 10, 7}}},
             Line{{{"ValueName", "Kikapcsolt"}}, {{t0 + 10, 8}}}});
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        c->plottable(3)->setVisible(false); // switched off in the legend
        // The view (a zoom) ends exactly on samples: both ends count.
        c->xAxis->setRange(chartKey(sampleTime(t0 + 10)), chartKey(sampleTime(t0 + 29)));
        const QString path = dir->filePath(QStringLiteral("view.csv"));
        QCOMPARE(saveChartCsv(c, path), QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 QStringLiteral("Grafikon,idopont,avalue\n"
                                "\"Nyomás, \"\"bar\"\"\",2020-09-13 13:26:50.000,2\n"
                                "\"Nyomás, \"\"bar\"\"\",2020-09-13 13:27:00.000,3\n"
                                "\"Nyomás, \"\"bar\"\"\",2020-09-13 13:26:59.000,2\n"
                                "Hőfok,2020-09-13 13:27:09.000,5\n"));
    }

    void exportPicturesAndPrint()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("P"), {},
                            {Line{{}, series(1600000000, {1, 3, 2})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->StartGrafikonBtn->click();
        TDBChart *c = tab->DBChart1;
        const QString png = dir->filePath("c.png"), pdf = dir->filePath("c.pdf"),
                      printed = dir->filePath("p.pdf");
        tab->chooseExportFile = [&png] { return png; };
        tab->ExportBtn->click();
        QCOMPARE(QImage(png).size(), c->size());
        tab->chooseExportFile = [&pdf] { return pdf; };
        tab->ExportBtn->click();
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("%PDF"));

        // Printing: chart and statistics on one landscape page.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        setUpReportPage(&printer);
        QVERIFY(paintReport(c, &printer));
        QFile out(printed);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r")
                     + bytes.count("/Type /Page "),
                 1);
        const auto box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([\\d.]+) ([\\d.]+)\\]"))
                .match(QString::fromLatin1(bytes));
        QVERIFY(box.hasMatch());
        QVERIFY(box.captured(1).toDouble() > box.captured(2).toDouble());

        // A file that cannot be written is reported.
        tab->chooseExportFile = [this] { return dir->filePath("missing/c.png"); };
        tab->ExportBtn->click();
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.first().startsWith(QStringLiteral("A fájl nem menthető: ")));
    }

#ifdef Q_OS_UNIX
    // An export that cannot be written whole says why, and leaves what was
    // there before: no half-written file under the name, no file left beside.
    void exportThatFailsKeepsWhatWasThere_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("fullDisk"); // else the folder named is a file
        for (const QString suffix : {"png", "pdf", "csv"}) {
            QTest::newRow(qPrintable(suffix + ", full disk")) << suffix << true;
            QTest::newRow(qPrintable(suffix + ", folder is a file")) << suffix << false;
        }
    }

    void exportThatFailsKeepsWhatWasThere()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, fullDisk);
        testchart::addChart(*core, dir->path(), QStringLiteral("F"), {},
                            {Line{{}, series(1600000000, {1, 3, 2})}});
        tab->StartGrafikonBtn->click();
        const QString kept = dir->filePath(QStringLiteral("kept.") + suffix);
        QVERIFY(testlog::writeFile(kept, "old"));
        const QString path = fullDisk ? kept : kept + QStringLiteral("/chart.") + suffix;
        tab->chooseExportFile = [&path] { return path; };
        {
            std::optional<NoFileGrowth> noGrowth;
            if (fullDisk)
                QVERIFY(noGrowth.emplace().set);
            tab->ExportBtn->click();
        }
        QCOMPARE(ui.messages.size(), 1);
        const QString said = QStringLiteral("A fájl nem menthető: ")
                             + QDir::toNativeSeparators(path) + QStringLiteral(" (");
        QVERIFY2(ui.messages.first().startsWith(said) && ui.messages.first().endsWith(')'),
                 qPrintable(ui.messages.first()));
        QCOMPARE(contentOf(kept), QByteArray("old"));
        QCOMPARE(QDir(dir->path()).entryList({"kept*"}), QStringList{QFileInfo(kept).fileName()});
    }
#endif
};

QTEST_MAIN(TestChartExport)
#include "test_chart_export.moc"
