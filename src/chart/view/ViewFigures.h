#pragma once
#include "history/LineFigures.h"
#include <QIdentityProxyModel>
#include <vector>

namespace vantrel {

class TDBChart;

// The statistics panel as shown: the panel's records (the figures of the
// whole loaded window, as the drawing made them), or, while switched to the
// visible span, each line's maximum, average and minimum within the time
// axis' range. The span's figures follow every change of that range, worked
// out once an event-loop turn however many changes it brings.
class ViewFigures : public QIdentityProxyModel {
    Q_OBJECT
public:
    // Over the panel's model: a column per record, a row per field
    // (Grafikon, Now, Maximum, AvgValue, Minimum, Color).
    ViewFigures(TDBChart *chart, QAbstractItemModel *panel, QObject *parent = nullptr);

    bool spanShown() const { return m_shown; }
    void showSpan(bool on);
    // The span's figures of each column, as last worked out (none when the
    // records and the chart's series no longer match).
    const std::vector<SpanFigures> &spanFigures() const { return m_figures; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void schedule();
    void update();

    TDBChart *m_chart;
    bool m_shown = false;
    bool m_scheduled = false;
    std::vector<SpanFigures> m_figures; // a column each, while the span is shown
};

} // namespace vantrel
