/*
 * Turns wheel, key and mouse events on the chart into view changes through an event filter
 * installed on the chart. Every step goes through go, which skips it when no drawing is shown or
 * the view would not change, and otherwise records the view being left in the history, with the
 * clock's time, before showing the new one. A right-button drag records its starting view once, on
 * its first real move, and then sets the bottom axis directly. A left drag runs the chart's own
 * selection, replaced here by ZoomRect, whose accepted signal reaches rectangleDone. The history
 * is cleared each time the chart finishes a drawing.
 */
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartView.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace vantrel {

// The zoom rectangle: across the whole height while it zooms the time
// alone, as drawn with both axes.
class ZoomRect : public QCPSelectionRect {
public:
    using QCPSelectionRect::QCPSelectionRect;
    // Set at each left press from Ctrl; while it is false the drawn rectangle spans the axis
    // rect's full height, since only the time will be zoomed.
    bool values = false;

protected:
    void draw(QCPPainter *painter) override
    {
        // Nothing is painted unless a selection drag is in progress.
        if (!mActive)
            return;
        QRect r = mRect.normalized();
        if (!values) {
            const QRect area = mParentPlot->axisRect()->rect();
            r.setTop(area.top());
            r.setBottom(area.bottom());
        }
        painter->setPen(mPen);
        painter->setBrush(mBrush);
        painter->drawRect(r);
    }
};

ChartNavigator::ChartNavigator(TDBChart *chart) : QObject(chart), m_chart(chart)
{
    m_clock.start();
    // The chart replaces its selection rectangle with this one, so left drags from then on end in
    // rectangleDone.
    m_rect = new ZoomRect(chart);
    m_rect->setLayer(QStringLiteral("overlay"));
    m_rect->setPen(QPen(Qt::black, 0, Qt::DotLine));
    chart->setSelectionRect(m_rect); // the chart's own goes
    connect(m_rect, &QCPSelectionRect::accepted, this, &ChartNavigator::rectangleDone);
    // Views recorded for an earlier drawing are dropped, so a step back never returns to a view of
    // another drawing.
    connect(chart, &TDBChart::drawingFinished, this, [this] { m_history.clear(); });
    chart->setFocusPolicy(Qt::StrongFocus); // for the keys
    // The filter sees the chart's events before the chart does; a true return keeps an event from
    // the chart.
    chart->installEventFilter(this);
}

void ChartNavigator::go(const ChartViewState &to, ViewHistory::Step step)
{
    if (!m_chart->hasDrawing())
        return;
    const ChartViewState before = m_chart->view();
    // An unchanged view records nothing, so stepping back never lands on the view already shown.
    if (to == before)
        return;
    // The view being left is recorded before the new one is shown, together with the elapsed time
    // by which wheel steps merge.
    m_history.record(before, step, m_clock.elapsed());
    m_chart->showView(to);
}

void ChartNavigator::zoomTime(double factor, double aroundKey, ViewHistory::Step step)
{
    ChartViewState to = m_chart->view();
    to.keys = zoomedAround(to.keys, aroundKey, factor, m_chart->fullView().keys);
    go(to, step);
}

void ChartNavigator::showSpan(const KeySpan &keys) { go({keys, {}, {}}, ViewHistory::Step::Zoom); }

void ChartNavigator::panTime(double seconds, ViewHistory::Step step)
{
    ChartViewState to = m_chart->view();
    to.keys = pannedBy(to.keys, seconds);
    go(to, step);
}

void ChartNavigator::zoomTo(const QRect &rect, bool values)
{
    const QRect r = rect.normalized();
    ChartViewState to;
    to.keys = {m_chart->xAxis->pixelToCoord(r.left()), m_chart->xAxis->pixelToCoord(r.right())};
    if (values) {
        const auto range = [&r](const QCPAxis *axis) {
            // Pixel y grows downwards, so the rectangle's bottom gives the lower value: with top
            // 50 and bottom 150, pixel 150 becomes the range's lower end.
            return ValueRange{axis->pixelToCoord(r.bottom()), axis->pixelToCoord(r.top())};
        };
        to.left = range(m_chart->yAxis);
        to.right = range(m_chart->yAxis2);
    }
    go(to, ViewHistory::Step::Zoom);
}

void ChartNavigator::showFullView() { go(m_chart->fullView(), ViewHistory::Step::FullView); }

void ChartNavigator::stepBack()
{
    if (!m_chart->hasDrawing())
        return;
    // With nothing left in the history the full view is shown.
    m_chart->showView(m_history.back().value_or(m_chart->fullView()));
}

void ChartNavigator::rectangleDone(const QRect &rect, QMouseEvent *event)
{
    // A drag that ends left of where the button went down returns to the full view, whatever its
    // size.
    if (event->pos().x() < m_pressPos.x()) {
        showFullView();
        return;
    }
    const QRect r = rect.normalized();
    // A 3-pixel drag, for example, changes nothing.
    if (r.width() < kMinDragPixels || (m_rect->values && r.height() < kMinDragPixels))
        return; // a click
    zoomTo(r, m_rect->values);
}

bool ChartNavigator::wheel(const QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A notch is 120 units of angle delta, so 240 is two notches; a tilt wheel's horizontal delta
    // is used when there is no vertical one.
    const double notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    // Even an ignored wheel event is consumed, so the chart never handles the wheel itself.
    if (notches == 0 || !m_chart->hasDrawing())
        return true;
    const KeySpan view = m_chart->view().keys;
    if (event->modifiers().testFlag(Qt::ShiftModifier) || delta.y() == 0) {
        // Turning the wheel towards the user moves on in time.
        panTime(-notches * kWheelPanShare * view.size(), ViewHistory::Step::WheelPan);
        return true;
    }
    // Clamped so that a wheel turned over the axis labels still zooms around a time inside the
    // view.
    const double key =
        std::clamp(m_chart->xAxis->pixelToCoord(event->position().x()), view.lower, view.upper);
    zoomTime(wheelZoomFactor(notches), key, ViewHistory::Step::WheelZoom);
    return true;
}

bool ChartNavigator::key(const QKeyEvent *event)
{
    const KeySpan view = m_chart->view().keys;
    const double middle = (view.lower + view.upper) / 2;
    switch (event->key()) {
    case Qt::Key_Backspace: stepBack(); return true;
    case Qt::Key_Plus:
    // Equal is accepted too, so + works without Shift on keyboards where it shares a key with =.
    case Qt::Key_Equal: zoomTime(kKeyZoomFactor, middle, ViewHistory::Step::KeyZoom); return true;
    case Qt::Key_Minus:
        zoomTime(1 / kKeyZoomFactor, middle, ViewHistory::Step::KeyZoom);
        return true;
    default: return false;
    }
}

bool ChartNavigator::press(const QMouseEvent *event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        m_pressPos = event->pos();
        m_rect->values = event->modifiers().testFlag(Qt::ControlModifier);
        return false; // the chart starts its rectangle or toggles a legend entry
    case Qt::RightButton:
        // The pan is active only over a drawing; it remembers the press position and the view at
        // the press, and every move is measured from these.
        m_pan = {m_chart->hasDrawing(), false, event->pos(), m_chart->view()};
        if (m_pan.active)
            m_chart->setCursor(Qt::ClosedHandCursor);
        // Consumed, so the chart itself does nothing on a right click.
        return true;
    case Qt::BackButton: stepBack(); return true;
    default: return false;
    }
}

