/*
 * Builds a workspace's chart session in one of three forms: a chart that is a child of a given
 * widget or owned by the session, a chart drawn off screen at a given size, or no chart at all
 * with a HeadlessDrawing in its place. Every form gets the same ChartTabCore from makeLogic. Its
 * draw and removeSeries callbacks go to the ChartDrawer when there is one and to the
 * HeadlessDrawing otherwise, so a null m_drawer is the test for the chartless form throughout.
 */
#include "chart/view/ChartSession.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "chart/ChartTabCore.h"
#include "chart/HeadlessDrawing.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartNavigator.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartView.h"
#include "chart/view/Series.h"
#include "workspace/Workspace.h"

namespace vantrel {

namespace {

// Both drawing forms read the same chart, line and statistics tables, step logger and
// download-ended flag. This is built anew from the workspace at each call.
DrawSources drawSources(Workspace &core)
{
    return {core.GrafikonT(), core.GrafikonLinesT(), core.GMinMaxT(), core.log().stepLogger(),
            &core.downloadsEnded()};
}

} // namespace

ChartSession::ChartSession(Workspace &core, DrawProgress *progress, QWidget *chartParent,
                           QObject *parent)
    : QObject(parent)
{
    // With a parent widget the widget tree owns the chart. Without one, m_ownChart holds it so
    // that it is destroyed with the session.
    if (chartParent) {
        m_chart = new TDBChart(chartParent);
    } else {
        m_ownChart = std::make_unique<TDBChart>();
        m_chart = m_ownChart.get();
    }
    m_readout = new CursorReadout(m_chart);
    m_navigator = new ChartNavigator(m_chart);
    // Without a progress target the drawing reports to m_unshown, which discards every report.
    m_drawer = new ChartDrawer(drawSources(core), m_chart, progress ? *progress : m_unshown, this);
    // This runs last because the logic's callbacks and the legend connection use m_chart,
    // m_readout and m_drawer.
    makeLogic(core);
}

ChartSession::ChartSession(Workspace &core, std::optional<QSize> offscreen)
{
    if (offscreen) {
        m_ownChart = std::make_unique<TDBChart>();
        m_chart = m_ownChart.get();
        // The chart is shown so that it lays out and paints at the given size, while the attribute
        // keeps any window from appearing.
        m_chart->setAttribute(Qt::WA_DontShowOnScreen);
        m_chart->resize(*offscreen);
        m_chart->show();
        m_readout = new CursorReadout(m_chart);
        m_navigator = new ChartNavigator(m_chart);
        m_drawer = new ChartDrawer(drawSources(core), m_chart, m_unshown, this);
    } else {
        // In this form m_chart, m_readout, m_drawer and m_navigator stay null, and only m_headless
        // draws.
        m_headless = std::make_unique<HeadlessDrawing>(drawSources(core), core.ZConnection1());
    }
    makeLogic(core);
}

void ChartSession::makeLogic(Workspace &core)
{
    m_logic = new ChartTabCore(
        {core.GrafikonT(), core.GrafikonLinesT(), core.FilterT(), core.ZConnection1(), core.ui()},
        this);
    m_logic->draw = [this](bool startButton) { draw(startButton); };
    // Emptying the chart: the chartless form forgets its drawing, and a chart hides its read-out,
    // removes its series and repaints.
    m_logic->removeSeries = [this] {
        if (!m_drawer) {
            m_headless->forget();
            return;
        }
        m_readout->hide();
        m_drawer->RemoveGrafikons();
        m_chart->replot();
    };
    // A chartless session has no legend, so there is nothing to store a toggle from.
    if (!m_chart)
        return;
    // A line hidden in the legend stays hidden in the next drawings, where
    // the drawing reads the flag: bars, pies and emphasis bands are drawn
    // whatever it says.
    UserInteraction *ui = core.ui();
    connect(m_chart, &TDBChart::seriesToggled, this, [this, ui](QCPAbstractPlottable *series) {
        const SeriesFields *f = fieldsOf(series);
        // Only line series whose fields have Typ 0 have their shown state stored. Other series and
        // unknown plottables return here.
        if (!qobject_cast<TMyLineSeries *>(series) || !f || f->Typ != 0)
            return;
        guardedStep([ui](const QString &text, bool) { ui->inform(text); }, {}, true,
                    [&] { m_logic->storeLineShown(f->Tag, series->visible()); });
    });
}

ChartSession::~ChartSession() = default;

void ChartSession::draw(bool startButton)
{
    // Without a drawer the press or timer flag goes straight to the chartless drawing.
    if (!m_drawer) {
        m_headless->StartGrafikonBtnClick(startButton);
        return;
    }
    m_readout->hide();
    m_drawer->StartGrafikonBtnClick(startButton ? ChartDrawer::Sender::StartButton
                                                : ChartDrawer::Sender::Timer);
}

const DrawingPlan *ChartSession::plan() const
{
    // The plan comes from whichever form draws.
    return m_drawer ? m_drawer->plan() : m_headless->plan();
}

} // namespace vantrel
