#pragma once
#include "chart/ChartNavigation.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace vantrel {

class TDBChart;

// A viewer's navigation of a drawn chart: the wheel zooms the time around
// the mouse, Shift+wheel and a drag with the right button pan it, +/- zoom
// it around the middle, a drag to the right zooms to the time it spans (with
// Ctrl held when it starts, to the rectangle of both axes), a drag to the
// left or a double click returns to the full view, and Backspace or the
// mouse's back button step back to the view before, one step at a time.
// Each step changes what the chart shows, nothing else: it neither draws
// the chart anew nor stores anything.
class ChartNavigator : public QObject {
    Q_OBJECT
public:
    explicit ChartNavigator(TDBChart *chart);

    ViewHistory &history() { return m_history; }

    // The steps, as the mouse and the keys take them.
    void zoomTime(double factor, double aroundKey, ViewHistory::Step step);
    void panTime(double seconds, ViewHistory::Step step);
    // To a rectangle of the chart (pixels): its time alone, or with values
    // its value ranges too.
    void zoomTo(const QRect &rect, bool values);
    void showFullView();
    void stepBack();
    // To a time span chosen elsewhere (a day of the status tab), a step that
    // can be stepped back.
    void showSpan(const KeySpan &keys);

    // A drag narrower than this is a click.
    static constexpr int kMinDragPixels = 4;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Leaves the view shown for `to` by a step, which can be stepped back.
    void go(const ChartViewState &to, ViewHistory::Step step);
    bool wheel(const QWheelEvent *event);
    bool key(const QKeyEvent *event);
    bool press(const QMouseEvent *event);
    void dragTo(const QPoint &pos);
    void rectangleDone(const QRect &rect, QMouseEvent *event);

    TDBChart *m_chart;
    class ZoomRect *m_rect;
    ViewHistory m_history;
    QElapsedTimer m_clock; // the wheel's steps merge by their times
    QPoint m_pressPos;     // where the left button went down
    struct Pan {
        bool active = false;
        bool moved = false; // the drag's first move was its step
        QPoint from;
        ChartViewState start;
    } m_pan;
};

} // namespace vantrel
