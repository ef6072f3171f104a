#pragma once
#include "status/StatusBoard.h"
#include <QWidget>
#include <functional>

class QCheckBox;
class QTableView;
class QToolButton;

namespace vantrel {

class Database;
class StatusModel;

// The status tab: a row per connection with its state in its colour, its
// figures and a strip of days coloured by completeness (a day's percentage
// as its tooltip). A click on a day opens that day of the connection's
// chart; a dialog sets the current connection's limit and pause. It shows
// what its StatusBoard holds and computes nothing itself.
class TStatusTab : public QWidget {
    Q_OBJECT
public:
    explicit TStatusTab(Database &db, QWidget *parent = nullptr);

    QTableView *StatusGrid;
    QCheckBox *StatusYear;       // a year's strip instead of 30 days
    QToolButton *StatusWatchBtn; // the current connection's limit and pause

    // Reads the status again; tells the caption.
    void refresh();
    const StatusBoard &board() const { return m_board; }
    // Opens the chart of a day; set by the window.
    std::function<void(const DayOpening &)> openDay;
    // The caption changed; set by the window.
    std::function<void(const QString &)> captionChanged;
    // Asks the limit (hours) and pause for a row; none when cancelled.
    // Replaceable for tests.
    std::function<std::optional<std::pair<double, bool>>(const StatusRow &)> askWatch;
    // The moment the status is read at (Unix seconds); replaceable for tests.
    std::function<qint64()> now;

    void StatusWatchBtnClick();
    // A click on a day of a row's strip (its index in the strip).
    void dayClicked(int row, int cell);

private:
    std::optional<std::pair<double, bool>> watchDialog(const StatusRow &row);
    Database &m_db;
    StatusBoard m_board;
    StatusModel *m_model;
};

} // namespace vantrel
