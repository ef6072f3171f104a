#include "chart/view/ChartView.h"

namespace vantrel {

namespace {

// A legend entry with a check box in front of the series' icon.
class CheckLegendItem : public QCPPlottableLegendItem {
public:
    CheckLegendItem(QCPLegend *legend, QCPAbstractPlottable *p) : QCPPlottableLegendItem(legend, p)
    {
    }

protected:
    void draw(QCPPainter *painter) override
    {
        const QRect r = mRect;
        const int box = 11;
        QRect check(r.left(), r.center().y() - box / 2, box, box);
        painter->save();
        painter->setPen(QPen(mParentLegend->textColor(), 0));
        painter->setBrush(Qt::white);
        painter->drawRect(check);
        if (mPlottable->visible()) {
            painter->setPen(QPen(Qt::black, 2));
            painter->drawLine(QLineF(check.left() + 2, check.center().y(), check.center().x() - 1,
                                     check.bottom() - 2));
            painter->drawLine(QLineF(check.center().x() - 1, check.bottom() - 2, check.right() - 2,
                                     check.top() + 2));
        }
        painter->restore();
        painter->translate(box + 4, 0);
        QCPPlottableLegendItem::draw(painter);
        painter->translate(-(box + 4), 0);
    }
    QSize minimumOuterSizeHint() const override
    {
        return QCPPlottableLegendItem::minimumOuterSizeHint() + QSize(15, 0);
    }
};

} // namespace

// The back wall and floor of the depth view.
class DepthWalls : public QCPLayerable {
public:
    DepthWalls(TDBChart *chart) : QCPLayerable(chart, QStringLiteral("background")), m_chart(chart)
    {
    }
    int depth = 0;

protected:
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override
    {
        painter->setAntialiasing(false);
    }
    void draw(QCPPainter *painter) override
    {
        if (!m_chart->view3D())
            return;
        const QRect r = m_chart->axisRect()->rect();
        const QPointF d = SeriesView::depthOffset(std::max(1, depth));
        const QBrush brush = m_chart->axisRect()->backgroundBrush();
        const QColor bg = brush.style() != Qt::NoBrush ? brush.color()
                                                       : m_chart->palette().color(QPalette::Window);
        painter->setPen(QPen(bg.darker(140), 0));
        painter->setBrush(bg.darker(112));
        painter->drawRect(QRectF(r).translated(d)); // back wall
        QPolygonF floor;
        floor << r.bottomLeft() << r.bottomRight() << QPointF(r.bottomRight()) + d
              << QPointF(r.bottomLeft()) + d;
        painter->setBrush(bg.darker(125));
        painter->drawPolygon(floor);
        QPolygonF side;
        side << r.bottomLeft() << r.topLeft() << QPointF(r.topLeft()) + d
             << QPointF(r.bottomLeft()) + d;
        painter->setBrush(bg.darker(118));
        painter->drawPolygon(side);
    }

private:
    TDBChart *m_chart;
};

TDBChart::TDBChart(QWidget *parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("DBChart1"));
    setCursor(Qt::CrossCursor);
    setPlottingHint(QCP::phFastPolylines, true);
    setPlottingHint(QCP::phCacheLabels, true);
    // Once the layout tells the view's pixel columns, the lines find their
    // points side by side.
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        ++m_seriesView.paintRound;
        prepareViews(this, m_seriesView);
    });
    plotLayout()->setMargins(QMargins(30, 10, 20, 20));

    m_timeTicks = std::make_shared<TimeAxisTicks>(xAxis);
    xAxis->setTicker(QSharedPointer<TimeAxisTicker>::create(m_timeTicks));
    xAxis->setTickLabelRotation(90);
    xAxis->setNumberFormat(QStringLiteral("g"));
    yAxis2->setVisible(true);
    yAxis2->setTickLabels(true);
    for (QCPAxis *a : {xAxis, yAxis, xAxis2, yAxis2}) {
        a->setBasePen(Qt::NoPen); // axis lines hidden
        a->grid()->setPen(QPen(QColor(160, 160, 160), 0, Qt::DotLine));
    }
    yAxis2->grid()->setVisible(true);
    yAxis2->grid()->setPen(QPen(QColor(192, 220, 192), 0, Qt::DotLine));
    m_dateRow = addDateRow(xAxis, m_timeTicks);

    legend->setVisible(false); // until a drawing lists series in it
    hideAxisLabels();          // and gives the axes their ranges
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(8);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignHCenter);
    legend->setBrush(QColor(255, 255, 255, 200));

    m_walls = new DepthWalls(this);
    setSelectionRectMode(QCP::srmCustom);
    // The zoom rectangle takes every press it is allowed to start on, before
    // a legend click would be recorded: a press on a legend entry starts no
    // rectangle and shows or hides the entry's series at once.
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent *e) {
        QCPPlottableLegendItem *item = legendItemAt(e->pos());
        setSelectionRectMode(item ? QCP::srmNone : QCP::srmCustom);
        if (item && e->button() == Qt::LeftButton) {
            item->plottable()->setVisible(!item->plottable()->visible());
            replot();
            Q_EMIT seriesToggled(item->plottable());
        }
    });
    connect(yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange &r) {
                if (m_mirror)
                    yAxis2->setRange(r);
            });
    // Every view, whatever changed it, gets value axes that fit it.
    connect(this, &QCustomPlot::beforeReplot, this, &TDBChart::fitValueAxes);
    connect(this, &QCustomPlot::afterReplot, this, &TDBChart::tellViewChanged);
}

