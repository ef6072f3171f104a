#include "chart/view/ChartSession.h"
#include "chart/ChartTabCore.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartOutput.h"
#include "chart/view/ChartView.h"
#include "workspace/Workspace.h"

namespace vantrel {

ChartSession::ChartSession(Workspace &core, DrawProgress *progress, QWidget *chartParent,
                           QObject *parent)
    : QObject(parent)
{
    if (chartParent) {
        m_chart = new TDBChart(chartParent);
    } else {
        m_ownChart = std::make_unique<TDBChart>();
        m_chart = m_ownChart.get();
    }
    m_readout = new CursorReadout(m_chart);
    m_drawer = new ChartDrawer(
        {core.GrafikonT(), core.GrafikonLinesT(), core.GMinMaxT(), core.log().stepLogger()},
        m_chart, progress ? *progress : m_unshown, this);
    m_logic = new ChartTabCore(
        {core.GrafikonT(), core.GrafikonLinesT(), core.FilterT(), core.ZConnection1(), core.ui()},
        this);
    m_logic->draw = [this](bool startButton) {
        m_readout->hide();
        m_drawer->StartGrafikonBtnClick(startButton ? ChartDrawer::Sender::StartButton
                                                    : ChartDrawer::Sender::Timer);
    };
    m_logic->removeSeries = [this] {
        m_readout->hide();
        m_drawer->RemoveGrafikons();
        m_chart->replot();
    };
}

ChartSession::~ChartSession() = default;

} // namespace vantrel
