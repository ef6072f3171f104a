// A line drawn with its value and time offsets: what the chart shows of it
// (the read-out, the figures of the view, the CSV of the view and of a
// report, the value axis' fit) against values worked out from its rows.
#include "ChartTabFixture.h"
#include "chart/ChartSamples.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ViewFigures.h"
#include "usecases/PlanDrawing.h"
#include <QTimeZone>
#include <QtTest>
#include <charconv>
#include <cmath>

using namespace vantrel;
using testchart::Line;

namespace {

// A log's samples: a whole second each, NaN for a float record that is none.
struct Row {
    qint32 second;
    double value;
};

// Ten seconds before midnight in the logs' zone (UTC+1) to ten after, with
// a gap of four seconds across midnight.
QList<Row> rowsAcrossMidnight(bool isInt)
{
    const qint32 midnight = 1600038000; // 2020-09-14 00:00 in the logs' zone
    QList<Row> rows;
    for (qint32 i = -10; i < 10; ++i) {
        if (i >= -2 && i < 2)
            continue; // the gap
        const double v = isInt ? double(i * 3 - 7) : (i == 4 ? qQNaN() : i * 0.75 + 0.125);
        rows.append({midnight + i, v});
    }
    return rows;
}

QList<testlog::Record> records(const QList<Row> &rows, bool isInt)
{
    QList<testlog::Record> r;
    for (const Row &row : rows)
        r << testlog::Record(row.second, isInt ? quint32(qint32(row.value))
                                               : testlog::floatBits(float(row.value)));
    return r;
}

// A row as loaded (gap fillers included): its chart key and value.
struct Loaded {
    double key;
    double value;
};
double shownKey(const Loaded &row, double shiftSeconds) { return row.key + shiftSeconds; }

std::vector<Loaded> loadedRows(const LineData &line)
{
    std::vector<Loaded> rows;
    line.forEachFile(-qInf(), qInf(), [&rows](const SampleTable &table) {
        for (const Sample s : table)
            rows.push_back({chartKey(s.idopont), s.avalue});
    });
    return rows;
}

QString csvNumber(double v)
{
    char buf[32];
    return QString::fromLatin1(buf, int(std::to_chars(buf, buf + 32, v).ptr - buf));
}

QString readoutNumber(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("–");
    if (v == std::floor(v))
        return QString::number(qint64(v));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', 7);
}

} // namespace

