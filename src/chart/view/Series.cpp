#include "chart/view/Series.h"
#include "base/Parallel.h"
#include "chart/ChartLogic.h"
#include "chart/PixelCover.h"
#include <algorithm>
#include <cmath>

namespace vantrel {

QCPRange TSampleSeries::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    QCPRange range;
    foundRange = line && line->keyRange(range.lower, range.upper);
    const LineShift moved = shift();
    return foundRange ? QCPRange(moved.shownKey(range.lower), moved.shownKey(range.upper)) : range;
}

QCPRange TSampleSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const
{
    foundRange = line && line->stats().count > 0;
    const LineShift moved = shift();
    return foundRange ? QCPRange(moved.shownValue(line->stats().minimum),
                                 moved.shownValue(line->stats().maximum))
                      : QCPRange();
}

// In the 3D view each series sits one step further back than the one in
// front of it, and its clip follows it there.
void TSampleSeries::draw(QCPPainter *painter)
{
    if (!view || !view->depth || depth == 0) {
        drawSeries(painter);
        return;
    }
    painter->save();
    painter->translate(SeriesView::depthOffset(depth));
    drawSeries(painter);
    painter->restore();
}

QRect TSampleSeries::clipRect() const
{
    QRect clip = QCPAbstractPlottable::clipRect();
    if (view && view->depth && depth != 0)
        clip.translate(SeriesView::depthOffset(depth).toPoint());
    return clip;
}

void TSampleSeries::applyDefaultAntialiasingHint(QCPPainter *painter) const
{
    applyAntialiasingHint(painter, m_smooth, QCP::aePlottables);
}

bool TSampleSeries::viewColumns(SampleOverview::Columns &columns) const
{
    QCPAxis *x = mKeyAxis.data();
    if (!line || !x || !mValueAxis || x->range().size() <= 0)
        return false;
    const QCPRange view = x->range();
    columns.keyLo = view.lower;
    columns.keyHi = view.upper;
    columns.x0 = x->coordToPixel(view.lower);
    columns.scale = (x->coordToPixel(view.upper) - columns.x0) / view.size();
    columns.width = std::max(1, x->axisRect()->width());
    columns = shift().own(columns);
    return true;
}

void TSampleSeries::viewPoints(QVector<QPointF> &points)
{
    points.clear();
    SampleOverview::Columns columns;
    if (!viewColumns(columns))
        return;
    QCPAxis *x = mKeyAxis.data(), *y = mValueAxis.data();
    std::size_t inView = 0;
    const std::vector<SampleOverview::Point> &kept = line->viewPoints(columns, inView);
    m_smooth = inView <= std::size_t(columns.width);
    points.reserve(qsizetype(kept.size()));
    const LineShift moved = shift();
    for (const SampleOverview::Point &own : kept) {
        const SampleOverview::Point p = moved.shown(own);
        // A gap keeps its time: a stair holds the value before it up to there.
        points.append(QPointF(x->coordToPixel(p.key),
                              std::isfinite(p.value) ? y->coordToPixel(p.value) : qQNaN()));
    }
}

void TMyLineSeries::linePoints(QVector<QPointF> &points)
{
    viewPoints(points);
    if (!m_stairs || points.isEmpty())
        return;
    // Stairs hold the value until the next sample; inverted stairs rise at
    // the previous sample's time and hold from there.
    QVector<QPointF> steps(points.size() * 2);
    QPointF previous = points.front();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF &p = points[i];
        steps[2 * i] = m_inverted ? QPointF(previous.x(), p.y()) : QPointF(p.x(), previous.y());
        steps[2 * i + 1] = p;
        previous = p;
    }
    points.swap(steps);
}

void TMyLineSeries::drawSeries(QCPPainter *painter)
{
    QVector<QPointF> points;
    linePoints(points);
    if (points.isEmpty())
        return;

    // The fill runs down to the value 0, one polygon per unbroken stretch.
    if (mBrush.style() != Qt::NoBrush && mBrush.color().alpha() != 0) {
        applyFillAntialiasingHint(painter);
        painter->setPen(Qt::NoPen);
        painter->setBrush(mBrush);
        const double base = mValueAxis->coordToPixel(0);
        for (qsizetype from = 0; from < points.size();) {
            qsizetype to = from;
            while (to < points.size() && !qIsNaN(points[to].y()))
                ++to;
            if (to - from > 1) {
                QPolygonF area;
                area.reserve(to - from + 2);
                area << QPointF(points[from].x(), base);
                area.append(points.mid(from, to - from));
                area << QPointF(points[to - 1].x(), base);
                painter->drawPolygon(area);
            }
            from = to + 1;
        }
    }
    if (mPen.style() != Qt::NoPen && mPen.color().alpha() != 0) {
        applyDefaultAntialiasingHint(painter);
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        drawPolyline(painter, points);
    }
}

