#include "chart/TimeTicks.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

constexpr qint64 kMinute = 60, kHour = 3600, kDay = 86400;
constexpr qint64 kMonday = 4 * kDay; // 1970-01-05
constexpr qint64 kJulianDayOf1970 = 2440588;
constexpr int kMostTicks = 12;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

qint64 keyOfDate(QDate date) { return (date.toJulianDay() - kJulianDayOf1970) * kDay; }

// A rung of the ladder: a number of seconds counted from an origin, or a
// number of months counted from the start of year 0, with ticks on some days
// of each month.
struct Step {
    qint64 seconds = 0; // 0: a step of months
    qint64 origin = 0;
    qint64 months = 0;
    std::array<int, 3> days = {1, 0, 0}; // of each month, 0 ends the list
};

constexpr Step seconds(qint64 n, qint64 origin = 0) { return {n, origin, 0, {1, 0, 0}}; }
constexpr Step months(qint64 n, std::array<int, 3> days = {1, 0, 0}) { return {0, 0, n, days}; }
// Minutes and hours that divide a day (the labels tell minutes, so no step
// is finer than one), then days from midnight, weeks from Monday,
// thirds of months (the 1st, 11th and 21st), halves (the 1st and 16th),
// months and years. No step is over two and a half times the one before:
// the finest step that fits is never much sparser than one that crowds.
// clang-format off
constexpr Step kLadder[] = {
    seconds(kMinute), seconds(2 * kMinute), seconds(5 * kMinute), seconds(10 * kMinute),
    seconds(15 * kMinute), seconds(30 * kMinute),
    seconds(kHour), seconds(2 * kHour), seconds(3 * kHour), seconds(6 * kHour),
    seconds(12 * kHour),
    seconds(kDay), seconds(2 * kDay), seconds(3 * kDay), seconds(5 * kDay),
    seconds(7 * kDay, kMonday),
    months(1, {1, 11, 21}), months(1, {1, 16, 0}),
    months(1), months(2), months(3), months(6),
    months(12), months(2 * 12), months(5 * 12), months(10 * 12), months(20 * 12),
    months(50 * 12), months(100 * 12), months(200 * 12), months(500 * 12), months(1000 * 12)};
// clang-format on

// The longest a step can be, in seconds.
double longest(const Step &s)
{
    if (s.seconds > 0)
        return double(s.seconds);
    return s.days[1] > 0 ? 16.0 * kDay : double(s.months) * 31 * kDay;
}

std::vector<qint64> stepKeys(const Step &s, double lower, double upper)
{
    std::vector<qint64> keys;
    if (s.seconds > 0) {
        const double first = s.origin + std::ceil((lower - s.origin) / s.seconds) * s.seconds;
        for (auto key = qint64(first); key <= upper; key += s.seconds)
            keys.push_back(key);
        return keys;
    }
    const QDate from = dateOfKey(qint64(std::floor(lower)));
    qint64 month = from.year() * 12 + from.month() - 1;
    month = (month + s.months - 1) / s.months * s.months; // a boundary of the step, from here on
    for (;; month += s.months) {
        const QDate start(int(month / 12), int(month % 12) + 1, 1);
        if (keyOfDate(start) > upper)
            break;
        for (const int day : s.days) {
            if (day == 0)
                break;
            const qint64 key = keyOfDate(start.addDays(day - 1));
            if (key >= lower && key <= upper)
                keys.push_back(key);
        }
    }
    return keys;
}

QVector<TimeTick> labelled(const std::vector<qint64> &keys, const QString &pattern)
{
    QVector<TimeTick> ticks;
    ticks.reserve(qsizetype(keys.size()));
    QDate previous;
    for (const qint64 key : keys) {
        TimeTick tick{key, timeTickLabel(key, pattern), {}, {}};
        const QDate date = dateOfKey(key);
        if (date != previous)
            tick.date = hungarianDay(date);
        if (!previous.isValid() || date.year() != previous.year())
            tick.year = hungarianYear(date);
        previous = date;
        ticks << tick;
    }
    return ticks;
}

// Whether the ticks fit the axis: no two closer than the spacing, and no
// two date entries over each other (an entry stands centred on its tick).
bool fits(const QVector<TimeTick> &ticks, double lower, double upper, const TimeAxisSpace &space)
{
    const auto widthOf = [&space](const TimeTick &t) {
        if (!space.dateWidth)
            return 0.0;
        const double day = space.dateWidth(t.date);
        return t.year.isEmpty() ? day : std::max(day, space.dateWidth(t.year));
    };
    const double perSecond = space.length / (upper - lower);
    std::optional<double> previousTick;
    std::optional<std::pair<double, double>> previousDate; // where, how wide
    for (const TimeTick &t : ticks) {
        const double at = double(t.key - lower) * perSecond;
        if (previousTick && at - *previousTick < space.tickSpacing)
            return false;
        previousTick = at;
        if (t.date.isEmpty())
            continue;
        const double width = widthOf(t);
        if (previousDate
            && at - previousDate->first < (previousDate->second + width) / 2 + space.dateGap)
            return false;
        previousDate = {at, width};
    }
    return true;
}

} // namespace

QDate dateOfKey(qint64 key) { return QDate::fromJulianDay(kJulianDayOf1970 + floorDiv(key, kDay)); }

QString hungarianDay(QDate date)
{
    static const char *const months[] = {"jan.", "febr.", "márc.",  "ápr.", "máj.", "jún.",
                                         "júl.", "aug.",  "szept.", "okt.", "nov.", "dec."};
    return QString::fromUtf8(months[date.month() - 1]) + QLatin1Char(' ')
           + QString::number(date.day()) + QLatin1Char('.');
}

QString hungarianYear(QDate date) { return QString::number(date.year()) + QLatin1Char('.'); }

QString timeTickLabel(qint64 key, const QString &pattern)
{
    const qint64 ofDay = key - floorDiv(key, kDay) * kDay;
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    QString text;
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView token = QStringView(pattern).mid(i, 2);
        if (token == u"HH")
            text += twoDigits(ofDay / 3600);
        else if (token == u"NN")
            text += twoDigits(ofDay / 60 % 60);
        else if (token == u"DD")
            text += twoDigits(dateOfKey(key).day());
        else {
            text += pattern.at(i++);
            continue;
        }
        i += 2;
    }
    return text;
}

QVector<TimeTick> placeTimeTicks(double lower, double upper, const QString &pattern,
                                 const TimeAxisSpace &space)
{
    static const double firstKey = double(keyOfDate(QDate(1, 1, 1)));
    static const double lastKey = double(keyOfDate(QDate(9999, 12, 1)));
    if (!(lower < upper) || !(lower >= firstKey) || !(upper <= lastKey))
        return {};
    // The coarsest steps leave one tick or none, which always fits.
    for (const Step &s : kLadder) {
        if ((upper - lower) / longest(s) > kMostTicks + 1)
            continue;
        const std::vector<qint64> keys = stepKeys(s, lower, upper);
        if (keys.size() > std::size_t(kMostTicks))
            continue;
        QVector<TimeTick> ticks = labelled(keys, pattern);
        if (fits(ticks, lower, upper, space))
            return ticks;
    }
    return {};
}

} // namespace vantrel