class TestLineOffsets : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    void offsetsShowAsDrawn_data()
    {
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("timeOffset");
        QTest::addColumn<bool>("emphasised");
        QTest::newRow("int, none") << true << 0.0 << 0.0 << false;
        QTest::newRow("int, value") << true << 10.0 << 0.0 << false;
        QTest::newRow("int, an hour on") << true << 0.0 << 1.0 / 24 << false;
        QTest::newRow("int, both, emphasised") << true << -2.5 << 7.0 << true;
        QTest::newRow("float, value") << false << 0.5 << 0.0 << false;
        QTest::newRow("float, a day back") << false << 100.0 << -1.0 << false;
        QTest::newRow("float, own offset") << false << -0.25 << 1.5 / 24 << true;
    }
    void offsetsShowAsDrawn()
    {
        QFETCH(bool, isInt);
        QFETCH(double, offset);
        QFETCH(double, timeOffset);
        QFETCH(bool, emphasised);
        const QList<Row> logged = rowsAcrossMidnight(isInt);
        const double shift = std::round(timeOffset * 86400); // whole seconds here
        // The stored window: from the line's third row to its third last,
        // as drawn; a report's window ends 3 s after it.
        const auto keyOf = [shift](const Row &row) { return row.second + 3600.0 + shift; };
        const Row &first = logged[2], &last = logged[logged.size() - 3];
        const double windowFrom = keyOf(first), windowTo = keyOf(last) + 3;
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        TDBChart *c =
            draw({{"StartTime", daysOfKey(windowFrom)}, {"EndTime", daysOfKey(keyOf(last))}},
                 {Line{{{"ValueName", "N"},
                        {"Offset", offset},
                        {"TimeOffset", timeOffset},
                        {"LeftAxis", 1},
                        {"EmphaSized", emphasised ? 1 : 0}},
                       records(logged, isInt),
                       isInt}});
        QCOMPARE(ui.messages, QStringList());
        const int main = c->plottableCount() - 1;
        QVERIFY(tab->drawer->plan() && tab->drawer->plan()->lines[0].data);
        const std::vector<Loaded> rows = loadedRows(*tab->drawer->plan()->lines[0].data);
        // A row that close to an end of a view counts: the ends are date-times.
        constexpr double kRounding = 1e-3;

        // The report's CSV: the rows drawn within its window, as drawn.
        QString expected = QStringLiteral("Grafikon,idopont,avalue\n");
        for (const Loaded &row : rows) {
            const double key = shownKey(row, shift);
            if (key < windowFrom - kRounding || key > windowTo + kRounding)
                continue;
            expected += QStringLiteral("N,")
                        + QDateTime::fromMSecsSinceEpoch(std::llround(key * 1000), QTimeZone::utc())
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        + QLatin1Char(',') + csvNumber(row.value + offset) + QLatin1Char('\n');
        }
        QVERIFY(tab->drawer->plan());
        const QString report = dir->filePath(QStringLiteral("report.csv"));
        QCOMPARE(savePlanCsv(*tab->drawer->plan(), report), QString());
        QFile reportFile(report);
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(reportFile.readAll()), expected);
        // The window's CSV of the same view.
        c->xAxis->setRange(windowFrom, windowTo);
        c->replot();
        const QString view = dir->filePath(QStringLiteral("view.csv"));
        QCOMPARE(saveChartCsv(c, view), QString());
        QFile viewFile(view);
        QVERIFY(viewFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(viewFile.readAll()), expected);

        // The value axis fits the values drawn: with every row in view,
        // their lowest and highest and a margin.
        c->xAxis->setRange(shownKey(rows.front(), shift) - 5, shownKey(rows.back(), shift) + 5);
        c->replot();
        double lo = qInf(), hi = -qInf();
        for (const Loaded &row : rows)
            if (std::isfinite(row.value))
                lo = std::min(lo, row.value + offset), hi = std::max(hi, row.value + offset);
        QCOMPARE(c->yAxis->range().lower, lo - kFitMargin * (hi - lo));
        QCOMPARE(c->yAxis->range().upper, hi + kFitMargin * (hi - lo));

        // The read-out: the row nearest the mouse in the line's own time,
        // its value as drawn; within the gap, beside it, on a NaN.
        c->xAxis->setRange(windowFrom - 5, windowTo);
        c->replot();
        for (const double at : {-6.3, -2.7, 1.6, 4.2, 7.4}) {
            const double midnightKey = 1600038000 + 3600.0 + shift;
            const int x = int(std::round(c->xAxis->coordToPixel(midnightKey + at)));
            tab->readout->showAt(QPoint(x, c->axisRect()->rect().center().y()));
            const double key = c->xAxis->pixelToCoord(x);
            const Loaded *nearest = &rows.front();
            for (const Loaded &row : rows)
                if (std::abs(shownKey(row, shift) - key)
                    < std::abs(shownKey(*nearest, shift) - key))
                    nearest = &row;
            const QString time = formatDays(daysOfKey(key), QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
            QCOMPARE(tab->readout->text(),
                     time + QStringLiteral("\nN: ") + readoutNumber(nearest->value + offset));
        }

        // The figures of the view: the finite values drawn within it; the
        // panel's own figures stay those of the values as loaded.
        const double spanFrom = shownKey(rows[1], shift), spanTo = shownKey(rows[9], shift);
        double sum = 0, spanLo = qInf(), spanHi = -qInf(), all = 0, allLo = qInf(), allHi = -qInf();
        int n = 0, allN = 0;
        for (const Loaded &row : rows) {
            if (!std::isfinite(row.value))
                continue;
            all += row.value, ++allN;
            allLo = std::min(allLo, row.value), allHi = std::max(allHi, row.value);
            const double key = shownKey(row, shift);
            if (key < spanFrom - kRounding || key > spanTo + kRounding)
                continue;
            sum += row.value + offset, ++n;
            spanLo = std::min(spanLo, row.value + offset);
            spanHi = std::max(spanHi, row.value + offset);
        }
        const QAbstractItemModel *panel = tab->GMinMaxGrid->model();
        const auto column = [panel, main] {
            QStringList cells;
            for (int row = 2; row < 5; ++row)
                cells << panel->index(row, main).data().toString();
            return cells;
        };
        QCOMPARE(column(),
                 (QStringList{formatMinMax(allHi), formatMinMax(all / allN), formatMinMax(allLo)}));
        tab->GrafikonViewFigures->setChecked(true);
        c->xAxis->setRange(spanFrom, spanTo);
        c->replot();
        QTRY_COMPARE(column(), (QStringList{formatMinMax(spanHi), formatMinMax(sum / n),
                                            formatMinMax(spanLo)}));
        tab->GrafikonViewFigures->setChecked(false);
    }
};

QTEST_MAIN(TestLineOffsets)
#include "test_line_offsets.moc"