namespace {

// How a pen strokes a line in the painter's present state.
struct StrokeMode {
    bool segments; // separate lines, else a polyline per unbroken stretch
    bool whole;    // points on whole pixels
    bool fill;     // vertical spans filled as rectangles
    int width;     // pixels across
};

StrokeMode strokeMode(const QCPPainter *painter, const QCustomPlot *plot)
{
    StrokeMode m;
    // Solid lines go as separate segments in one call: the stroker's cost of
    // one long polyline with a wide pen grows far faster than its length, and
    // antialiasing costs several times more. Dashes need the polyline to
    // keep their pattern.
    m.segments = plot->plottingHints().testFlag(QCP::phFastPolylines)
                 && painter->pen().style() == Qt::SolidLine
                 && !painter->modes().testFlag(QCPPainter::pmVectorized)
                 && !painter->modes().testFlag(QCPPainter::pmNoCaching);
    // Without antialiasing points land on whole pixels, as QCustomPlot puts them.
    m.whole = !painter->antialiasing();
    // An opaque solid pen's vertical strokes are filled as rectangles the
    // pen's width across: the same pixels but for the ends, without the
    // stroker. Half-transparent pens keep their strokes, which blend each
    // pixel once.
    m.fill = m.whole && m.segments && painter->pen().color().alpha() == 255
             && painter->pen().brush().style() == Qt::SolidPattern;
    m.width = std::max(1, painter->pen().width());
    return m;
}

// A 1 px pen looks the same as a cosmetic one and draws much faster.
void useDrawnPen(QCPPainter *painter, const QPen &pen)
{
    QPen drawn = pen;
    if (!painter->modes().testFlag(QCPPainter::pmVectorized) && qFuzzyCompare(pen.widthF(), 1.0))
        drawn.setWidth(0);
    painter->setPen(drawn);
}

// An unbroken stretch [from, to) of a line on whole pixels, column by
// column: the points of a pixel column and the step in from the column
// before make one vertical span. Only steps across several columns stay
// slanted lines.
void denseStrokes(const QVector<QPointF> &points, qsizetype from, qsizetype to, const StrokeMode &m,
                  QVector<QLineF> &lines, QVector<QRect> &rects)
{
    const auto at = [&](qsizetype i) { return QPointF(points[i].toPoint()); };
    QPointF previous;
    for (qsizetype i = from; i < to;) {
        const QPointF a = at(i);
        double top = a.y(), bottom = a.y();
        qsizetype j = i + 1;
        for (; j < to && at(j).x() == a.x(); ++j) {
            top = std::min(top, at(j).y());
            bottom = std::max(bottom, at(j).y());
        }
        const bool adjacent = i > from && a.x() - previous.x() <= 1;
        if (adjacent) {
            top = std::min(top, previous.y());
            bottom = std::max(bottom, previous.y());
        } else if (i > from) {
            lines << QLineF(previous, a);
        }
        // A lone point has only the steps to and from it.
        const bool stroke = adjacent || j > i + 1;
        if (stroke && m.fill)
            rects << QRect(int(a.x()) - m.width / 2, int(top) - m.width / 2, m.width,
                           int(bottom - top) + m.width);
        else if (stroke)
            lines << QLineF(a.x(), top, a.x(), bottom);
        previous = at(j - 1);
        i = j;
    }
}

// The unbroken stretches of a line: f(from, to) for each.
template<typename F> void forStretches(const QVector<QPointF> &points, F f)
{
    for (qsizetype from = 0; from < points.size();) {
        qsizetype to = from;
        while (to < points.size() && !qIsNaN(points[to].y()))
            ++to;
        f(from, to);
        from = to + 1;
    }
}

// Lines painted after this many others are not looked at for what they
// cover: the cost grows with the square of the lines, the gain does not.
constexpr int kCoverLines = 16;

} // namespace

