#include "chart/view/ChartDrawer.h"
#include "chart/ChartLogic.h"
#include "chart/view/ChartView.h"
#include "chart/DrawProgress.h"
#include "chart/view/Series.h"
#include "workspace/Workspace.h"
#include "db/DateTime.h"
#include "import/LogReader.h"
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>

namespace vantrel {

namespace {
Qt::PenStyle penStyle(int lineStyle)
{
    return lineStyle == 1 ? Qt::DashLine : lineStyle == 2 ? Qt::DotLine : Qt::SolidLine;
}
} // namespace

ChartDrawer::ChartDrawer(Workspace &core, TDBChart *chart, DrawProgress &progress, QObject *parent)
    : QObject(parent), m_core(core), m_chart(chart), m_progress(progress)
{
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

void ChartDrawer::StartGrafikonBtnClick(Sender sender)
{
    // One drawing at a time: a timer tick or click arriving while the logs
    // are being read would otherwise free the series being built.
    if (m_drawing)
        return;
    m_drawing = true;
    Workspace &c = m_core;
    Table &G = c.GrafikonT();
    Table &L = c.GrafikonLinesT();
    TDBChart *chart = m_chart;
    const StepLogger log = c.log().stepLogger();
    bool rightUsed = false;
    std::optional<std::vector<ChartLine>> lines;
    std::vector<std::shared_ptr<LineData>> lineTables;
    LoadSpan span; // of the samples loaded by this drawing

    guardedStep(log, QStringLiteral("Hiba GrafikonT.Refresh: "), true, [&] {
        if (G.isEditing()) {
            G.post();
            G.refresh();
        }
        if (L.isEditing()) {
            L.post();
            L.refresh();
        }
    });
    // The window stays live while the logs are read, so the chart definition
    // may no longer be current when the drawing needs it again.
    const QVariant chartId = G.value(QStringLiteral("id"));
    const QString chartName = G.text(QStringLiteral("Grafikon"));
    const qint64 backGround = G.asInt64(QStringLiteral("BackGroundColor"));
    guardedStep(log, QStringLiteral("Hiba DBChart1.Locked:= True: "), true,
                [&] { chart->Locked = true; });
    guardedStep(log, QStringLiteral("Hiba RemoveGrafikons: "), true, [&] {
        RemoveGrafikons();
        chart->title = chartName;
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonTBackGroundColor: "), true, [&] {
        const QColor bg = toColor(G.isNull(QStringLiteral("BackGroundColor")) ? kButtonFace
                                                                                : G.asInt64(QStringLiteral("BackGroundColor")));
        chart->setBackground(bg);
        chart->axisRect()->setBackground(bg);
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonTForeColor.Isnull: "), true, [&] {
        const QColor fore = toColor(G.isNull(QStringLiteral("ForeColor")) ? kButtonText
                                                                           : G.asInt64(QStringLiteral("ForeColor")));
        for (QCPAxis *a : {chart->yAxis, chart->yAxis2, chart->xAxis}) {
            a->setTickLabelColor(fore);
            a->setLabelColor(fore);
            a->setTickPen(QPen(fore, 0));
            a->setSubTickPen(QPen(fore, 0));
        }
        chart->legend->setTextColor(fore);
        chart->selectionRect()->setPen(QPen(fore, 0, Qt::DotLine));
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonTGridColor.Isnull: "), true, [&] {
        const QColor g = toColor(G.isNull(QStringLiteral("GridColor")) ? kSilver : G.asInt64(QStringLiteral("GridColor")));
        for (QCPAxis *a : {chart->yAxis2, chart->xAxis, chart->xAxis2})
            a->grid()->setPen(QPen(g, 0, Qt::DotLine));
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonTGridLeftColor: "), true, [&] {
        const QColor g = toColor(G.isNull(QStringLiteral("GridLeftColor")) ? kSilver
                                                                            : G.asInt64(QStringLiteral("GridLeftColor")));
        chart->yAxis->grid()->setPen(QPen(g, 0, Qt::DotLine));
    });
    guardedStep(log, QStringLiteral("Hiba DBChart1.LeftAxis: "), true, [&] {
        for (QCPAxis *a : {chart->yAxis, chart->yAxis2, chart->xAxis, chart->xAxis2}) {
            QPen p = a->grid()->pen();
            p.setWidth(0);
            a->grid()->setPen(p);
        }
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonTMinimumLeft: "), true, [&] {
        const auto fixed = [&G](const char *lo, const char *hi, QCPAxis *axis, bool &automatic) {
            const QString a = G.text(QString::fromLatin1(lo)), b = G.text(QString::fromLatin1(hi));
            automatic = a.isEmpty() || b.isEmpty();
            if (!automatic)
                axis->setRange(QCPRange(G.asFloat(QString::fromLatin1(lo)), G.asFloat(QString::fromLatin1(hi))));
        };
        fixed("MinimumLeft", "MaximumLeft", chart->yAxis, chart->leftAutomatic);
        fixed("MinimumRight", "MaximumRight", chart->yAxis2, chart->rightAutomatic);
    });
    const auto showWindow = [chart](double start, double end) {
        const TimeWindow w = timeWindow(start, end, nowDays());
        chart->xAxis->setRange(chartKey(w.from), chartKey(w.to));
        // A window never set (both ends 0) is no time worth labelling.
        chart->xAxis->setTickLabels(start != 0 || end != 0);
    };
    guardedStep(log, QStringLiteral("Hiba GrafikonTEndTime: "), true, [&] {
        showWindow(G.asFloat(QStringLiteral("StartTime")), G.asFloat(QStringLiteral("EndTime")));
    });
    guardedStep(log, QStringLiteral("Hiba GGrafikonTIntervallum: "), true, [&] {
        auto ticker = chart->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
        ticker->setDateTimeFormat(qtTimeFormat(timeLabelPattern(G.asFloat(QStringLiteral("Intervallum")))));
        rightUsed = false;
    });
    guardedStep(log, QStringLiteral("Hiba DBChart1.View3D: "), true,
                [&] { chart->setView3D((G.asInt64(QStringLiteral("Dim3")) & 0xFF) != 0); });
    guardedStep(log, QStringLiteral("Hiba Bar.Position: "), true, [&] {
        m_lines = {0, L.recordCount()};
        m_progress.showLines(m_lines.position, m_lines.maximum);
    });
    guardedStep(log, QStringLiteral("Hiba StartTime:= 0: "), true, [&] { span = {}; });
    guardedStep(log, QStringLiteral("Hiba SelTable: "), true, [&] {
        // From here on the lines are read from this copy only.
        lines = readChartLines(L);
        span = loadingPass(*lines, lineTables);
    });
    if (sender == Sender::StartButton)
        guardedStep(log, QStringLiteral("Hiba Sender= StartGrafikonBtn: "), true, [&] {
            storeSpan(chartId, span);
            // The window just stored is the one shown, not the one stored before.
            showWindow(span.StartTime, span.EndTime);
        });
    guardedStep(log, QStringLiteral("Hiba GrafikonLinesT.First: "), true, [&] {
        if (!lines) // nothing was loaded, so the table still shows this chart's lines
            lines = readChartLines(L);
        for (std::size_t p = 0; p < lines->size(); ++p) {
            const ChartLine &line = (*lines)[p];
            m_progress.showInfo(line.Directory);
            if (line.stored)
                CreateGrafikonSerie(line, p < lineTables.size() ? lineTables[p] : nullptr,
                                    rightUsed);
            advanceLines();
        }
    });
    guardedStep(log, QStringLiteral("Hiba DBChart1.RightAxis.Visible: "), true, [&] {
        chart->yAxis2->setVisible(true);
        chart->setRightMirrorsLeft(!rightUsed);
        if (!rightUsed) {
            chart->rightAutomatic = chart->leftAutomatic;
            if (chart->plottableCount() > 0)
                if (SeriesFields *f = fieldsOf(chart->plottable(0)))
                    f->bothAxes = true;
        }
    });
    guardedStep(log, QStringLiteral("Hiba GrafikonMinMax: "), true, [&] { GrafikonMinMax(); });
    guardedStep(log, QStringLiteral("Hiba cxGMinMax.Color: "), true,
                [&] { cxGMinMax = backGround; });
    guardedStep(log, QStringLiteral("Hiba Bar.Position: "), true, [&] {
        m_progress.showInfo(QStringLiteral("Kész."));
        m_lines.position = m_files.position = 0;
        m_progress.showLines(m_lines.position, m_lines.maximum);
        m_progress.showFiles(m_files.position, m_files.maximum);
    });
    guardedStep(log, QStringLiteral("Hiba DBChart1.Locked:= False: "), true, [&] {
        chart->Locked = false;
        QList<QCPAbstractPlottable *> listed; // companions stay out of the legend
        for (int i = 0; i < chart->plottableCount(); ++i)
            if (SeriesFields *f = fieldsOf(chart->plottable(i)); f && f->Typ == 0)
                listed << chart->plottable(i);
        chart->rebuildLegend(listed);
        chart->finishDrawing();
        chart->replot();
    });
    m_drawing = false;
}

void ChartDrawer::advanceLines()
{
    // Steps beyond the maximum have no visible effect.
    m_lines.position = std::min(m_lines.maximum, m_lines.position + 1);
    m_progress.showLines(m_lines.position, m_lines.maximum);
}

void ChartDrawer::storeSpan(const QVariant &chartId, const LoadSpan &span)
{
    Table &G = m_core.GrafikonT();
    // The user may have chosen another chart while the logs were read: the
    // span belongs to the drawn one, which stays current only if it was.
    if (chartId.isNull())
        return; // no chart definition: editing would append a nameless one
    const QVariant current = G.value(QStringLiteral("id"));
    const bool elsewhere = current != chartId;
    if (elsewhere && !G.locate(QStringLiteral("id"), chartId))
        return; // deleted meanwhile
    if (!G.isEditing())
        G.edit();
    G.setValue(QStringLiteral("StartTime"), span.StartTime);
    G.setValue(QStringLiteral("EndTime"), span.EndTime);
    G.post();
    if (elsewhere)
        G.locate(QStringLiteral("id"), current);
}

LoadSpan ChartDrawer::loadingPass(const std::vector<ChartLine> &lines,
                                  std::vector<std::shared_ptr<LineData>> &lineTables)
{
    // Slot p belongs to the p-th line.
    QStringList folders;
    QList<std::size_t> slotOf;
    for (std::size_t p = 0; p < lines.size(); ++p)
        if (lines[p].stored) {
            folders << lines[p].Directory;
            slotOf << p;
        }
    lineTables.assign(lines.size(), nullptr);
    m_files = {0, 0}; // the number of files is known once the folders are listed
    m_progress.showFiles(m_files.position, m_files.maximum);
    if (!lines.empty())
        m_progress.showInfo(lines.front().Directory);

    // The folders are read on worker threads while the window stays live.
    std::atomic<int> filesDone{0}, filesTotal{0};
    std::atomic<bool> finished{false};
    std::vector<LineCache::Line> loaded;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            loaded = m_cache.load(folders, loaderThreads, &filesDone, &filesTotal);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const auto showFiles = [this, &filesDone, &filesTotal] {
        m_files.maximum = filesTotal.load();
        m_files.position = filesDone.load();
        m_progress.showFiles(m_files.position, m_files.maximum);
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, showFiles);
    poll.start(50);
    if (!finished)
        loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    showFiles();
    LoadSpan span;
    for (int i = 0; i < slotOf.size(); ++i) {
        lineTables[slotOf[i]] = loaded[std::size_t(i)].data;
        span.merge(loaded[std::size_t(i)].span);
        advanceLines();
    }
    m_lines.position = m_lines.maximum;
    m_progress.showLines(m_lines.position, m_lines.maximum);
    return span;
}

void ChartDrawer::CreateGrafikonSerie(const ChartLine &line, std::shared_ptr<LineData> table,
                                      bool &rightAxisUsed)
{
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
    }
    bindSeries(S, table);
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
    if (line.Visible == -1)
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
    guardedStep(m_core.log().stepLogger(), QStringLiteral("Grafikon törlés hiba. "), true, [&] {
        QCPAbstractPlottable *s = m_chart->plottable(I);
        if (!s)
            throw std::runtime_error("List index out of bounds");
        if (SeriesFields *f = fieldsOf(s); f && f->Typ == 0)
            f->line.reset(); // the main series owns the line's samples
        m_chart->removePlottable(s);
    });
}

void ChartDrawer::RemoveGrafikons()
{
    Table &G = m_core.GrafikonT();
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
}

void ChartDrawer::GrafikonMinMax()
{
    Table &T = m_core.GMinMaxT();
    T.disableControls();
    struct Enable {
        Table &t;
        ~Enable() { t.enableControls(); }
    } enable{T};
    T.close();
    T.open();
    for (int i = 0; i < m_chart->plottableCount(); ++i) {
        QCPAbstractPlottable *s = m_chart->plottable(i);
        SeriesFields *f = fieldsOf(s);
        if (!f || !f->line || f->line->table.empty())
            continue;
        const SampleStats &st = f->line->stats;
        T.append();
        T.setValue(QStringLiteral("ValueId"), f->ID);
        T.setValue(QStringLiteral("Grafikon"), s->name().left(30));
        if (st.count > 0) { // with no finite value the figures stay empty
            T.setValue(QStringLiteral("Maximum"), st.maximum);
            T.setValue(QStringLiteral("Minimum"), st.minimum);
            T.setValue(QStringLiteral("AvgValue"), st.mean);
        }
        T.setValue(QStringLiteral("Color"), f->ColorRef);
        T.post();
    }
}

} // namespace vantrel
