#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace vantrel {

// The system's date-time: days since 1899-12-30 with the time of day as the
// fraction. Wall-clock values throughout; no time-zone conversion anywhere.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kMsPerDay = 86400000.0;

double toDays(const QDateTime &wallClock);
QDateTime fromDays(double days); // a Qt::UTC date-time carrying the wall-clock fields
double nowDays();                // the current local date and time

QString formatDays(double days, const QString &format);
// Stored form of DATETIME columns.
QString toIsoText(double days);
// Reads a stored DATETIME value: ISO text, or a number of days.
QVariant daysFromStored(const QVariant &stored);

} // namespace vantrel
