#include "Series.h"
#include "ChartLogic.h"
#include "ChartView.h"
#include <algorithm>

namespace vantrel {

namespace {

// Fills a point container straight from a sample table, without a
// temporary copy, and sorts it by time when the table is not.
template <typename Data>
class SampleContainer : public QCPDataContainer<Data> {
public:
    void fill(const SampleTable &table)
    {
        auto &d = this->mData;
        d.resize(qsizetype(table.size()));
        this->mPreallocSize = 0;
        Data *out = d.data();
        for (const Sample &s : table) {
            out->key = chartKey(s.idopont);
            out->value = s.avalue;
            ++out;
        }
        const auto byKey = [](const Data &a, const Data &b) { return a.key < b.key; };
        if (!std::is_sorted(d.begin(), d.end(), byKey))
            std::stable_sort(d.begin(), d.end(), byKey);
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
QRect TMyAreaSeries::clipRect() const { return depthClip(this, depth, QCPGraph::clipRect()); }
QRect TMyBarSeries::clipRect() const { return depthClip(this, depth, QCPBars::clipRect()); }

void TMyLineSeries::draw(QCPPainter *painter)
{
    drawInDepth(this, depth, painter, [&] { QCPGraph::draw(painter); });
}

void TMyAreaSeries::draw(QCPPainter *painter)
{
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
    if (!table || table->empty() || !mKeyAxis)
        return;
    constexpr std::size_t kSlices = 100;
    const std::size_t n = table->size();
    const std::size_t per = (n + kSlices - 1) / kSlices;
    QVector<double> slices;
    double total = 0;
    for (std::size_t i = 0; i < n; i += per) {
        double sum = 0;
        for (std::size_t j = i; j < std::min(n, i + per); ++j)
            sum += std::abs((*table)[j].avalue);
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
    if (auto *a = qobject_cast<TMyAreaSeries *>(s)) return a;
    return nullptr;
}

int *depthOf(QCPAbstractPlottable *s)
{
    if (auto *l = qobject_cast<TMyLineSeries *>(s)) return &l->depth;
    if (auto *b = qobject_cast<TMyBarSeries *>(s)) return &b->depth;
    if (auto *p = qobject_cast<TMyPieSeries *>(s)) return &p->depth;
    if (auto *a = qobject_cast<TMyAreaSeries *>(s)) return &a->depth;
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

void bindSeries(QCPAbstractPlottable *series, std::shared_ptr<SampleTable> table, QCPAbstractPlottable *shareWith)
{
    if (SeriesFields *f = fieldsOf(series))
        f->table = table;
    if (!table)
        return;
    if (auto *g = qobject_cast<QCPGraph *>(series)) {
        if (auto *other = qobject_cast<QCPGraph *>(shareWith)) {
            g->setData(other->data());
            return;
        }
        auto data = QSharedPointer<SampleContainer<QCPGraphData>>::create();
        data->fill(*table);
        g->setData(data.staticCast<QCPGraphDataContainer>());
    } else if (auto *b = qobject_cast<QCPBars *>(series)) {
        if (auto *other = qobject_cast<QCPBars *>(shareWith)) {
            b->setData(other->data());
            return;
        }
        auto data = QSharedPointer<SampleContainer<QCPBarsData>>::create();
        data->fill(*table);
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