void ChartNavigator::dragTo(const QPoint &pos)
{
    // At least one pixel, so a collapsed axis rect never divides by zero.
    const double width = std::max(1, m_chart->axisRect()->width());
    const KeySpan start = m_pan.start.keys;
    // Pixels become seconds in proportion to the starting span: with 3600 s over 900 px, moving
    // the mouse 90 px to the right gives -360 s, an earlier window.
    const KeySpan to = pannedBy(start, (m_pan.from.x() - pos.x()) * start.size() / width);
    if (to == m_chart->view().keys)
        return;
    if (!m_pan.moved) // the drag is one step
        m_history.record(m_pan.start, ViewHistory::Step::Pan, m_clock.elapsed());
    m_pan.moved = true;
    // Moves come faster than repaints: the latest is painted once the
    // window is idle.
    m_chart->xAxis->setRange(to.lower, to.upper);
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

bool ChartNavigator::eventFilter(QObject *watched, QEvent *event)
{
    // Events of other objects pass untouched.
    if (watched != m_chart)
        return false;
    switch (event->type()) {
    case QEvent::Wheel: return wheel(static_cast<QWheelEvent *>(event));
    case QEvent::KeyPress: return key(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress: return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            showFullView();
        // The double click also reaches the chart.
        return false;
    case QEvent::MouseMove:
        if (m_pan.active)
            dragTo(static_cast<QMouseEvent *>(event)->pos());
        return false; // the read-out follows the mouse
    case QEvent::MouseButtonRelease: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::RightButton && m_pan.active) {
            m_pan.active = false;
            m_chart->setCursor(Qt::CrossCursor);
        }
        // Right and back releases are consumed, as their presses were.
        return button == Qt::RightButton || button == Qt::BackButton;
    }
    default: return false;
    }
}

} // namespace vantrel
