#include "chart/view/ChartDrawer.h"
#include "chart/ChartLogic.h"
#include "chart/DrawProgress.h"
#include "chart/view/ChartView.h"
#include "chart/view/Series.h"
#include "db/Columns.h"
#include "db/DateTime.h"
#include "db/Table.h"
#include "import/LogReader.h"
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace vantrel {

namespace {
Qt::PenStyle penStyle(int lineStyle)
{
    return lineStyle == 1 ? Qt::DashLine : lineStyle == 2 ? Qt::DotLine : Qt::SolidLine;
}
} // namespace

ChartDrawer::ChartDrawer(const DrawSources &sources, TDBChart *chart, DrawProgress &progress,
                         QObject *parent)
    : QObject(parent), m_charts(sources.charts), m_chartLines(sources.lines),
      m_statistics(sources.statistics), m_log(sources.log), m_chart(chart), m_progress(progress),
      m_downloadsEnded(sources.downloadsEnded)
{
    // A file that can no longer be read when a view needs its rows shows as
    // a gap; why goes to the log, once, from whichever thread found it.
    m_planner.cache().rows()->setReporter([this](const QString &why) {
        QMetaObject::invokeMethod(
            this, [this, why] { m_log(why, false); }, Qt::QueuedConnection);
    });
    // A summary store that cannot be written tells so once, on the reading
    // thread whose put failed; the log hears of it when the reading is over.
    m_planner.cache().store()->setReporter([this](const QString &why) { m_storeFailure = why; });
}

// The lines may outlive the drawer in the chart's series: their files'
// failures then go nowhere.
ChartDrawer::~ChartDrawer()
{
    m_planner.cache().rows()->setReporter({});
    m_planner.cache().store()->setReporter({});
}

QColor ChartDrawer::toColor(qint64 colorRef) const
{
    if ((colorRef & 0xFF000000) == 0xFF000000) {
        const int index = int(colorRef & 0xFF);
        const QPalette pal = m_chart->palette();
        if (index == 18)
            return pal.color(QPalette::ButtonText);
        if (index == 15)
            return pal.color(QPalette::Button);
        return pal.color(QPalette::Window);
    }
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

template<typename Body> void ChartDrawer::step(const QString &prefix, Body &&body)
{
    guardedStep(m_log, prefix, true, std::forward<Body>(body));
}

void ChartDrawer::StartGrafikonBtnClick(Sender sender)
{
    // One drawing at a time: a timer tick or click arriving while the logs
    // are being read would otherwise free the series being built.
    if (m_drawing)
        return;
    m_drawing = true;
    step(QStringLiteral("Hiba GrafikonT.Refresh: "),
         [&] { savePendingEdits(m_charts, m_chartLines); });
    // The window stays live while the logs are read, so the chart definition
    // may no longer be current when the drawing needs it again.
    const ChartDefinition drawn = readChartSettings(m_charts);
    step(QStringLiteral("Hiba DBChart1.Locked:= True: "), [&] { m_chart->Locked = true; });
    step(QStringLiteral("Hiba RemoveGrafikons: "), [&] {
        RemoveGrafikons();
        m_chart->title = drawn.Grafikon;
    });
    // Removing the series gives up an edit that cannot be saved: the chart
    // then shows the row as it is stored.
    const ChartDefinition shown = readChartSettings(m_charts);
    applyColours(shown);
    applyAxes(shown);
    Lines lines;
    // A redraw after an edit of the window takes the files as last checked,
    // unless a download finished since: on a share, asking every file's
    // stamp takes seconds.
    const quint64 downloads = m_downloadsEnded ? *m_downloadsEnded : 0;
    m_check = sender == Sender::StartButton || !m_checkedAfter || *m_checkedAfter != downloads;
    const LoadSpan span = loadLines(shown, lines);
    m_checkedAfter = downloads;
    if (sender == Sender::StartButton)
        step(QStringLiteral("Hiba Sender= StartGrafikonBtn: "), [&] {
            storeSpan(drawn.id, span);
            // The window just stored is the one shown, not the one stored before.
            showWindow(span.StartTime, span.EndTime);
        });
    bool rightAxisUsed = false;
    step(QStringLiteral("Hiba GrafikonLinesT.First: "), [&] { buildSeries(lines, rightAxisUsed); });
    finish(rightAxisUsed, drawn);
    m_drawing = false;
}

void ChartDrawer::applyColours(const ChartDefinition &s)
{
    step(QStringLiteral("Hiba GrafikonTBackGroundColor: "), [&] {
        const QColor background = toColor(s.BackGroundColor.value_or(kButtonFace));
        m_chart->setBackground(background);
        m_chart->axisRect()->setBackground(background);
    });
    step(QStringLiteral("Hiba GrafikonTForeColor.Isnull: "), [&] {
        const QColor fore = toColor(s.ForeColor.value_or(kButtonText));
        for (QCPAxis *a : {m_chart->yAxis, m_chart->yAxis2, m_chart->xAxis}) {
            a->setTickLabelColor(fore);
            a->setLabelColor(fore);
            a->setTickPen(QPen(fore, 0));
            a->setSubTickPen(QPen(fore, 0));
        }
        m_chart->legend->setTextColor(fore);
        m_chart->selectionRect()->setPen(QPen(fore, 0, Qt::DotLine));
    });
    step(QStringLiteral("Hiba GrafikonTGridColor.Isnull: "), [&] {
        const QPen grid(toColor(s.GridColor.value_or(kSilver)), 0, Qt::DotLine);
        for (QCPAxis *a : {m_chart->yAxis2, m_chart->xAxis, m_chart->xAxis2})
            a->grid()->setPen(grid);
    });
    step(QStringLiteral("Hiba GrafikonTGridLeftColor: "), [&] {
        m_chart->yAxis->grid()->setPen(
            QPen(toColor(s.GridLeftColor.value_or(kSilver)), 0, Qt::DotLine));
    });
    step(QStringLiteral("Hiba DBChart1.LeftAxis: "), [&] {
        for (QCPAxis *a : {m_chart->yAxis, m_chart->yAxis2, m_chart->xAxis, m_chart->xAxis2}) {
            QPen p = a->grid()->pen();
            p.setWidth(0);
            a->grid()->setPen(p);
        }
    });
}

void ChartDrawer::applyAxes(const ChartDefinition &s)
{
    step(QStringLiteral("Hiba GrafikonTMinimumLeft: "), [&] {
        const auto fix = [](const std::optional<ValueRange> &range, QCPAxis *axis,
                            bool &automatic) {
            automatic = !range;
            if (range)
                axis->setRange(QCPRange(range->minimum, range->maximum));
        };
        fix(s.left, m_chart->yAxis, m_chart->leftAutomatic);
        fix(s.right, m_chart->yAxis2, m_chart->rightAutomatic);
    });
    step(QStringLiteral("Hiba GrafikonTEndTime: "), [&] { showWindow(s.StartTime, s.EndTime); });
    step(QStringLiteral("Hiba GGrafikonTIntervallum: "),
         [&] { m_chart->setTimeLabelPattern(timeLabelPattern(s.Intervallum)); });
    step(QStringLiteral("Hiba DBChart1.View3D: "), [&] { m_chart->setView3D(s.Dim3); });
}

void ChartDrawer::showWindow(double start, double end)
{
    const TimeWindow w = timeWindow(start, end, nowDays());
    m_chart->xAxis->setRange(chartKey(w.from), chartKey(w.to));
    // A window never set (both ends 0) is no time worth labelling.
    m_chart->xAxis->setTickLabels(start != 0 || end != 0);
}

LoadSpan ChartDrawer::loadLines(const ChartDefinition &shown, Lines &lines)
{
    LoadSpan span;
    step(QStringLiteral("Hiba Bar.Position: "), [&] {
        m_lineBar = {0, m_chartLines.recordCount()};
        m_progress.showLines(m_lineBar.position, m_lineBar.maximum);
    });
    step(QStringLiteral("Hiba StartTime:= 0: "), [&] { span = {}; });
    step(QStringLiteral("Hiba SelTable: "), [&] {
        // From here on the lines are read from this copy only.
        lines = readChartLines(m_chartLines);
        span = loadingPass(shown, *lines);
    });
    return span;
}

void ChartDrawer::buildSeries(Lines &lines, bool &rightAxisUsed)
{
    if (!lines) // nothing was loaded, so the table still shows this chart's lines
        lines = readChartLines(m_chartLines);
    for (std::size_t p = 0; p < lines->size(); ++p) {
        const ChartLineRecord &line = (*lines)[p];
        m_progress.showInfo(line.Directory);
        // Without a plan the logs could not be read: the series get no samples.
        if (line.stored)
            CreateGrafikonSerie(m_plan ? m_plan->lines[p]
                                       : PlannedLine{line, nullptr, shownByFlag(line), nullptr},
                                rightAxisUsed);
        m_linesDrawn = p + 1;
        advanceLines();
    }
}

void ChartDrawer::finish(bool rightAxisUsed, const ChartDefinition &drawn)
{
    step(QStringLiteral("Hiba DBChart1.RightAxis.Visible: "),
         [&] { showRightAxis(rightAxisUsed); });
    step(QStringLiteral("Hiba GrafikonMinMax: "), [&] { GrafikonMinMax(); });
    step(QStringLiteral("Hiba cxGMinMax.Color: "),
         [&] { cxGMinMax = drawn.BackGroundColor.value_or(0); });
    step(QStringLiteral("Hiba Bar.Position: "), [&] {
        m_progress.showInfo(QStringLiteral("Kész."));
        m_lineBar.position = m_fileBar.position = 0;
        m_progress.showLines(m_lineBar.position, m_lineBar.maximum);
        m_progress.showFiles(m_fileBar.position, m_fileBar.maximum);
    });
    step(QStringLiteral("Hiba DBChart1.Locked:= False: "), [&] {
        m_chart->Locked = false;
        showSeries();
    });
}

void ChartDrawer::showRightAxis(bool rightAxisUsed)
{
    m_chart->yAxis2->setVisible(true);
    m_chart->setRightMirrorsLeft(!rightAxisUsed);
    if (!rightAxisUsed) {
        m_chart->rightAutomatic = m_chart->leftAutomatic;
        if (m_chart->plottableCount() > 0)
            if (SeriesFields *f = fieldsOf(m_chart->plottable(0)))
                f->bothAxes = true;
    }
}

void ChartDrawer::showSeries()
{
    QList<QCPAbstractPlottable *> listed; // companions stay out of the legend
    for (int i = 0; i < m_chart->plottableCount(); ++i)
        if (SeriesFields *f = fieldsOf(m_chart->plottable(i)); f && f->Typ == 0)
            listed << m_chart->plottable(i);
    m_chart->rebuildLegend(listed);
    m_chart->finishDrawing();
    m_chart->replot();
}

void ChartDrawer::advanceLines()
{
    // Steps beyond the maximum have no visible effect.
    m_lineBar.position = std::min(m_lineBar.maximum, m_lineBar.position + 1);
    m_progress.showLines(m_lineBar.position, m_lineBar.maximum);
}

void ChartDrawer::storeSpan(const QVariant &chartId, const LoadSpan &span)
{
    Table &G = m_charts;
    // The user may have chosen another chart while the logs were read: the
    // span belongs to the drawn one, which stays current only if it was.
    if (chartId.isNull())
        return; // no chart definition: editing would append a nameless one
    const QVariant current = G.value(Col::id);
    const bool elsewhere = current != chartId;
    if (elsewhere && !G.locate(Col::id, chartId))
        return; // deleted meanwhile
    if (!G.isEditing())
        G.edit();
    G.setValue(ChartCol::StartTime, span.StartTime);
    G.setValue(ChartCol::EndTime, span.EndTime);
    G.post();
    if (elsewhere)
        G.locate(Col::id, current);
}

LoadSpan ChartDrawer::loadingPass(const ChartDefinition &shown,
                                  const std::vector<ChartLineRecord> &lines)
{
    m_fileBar = {0, 0}; // the number of files is known once the folders are listed
    m_progress.showFiles(m_fileBar.position, m_fileBar.maximum);
    if (!lines.empty())
        m_progress.showInfo(lines.front().Directory);

    // The folders are read on worker threads while the window stays live.
    std::atomic<int> filesDone{0}, filesTotal{0};
    PlanDrawing::Options options;
    options.threads = loaderThreads;
    options.check = m_check;
    options.filesDone = &filesDone;
    options.filesTotal = &filesTotal;
    std::atomic<bool> finished{false};
    std::optional<DrawingPlan> planned;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            planned = m_planner.plan(shown, lines, options);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const auto showFiles = [this, &filesDone, &filesTotal] {
        m_fileBar.maximum = filesTotal.load();
        m_fileBar.position = filesDone.load();
        m_progress.showFiles(m_fileBar.position, m_fileBar.maximum);
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, showFiles);
    poll.start(50);
    if (!finished)
        loop.exec();
    worker.join();
    if (!m_storeFailure.isEmpty())
        m_log(std::exchange(m_storeFailure, QString()), false);
    if (failure)
        std::rethrow_exception(failure);
    showFiles();
    m_plan = std::move(planned);
    for (const ChartLineRecord &line : lines)
        if (line.stored) // one step per line read
            advanceLines();
    m_lineBar.position = m_lineBar.maximum;
    m_progress.showLines(m_lineBar.position, m_lineBar.maximum);
    return m_plan->span;
}

void ChartDrawer::CreateGrafikonSerie(const PlannedLine &planned, bool &rightAxisUsed)
{
    const ChartLineRecord &line = planned.record;
    // An averaged line draws its means; the panel keeps the samples' figures.
    const std::shared_ptr<LineData> &table = planned.drawn();
    TDBChart *chart = m_chart;
    const int style = line.GStyle;
    const bool left = line.LeftAxis != 0;
    QCPAxis *valueAxis = left ? chart->yAxis : chart->yAxis2;
    const bool emphasised = line.EmphaSized != 0;
    const int a = line.Average;
    const double offset = line.Offset;
    const double timeOffset = line.TimeOffset;
    const int valueId = line.ValueID;
    const qint64 colorRef = line.Color;
    const int width = line.LineWidth;
    const int lineStyle = line.LineStyle;

    // The companion is painted under its main series, so it goes in first.
    QCPAbstractPlottable *C = emphasised ? CreateSerie(style, chart->xAxis, valueAxis) : nullptr;
    QCPAbstractPlottable *S = CreateSerie(style, chart->xAxis, valueAxis);
    S->setName(line.ValueName);
    fieldsOf(S)->Tag = line.id;
    SetTypes(S, 0, offset, timeOffset, a, valueId);
    const QColor color = toColor(colorRef);
    fieldsOf(S)->ColorRef = colorRef;
    S->setPen(QPen(color));
    if (style == 1 || style == 2 || style == 3)
        S->setBrush(style == 1 ? QColor(color.red(), color.green(), color.blue(), 110) : color);
    if (!left)
        rightAxisUsed = true;
    if (C) {
        fieldsOf(C)->Tag = fieldsOf(S)->Tag;
        fieldsOf(C)->ColorRef = kEmphasisColor;
        QColor band = toColor(kEmphasisColor);
        band.setAlphaF(0.5); // 50 % transparent
        C->setPen(QPen(band));
        if (style == 1 || style == 2 || style == 3)
            C->setBrush(band);
        SetTypes(C, 2, offset, timeOffset, a, valueId);
        bindSeries(C, table);
        fieldsOf(C)->loaded = planned.data;
    }
    bindSeries(S, table);
    fieldsOf(S)->loaded = planned.data;
    S->setVisible(true);

    if (style == 2) {
        QPen p = S->pen();
        p.setWidth(width);
        p.setStyle(penStyle(lineStyle));
        p.setColor(color.darker(130));
        S->setPen(p);
        return;
    }
    auto *graph = qobject_cast<TMyLineSeries *>(S);
    if (!graph)
        return;
    QPen p = graph->pen();
    p.setWidth(width);
    p.setStyle(penStyle(lineStyle));
    graph->setPen(p);
    const bool stairs = line.Stair != 0 || a > 0;
    const bool inverted = line.Invert != 0;
    graph->setStairs(stairs);
    graph->setInvertedStairs(inverted);
    if (!planned.shown)
        graph->setVisible(false);
    if (line.LeftAxis == -1)
        rightAxisUsed = true;
    if (auto *cg = qobject_cast<TMyLineSeries *>(C)) {
        QPen cp = cg->pen();
        cp.setWidth(width + 8);
        cp.setStyle(Qt::SolidLine);
        cg->setPen(cp);
        cg->setStairs(stairs);
        cg->setInvertedStairs(inverted);
    }
}

void ChartDrawer::RemoveGrafikon(int I)
{
    guardedStep(m_log, QStringLiteral("Grafikon törlés hiba. "), true, [&] {
        QCPAbstractPlottable *s = m_chart->plottable(I);
        if (!s)
            throw std::runtime_error("List index out of bounds");
        if (SeriesFields *f = fieldsOf(s); f && f->Typ == 0)
            f->line.reset(), f->loaded.reset(); // the main series owns the line's samples
        m_chart->removePlottable(s);
    });
}

void ChartDrawer::RemoveGrafikons()
{
    Table &G = m_charts;
    if (G.isEditing() && !guardedStep(unlogged, {}, false, [&] { G.post(); }))
        guardedStep(unlogged, {}, false, [&] {
            G.cancel();
            G.refresh();
        });
    for (int I = m_chart->plottableCount() - 1; I >= 0; --I)
        RemoveGrafikon(I);
    m_chart->clearPlottables();
    m_chart->rebuildLegend({});
    m_chart->title.clear();
    m_chart->hideAxisLabels();
    m_plan.reset(); // the series held the plan's lines
    m_linesDrawn = 0;
}

void ChartDrawer::GrafikonMinMax()
{
    std::vector<StatisticsRow> rows;
    if (m_plan)
        for (const StatisticsRow &row : m_plan->statistics)
            if (row.line < m_linesDrawn) // a failed series pass built no series beyond
                rows.push_back(row);
    writeStatistics(m_statistics, rows);
}

} // namespace vantrel
