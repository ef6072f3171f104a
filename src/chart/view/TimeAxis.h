#pragma once
#include "chart/TimeTicks.h"
#include <QFont>
#include <QPointer>
#include <memory>
#include <qcustomplot.h>

namespace vantrel {

// The ticks of a time axis for its range, its length and its label font,
// made anew only when one of them or the label pattern changed. The time
// axis' ticker and the date row's ticker read the same ticks.
class TimeAxisTicks {
public:
    explicit TimeAxisTicks(QCPAxis *timeAxis) : m_axis(timeAxis) {}
    void setPattern(const QString &pattern) { m_pattern = pattern; }
    QString pattern() const { return m_pattern; }
    const QVector<TimeTick> &ticks(const QCPRange &range);
    // The axis length the ticks were last placed for, and how often they
    // were asked for: a layout reads the length before it sets it.
    int placedFor() const { return m_length; }
    int asked() const { return m_asked; }

private:
    QPointer<QCPAxis> m_axis;
    QString m_pattern = QStringLiteral("HH:NN");
    QCPRange m_range;
    int m_length = -1;
    QFont m_font;
    QString m_placedPattern;
    QVector<TimeTick> m_ticks;
    int m_asked = 0;
};

// The time axis' ticker: the times in the chart's label pattern. It is a
// date-time ticker whose format is the pattern in Qt's date-time syntax.
class TimeAxisTicker : public QCPAxisTickerDateTime {
public:
    explicit TimeAxisTicker(std::shared_ptr<TimeAxisTicks> ticks);
    void setLabelPattern(const QString &pattern);
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

private:
    std::shared_ptr<TimeAxisTicks> m_ticks;
};

// The date row's ticker: the dates of the time axis' ticks where the day
// changes.
class DateRowTicker : public QCPAxisTicker {
public:
    explicit DateRowTicker(std::shared_ptr<TimeAxisTicks> ticks) : m_ticks(std::move(ticks)) {}
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

private:
    std::shared_ptr<TimeAxisTicks> m_ticks;
};

// Adds the date row under a time axis: a second bottom axis of its axis
// rectangle with upright labels and neither line, tick marks nor grid,
// whose range follows the time axis.
QCPAxis *addDateRow(QCPAxis *timeAxis, std::shared_ptr<TimeAxisTicks> ticks);

} // namespace vantrel
