// What the user hears of a summary store that cannot be written, from the
// chart tab and from vantrel-cli: the drawings need the widgets, so these
// are apart from the store's own tests.
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "db/DateTime.h"
#include "import/LogReader.h"
#include "workspace/Workspace.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace vantrel;
using testchart::Line;
using testchart::series;

namespace {

const QString kUnwritable = QStringLiteral("Az összegzések nem menthetők ide: ");

// The entries of the event logs in a log folder that tell of an unwritable
// store in `folder`.
QStringList storeEntries(const QString &logFolder, const QString &folder)
{
    const QString told = kUnwritable + QDir::toNativeSeparators(folder) + QStringLiteral(" (");
    QStringList found;
    const QStringList logs = QDir(logFolder).entryList({QStringLiteral("LOG*.txt")}, QDir::Files);
    for (const QString &name : logs) {
        QFile log(QDir(logFolder).filePath(name));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        for (const QString &entry : QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n")))
            if (entry.contains(told))
                found << entry;
    }
    return found;
}

// A regular file named as the cache folder: nothing can be made below it,
// not even by the superuser. Returns the summary folder that cannot be.
QString blockCache(const QTemporaryDir &dir)
{
    QFile blocker(dir.filePath(QStringLiteral("cache")));
    if (!blocker.open(QIODevice::WriteOnly) || blocker.write("x") != 1)
        return {};
    return dir.filePath(QStringLiteral("cache/Vantrel/summaries"));
}

} // namespace

class TestSummaryReport : public QObject {
    Q_OBJECT
private slots:
    void chartTabLogsItOnceARun();
    void renderSaysItAndFails();
};

// The drawings go on without their summaries; the event log says why once
// in the run, not once a drawing, and nothing is shown.
void TestSummaryReport::chartTabLogsItOnceARun()
{
    QTemporaryDir dir;
    const QString summaries = blockCache(dir);
    QVERIFY(!summaries.isEmpty());
    RecordingInteraction ui;
    Workspace core(dir.path(), &ui);
    core.FormActivate();
    const QByteArray cacheWas = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    TGrafikonTab tab(core); // its store takes the folder as it is made
    qputenv("XDG_CACHE_HOME", cacheWas);

    const qint32 t0 = 1600000000;
    testchart::addChart(core, dir.path(), QStringLiteral("A"), {},
                        {Line{{}, series(t0, {1, 2, 3})}});
    testchart::addChart(core, dir.path(), QStringLiteral("B"), {},
                        {Line{{}, series(t0, {4, 5})}, Line{{}, series(t0 + 9, {6})}});
    for (const char *chart : {"A", "B", "A"}) {
        QVERIFY(core.GrafikonT().locate(QStringLiteral("Grafikon"), QString::fromLatin1(chart)));
        tab.drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
        QCOMPARE(tab.DBChart1->plottableCount(), chart[0] == 'A' ? 1 : 2);
    }
    QCOMPARE(ui.messages, QStringList());
    const QStringList entries = storeEntries(dir.filePath(QStringLiteral("LOG")), summaries);
    QVERIFY2(entries.size() == 1, qPrintable(entries.join(QLatin1Char('\n'))));
}

// vantrel-cli render writes what it was asked to, says why on stderr, logs
// it, and fails as with any other failure.
void TestSummaryReport::renderSaysItAndFails()
{
    const QString cli = qEnvironmentVariable("VANTREL_CLI");
    QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
    QTemporaryDir dir;
    const QString summaries = blockCache(dir);
    QVERIFY(!summaries.isEmpty());
    QString db;
    {
        RecordingInteraction ui;
        Workspace core(dir.path(), &ui);
        core.FormActivate();
        const qint32 t0 = 1600000000;
        testchart::addChart(core, dir.path(), QStringLiteral("R"),
                            {{"StartTime", sampleTime(t0)}, {"EndTime", sampleTime(t0 + 2)}},
                            {Line{{}, series(t0, {1, 2, 3})}});
        db = core.databasePath();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    // A runtime folder of its own, so that Qt has nothing to say about it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    QProcess p;
    p.setProcessEnvironment(env);
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    p.start(cli, {QStringLiteral("render"), QStringLiteral("--chart"), QStringLiteral("R"),
                  QStringLiteral("--csv"), csv, QStringLiteral("--db"), db});
    QVERIFY(p.waitForFinished(60000));
    const QStringList said = QString::fromLocal8Bit(p.readAllStandardError())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(said.size() == 1
                 && said.front().startsWith(kUnwritable + QDir::toNativeSeparators(summaries)
                                            + QStringLiteral(" (")),
             qPrintable(said.join(QLatin1Char('\n'))));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QFileInfo(csv).size() > 0);
    const QString cliLog = QFileInfo(cli).dir().filePath(QStringLiteral("LOG"));
    QCOMPARE(storeEntries(cliLog, summaries).size(), 1);
}

QTEST_MAIN(TestSummaryReport)
#include "test_summary_report.moc"
