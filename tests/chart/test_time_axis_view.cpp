#include "chart/view/ChartReport.h"
#include "chart/view/ChartView.h"
#include <QDateTime>
#include <QFontMetricsF>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;

namespace {

double key(int year, int month, int day, int hour = 0)
{
    return double(QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC).toSecsSinceEpoch());
}

// The text of a PDF file as pdftotext reads it, in reading order.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Where the labels of an axis stand, in pixels along it.
QList<double> pixelsOf(QCPAxis *axis)
{
    QList<double> at;
    for (const double tick : axis->tickVector())
        at << axis->coordToPixel(tick);
    return at;
}

// How wide a label of lines is.
double widthOf(const QString &label, const QFontMetricsF &metrics)
{
    double widest = 0;
    for (const QString &line : label.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

} // namespace

class TestTimeAxisView : public QObject {
    Q_OBJECT

private slots:
    // The chart a week of logs draws: the window, a window of another
    // size and the printed page each carry the date row, placed for their
    // own width.
    void drawnChartCarriesTheDateRow()
    {
        TDBChart chart;
        QCPGraph *line = chart.addGraph();
        for (double t = key(2025, 12, 1); t <= key(2025, 12, 8); t += 3600)
            line->addData(t, std::sin(t / 20000));
        chart.title = QStringLiteral("Hét");
        chart.setTimeLabelPattern(QStringLiteral("HH:NN"));
        chart.xAxis->setRange(key(2025, 12, 1), key(2025, 12, 8) + 3);
        chart.xAxis->setTickLabels(true);
        chart.resize(1100, 500);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.replot();

        const QStringList week = {QStringLiteral("dec. 1.\n2025."), QStringLiteral("dec. 2."),
                                  QStringLiteral("dec. 3."),        QStringLiteral("dec. 4."),
                                  QStringLiteral("dec. 5."),        QStringLiteral("dec. 6."),
                                  QStringLiteral("dec. 7."),        QStringLiteral("dec. 8.")};
        QCOMPARE(chart.dateRow()->tickVectorLabels().toList(), week);
        QCOMPARE(chart.xAxis->tickVectorLabels().toList(), QStringList(8, QStringLiteral("00:00")));
        QVERIFY(chart.dateRow()->tickLabels());
        QCOMPARE(chart.dateRow()->range(), chart.xAxis->range());

        // Narrowed, the ticks are placed for the new width at once, so the
        // dates still stand apart.
        chart.resize(420, 500);
        QTRY_COMPARE(chart.axisRect()->width() < 400, true);
        chart.replot();
        const QFontMetricsF metrics(chart.dateRow()->tickLabelFont());
        const QList<double> at = pixelsOf(chart.dateRow());
        const QVector<QString> dates = chart.dateRow()->tickVectorLabels();
        QVERIFY2(at.size() >= 2 && at.size() < week.size(), qPrintable(QString::number(at.size())));
        QVERIFY(dates.first().startsWith(QStringLiteral("dec. ")));
        QVERIFY(dates.first().endsWith(QStringLiteral("\n2025.")));
        for (int i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1]
                         > (widthOf(dates[i - 1], metrics) + widthOf(dates[i], metrics)) / 2,
                     qPrintable(dates[i]));
        const QVector<QString> narrow = dates;

        // On the page, too, under a note that the times are the logs' own.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils, from scripts/setup-deps) is needed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("page.pdf"));
        QCOMPARE(saveChartReport(&chart, path), QString());
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Időpontok: a naplók ideje (UTC+1)")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("dec. 1. dec. 2. dec. 3. dec. 4. dec. 5. dec. 6. "
                                              "dec. 7. dec. 8. 2025.")),
                 qPrintable(text));
        // and the window's own again afterwards.
        QCOMPARE(chart.dateRow()->tickVectorLabels(), narrow);

        // No window of a chart's: neither times nor dates.
        chart.xAxis->setTickLabels(false);
        chart.replot();
        QVERIFY(!chart.dateRow()->tickLabels());
    }
};

QTEST_MAIN(TestTimeAxisView)
#include "test_time_axis_view.moc"
