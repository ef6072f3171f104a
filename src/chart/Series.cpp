#include "Series.h"
#include "ChartLogic.h"
#include "ChartView.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

bool chooseDetail(QCPGraph *graph, const LineData *line);

namespace {

// Fills a point container straight from a sample table, without a
// temporary copy, and sorts it by time when the table is not. Returns the
// statistics of the table, gathered in the same pass. A value that is not a
// finite number becomes a gap (NaN) and stays out of the statistics.
template <typename Data>
class SampleContainer : public QCPDataContainer<Data> {
public:
    SampleStats fill(const SampleTable &table)
    {
        auto &d = this->mData;
        const qsizetype n = qsizetype(table.size());
        d.reserve(n);
        d.resize(n);
        this->mPreallocSize = 0;
        SampleStats st;
        Data *out = d.data();
        constexpr double inf = std::numeric_limits<double>::infinity();
        double sum = 0, hi = -inf, lo = inf;
        bool sorted = true;
        double lastKey = -inf;
        for (const Sample s : table) {
            const double key = chartKey(s.idopont);
            sorted &= key >= lastKey;
            lastKey = key;
            out->key = key;
            const double v = s.avalue;
            if (std::isfinite(v)) [[likely]] {
                out->value = v;
                sum += v;
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
                ++st.count;
            } else {
                out->value = std::numeric_limits<double>::quiet_NaN();
            }
            ++out;
        }
        if (st.count) {
            st.maximum = hi;
            st.minimum = lo;
            st.mean = sum / double(st.count);
        }
        if (!sorted)
            sortByKey(d.data(), std::size_t(n));
        return st;
    }

private:
    // Logs are in time order but for the gap fillers, each a second before
    // the sample it follows: a stable insertion pass mends that in linear
    // time. Larger disorder (a clock set back) falls back to a full sort.
    static void sortByKey(Data *d, std::size_t n)
    {
        std::size_t budget = n + 1024;
        for (std::size_t i = 1; i < n; ++i) {
            if (!(d[i].key < d[i - 1].key))
                continue;
            const Data moving = d[i];
            std::size_t j = i;
            while (j > 0 && d[j - 1].key > moving.key && budget > 0) {
                d[j] = d[j - 1];
                --j;
                --budget;
            }
            d[j] = moving;
            if (budget == 0) {
                std::stable_sort(d, d + n, [](const Data &a, const Data &b) { return a.key < b.key; });
                return;
            }
        }
    }

};

// In the 3D view each series sits one step further back than the one in
// front of it.
template <typename Draw>
void drawInDepth(QCPAbstractPlottable *series, int depth, QCPPainter *painter, Draw draw)
{
    auto *chart = qobject_cast<TDBChart *>(series->parentPlot());
    if (!chart || !chart->view3D() || depth == 0) {
        draw();
        return;
    }
    painter->save();
    painter->translate(chart->depthOffset(depth));
    draw();
    painter->restore();
}

// The clip follows a series into its place in the depth view.
QRect depthClip(const QCPAbstractPlottable *series, int depth, QRect clip)
{
    auto *chart = qobject_cast<TDBChart *>(series->parentPlot());
    if (chart && chart->view3D() && depth != 0)
        clip.translate(chart->depthOffset(depth).toPoint());
    return clip;
}

} // namespace

QRect TMyLineSeries::clipRect() const { return depthClip(this, depth, QCPGraph::clipRect()); }
QRect TMyBarSeries::clipRect() const { return depthClip(this, depth, QCPBars::clipRect()); }

void TMyLineSeries::draw(QCPPainter *painter)
{
    smooth = chooseDetail(this, line.get());
    drawInDepth(this, depth, painter, [&] { QCPGraph::draw(painter); });
}