const QVector<QRect> &TMyLineSeries::spanRects(QCPPainter *painter)
{
    const quint64 round = view ? view->paintRound : 0;
    if (round != 0 && round == m_spansRound)
        return m_spans;
    m_spansRound = round;
    QVector<QRect> &rects = m_spans;
    rects.clear();
    if (!realVisibility() || mPen.style() != Qt::SolidLine)
        return rects;
    // The view's points decide whether the line is drawn smooth: a line not
    // painted yet must find them before its hint is applied.
    QVector<QPointF> points;
    linePoints(points);
    painter->save();
    applyDefaultAntialiasingHint(painter);
    useDrawnPen(painter, mPen);
    const StrokeMode m = strokeMode(painter, mParentPlot);
    if (m.fill) {
        QVector<QLineF> lines;
        forStretches(points, [&](qsizetype from, qsizetype to) {
            denseStrokes(points, from, to, m, lines, rects);
        });
    }
    painter->restore();
    return rects;
}

QVector<QRect> TMyLineSeries::uncovered(QCPPainter *painter, const QVector<QRect> &rects)
{
    if (!view || view->depth || !layer())
        return rects; // series in depth are drawn shifted
    const QRect area = clipRect();
    PixelCover cover(area.left(), area.right());
    const QList<QCPLayerable *> painted = layer()->children();
    int looked = 0;
    for (qsizetype i = painted.indexOf(this) + 1; i < painted.size() && looked < kCoverLines; ++i)
        if (auto *later = qobject_cast<TMyLineSeries *>(painted[i])) {
            for (const QRect &r : later->spanRects(painter))
                cover.add(r);
            ++looked;
        }
    if (looked == 0)
        return rects;
    QVector<QRect> left;
    for (const QRect &r : rects)
        cover.cut(r, left);
    return left;
}

void TMyLineSeries::drawPolyline(QCPPainter *painter, const QVector<QPointF> &points)
{
    useDrawnPen(painter, painter->pen());
    const StrokeMode m = strokeMode(painter, mParentPlot);
    QVector<QLineF> lines;
    QVector<QRect> rects;
    lines.reserve(m.segments ? points.size() : 0);
    forStretches(points, [&](qsizetype from, qsizetype to) {
        if (!m.segments) {
            if (to > from)
                painter->drawPolyline(points.constData() + from, int(to - from));
        } else if (m.whole) {
            denseStrokes(points, from, to, m, lines, rects);
        } else {
            for (qsizetype i = from + 1; i < to; ++i)
                lines << QLineF(points[i - 1], points[i]);
        }
    });
    if (!lines.isEmpty())
        painter->drawLines(lines);
    if (!rects.isEmpty())
        rects = uncovered(painter, rects);
    if (!rects.isEmpty()) {
        const QPen pen = painter->pen();
        painter->setPen(Qt::NoPen);
        painter->setBrush(pen.color());
        painter->drawRects(rects);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen);
    }
}

void TMyLineSeries::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    if (mBrush.style() != Qt::NoBrush) {
        applyFillAntialiasingHint(painter);
        painter->fillRect(QRectF(rect.left(), rect.top() + rect.height() / 2.0, rect.width(),
                                 rect.height() / 3.0),
                          mBrush);
    }
    painter->setPen(mPen);
    // A little beyond the right edge, or a dashed pen loses its last dash.
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right() + 5, rect.center().y()));
}

void TMyBarSeries::drawSeries(QCPPainter *painter)
{
    QVector<QPointF> points;
    viewPoints(points);
    if (points.isEmpty())
        return;
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(mBrush);
    const double base = mValueAxis->coordToPixel(0);
    const QCPRange view = mKeyAxis->range();
    const double half = kWidth / 2 * mKeyAxis->axisRect()->width() / view.size();
    for (const QPointF &p : points)
        if (!qIsNaN(p.y()))
            painter->drawRect(
                QRectF(QPointF(p.x() - half, p.y()), QPointF(p.x() + half, base)).normalized());
}

void TMyBarSeries::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setBrush(mBrush);
    painter->setPen(mPen);
    QRectF box(0, 0, rect.width() * 0.67, rect.height() * 0.67);
    box.moveCenter(rect.center());
    painter->drawRect(box);
}

QCPRange TMyPieSeries::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    foundRange = false;
    return {};
}

