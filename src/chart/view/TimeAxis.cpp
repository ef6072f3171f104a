#include "chart/view/TimeAxis.h"
#include "chart/ChartLogic.h"
#include <QFontMetricsF>
#include <optional>

namespace vantrel {

const QVector<TimeTick> &TimeAxisTicks::ticks(const QCPRange &range)
{
    ++m_asked;
    if (!m_axis)
        return m_ticks;
    const int length = m_axis->orientation() == Qt::Horizontal ? m_axis->axisRect()->width()
                                                               : m_axis->axisRect()->height();
    const QFont font = m_axis->tickLabelFont();
    if (range == m_range && length == m_length && font == m_font && m_pattern == m_placedPattern)
        return m_ticks;
    m_range = range;
    m_length = length;
    m_font = font;
    m_placedPattern = m_pattern;
    // The font is measured as it is drawn: the printed page gives its axes
    // fonts sized in the page's units, in which it lays out the axes too.
    const QFontMetricsF metrics(font);
    TimeAxisSpace space;
    space.length = length;
    space.tickSpacing = metrics.height() * 1.5; // labels on end, half a line apart
    space.dateWidth = [metrics](const QString &text) { return metrics.horizontalAdvance(text); };
    space.dateGap = metrics.height();
    m_ticks = placeTimeTicks(range.lower, range.upper, m_pattern, space);
    return m_ticks;
}

TimeAxisTicker::TimeAxisTicker(std::shared_ptr<TimeAxisTicks> ticks) : m_ticks(std::move(ticks))
{
    setDateTimeSpec(Qt::UTC); // keys are wall-clock seconds already
    setLabelPattern(m_ticks->pattern());
}

void TimeAxisTicker::setLabelPattern(const QString &pattern)
{
    m_ticks->setPattern(pattern);
    setDateTimeFormat(qtTimeFormat(pattern));
}

namespace {

// Fills a ticker's ticks and labels with the placed ticks that have a label
// for it: the time axis takes every tick, the date row those with a date.
template<typename Label>
void fillTicks(const QVector<TimeTick> &placed, QVector<double> &ticks, QVector<double> *subTicks,
               QVector<QString> *tickLabels, Label labelOf)
{
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();
    for (const TimeTick &t : placed) {
        const std::optional<QString> label = labelOf(t);
        if (!label)
            continue;
        ticks << double(t.key);
        if (tickLabels)
            *tickLabels << *label;
    }
}

} // namespace

void TimeAxisTicker::generate(const QCPRange &range, const QLocale &, QChar, int,
                              QVector<double> &ticks, QVector<double> *subTicks,
                              QVector<QString> *tickLabels)
{
    fillTicks(m_ticks->ticks(range), ticks, subTicks, tickLabels,
              [](const TimeTick &t) { return std::optional<QString>(t.label); });
}

void DateRowTicker::generate(const QCPRange &range, const QLocale &, QChar, int,
                             QVector<double> &ticks, QVector<double> *subTicks,
                             QVector<QString> *tickLabels)
{
    fillTicks(m_ticks->ticks(range), ticks, subTicks, tickLabels, [](const TimeTick &t) {
        return t.date.isEmpty() ? std::nullopt : std::optional<QString>(t.dateRowText());
    });
}

QCPAxis *addDateRow(QCPAxis *timeAxis, std::shared_ptr<TimeAxisTicks> ticks)
{
    QCPAxis *row = timeAxis->axisRect()->addAxis(QCPAxis::atBottom);
    row->setTicker(QSharedPointer<DateRowTicker>::create(std::move(ticks)));
    row->setBasePen(Qt::NoPen);
    // An axis draws its labels with its tick marks: marks of no length.
    row->setTickLength(0, 0);
    row->setTickPen(Qt::NoPen);
    row->setSubTicks(false);
    row->grid()->setVisible(false);
    row->setTickLabelRotation(0);
    row->setTickLabelPadding(2);
    row->setPadding(2);
    row->setRange(timeAxis->range());
    QObject::connect(timeAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), row,
                     qOverload<const QCPRange &>(&QCPAxis::setRange));
    return row;
}

} // namespace vantrel
