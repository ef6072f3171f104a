#pragma once
#include "import/SampleTable.h"
#include <QLocale>
#include <QString>

namespace vantrel {

// The bottom axis window: from the stored start to 3 s after the stored end,
// or 3 s after now when the end lies in the future.
struct TimeWindow {
    double from;
    double to;
};
TimeWindow timeWindow(double startTime, double endTime, double now);

// Label pattern of the bottom axis for a chart's interval (days):
// "HH:NN" up to one day, "DD. HH:NN" beyond.
QString timeLabelPattern(double intervallum);
// The same pattern in Qt's date-time format syntax.
QString qtTimeFormat(const QString &pattern);

// "#0.###": at least one integer digit, at most three decimals, no
// trailing zeros, no group separators, the locale's decimal separator.
QString formatMinMax(double value, const QLocale &locale = QLocale());

// Statistics of a line over every row, summed in row order in double precision.
struct SampleStats {
    std::size_t count = 0;
    double maximum = 0;
    double minimum = 0;
    double mean = 0;
};

// Seconds since 1970-01-01 (wall clock) of a day-based date-time: the
// chart's key unit.
inline double chartKey(double days) { return (days - 25569.0) * 86400.0; }
inline double daysOfKey(double key) { return key / 86400.0 + 25569.0; }

// Colours are COLORREF values (red in the low byte); a top byte of 0xFF
// names a system colour by the index in its low byte.
constexpr qint64 kButtonFace = 0xFF00000F;
constexpr qint64 kButtonText = 0xFF000012;
constexpr qint64 kSilver = 12632256;
constexpr qint64 kEmphasisColor = 65408;

} // namespace vantrel
