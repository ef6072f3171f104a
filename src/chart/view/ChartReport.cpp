#include "chart/view/ChartReport.h"
#include "base/SaveFile.h"
#include "chart/ChartLogic.h"
#include "chart/view/ChartView.h"
#include "chart/view/Series.h"
#include "db/DateTime.h"
#include <QPdfWriter>
#include <cmath>
#include <vector>

namespace vantrel {

namespace {

// The page's unit: what a pixel is on a usual screen.
constexpr double kUnitsPerInch = 96;

QFont pageFont(QFont font, double points, bool bold = false)
{
    // A pixel size, unlike a point size, is taken in the painter's units:
    // the text then scales with the page, and the chart measures it as it
    // will be drawn.
    font.setPixelSize(int(std::lround(points * kUnitsPerInch / 72)));
    font.setBold(bold);
    return font;
}

// A hairline pen is one device pixel wide, a fraction of a unit on a
// printer's page: there it becomes a unit wide.
QPen pagePen(QPen pen)
{
    if (pen.widthF() == 0) {
        pen.setWidthF(1);
        pen.setCosmetic(false);
    }
    return pen;
}

// While the chart is painted on a page: page sizes for its texts, pens of
// a unit for its hairlines, and a legend of the shown lines without check
// boxes, in as many columns as fit the page's width. Everything is the
// chart's own again afterwards.
class PageStyle {
public:
    PageStyle(TDBChart *chart, double width) : m_chart(chart)
    {
        for (QCPAxis *a : chart->axisRect()->axes()) {
            m_axes.push_back({a, a->tickLabelFont(), a->labelFont(), a->basePen(), a->tickPen(),
                              a->subTickPen(), a->grid()->pen(), a->grid()->subGridPen()});
            a->setTickLabelFont(pageFont(a->tickLabelFont(), 8));
            a->setLabelFont(pageFont(a->labelFont(), 9));
            a->setBasePen(pagePen(a->basePen()));
            a->setTickPen(pagePen(a->tickPen()));
            a->setSubTickPen(pagePen(a->subTickPen()));
            a->grid()->setPen(pagePen(a->grid()->pen()));
            a->grid()->setSubGridPen(pagePen(a->grid()->subGridPen()));
        }
        QCPLegend *legend = chart->legend;
        m_legendFont = legend->font();
        m_legendPen = legend->borderPen();
        QList<QCPAbstractPlottable *> shown;
        for (int i = 0; i < legend->itemCount(); ++i)
            if (auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i))) {
                m_listed << item->plottable();
                if (item->plottable()->visible())
                    shown << item->plottable();
            }
        legend->setFont(pageFont(m_legendFont, 9));
        legend->setBorderPen(pagePen(m_legendPen));
        chart->rebuildLegend(shown, false); // on paper nothing is switched
        m_wrap = legend->wrap();
        double widest = 1;
        for (int i = 0; i < legend->itemCount(); ++i) // a cell of the last row may be empty
            if (const QCPAbstractLegendItem *item = legend->item(i))
                widest = std::max(
                    widest, double(item->minimumOuterSizeHint().width() + legend->columnSpacing()));
        const int fit = std::max(1, int(width * 0.9 / widest));
        legend->setWrap(m_wrap > 0 ? std::min(m_wrap, fit) : fit);
        legend->setFillOrder(legend->fillOrder(), true); // rearranged for the new wrap
    }
    ~PageStyle()
    {
        for (const AxisStyle &s : m_axes) {
            s.axis->setTickLabelFont(s.tickLabelFont);
            s.axis->setLabelFont(s.labelFont);
            s.axis->setBasePen(s.basePen);
            s.axis->setTickPen(s.tickPen);
            s.axis->setSubTickPen(s.subTickPen);
            s.axis->grid()->setPen(s.gridPen);
            s.axis->grid()->setSubGridPen(s.subGridPen);
        }
        m_chart->legend->setFont(m_legendFont);
        m_chart->legend->setBorderPen(m_legendPen);
        m_chart->legend->setWrap(m_wrap);
        m_chart->rebuildLegend(m_listed);
        m_chart->replot(); // laid out for its own size again
    }
    PageStyle(const PageStyle &) = delete;
    PageStyle &operator=(const PageStyle &) = delete;

private:
    struct AxisStyle {
        QCPAxis *axis;
        QFont tickLabelFont, labelFont;
        QPen basePen, tickPen, subTickPen, gridPen, subGridPen;
    };
    TDBChart *m_chart;
    std::vector<AxisStyle> m_axes;
    QFont m_legendFont;
    QPen m_legendPen;
    int m_wrap = 0;
    QList<QCPAbstractPlottable *> m_listed;
};

