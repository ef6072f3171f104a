/*
 * Draws the chart from the GrafikonT settings row and the GrafikonLinesT line rows.
 * StartGrafikonBtnClick runs a fixed order of steps: it applies colours, axis ranges and the time
 * format, removes the old series, loads every line's log folder, builds the series for each line
 * and fills the min/max table. Each step logs its own exception and the rest still run.
 * loadingPass reads the folders on a worker thread while a local event loop keeps the window
 * responsive, and returns one prepared LineData per line row. CreateGrafikonSerie makes a main
 * series, plus a companion drawn beneath it for emphasised lines, both bound to the same LineData.
 */
#include "ChartDrawer.h"
#include "ChartLogic.h"
#include "ChartView.h"
#include "Series.h"
#include "app/AppCore.h"
#include "db/DateTime.h"
#include "import/LogReader.h"
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <thread>

namespace vantrel {

namespace {
// 1 gives a dashed line, 2 a dotted one, and any other value a solid one.
Qt::PenStyle penStyle(int lineStyle)
{
    return lineStyle == 1 ? Qt::DashLine : lineStyle == 2 ? Qt::DotLine : Qt::SolidLine;
}
} // namespace

ChartDrawer::ChartDrawer(AppCore &core, TDBChart *chart, QLabel *info, QProgressBar *bar, QProgressBar *tbar,
                         QObject *parent)
    : QObject(parent), m_core(core), m_chart(chart), m_info(info), m_bar(bar), m_tbar(tbar)
{
}

// A value whose top byte is all ones picks a palette colour by its low byte: 18 gives ButtonText,
// 15 gives Button, and any other gives Window. Any other value holds red in its lowest byte, so
// 0x0000FF gives pure red and 0xFF0000 pure blue.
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

// The steps run in a fixed order, each inside guard, so a failing step is logged and the next one
// still runs.
void ChartDrawer::StartGrafikonBtnClick(Sender sender)
{
    // One drawing at a time: a timer tick or click arriving while the logs
    // are being read would otherwise free the series being built.
    if (m_drawing)
        return;
    m_drawing = true;
    AppCore &c = m_core;
    Table &G = c.GrafikonT;
    Table &L = c.GrafikonLinesT;
    TDBChart *chart = m_chart;
    // Catches std::exception only, and logs the prefix plus the message with show set.
    const auto guard = [&c](const char *prefix, const auto &step) {
        try {
            step();
        } catch (const std::exception &e) {
            c.LogMessage(QString::fromUtf8(prefix) + errorText(e), true);
        }
    };
    bool rightUsed = false;
    std::vector<std::shared_ptr<LineData>> lineTables;

    // Pending edits are posted first, so that the rows read below carry what the user entered
    // last.
    guard("Hiba GrafikonT.Refresh: ", [&] {
        if (G.isEditing()) {
            G.post();
            G.refresh();
        }
        if (L.isEditing()) {
            L.post();
            L.refresh();
        }
    });
    // The chart stays locked while it is rebuilt; the last step unlocks it.
    guard("Hiba DBChart1.Locked:= True: ", [&] { chart->Locked = true; });
    // The old series are removed before any new one is made, which also drops the LineData they
    // held.
    guard("Hiba RemoveGrafikons: ", [&] { RemoveGrafikons(); });
    guard("Hiba GrafikonTBackGroundColor: ", [&] {
        // A null field falls back to the default colour, which toColor turns into a palette
        // colour.
        const QColor bg = toColor(G.isNull(QStringLiteral("BackGroundColor")) ? kButtonFace
                                                                                : G.asInt64(QStringLiteral("BackGroundColor")));
        chart->setBackground(bg);
        chart->axisRect()->setBackground(bg);
    });
    guard("Hiba GrafikonTForeColor.Isnull: ", [&] {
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
    guard("Hiba GrafikonTGridColor.Isnull: ", [&] {
        const QColor g = toColor(G.isNull(QStringLiteral("GridColor")) ? kSilver : G.asInt64(QStringLiteral("GridColor")));
        for (QCPAxis *a : {chart->yAxis2, chart->xAxis, chart->xAxis2})
            a->grid()->setPen(QPen(g, 0, Qt::DotLine));
    });
    guard("Hiba GrafikonTGridLeftColor: ", [&] {
        const QColor g = toColor(G.isNull(QStringLiteral("GridLeftColor")) ? kSilver
                                                                            : G.asInt64(QStringLiteral("GridLeftColor")));
        chart->yAxis->grid()->setPen(QPen(g, 0, Qt::DotLine));
    });
    guard("Hiba DBChart1.LeftAxis: ", [&] {
        for (QCPAxis *a : {chart->yAxis, chart->yAxis2, chart->xAxis, chart->xAxis2}) {
            QPen p = a->grid()->pen();
            p.setWidth(0);
            a->grid()->setPen(p);
        }
    });
    guard("Hiba GrafikonTMinimumLeft: ", [&] {
        // A range is fixed only when the text of both bounds is non-empty; otherwise the axis is
        // marked automatic. For example, MinimumLeft 0 with an empty MaximumLeft leaves the left
        // axis automatic.
        const auto fixed = [&G](const char *lo, const char *hi, QCPAxis *axis, bool &automatic) {
            const QString a = G.text(QString::fromLatin1(lo)), b = G.text(QString::fromLatin1(hi));
            automatic = a.isEmpty() || b.isEmpty();
            if (!automatic)
                axis->setRange(QCPRange(G.asFloat(QString::fromLatin1(lo)), G.asFloat(QString::fromLatin1(hi))));
        };
        fixed("MinimumLeft", "MaximumLeft", chart->yAxis, chart->leftAutomatic);
        fixed("MinimumRight", "MaximumRight", chart->yAxis2, chart->rightAutomatic);
    });
    guard("Hiba GrafikonTEndTime: ", [&] {
        const TimeWindow w = timeWindow(G.asFloat(QStringLiteral("StartTime")), G.asFloat(QStringLiteral("EndTime")),
                                        nowDays());
        chart->xAxis->setRange(chartKey(w.from), chartKey(w.to));
    });
    guard("Hiba GGrafikonTIntervallum: ", [&] {
        auto ticker = chart->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
        ticker->setDateTimeFormat(qtTimeFormat(timeLabelPattern(G.asFloat(QStringLiteral("Intervallum")))));
        // Reset here; CreateGrafikonSerie sets it for every series on the right axis.
        rightUsed = false;
    });
    // Only the low byte of Dim3 decides whether the chart is 3D.
    guard("Hiba DBChart1.View3D: ", [&] { chart->setView3D((G.asInt64(QStringLiteral("Dim3")) & 0xFF) != 0); });
    guard("Hiba Bar.Position: ", [&] {
        m_bar->setValue(0);
        // One step per line row. loadingPass fills the bar, and the series loop below caps each
        // step at the maximum, so the bar never overruns.
        m_bar->setMaximum(L.recordCount());
    });
    // Zeroed so that loadingPass sets them from the span of the loaded samples; when loading fails
    // they stay zero.
    guard("Hiba StartTime:= 0: ", [&] { c.StartTime = c.EndTime = 0; });
    guard("Hiba SelTable: ", [&] { loadingPass(lineTables); });
    // Only the start button stores the loaded span in GrafikonT; any other sender leaves the
    // stored times as they were.
    if (sender == Sender::StartButton)
        guard("Hiba Sender= StartGrafikonBtn: ", [&] {
            if (!G.isEditing())
                G.edit();
            G.setValue(QStringLiteral("StartTime"), c.StartTime);
            G.setValue(QStringLiteral("EndTime"), c.EndTime);
            G.post();
        });
    guard("Hiba GrafikonLinesT.First: ", [&] {
        L.first();
        // p counts every row, with an id or not, just as the slots in loadingPass do. A row with
        // an empty id gets no series but still advances p.
        for (std::size_t p = 0; !L.eof(); ++p) {
            m_info->setText(L.text(QStringLiteral("Directory")));
            m_info->repaint();
            if (!L.text(QStringLiteral("id")).isEmpty())
                CreateGrafikonSerie(p < lineTables.size() ? lineTables[p] : nullptr, rightUsed);
            L.next();
            m_bar->setValue(std::min(m_bar->maximum(), m_bar->value() + 1));
        }
    });
    // When no series uses the right axis, it mirrors the left one and takes over its automatic
    // flag, and the first plottable is marked as belonging to both axes.
    guard("Hiba DBChart1.RightAxis.Visible: ", [&] {
        chart->yAxis2->setVisible(true);
        chart->setRightMirrorsLeft(!rightUsed);
        if (!rightUsed) {
            chart->rightAutomatic = chart->leftAutomatic;
            if (chart->plottableCount() > 0)
                if (SeriesFields *f = fieldsOf(chart->plottable(0)))
                    f->bothAxes = true;
        }
    });
    guard("Hiba GrafikonMinMax: ", [&] { GrafikonMinMax(); });
    guard("Hiba cxGMinMax.Color: ", [&] { cxGMinMax = G.asInt64(QStringLiteral("BackGroundColor")); });
    guard("Hiba Bar.Position: ", [&] {
        m_info->setText(QStringLiteral("Kész."));
        m_bar->setValue(0);
        m_tbar->setValue(0);
    });
    guard("Hiba DBChart1.Locked:= False: ", [&] {
        chart->Locked = false;
        QList<QCPAbstractPlottable *> listed; // companions stay out of the legend
        // Only main series, those with Typ 0, go into the legend.
        for (int i = 0; i < chart->plottableCount(); ++i)
            if (SeriesFields *f = fieldsOf(chart->plottable(i)); f && f->Typ == 0)
                listed << chart->plottable(i);
        chart->rebuildLegend(listed);
        chart->finishDrawing();
        chart->replot();
    });
    // Cleared only here, at the end of the sequence, which lets the next click or tick draw again.
    m_drawing = false;
}

// Leaves lineTables with one entry per GrafikonLinesT row, nullptr for a row without an id. Sets
// StartTime and EndTime from the span of everything loaded.
void ChartDrawer::loadingPass(std::vector<std::shared_ptr<LineData>> &lineTables)
{
    AppCore &c = m_core;
    Table &L = c.GrafikonLinesT;
    // Walk the lines in table order; slot p belongs to the p-th line.
    QStringList folders;
    QList<int> slotOf;
    QStringList shown;
    L.first();
    for (int p = 0; !L.eof(); ++p) {
        shown << L.text(QStringLiteral("Directory"));
        // Only rows with an id are loaded, and slotOf maps the i-th loaded folder back to its row.
        // For example, rows whose ids are empty, 5 and 7 give folders from rows 1 and 2, and
        // slotOf {1, 2}.
        if (!L.text(QStringLiteral("id")).isEmpty()) {
            folders << L.text(QStringLiteral("Directory"));
            slotOf << p;
        }
        L.next();
    }
    lineTables.assign(std::size_t(shown.size()), nullptr);
    int totalFiles = 0;
    // The files are counted only to size the file progress bar.
    for (const QString &f : folders)
        totalFiles += int(listLogFiles(f).size());
    m_tbar->setValue(0);
    m_tbar->setMaximum(totalFiles);
    if (!shown.isEmpty()) {
        m_info->setText(shown.first());
        m_info->repaint();
    }

    // The folders are read on worker threads while the window stays live.
    std::atomic<int> filesDone{0};
    std::atomic<bool> finished{false};
    // Indexed like folders: prepared[i] belongs to the row slotOf[i].
    std::vector<std::shared_ptr<LineData>> prepared(std::size_t(folders.size()));
    LoadSpan span;
    std::exception_ptr failure;
    QEventLoop loop;
    // LoadDirs and prepareLine run off the window's thread. Their exception is stored and rethrown
    // on the window's thread after the join.
    std::thread worker([&] {
        try {
            std::vector<SampleTable> tables = LoadDirs(folders, span, loaderThreads, &filesDone);
            // The chart's points are built here too, off the window's thread.
            std::atomic<std::size_t> next{0};
            // Each thread claims the next index until all tables are taken, so every table is
            // moved into prepareLine exactly once.
            auto prepare = [&] {
                for (std::size_t i; (i = next.fetch_add(1)) < tables.size();)
                    prepared[i] = prepareLine(std::move(tables[i]));
            };
            std::vector<std::thread> helpers;
            // A loaderThreads of zero or less means one thread per core, with at least one.
            const int n = loaderThreads > 0 ? loaderThreads : int(std::max(1u, std::thread::hardware_concurrency()));
            for (int h = 1; h < n; ++h)
                helpers.emplace_back(prepare);
            prepare();
            for (auto &h : helpers)
                h.join();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        // The finished check before exec and this queued quit cover both orders: a worker done
        // before exec means the loop is skipped, and one done later ends the loop through the
        // queued call.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer poll;
    // Every 50 ms the file bar is updated from the atomic counter; only this thread touches the
    // widgets.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] { m_tbar->setValue(filesDone.load()); });
    poll.start(50);
    if (!finished)
        loop.exec();
    // Joined before any rethrow, so the thread never outlives the locals it refers to.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    m_tbar->setValue(filesDone.load());
    for (int i = 0; i < slotOf.size(); ++i) {
        lineTables[std::size_t(slotOf[i])] = prepared[std::size_t(i)];
        m_bar->setValue(std::min(m_bar->maximum(), m_bar->value() + 1));
    }
    m_bar->setValue(m_bar->maximum());
    c.StartTime = span.StartTime;
    c.EndTime = span.EndTime;
}

// Reads the current GrafikonLinesT row, so the table must stand on the line's row.
void ChartDrawer::CreateGrafikonSerie(std::shared_ptr<LineData> table, bool &rightAxisUsed)
{
    Table &L = m_core.GrafikonLinesT;
    TDBChart *chart = m_chart;
    const int style = L.asInt(QStringLiteral("GStyle"));
    const bool left = L.asInt(QStringLiteral("LeftAxis")) != 0;
    QCPAxis *valueAxis = left ? chart->yAxis : chart->yAxis2;
    const bool emphasised = L.asInt(QStringLiteral("EmphaSized")) != 0;
    // An Average above zero also forces stair steps below.
    const int a = L.asInt(QStringLiteral("Average"));
    const double offset = L.asFloat(QStringLiteral("Offset"));
    const double timeOffset = L.asFloat(QStringLiteral("TimeOffset"));
    const int valueId = L.asInt(QStringLiteral("ValueID"));
    const qint64 colorRef = L.asInt64(QStringLiteral("Color"));
    const int width = L.asInt(QStringLiteral("LineWidth"));
    const int lineStyle = L.asInt(QStringLiteral("LineStyle"));

    // The companion is painted under its main series, so it goes in first.
    QCPAbstractPlottable *C = emphasised ? CreateSerie(style, chart->xAxis, valueAxis) : nullptr;
    QCPAbstractPlottable *S = CreateSerie(style, chart->xAxis, valueAxis);
    S->setName(L.text(QStringLiteral("ValueName")));
    fieldsOf(S)->Tag = L.asInt64(QStringLiteral("id"));
    // Typ 0 marks the main series; RemoveGrafikon and the legend rely on it.
    SetTypes(S, 0, offset, timeOffset, a, valueId);
    const QColor color = toColor(colorRef);
    fieldsOf(S)->ColorRef = colorRef;
    S->setPen(QPen(color));
    // Styles 1 to 3 are filled: style 1 with alpha 110 out of 255, the others opaque.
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
        // Both series are bound to the same shared LineData, which RemoveGrafikon drops only
        // through the main series.
        bindSeries(C, table);
    }
    bindSeries(S, table);
    S->setVisible(true);

    // Style 2 gets its width, its dash style and a colour darkened by a factor of 1.3, then
    // returns before the line-series settings below.
    if (style == 2) {
        QPen p = S->pen();
        p.setWidth(width);
        p.setStyle(penStyle(lineStyle));
        p.setColor(color.darker(130));
        S->setPen(p);
        return;
    }
    // The remaining settings apply only when CreateSerie made a TMyLineSeries.
    auto *graph = qobject_cast<TMyLineSeries *>(S);
    if (!graph)
        return;
    QPen p = graph->pen();
    p.setWidth(width);
    p.setStyle(penStyle(lineStyle));
    graph->setPen(p);
    const bool stairs = L.asInt(QStringLiteral("Stair")) != 0 || a > 0;
    const bool inverted = L.asInt(QStringLiteral("Invert")) != 0;
    graph->setStairs(stairs);
    graph->setInvertedStairs(inverted);
    // A Visible of -1 hides the line; any other value leaves it shown.
    if (L.asInt64(QStringLiteral("Visible")) == -1)
        graph->setVisible(false);
    if (L.asInt(QStringLiteral("LeftAxis")) == -1)
        rightAxisUsed = true;
    if (auto *cg = qobject_cast<TMyLineSeries *>(C)) {
        QPen cp = cg->pen();
        // The companion is 8 wider and solid, so it shows as a band around the main line, with the
        // same stair shape.
        cp.setWidth(width + 8);
        cp.setStyle(Qt::SolidLine);
        cg->setPen(cp);
        cg->setStairs(stairs);
        cg->setInvertedStairs(inverted);
    }
}

// Logs a failure instead of throwing, so one bad index does not stop RemoveGrafikons.
void ChartDrawer::RemoveGrafikon(int I)
{
    try {
        QCPAbstractPlottable *s = m_chart->plottable(I);
        if (!s)
            throw std::runtime_error("List index out of bounds");
        if (SeriesFields *f = fieldsOf(s); f && f->Typ == 0)
            f->line.reset(); // the main series owns the line's samples
        m_chart->removePlottable(s);
    } catch (const std::exception &e) {
        m_core.LogMessage(QStringLiteral("Grafikon törlés hiba. ") + errorText(e), true);
    }
}

void ChartDrawer::RemoveGrafikons()
{
    Table &G = m_core.GrafikonT;
    // A pending settings edit is posted first; if that fails, the edit is cancelled and the table
    // refreshed, and a failure there is ignored.
    if (G.isEditing()) {
        try {
            G.post();
        } catch (const std::exception &) {
            try {
                G.cancel();
                G.refresh();
            } catch (const std::exception &) {
            }
        }
    }
    // Removed from the last index down, so the indices still to come stay valid as the list
    // shrinks.
    for (int I = m_chart->plottableCount() - 1; I >= 0; --I)
        RemoveGrafikon(I);
    // Clears whatever RemoveGrafikon could not remove, then the legend.
    m_chart->clearPlottables();
    m_chart->legend->clearItems();
}

void ChartDrawer::GrafikonMinMax()
{
    Table &T = m_core.GMinMaxT;
    T.disableControls();
    // Re-enables the controls on every exit, a thrown exception included.
    struct Enable {
        Table &t;
        ~Enable() { t.enableControls(); }
    } enable{T};
    T.close();
    T.open();
    for (int i = 0; i < m_chart->plottableCount(); ++i) {
        QCPAbstractPlottable *s = m_chart->plottable(i);
        SeriesFields *f = fieldsOf(s);
        // A plottable without fields, a line or samples gets no row.
        if (!f || !f->line || f->line->table.empty())
            continue;
        const SampleStats &st = f->line->stats;
        T.append();
        T.setValue(QStringLiteral("ValueId"), f->ID);
        // The name is cut to 30 characters.
        T.setValue(QStringLiteral("Grafikon"), s->name().left(30));
        T.setValue(QStringLiteral("Maximum"), st.maximum);
        T.setValue(QStringLiteral("Minimum"), st.minimum);
        T.setValue(QStringLiteral("AvgValue"), st.mean);
        T.setValue(QStringLiteral("Color"), f->ColorRef);
        T.post();
    }
}

} // namespace vantrel
