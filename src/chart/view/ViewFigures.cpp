#include "chart/view/ViewFigures.h"
#include "chart/ChartLogic.h"
#include "chart/view/ChartView.h"
#include <QTimer>

namespace vantrel {

namespace {
enum Row { Maximum = 2, AvgValue = 3, Minimum = 4 };
}

ViewFigures::ViewFigures(TDBChart *chart, QAbstractItemModel *panel, QObject *parent)
    : QIdentityProxyModel(parent), m_chart(chart)
{
    setSourceModel(panel);
    connect(chart->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            &ViewFigures::schedule);
    // A drawing makes the records anew, with the chart's new series.
    connect(panel, &QAbstractItemModel::modelReset, this, [this] {
        m_figures.clear();
        schedule();
    });
}

void ViewFigures::showSpan(bool on)
{
    if (on == m_shown)
        return;
    m_shown = on;
    m_figures.clear();
    if (on)
        update();
    else if (columnCount() > 0)
        Q_EMIT dataChanged(index(Maximum, 0), index(Minimum, columnCount() - 1));
}

void ViewFigures::schedule()
{
    if (!m_shown || m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (m_shown)
            update();
    });
}

// The lines in the order the panel's records were made of the chart's
// series, by the same rule: every series of a line with rows, an emphasis
// companion beside its line. Once the chart's series are removed (another
// chart chosen) the records stay until the next drawing, without figures of
// a span.
void ViewFigures::update()
{
    std::vector<ShiftedLine> lines; // the span's figures are those of the lines as drawn
    for (int i = 0; i < m_chart->plottableCount(); ++i)
        if (const SeriesFields *f = fieldsOf(m_chart->plottable(i));
            f && f->line && !f->line->empty())
            lines.push_back({f->line.get(), f->shift()});
    m_figures.clear();
    if (int(lines.size()) == columnCount()) {
        // The view's ends come from date-times counted in days, which miss
        // a log's whole second by a few microseconds back in seconds: a row
        // that close to an end is in view, as the chart draws it.
        constexpr double kRounding = 1e-3;
        const QCPRange span = m_chart->xAxis->range();
        m_figures = shownFigures(lines, span.lower - kRounding, span.upper + kRounding);
    }
    if (columnCount() > 0)
        Q_EMIT dataChanged(index(Maximum, 0), index(Minimum, columnCount() - 1));
}

QVariant ViewFigures::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (!m_shown || role != Qt::DisplayRole || row < Maximum || row > Minimum)
        return QIdentityProxyModel::data(index, role);
    const std::size_t column = std::size_t(index.column());
    if (column >= m_figures.size() || m_figures[column].empty())
        return QString();
    const SpanFigures &f = m_figures[column];
    return formatMinMax(row == Maximum ? f.highest : row == Minimum ? f.lowest : f.mean());
}

} // namespace vantrel