// One line of the statistics table: the figures of the panel under the
// chart, in chart order, for the lines that have samples.
struct StatisticsRow {
    QString name;
    QColor color;
    QString figures[3]; // maximum, average, minimum
};

QList<StatisticsRow> statisticsRows(TDBChart *chart)
{
    QList<StatisticsRow> rows;
    for (int i = 0; i < chart->plottableCount(); ++i) {
        QCPAbstractPlottable *p = chart->plottable(i);
        const SeriesFields *f = fieldsOf(p);
        const LineData *samples = f && f->loaded ? f->loaded.get() : f ? f->line.get() : nullptr;
        if (!f || f->Typ != 0 || !samples || samples->empty())
            continue;
        StatisticsRow row{p->name(), p->pen().color(), {}};
        if (const SampleStats &s = samples->stats(); s.count > 0) { // else the figures stay empty
            row.figures[0] = formatMinMax(s.maximum);
            row.figures[1] = formatMinMax(s.mean);
            row.figures[2] = formatMinMax(s.minimum);
        }
        rows << row;
    }
    return rows;
}

// The captions of the figures, as the panel under the chart has them.
const char *const kFigureCaptions[] = {"Max", "Átlag", "Min"};

// The statistics under the chart: a header and a row per line; rows that do
// not fit under each other go on in blocks side by side. A block is as wide
// as its longest name and figures need, or its share of the page.
class StatisticsTable {
public:
    StatisticsTable(QList<StatisticsRow> rows, const QFont &font, double maxHeight)
        : m_rows(std::move(rows)), m_font(font), m_bold(font)
    {
        m_bold.setBold(true);
        const QFontMetricsF bold(m_bold), plain(m_font);
        m_rowHeight = plain.height() * 1.45;
        m_pad = m_rowHeight * 0.4;
        m_swatch = m_rowHeight * 0.45;
        m_nameWidth = bold.horizontalAdvance(QStringLiteral("Graf"));
        for (const char *caption : kFigureCaptions)
            m_figureWidth =
                std::max(m_figureWidth, bold.horizontalAdvance(QString::fromUtf8(caption)));
        for (const StatisticsRow &r : m_rows) {
            m_nameWidth = std::max(m_nameWidth, plain.horizontalAdvance(r.name));
            for (const QString &f : r.figures)
                m_figureWidth = std::max(m_figureWidth, plain.horizontalAdvance(f));
        }
        m_figureWidth += 2 * m_pad;
        if (m_rows.isEmpty())
            return;
        const int fit = std::max(1, int(maxHeight / m_rowHeight) - 1);
        const int blocks = int((m_rows.size() + fit - 1) / fit);
        m_perBlock = int((m_rows.size() + blocks - 1) / blocks);
    }
    double height() const { return m_rows.isEmpty() ? 0 : (m_perBlock + 1) * m_rowHeight; }

