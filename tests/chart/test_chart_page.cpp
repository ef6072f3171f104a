// The printed page: "Nyomtat" through its preview, the page's heading, legend
// and statistics, and the same page written by the command line.
#include "ChartTabFixture.h"
#include "chart/view/ChartReport.h"
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

namespace {

// A word of a PDF page with its box in points, as pdftotext finds it.
struct PdfWord {
    QString text;
    QRectF box;
};

// The programs of poppler-utils the page tests read PDF files with.
QString popplerTool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The words of a one-page PDF, and the page's size in points.
QList<PdfWord> pdfWords(const QString &pdf, QSizeF &page)
{
    QProcess p;
    p.start(popplerTool("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""))
            .match(html);
    page = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    QList<PdfWord> words;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (const QRegularExpressionMatch &m : word.globalMatch(html)) {
        QString text = m.captured(5);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.append({text, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// The boxes of a word on the page, from the top down.
QList<QRectF> boxesOf(const QList<PdfWord> &words, const QString &text)
{
    QList<QRectF> boxes;
    for (const PdfWord &w : words)
        if (w.text == text)
            boxes << w.box;
    std::sort(boxes.begin(), boxes.end(),
              [](const QRectF &a, const QRectF &b) { return a.top() < b.top(); });
    return boxes;
}

// The first page of a PDF as a picture.
QImage rasterise(const QString &pdf, int dpi)
{
    const QString base = pdf + QStringLiteral("-raster");
    QProcess p;
    p.start(popplerTool("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, base});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestChartPage : public ChartTabFixture {
    Q_OBJECT

    // The chart "Kazán 1", drawn: a dense red line of 200,000 samples (a
    // two-hour triangle wave), an emphasised line and a hidden one; the
    // stored window spans the dense line.
    void addPageChart()
    {
        const qint32 t0 = 1600000000;
        QList<testlog::Record> dense;
        for (qint32 i = 0; i < 200000; ++i)
            dense << testlog::Record(t0 + i, quint32(std::abs(i % 7200 - 3600) / 36));
        testchart::addChart(
            *core, dir->path(), QStringLiteral("Kazán 1"),
            {{"StartTime", sampleTime(t0)}, {"EndTime", sampleTime(t0 + 199999)}},
            {Line{{{"ValueName", "Hőfok"}, {"Color", 255}}, dense},
             Line{{{"ValueName", "Nyomás"}, {"Color", 0xFF0000}, {"EmphaSized", 1}},
                  series(t0, {1, 2, 4})},
             Line{{{"ValueName", "Rejtett"}, {"Visible", -1}}, series(t0, {7, 8})}});
        // The window as stored, which is what the command line reads.
        core->GrafikonT().refresh();
        core->GrafikonT().locate(QStringLiteral("Grafikon"), QStringLiteral("Kazán 1"));
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        tab->drawer->StartGrafikonBtnClick(ChartDrawer::Sender::Timer);
    }

    // "Nyomtat", with what the preview shows and what it prints (into a PDF
    // file).
    struct PrintPreview {
        QSize size;
        QPrintPreviewWidget::ZoomMode zoom = QPrintPreviewWidget::CustomZoom;
        int pages = 0;
        QString printed;
    };
    PrintPreview printThroughPreview()
    {
        PrintPreview result;
        result.printed = dir->filePath(QStringLiteral("printed.pdf"));
        QTimer poll; // until the preview is open
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (!preview)
                return;
            poll.stop();
            result.size = preview->size();
            if (auto *view = preview->findChild<QPrintPreviewWidget *>()) {
                result.zoom = view->zoomMode();
                result.pages = view->pageCount();
            }
            preview->printer()->setOutputFileName(result.printed);
            Q_EMIT preview->paintRequested(preview->printer());
            preview->reject();
        });
        poll.start(50);
        tab->PrintBtn->click();
        return result;
    }

private Q_SLOTS:
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    void printedPage()
    {
        QVERIFY2(!popplerTool("pdftotext").isEmpty() && !popplerTool("pdftoppm").isEmpty(),
                 "pdftotext and pdftoppm (poppler-utils, from scripts/setup-deps) are needed");
        addPageChart();
        const PrintPreview preview = printThroughPreview();
        // The preview opens large, with the whole page in view.
        const QSize screen = tab->screen()->availableGeometry().size();
        QVERIFY2(preview.size.width() >= screen.width() * 0.6
                     && preview.size.height() >= screen.height() * 0.6,
                 qPrintable(
                     QStringLiteral("%1x%2").arg(preview.size.width()).arg(preview.size.height())));
        QCOMPARE(preview.zoom, QPrintPreviewWidget::FitInView);
        QCOMPARE(preview.pages, 1);

        // The page's texts are text, of sizes fit for paper, on the page.
        QSizeF page;
        const QList<PdfWord> words = pdfWords(preview.printed, page);
        QVERIFY(page.width() > page.height());
        for (const PdfWord &w : words)
            QVERIFY2(QRectF(QPointF(0, 0), page).contains(w.box)
                         && std::min(w.box.width(), w.box.height()) < 20,
                     qPrintable(w.text));
        // Heading: the chart's name on top, then the shown time window.
        const QList<QRectF> title = boxesOf(words, QStringLiteral("Kazán"));
        QCOMPARE(title.size(), 1);
        for (const PdfWord &w : words)
            QVERIFY2(w.box.top() >= title.first().top(), qPrintable(w.text));
        const QList<QRectF> legend = boxesOf(words, QStringLiteral("Hőfok"));
        QCOMPARE(legend.size(), 2); // the legend, then the table
        for (const char *text : {"2020.09.13.", "13:26:40", "2020.09.15.", "21:00:02"}) {
            const QList<QRectF> at = boxesOf(words, QString::fromUtf8(text));
            QVERIFY2(at.size() == 1 && at.first().bottom() < legend.first().top(), text);
        }
        // The legend lists the shown lines with their names; the table all.
        QCOMPARE(boxesOf(words, QStringLiteral("Nyomás")).size(), 2);
        QCOMPARE(boxesOf(words, QStringLiteral("Rejtett")).size(), 1);
        QVERIFY(legend.first().height() > 6 && legend.first().height() < 16);
        // The bottom axis' labels.
        const QRegularExpression hourMinute(QStringLiteral("^\\d\\d:\\d\\d$"));
        int timeLabels = 0;
        for (const PdfWord &w : words)
            timeLabels += hourMinute.match(w.text).hasMatch();
        QVERIFY2(timeLabels >= 3, qPrintable(QString::number(timeLabels)));
        // Statistics under the chart: the captions and each line's figures.
        QVERIFY(legend.last().top() > page.height() * 0.6);
        for (const char *text : {"Graf", "Max", "Átlag", "Min", "2.333", "7.5"})
            QVERIFY2(!boxesOf(words, QString::fromUtf8(text)).isEmpty(), text);

        // The chart fills the page's width, and the page takes little ink.
        const QImage raster = rasterise(preview.printed, 30);
        QVERIFY(!raster.isNull());
        QRect red;
        int dark = 0;
        for (int y = 0; y < raster.height(); ++y)
            for (int x = 0; x < raster.width(); ++x) {
                const QColor c = raster.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                    red |= QRect(x, y, 1, 1);
                // Ink: dark greys; the lines' colours are the page's content.
                const int spread = std::max({c.red(), c.green(), c.blue()})
                                   - std::min({c.red(), c.green(), c.blue()});
                dark += qGray(c.rgb()) < 100 && spread < 60;
            }
        QVERIFY2(red.width() > raster.width() * 0.8 && red.height() > raster.height() * 0.3,
                 qPrintable(QStringLiteral("%1x%2").arg(red.width()).arg(red.height())));
        QVERIFY2(dark < raster.width() * raster.height() / 50, qPrintable(QString::number(dark)));
    }

    void pageLegendListsEveryShownLine_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one") << 1;
        QTest::newRow("a row and one more") << 9;
        QTest::newRow("wrapped to the page's width") << 23;
    }
    void pageLegendListsEveryShownLine()
    {
        QFETCH(int, lines);
        QVERIFY2(!popplerTool("pdftotext").isEmpty(),
                 "pdftotext (poppler-utils, from scripts/setup-deps) is needed");
        QList<Line> chartLines;
        for (int i = 0; i < lines; ++i)
            chartLines << Line{{{"ValueName", QStringLiteral("Hosszú_nevű_mérőpont_%1").arg(i)}},
                               series(1600000000, {i, i + 1})};
        TDBChart *c = draw({}, chartLines);
        const QString path = dir->filePath(QStringLiteral("page.pdf"));
        const QString error = saveChartReport(c, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSizeF page;
        const QList<PdfWord> words = pdfWords(path, page);
        for (int i = 0; i < lines; ++i) {
            const QString name = QStringLiteral("Hosszú_nevű_mérőpont_%1").arg(i);
            const QList<QRectF> at = boxesOf(words, name);
            QVERIFY2(at.size() == 2, qPrintable(name)); // the legend and the table
            QVERIFY2(QRectF(QPointF(0, 0), page).contains(at.first()), qPrintable(name));
        }
        // The window's legend is its own again: every line, with check boxes.
        int listed = 0;
        for (int i = 0; i < c->legend->itemCount(); ++i)
            listed += c->legend->item(i) != nullptr;
        QCOMPARE(listed, lines);
        QCOMPARE(c->legend->wrap(), 8);
    }

    // A page printed before any drawing tells no time window: the axis then
    // holds a range of no chart's.
    void pageBeforeDrawingTellsNoWindow()
    {
        QVERIFY2(!popplerTool("pdftotext").isEmpty(),
                 "pdftotext (poppler-utils, from scripts/setup-deps) is needed");
        const QString path = dir->filePath(QStringLiteral("undrawn.pdf"));
        const QString error = saveChartReport(tab->DBChart1, path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QSizeF page;
        const QList<PdfWord> words = pdfWords(path, page);
        QVERIFY(page.width() > page.height());
        const QRegularExpression date(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d\\.$"));
        for (const PdfWord &word : words)
            QVERIFY2(!date.match(word.text).hasMatch(), qPrintable(word.text));
    }

    void reportCommandWritesThePrintedPage()
    {
        QVERIFY2(!popplerTool("pdftoppm").isEmpty(),
                 "pdftoppm (poppler-utils, from scripts/setup-deps) is needed");
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        addPageChart();
        const QString printed = printThroughPreview().printed;
        const QString db = core->databasePath();
        tab.reset();
        core.reset(); // the command opens the file on its own

        // The same page; the dense line is drawn from its overview, so the
        // file stays small.
        const QString report = dir->filePath(QStringLiteral("report.pdf"));
        QProcess p;
        setUpCli(p);
        p.start(cli, {"render", "--chart", "Kazán 1", "--report", report, "--db", db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
        const qint64 bytes = QFileInfo(report).size();
        QVERIFY2(bytes < 200 * 1024, qPrintable(QString::number(bytes)));
        const QImage page = rasterise(report, 60);
        QVERIFY(!page.isNull());
        QCOMPARE(page, rasterise(printed, 60));

        // A report that cannot be written: exit 1 with the reason, no file.
        const QString nowhere = dir->filePath(QStringLiteral("missing/report.pdf"));
        p.start(cli, {"render", "--chart", "Kazán 1", "--report", nowhere, "--db", db});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(error.startsWith(QStringLiteral("vantrel-cli render: nem írható: '") + nowhere
                                  + QStringLiteral("': ")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(nowhere));
    }
};

QTEST_MAIN(TestChartPage)
#include "test_chart_page.moc"