void TMyBarSeries::draw(QCPPainter *painter)
{
    drawInDepth(this, depth, painter, [&] { QCPBars::draw(painter); });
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

void TMyPieSeries::draw(QCPPainter *painter)
{
    if (!line || line->table.empty() || !mKeyAxis)
        return;
    const SampleTable *table = &line->table;
    constexpr std::size_t kSlices = 100;
    const std::size_t n = table->size();
    const std::size_t per = (n + kSlices - 1) / kSlices;
    QVector<double> slices;
    double total = 0;
    for (std::size_t i = 0; i < n; i += per) {
        double sum = 0;
        for (std::size_t j = i; j < std::min(n, i + per); ++j)
            if (const double v = (*table)[j].avalue; std::isfinite(v))
                sum += std::abs(v);
        slices << sum;
        total += sum;
    }
    if (total <= 0)
        return;
    const QRect r = mKeyAxis->axisRect()->rect();
    const int side = int(std::min(r.width(), r.height()) * 0.8);
    QRectF box(0, 0, side, side);
    box.moveCenter(r.center());
    painter->save();
    painter->setPen(QPen(Qt::black, 0));
    const QColor base = mBrush.color().isValid() && mBrush.style() != Qt::NoBrush ? mBrush.color() : mPen.color();
    double angle = 90 * 16;
    for (int i = 0; i < slices.size(); ++i) {
        const double span = slices[i] / total * 360 * 16;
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

QCPAbstractPlottable *CreateSerie(int Style, QCPAxis *keyAxis, QCPAxis *valueAxis)
{
    switch (Style) {
    case 1: return new TMyAreaSeries(keyAxis, valueAxis);
    case 2: return new TMyBarSeries(keyAxis, valueAxis);
    case 3: return new TMyPieSeries(keyAxis, valueAxis);
    default: return new TMyLineSeries(keyAxis, valueAxis);
    }
}

SeriesFields *fieldsOf(QCPAbstractPlottable *s)
{
    if (auto *l = qobject_cast<TMyLineSeries *>(s)) return l;
    if (auto *b = qobject_cast<TMyBarSeries *>(s)) return b;
    if (auto *p = qobject_cast<TMyPieSeries *>(s)) return p;
    return nullptr; // an area series is a line series
}

int *depthOf(QCPAbstractPlottable *s)
{
    if (auto *l = qobject_cast<TMyLineSeries *>(s)) return &l->depth;
    if (auto *b = qobject_cast<TMyBarSeries *>(s)) return &b->depth;
    if (auto *p = qobject_cast<TMyPieSeries *>(s)) return &p->depth;
    return nullptr;
}

void SetTypes(QCPAbstractPlottable *CSerie, int Typ, double Offset, double TimeOffset, int AvgType, int ID)
{
    if (SeriesFields *f = fieldsOf(CSerie)) {
        f->Typ = Typ;
        f->Offset = Offset;
        f->TimeOffset = TimeOffset;
        f->AvgType = AvgType;
        f->ID = ID;
    }
}

// The overview of a line: per bucket of kBucket points its first, lowest,
// highest and last point, in time order. Drawn whenever a pixel column
// holds several buckets, it gives the same picture as the full line.
static QSharedPointer<QCPGraphDataContainer> overview(const QCPGraphDataContainer &full)
{
    auto out = QSharedPointer<QCPGraphDataContainer>::create();
    const int n = full.size();
    if (n < 8 * LineData::kBucket)
        return out;
    QVector<QCPGraphData> v;
    v.reserve(n / LineData::kBucket * 4 + 4);
    auto it = full.constBegin();
    for (int start = 0; start < n; start += LineData::kBucket) {
        const int end = std::min(n, start + LineData::kBucket);
        int lo = start, hi = start;
        for (int i = start + 1; i < end; ++i) {
            const double value = (it + i)->value;
            // A gap at the bucket's start must not hide its extremes.
            if (value < (it + lo)->value || std::isnan((it + lo)->value))
                lo = i;
            if (value > (it + hi)->value || std::isnan((it + hi)->value))
                hi = i;
        }
        int picks[4] = {start, std::min(lo, hi), std::max(lo, hi), end - 1};
        for (int k = 0; k < 4; ++k)
            if (k == 0 || picks[k] != picks[k - 1])
                v.append(*(it + picks[k]));
    }
    out->set(v, true);
    return out;
}

std::shared_ptr<LineData> prepareLine(SampleTable table)
{
    auto line = std::make_shared<LineData>();
    line->table = std::move(table);
    auto points = QSharedPointer<SampleContainer<QCPGraphData>>::create();
    line->stats = points->fill(line->table);
    line->points = points.staticCast<QCPGraphDataContainer>();
    line->overview = overview(*line->points);
    return line;
}

// Picks the full points or the overview for the part of the line in view.
// True when the view is sparse enough to be drawn antialiased: smoothing
// thousands of segments per pixel column costs far more than it shows.
bool chooseDetail(QCPGraph *graph, const LineData *line)
{
    if (!line || !graph->keyAxis())
        return true;
    const QCPRange view = graph->keyAxis()->range();
    const auto &full = *line->points;
    const int inView = int(full.findEnd(view.upper) - full.findBegin(view.lower));
    const int pixels = std::max(1, graph->keyAxis()->axisRect()->width());
    if (!line->overview->isEmpty()) {
        const auto wanted = inView > pixels * 2 * LineData::kBucket ? line->overview : line->points;
        if (graph->data() != wanted)
            graph->setData(wanted);
    }
    return inView <= pixels * 8;
}

void bindSeries(QCPAbstractPlottable *series, std::shared_ptr<LineData> line, QCPAbstractPlottable *shareWith)
{
    if (SeriesFields *f = fieldsOf(series))
        f->line = line;
    if (!line)
        return;
    if (auto *g = qobject_cast<QCPGraph *>(series)) {
        g->setData(line->points);
    } else if (auto *b = qobject_cast<QCPBars *>(series)) {
        if (auto *other = qobject_cast<QCPBars *>(shareWith)) {
            b->setData(other->data());
            return;
        }
        auto data = QSharedPointer<SampleContainer<QCPBarsData>>::create();
        data->fill(line->table);
        b->setData(data.staticCast<QCPBarsDataContainer>());
    }
}

int pointCount(QCPAbstractPlottable *series)
{
    if (auto *g = qobject_cast<QCPGraph *>(series))
        return g->dataCount();
    if (auto *b = qobject_cast<QCPBars *>(series))
        return b->dataCount();
    if (auto *p = qobject_cast<TMyPieSeries *>(series))
        return p->pointCount();
    return 0;
}

} // namespace vantrel