    void paint(QPainter &painter, const QRectF &area) const
    {
        if (m_rows.isEmpty())
            return;
        const int blocks = int((m_rows.size() + m_perBlock - 1) / m_perBlock);
        const double gap = m_rowHeight * 1.5;
        const double natural = m_pad + m_swatch + m_pad + m_nameWidth + 3 * m_figureWidth;
        const double width = std::min(natural, (area.width() - gap * (blocks - 1)) / blocks);
        for (int b = 0; b < blocks; ++b)
            paintBlock(painter,
                       QRectF(area.left() + b * (width + gap), area.top(), width, height()),
                       m_rows.mid(b * m_perBlock, m_perBlock));
    }

private:
    void paintBlock(QPainter &painter, const QRectF &area, const QList<StatisticsRow> &rows) const
    {
        const double nameLeft = area.left() + m_pad + m_swatch + m_pad;
        const double nameWidth = std::max(0.0, area.right() - 3 * m_figureWidth - nameLeft);
        const auto figureRect = [&](int column, double top) {
            return QRectF(area.right() - (3 - column) * m_figureWidth, top, m_figureWidth - m_pad,
                          m_rowHeight);
        };
        painter.save();
        painter.setPen(Qt::black);
        painter.setFont(m_bold);
        const double top = area.top();
        painter.drawText(QRectF(nameLeft, top, nameWidth, m_rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Graf"));
        for (int c = 0; c < 3; ++c)
            painter.drawText(figureRect(c, top), Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromUtf8(kFigureCaptions[c]));
        painter.setFont(m_font);
        const QFontMetricsF plain(m_font);
        for (int i = 0; i < rows.size(); ++i) {
            const StatisticsRow &r = rows[i];
            const double y = top + (i + 1) * m_rowHeight;
            if (i % 2 == 1)
                painter.fillRect(QRectF(area.left(), y, area.width(), m_rowHeight),
                                 QColor(244, 244, 244));
            painter.fillRect(
                QRectF(area.left() + m_pad, y + (m_rowHeight - m_swatch) / 2, m_swatch, m_swatch),
                r.color);
            painter.drawText(QRectF(nameLeft, y, nameWidth, m_rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             plain.elidedText(r.name, Qt::ElideMiddle, nameWidth));
            for (int c = 0; c < 3; ++c)
                painter.drawText(figureRect(c, y), Qt::AlignRight | Qt::AlignVCenter, r.figures[c]);
        }
        painter.setPen(QPen(QColor(150, 150, 150), 0.75));
        const double headerBottom = top + m_rowHeight;
        const double bottom = top + (rows.size() + 1) * m_rowHeight;
        painter.drawLine(QLineF(area.left(), headerBottom, area.right(), headerBottom));
        painter.drawLine(QLineF(area.left(), bottom, area.right(), bottom));
        painter.restore();
    }

    QList<StatisticsRow> m_rows;
    QFont m_font, m_bold;
    double m_rowHeight = 0, m_pad = 0, m_swatch = 0, m_nameWidth = 0, m_figureWidth = 0;
    int m_perBlock = 1;
};

} // namespace

void setUpReportPage(QPagedPaintDevice *device)
{
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
}

bool paintReport(TDBChart *chart, QPaintDevice *device)
{
    QCPPainter painter;
    if (!painter.begin(device))
        return false;
    // A vector page: nothing is shifted by half a unit for antialiasing,
    // and a line goes as one polyline, not as pixel-sized pieces.
    painter.setMode(QCPPainter::pmVectorized);
    const double scale = device->logicalDpiX() / kUnitsPerInch;
    painter.scale(scale, scale);
    const QRectF page(0, 0, device->width() / scale, device->height() / scale);

    const QFont base = chart->font();
    const QFont titleFont = pageFont(base, 14, true), windowFont = pageFont(base, 10);
    const QFontMetricsF titleMetrics(titleFont), windowMetrics(windowFont);
    const QCPRange shown = chart->xAxis->range();
    const QString format = QStringLiteral("yyyy.MM.dd. HH:mm:ss");
    // Before a drawing the axis holds no window of the chart's: none is told.
    const QString window = chart->plottableCount() == 0
                               ? QString()
                               : formatDays(daysOfKey(shown.lower), format) + QStringLiteral(" – ")
                                     + formatDays(daysOfKey(shown.upper), format);
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    QRectF line(page.left(), page.top(), page.width(), titleMetrics.height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(chart->title, Qt::ElideRight, line.width()));
    painter.setFont(windowFont);
    line = QRectF(page.left(), line.bottom(), page.width(), windowMetrics.height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, window);
    // The times are the logs' own, shifted from UTC by a fixed hour by the
    // devices, never to a time zone: the page says so where it tells times.
    if (!window.isEmpty())
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Időpontok: a naplók ideje (UTC+1)"));
    const double gap = windowMetrics.height() * 0.6;

    const StatisticsTable table(statisticsRows(chart), pageFont(base, 8), page.height() * 0.4);
    const double tableTop = page.bottom() - table.height();
    const QRect chartArea = QRectF(page.left(), line.bottom() + gap, page.width(),
                                   tableTop - gap - (line.bottom() + gap))
                                .toRect();
    {
        const PageStyle style(chart, chartArea.width());
        painter.save();
        painter.translate(chartArea.topLeft());
        chart->toPainter(&painter, chartArea.width(), std::max(1, chartArea.height()));
        painter.restore();
    }
    table.paint(painter, QRectF(page.left(), tableTop, page.width(), table.height()));
    return painter.end();
}

QString saveChartReport(TDBChart *chart, const QString &path)
{
    return saveFile(path, [chart](QIODevice &out) {
        QPdfWriter writer(&out);
        writer.setResolution(1200);
        writer.setTitle(chart->title);
        setUpReportPage(&writer);
        return paintReport(chart, &writer) ? QString()
                                           : QStringLiteral("the page could not be painted");
    });
}

} // namespace vantrel
