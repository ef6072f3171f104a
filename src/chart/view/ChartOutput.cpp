/*
 * Writes the drawn chart out, as a PNG picture, a one-page PDF or CSV of its shown lines, each
 * through saveFile with a writer that returns an error text, empty on success. The shown lines are
 * the plottables whose SeriesFields have Typ 0 and a line and which are visible. CursorReadout
 * keeps a dashed vertical line and a text box on a buffered layer above the legend; each mouse
 * move rebuilds the text and repaints that layer alone. It hides when the mouse leaves the axis
 * rect or the chart, and shows itself again after a replot that moved the time under its position.
 */
#include "chart/view/ChartOutput.h"
#include "base/SaveFile.h"
#include "chart/ChartLogic.h"
#include "chart/view/ChartView.h"
#include "chart/view/Series.h"
#include "db/DateTime.h"
#include <QImageWriter>
#include <QPdfWriter>
#include <cmath>

namespace vantrel {

QList<CsvLine> shownLines(TDBChart *chart)
{
    QList<CsvLine> lines;
    for (int i = 0; i < chart->plottableCount(); ++i) {
        QCPAbstractPlottable *p = chart->plottable(i);
        const SeriesFields *f = fieldsOf(p);
        // Only visible main series that have samples are exported; each carries its shift.
        if (f && f->Typ == 0 && p->visible() && f->line)
            lines.append({p->name(), f->line.get(), f->shift()});
    }
    return lines;
}

QString saveChartPng(TDBChart *chart, const QString &path)
{
    // Painted as on screen, through the chart's buffers: the fast way for
    // wide pens over dense lines.
    chart->replot();
    // Grabbed right after a replot, so the picture matches the current view.
    const QImage picture = chart->grab().toImage();
    return saveFile(path, [&picture](QIODevice &out) {
        QImageWriter writer(&out, "PNG");
        return writer.write(picture) ? QString() : writer.errorString();
    });
}

QString saveChartPdf(TDBChart *chart, const QString &path)
{
    return saveFile(path, [chart](QIODevice &out) {
        const int width = chart->width(), height = chart->height();
        // One page the chart's size, a pixel of the chart a point of the page.
        QPdfWriter pdf(&out);
        // At 72 dpi a point is a unit, so the page, sized in points from the chart's pixels, is
        // exactly the chart's size.
        pdf.setResolution(72);
        pdf.setPageLayout(QPageLayout(
            QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        if (!painter.begin(&pdf))
            return QStringLiteral("the PDF could not be started");
        painter.setMode(QCPPainter::pmVectorized);
        // Painted at the chart's own size, so the layout is the one on screen.
        chart->toPainter(&painter, width, height);
        return painter.end() ? QString() : QStringLiteral("the PDF could not be finished");
    });
}

QString saveChartCsv(TDBChart *chart, const QString &path)
{
    // The range and the lines are taken before the file is opened, and these are what get written.
    const QCPRange range = chart->xAxis->range();
    const QList<CsvLine> lines = shownLines(chart);
    return saveFile(path, [&](QIODevice &out) {
        QString why;
        return writeChartCsv(out, lines, range.lower, range.upper, &why) ? QString() : why;
    });
}

namespace {

QString valueText(double v)
{
    // NaN or infinity marks a gap.
    if (!std::isfinite(v))
        return QStringLiteral("–"); // a break in the line
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Whole values print without decimals, for example 42.0 as "42"; below 1e15 they are whole
    // doubles that fit a qint64.
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return locale.toString(qint64(v));
    // Seven significant digits: 3.14159265 prints as "3.141593".
    return locale.toString(v, 'g', 7); // what a single-precision sample holds
}

} // namespace

CursorReadout::CursorReadout(TDBChart *chart) : QObject(chart), m_chart(chart)
{
    chart->setMouseTracking(true);
    // The read-out is placed just above the legend's layer.
    chart->addLayer(QStringLiteral("readout"), chart->layer(QStringLiteral("legend")),
                    QCustomPlot::limAbove);
    m_layer = chart->layer(QStringLiteral("readout"));
    // The layer has its own buffer, so showing and hiding the read-out repaint only this layer.
    m_layer->setMode(QCPLayer::lmBuffered); // moving the read-out repaints nothing else
    m_line = new QCPItemStraightLine(chart);
    m_line->setLayer(m_layer);
    m_line->setPen(QPen(QColor(60, 60, 60), 0, Qt::DashLine));
    m_line->setSelectable(false);
    m_text = new QCPItemText(chart);
    m_text->setLayer(m_layer);
    m_text->setClipToAxisRect(false);
    m_text->setSelectable(false);
    // Positioned in widget pixels, next to the mouse, not in axis coordinates.
    m_text->position->setType(QCPItemPosition::ptAbsolute);
    m_text->setTextAlignment(Qt::AlignLeft);
    m_text->setPadding(QMargins(5, 3, 5, 3));
    m_text->setBrush(QColor(255, 255, 255, 225));
    m_text->setPen(QPen(Qt::gray, 0));
    m_text->setColor(Qt::black);
    // Hidden until the mouse is first over the axis rect.
    m_line->setVisible(false);
    m_text->setVisible(false);
    connect(chart, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent *event) { showAt(event->pos()); });
    // A zoom or a return to the full view moves the time under the mouse.
    connect(chart, &QCustomPlot::afterReplot, this, [this] {
        // Comparing the time now under the stored position with the one shown keeps a replot that
        // leaves the view unchanged from rebuilding the text.
        if (visible() && m_chart->xAxis->pixelToCoord(m_pos.x()) != m_shownKey)
            showAt(m_pos);
    });
    chart->installEventFilter(this);
}

bool CursorReadout::visible() const { return m_text->visible(); }

QString CursorReadout::text() const { return m_text->text(); }

void CursorReadout::showAt(const QPoint &pos)
{
    const QRect area = m_chart->axisRect()->rect();
    // Outside the axis rect there is no time to read, so the read-out goes.
    if (!area.contains(pos)) {
        hide();
        return;
    }
    const double key = m_chart->xAxis->pixelToCoord(pos.x());
    const double days = daysOfKey(key);
    // Kept so that the check after a replot can tell whether the view moved under the mouse.
    m_pos = pos;
    m_shownKey = key;
    QStringList rows{formatDays(days, QStringLiteral("yyyy.MM.dd. HH:mm:ss"))};
    for (int i = 0; i < m_chart->plottableCount(); ++i) {
        QCPAbstractPlottable *p = m_chart->plottable(i);
        const SeriesFields *f = fieldsOf(p);
        if (!f || f->Typ != 0 || !p->visible() || !f->line || qobject_cast<TMyPieSeries *>(p))
            continue;
        Pick pick = Pick::Nearest;
        // A stair line holds its value from the previous sample, or from the next when its stairs
        // are inverted; other lines take the nearest sample.
        if (auto *steps = qobject_cast<TMyLineSeries *>(p); steps && steps->stairs())
            pick = steps->invertedStairs() ? Pick::Next : Pick::Previous;
        // The value drawn under the mouse: the line's own at its own time.
        const LineShift moved = f->shift();
        const std::optional<Sample> s = f->line->sampleAt(moved.ownTime(days), pick);
        rows << p->name() + QStringLiteral(": ")
                    + (s ? valueText(moved.shownValue(s->avalue)) : QStringLiteral("–"));
    }
    m_text->setText(rows.join(QLatin1Char('\n')));
    // A straight line through two points at the same key is vertical across the whole axis rect.
    m_line->point1->setCoords(key, 0);
    m_line->point2->setCoords(key, 1);
    // Beside the cursor, on the side with more room.
    const bool left = pos.x() > area.center().x(), above = pos.y() > area.center().y();
    m_text->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft)
                                 | (above ? Qt::AlignBottom : Qt::AlignTop));
    m_text->position->setCoords(pos.x() + (left ? -12 : 12), pos.y() + (above ? -12 : 12));
    m_line->setVisible(true);
    m_text->setVisible(true);
    m_layer->replot();
}

void CursorReadout::hide()
{
    // Already hidden: no needless repaint.
    if (!m_text->visible())
        return;
    m_line->setVisible(false);
    m_text->setVisible(false);
    m_layer->replot();
}

bool CursorReadout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_chart && event->type() == QEvent::Leave)
        hide();
    // Never consumed, so the chart still receives Leave.
    return false;
}

} // namespace vantrel
