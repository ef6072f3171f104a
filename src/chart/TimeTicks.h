#pragma once
#include <QDate>
#include <QString>
#include <QVector>
#include <functional>

namespace vantrel {

// The ticks of the time axis and the date row under them. Keys are the
// logs' own wall-clock seconds counted from 1970-01-01 00:00 (a fixed
// UTC+1, never converted to a time zone): a day is 86400 seconds of keys
// and every midnight a multiple of it.

struct TimeTick {
    qint64 key = 0;
    QString label; // the time, in the chart's label pattern
    // The date row's entry at this tick, empty where the day goes on: the
    // day ("dec. 7."), and on a line under it the year ("2025.") where it
    // is told. A narrow entry, so that the dates of a week or a year stand
    // side by side under the times.
    QString date;
    QString year;
    QString dateRowText() const { return year.isEmpty() ? date : date + QLatin1Char('\n') + year; }
};

// What the axis gives its labels, in pixels (or any one unit for all).
struct TimeAxisSpace {
    double length = 0; // of the axis
    // The least distance between two ticks. The labels stand on end, so
    // this is a label's height and a gap.
    double tickSpacing = 0;
    // A date entry's width, and the least room between two entries.
    std::function<double(const QString &)> dateWidth;
    double dateGap = 0;
};

// Ticks at one step of a ladder of calendar steps (minutes and hours that
// divide a day, days from midnight, weeks from Monday, thirds and halves of
// months, months and years from the year's start): the finest step whose
// ticks are at most twelve, no closer than the spacing, and whose date
// entries (as wide as their day or their year) do not overlap. The labels
// tell minutes, so no step is finer than a minute: a view of less than four
// minutes has fewer than four ticks. The date row has an entry at the
// first tick and at every tick whose day is not the previous tick's, with
// the year at the first entry and wherever the year changes. Empty for an
// empty or reversed range and for one outside the years 1 to 9999.
QVector<TimeTick> placeTimeTicks(double lower, double upper, const QString &pattern,
                                 const TimeAxisSpace &space);

// The day of a date in Hungarian style ("dec. 7."), and its year ("2025."):
// together, year first, the Hungarian date.
QString hungarianDay(QDate date);
QString hungarianYear(QDate date);

// The label of the time at a key in a label pattern: "HH" the hour, "NN"
// the minute, "DD" the day of the month, each with two digits; anything
// else literal.
QString timeTickLabel(qint64 key, const QString &pattern);

// The calendar day of a key.
QDate dateOfKey(qint64 key);

} // namespace vantrel
