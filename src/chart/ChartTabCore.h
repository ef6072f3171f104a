#pragma once
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <functional>

namespace vantrel {

class Database;
class Table;
class UserInteraction;

// Derives the line column EmphaSized from the current chart definition's
// EmphaSized: 0 on every line of the chart, then 1 on the line whose id it
// holds (which may belong to another chart). The statements go straight to
// the database, behind the line table; a failed statement is ignored.
void writeEmphasis(Database &db, const Table &charts);

// Runs the drawings and the chart selector's handler one at a time. The
// drawing lets the window live while it reads the logs, so a request can
// arrive while another one runs: it is kept and runs right after it. Kept
// drawing requests merge into one, placed as the latest; it still writes
// the emphasis when a timer tick asked for it, and stores the span when the
// start button did.
class DrawQueue {
public:
    struct Request {
        enum Kind { Draw, Select } kind = Draw;
        bool emphasis = false;    // a timer tick: write the emphasis and reread the lines first
        bool startButton = false; // store the loaded span as the chart's window
    };
    std::function<void(const Request &)> perform;

    void request(const Request &request);
    bool busy() const { return m_busy; }
    const QList<Request> &pending() const { return m_pending; }

private:
    bool m_busy = false;
    QList<Request> m_pending;
};

// The chart tab's behaviour apart from its widgets: the chart selector that
// is the current chart definition, the redraw timer with the emphasis it
// writes, one drawing at a time, and the deletion of a line.
//
// Once the tables are open, FilterT holds the id of the chart definition on
// which GrafikonT stands: moving GrafikonT sets FilterT quietly, and a new
// value in FilterT (the user's choice, or chart generation's) moves GrafikonT
// to that chart and runs the selector's handler. An emptied selector, or a
// chart table without rows, means no chart: nothing is drawn or stored.
class ChartTabCore : public QObject {
    Q_OBJECT
public:
    // What the tab's behaviour works on.
    struct Sources {
        Table &charts;       // GrafikonT: the chart definitions
        Table &lines;        // GrafikonLinesT: the current chart's lines
        Table &selector;     // FilterT: the chart selector's one row
        Database &db;        // where the emphasis is written
        UserInteraction *ui; // asks before a deletion, shows escaped errors
    };
    explicit ChartTabCore(const Sources &sources, QObject *parent = nullptr);

    // How the chart is drawn (with the start button or the timer as the
    // sender) and emptied; set by the window that holds the chart.
    std::function<void(bool startButton)> draw;
    std::function<void()> removeSeries;

    QTimer GrafikonStartTimer; // one-shot, 150 ms, idle at start

    bool hasChart() const;
    bool busy() const { return m_queue.busy(); }

    // The handlers: a change of the time window restarts the timer; the
    // start button, the timer's tick and the selector ask for their work,
    // which runs now or right after the running drawing.
    void GrafikonStartTimePropertiesEditValueChanged();
    void StartGrafikonBtnClick();
    void GrafikonStartTimerTimer();
    void GrafikonIDPropertiesEditValueChanged();
    // Deletes the current line when the user confirms; the chart keeps the
    // line's series until the next drawing.
    void GrafikonDelLineBtnClick();
    // Stores a span (days) as the current chart's window, Kezd and Vége,
    // which draws the chart again as an edit of the window does.
    void storeWindow(double startTime, double endTime);
    // Stores whether a line of the current chart is shown in its Visible
    // column (-1 hidden, 1 shown), so that the next drawings show it so;
    // it draws nothing. The user's current line stays current.
    void storeLineShown(qint64 lineId, bool shown);

Q_SIGNALS:
    void selectionChanged(); // hasChart() may have changed

private:
    void perform(const DrawQueue::Request &request);
    void followChartTable();
    void followSelector();
    QVariant selectorValue() const;
    void setSelector(const QVariant &id);

    Table &m_charts;
    Table &m_lines;
    Table &m_selector;
    Database &m_db;
    UserInteraction *m_ui;
    DrawQueue m_queue;
    QVariant m_followedId; // the chart definition FilterT was last set to
    bool m_syncing = false;
};

} // namespace vantrel