QCPPlottableLegendItem *TDBChart::legendItemAt(const QPoint &pos) const
{
    if (!legend->realVisibility())
        return nullptr;
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i));
        if (item && item->realVisibility() && item->outerRect().contains(pos))
            return item;
    }
    return nullptr;
}

void TDBChart::setTimeLabelPattern(const QString &pattern)
{
    xAxis->ticker().staticCast<TimeAxisTicker>()->setLabelPattern(pattern);
}

void TDBChart::updateLayout()
{
    // The date row is drawn as the time axis' labels are, and with them.
    m_dateRow->setTickLabelFont(xAxis->tickLabelFont());
    m_dateRow->setTickLabelColor(xAxis->tickLabelColor());
    m_dateRow->setTickLabels(xAxis->visible() && xAxis->tickLabels());
    const int asked = m_timeTicks->asked();
    QCustomPlot::updateLayout();
    // The time axis places its ticks by its length, which the layout reads
    // before it sets it: after a change of size (a resize, a printed page)
    // once more, with the length now set. The ticks take no part in the
    // length, so once is enough.
    if (m_timeTicks->asked() != asked && m_timeTicks->placedFor() != axisRect()->width())
        QCustomPlot::updateLayout();
}

void TDBChart::setView3D(bool on)
{
    m_seriesView.depth = on;
    // Leave room for the depth of the series behind the front one.
    const int depth = on ? std::max(1, plottableCount()) * SeriesView::kDepthStep : 0;
    axisRect()->setMinimumMargins(QMargins(0, depth, depth, 0));
}

void TDBChart::setRightMirrorsLeft(bool on)
{
    m_mirror = on;
    if (on)
        yAxis2->setRange(yAxis->range());
}

void TDBChart::rebuildLegend(const QList<QCPAbstractPlottable *> &listed, bool checkBoxes)
{
    legend->clearItems();
    for (QCPAbstractPlottable *p : listed)
        legend->addItem(checkBoxes ? new CheckLegendItem(legend, p)
                                   : new QCPPlottableLegendItem(legend, p));
    legend->setVisible(!listed.isEmpty()); // no empty frame over an empty chart
}

void TDBChart::finishDrawing()
{
    // Series further back in the depth view are drawn first.
    int n = plottableCount();
    for (int i = 0; i < n; ++i)
        if (int *d = depthOf(plottable(i)))
            *d = m_seriesView.depth ? n - 1 - i : 0;
    m_walls->depth = n;
    setView3D(m_seriesView.depth);
    const auto fixed = [](QCPAxis *axis, bool automatic) {
        return automatic ? std::nullopt
                         : std::optional(ValueRange{axis->range().lower, axis->range().upper});
    };
    m_fixedLeft = fixed(yAxis, leftAutomatic);
    m_fixedRight = fixed(yAxis2, rightAutomatic);
    m_zoomLeft.reset();
    m_zoomRight.reset();
    m_homeX = xAxis->range();
    m_homeTimeLabels = xAxis->tickLabels();
    m_drawn = true;
    fitValueAxes();
    Q_EMIT drawingFinished();
}

