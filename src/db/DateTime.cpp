/*
 * Converts between QDateTime and a day count from 1899-12-30. Every date-time's fields are read
 * and built as UTC, so no zone offset or daylight shift enters the arithmetic. daysFromStored
 * accepts a stored number or one of several ISO text forms.
 */
#include "DateTime.h"
#include <QTimeZone>
#include <cmath>

namespace vantrel {

static const QDateTime &dayZero()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return zero;
}

double toDays(const QDateTime &wallClock)
{
    // The date and time fields are rebuilt unchanged as UTC, so 1900-01-01 12:00 gives 2.5
    // whatever the local zone is.
    QDateTime asUtc(wallClock.date(), wallClock.time(), Qt::UTC);
    return double(dayZero().msecsTo(asUtc)) / kMsPerDay;
}

QDateTime fromDays(double days)
{
    // The value is rounded to whole milliseconds, so a day fraction that is not exact in binary
    // still lands on the intended millisecond.
    return dayZero().addMSecs(qint64(std::llround(days * kMsPerDay)));
}

double nowDays() { return toDays(QDateTime::currentDateTime()); }

QString formatDays(double days, const QString &format) { return fromDays(days).toString(format); }

QString toIsoText(double days)
{
    return formatDays(days, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant daysFromStored(const QVariant &stored)
{
    if (stored.isNull())
        return {};
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong
        || stored.typeId() == QMetaType::Int)
        return stored.toDouble();
    const QString text = stored.toString().trimmed();
    if (text.isEmpty())
        return {};
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        return number;
    // The first format that parses wins. Text that matches none of them, and is not a number,
    // reads as empty.
    for (const char *fmt : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                            "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
        if (dt.isValid())
            return toDays(dt);
    }
    return {};
}

} // namespace vantrel