QCPRange TMyPieSeries::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const
{
    foundRange = false;
    return {};
}

void TMyPieSeries::drawSeries(QCPPainter *painter)
{
    if (!line || line->empty() || !mKeyAxis)
        return;
    const double offset = shift().value();
    if (m_summed != line || m_summedOffset != offset) {
        m_summed = line;
        m_summedOffset = offset;
        // Slices of equal row counts, summed file after file.
        constexpr std::uint64_t kSlices = 100;
        const std::uint64_t per = (line->rows() + kSlices - 1) / kSlices;
        m_slices.clear();
        std::uint64_t row = 0;
        line->forEachFile(-qInf(), qInf(), [&](const SampleTable &table) {
            for (std::size_t j = 0; j < table.size(); ++j, ++row) {
                if (row % per == 0)
                    m_slices << 0;
                if (const double v = table.value(j) + offset; std::isfinite(v))
                    m_slices.back() += std::abs(v);
            }
        });
    }
    double total = 0;
    for (const double s : m_slices)
        total += s;
    if (total <= 0)
        return;
    const QRect r = mKeyAxis->axisRect()->rect();
    const int side = int(std::min(r.width(), r.height()) * 0.8);
    QRectF box(0, 0, side, side);
    box.moveCenter(r.center());
    painter->save();
    painter->setPen(QPen(Qt::black, 0));
    const QColor base =
        mBrush.color().isValid() && mBrush.style() != Qt::NoBrush ? mBrush.color() : mPen.color();
    double angle = 90 * 16;
    for (int i = 0; i < m_slices.size(); ++i) {
        const double span = m_slices[i] / total * 360 * 16;
        painter->setBrush(base.lighter(100 + (i % 5) * 12));
        painter->drawPie(box, int(angle), int(std::ceil(span)));
        angle += span;
    }
    painter->restore();
}

void TMyPieSeries::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setPen(QPen(Qt::black, 0));
    painter->setBrush(mPen.color());
    painter->drawPie(rect, 0, 270 * 16);
}

void prepareViews(QCustomPlot *plot, const SeriesView &view)
{
    std::vector<std::pair<const LineData *, SampleOverview::Columns>> views;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *s = qobject_cast<TSampleSeries *>(plot->plottable(i));
        if (s)
            s->view = &view;
        SampleOverview::Columns columns;
        if (!s || !s->realVisibility() || !s->viewColumns(columns))
            continue;
        const auto same = [&](const auto &v) { return v.first == s->line.get(); };
        if (std::none_of(views.begin(), views.end(), same))
            views.emplace_back(s->line.get(), columns);
    }
    if (views.size() > 1)
        parallelFor(views.size(), 0, [&](std::size_t i) {
            std::size_t inView = 0;
            views[i].first->viewPoints(views[i].second, inView);
        });
}

QCPAbstractPlottable *CreateSerie(int Style, QCPAxis *keyAxis, QCPAxis *valueAxis)
{
    switch (Style) {
    case 1: return new TMyAreaSeries(keyAxis, valueAxis);
    case 2: return new TMyBarSeries(keyAxis, valueAxis);
    case 3: return new TMyPieSeries(keyAxis, valueAxis);
    default: return new TMyLineSeries(keyAxis, valueAxis);
    }
}

SeriesFields *fieldsOf(QCPAbstractPlottable *s) { return qobject_cast<TSampleSeries *>(s); }

int *depthOf(QCPAbstractPlottable *s)
{
    auto *series = qobject_cast<TSampleSeries *>(s);
    return series ? &series->depth : nullptr;
}

void SetTypes(QCPAbstractPlottable *CSerie, int Typ, double Offset, double TimeOffset, int AvgType,
              int ID)
{
    if (SeriesFields *f = fieldsOf(CSerie)) {
        f->Typ = Typ;
        f->Offset = Offset;
        f->TimeOffset = TimeOffset;
        f->AvgType = AvgType;
        f->ID = ID;
    }
}

void bindSeries(QCPAbstractPlottable *series, std::shared_ptr<LineData> line)
{
    if (SeriesFields *f = fieldsOf(series))
        f->line = std::move(line);
}

int pointCount(QCPAbstractPlottable *series)
{
    auto *s = qobject_cast<TSampleSeries *>(series);
    return s ? s->pointCount() : 0;
}

} // namespace vantrel