void TDBChart::hideAxisLabels()
{
    m_drawn = false;
    for (QCPAxis *axis : {xAxis, yAxis, yAxis2})
        axis->setTickLabels(false);
}

namespace {

LineShape shapeOf(const QCPAbstractPlottable *series)
{
    if (qobject_cast<const TMyBarSeries *>(series))
        return LineShape::Points;
    if (const auto *line = qobject_cast<const TMyLineSeries *>(series); line && line->stairs())
        return line->invertedStairs() ? LineShape::InvertedStairs : LineShape::Stairs;
    return LineShape::Line;
}

} // namespace

AxisValues TDBChart::axisValues(QCPAxis *axis, const KeySpan &keys, bool automatic,
                                const std::optional<ValueRange> &fixed)
{
    AxisValues values;
    if (!automatic && fixed) {
        values.fixed = fixed;
        return values;
    }
    // A drawn series counts, an emphasis band too: an axis that left out
    // what it draws would draw it off the chart.
    for (int i = 0; i < plottableCount(); ++i) {
        auto *s = qobject_cast<TSampleSeries *>(plottable(i));
        if (!s || s->valueAxis() != axis || !s->visible() || !s->line
            || qobject_cast<TMyPieSeries *>(s))
            continue;
        // The line's own values and times, shifted as it is drawn.
        const LineShift moved = s->shift();
        if (const SampleStats &st = s->line->stats(); st.count > 0) {
            values.overall.add(moved.shownValue(st.minimum));
            values.overall.add(moved.shownValue(st.maximum));
        }
        SampleOverview::Columns columns;
        std::size_t inView = 0;
        if (s->viewColumns(columns))
            values.inView.merge(moved.shown(
                shownValues(s->line->viewPoints(columns, inView), moved.own(keys), shapeOf(s))));
    }
    return values;
}

void TDBChart::fitValueAxes()
{
    if (!m_drawn)
        return;
    if (m_zoomLeft && m_zoomRight) { // the values a rectangle zoom chose stay
        yAxis->setRange(m_zoomLeft->minimum, m_zoomLeft->maximum);
        yAxis2->setRange(m_zoomRight->minimum, m_zoomRight->maximum);
        return;
    }
    if (axisRect()->width() < 2)
        updateLayout(); // never laid out: the view has no pixel columns yet
    // The lines' points of the view, on all cores; the paint that follows
    // finds them at hand.
    prepareViews(this, m_seriesView);
    const KeySpan keys{xAxis->range().lower, xAxis->range().upper};
    const FittedAxes fitted =
        vantrel::fitValueAxes(axisValues(yAxis, keys, leftAutomatic, m_fixedLeft),
                              axisValues(yAxis2, keys, rightAutomatic, m_fixedRight), m_mirror);
    for (const auto &[axis, range] : {std::pair{yAxis, fitted.left}, {yAxis2, fitted.right}}) {
        if (range)
            axis->setRange(range->minimum, range->maximum);
        axis->setTickLabels(range.has_value());
    }
}

ChartViewState TDBChart::view() const
{
    return {{xAxis->range().lower, xAxis->range().upper}, m_zoomLeft, m_zoomRight};
}

ChartViewState TDBChart::fullView() const { return {{m_homeX.lower, m_homeX.upper}, {}, {}}; }

void TDBChart::showView(const ChartViewState &view)
{
    xAxis->setRange(view.keys.lower, view.keys.upper);
    // A window never set leaves the full view without time labels; any
    // other span (a zoom, a day opened from elsewhere) is real time.
    if (m_drawn)
        xAxis->setTickLabels(m_homeTimeLabels || !(view.keys == fullView().keys));
    m_zoomLeft = view.left;
    m_zoomRight = view.right;
    replot();
}

void TDBChart::showFullView() { showView(fullView()); }

void TDBChart::tellViewChanged()
{
    const std::optional<KeySpan> shown =
        m_drawn ? std::optional(KeySpan{xAxis->range().lower, xAxis->range().upper}) : std::nullopt;
    if (shown == m_told)
        return;
    m_told = shown;
    Q_EMIT viewChanged();
}

} // namespace vantrel
