#include "chart/TimeTicks.h"
#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>

using namespace vantrel;

namespace {

// Keys of wall-clock times, counted here by Qt's calendar, not by the code
// under test.
double key(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return double(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
                      .toSecsSinceEpoch());
}

QDateTime timeOf(qint64 key) { return QDateTime::fromSecsSinceEpoch(key, Qt::UTC); }

// An axis of a chart at a screen font a little larger than the usual one:
// labels 14 px high standing on end, 20 px apart at least, dates 7 px a
// character.
TimeAxisSpace space(double length)
{
    TimeAxisSpace s;
    s.length = length;
    s.tickSpacing = 20;
    s.dateWidth = [](const QString &text) { return 7.0 * double(text.size()); };
    s.dateGap = 12;
    return s;
}

const char *const kMonths[] = {"jan.", "febr.", "márc.",  "ápr.", "máj.", "jún.",
                               "júl.", "aug.",  "szept.", "okt.", "nov.", "dec."};

// A tick's whole text, what a reader sees at it: its time label and, under
// it, the date row's entry at the same place (none where the day goes on).
QString wholeText(const TimeTick &t) { return t.label + QLatin1Char('\n') + t.dateRowText(); }

// A date row entry is as wide as its longer line.
double widthOf(const TimeTick &t, const TimeAxisSpace &s)
{
    return std::max(s.dateWidth(t.date), s.dateWidth(t.year));
}

// Everything a time axis promises, checked against Qt's calendar; the first
// fault found, empty when there is none.
QString faultOf(const QVector<TimeTick> &ticks, double lower, double upper, const QString &pattern,
                const TimeAxisSpace &s)
{
    if (ticks.size() < 4 || ticks.size() > 12)
        return QStringLiteral("%1 labels").arg(ticks.size());
    const auto at = [&](const TimeTick &t) {
        return (double(t.key) - lower) / (upper - lower) * s.length;
    };
    const QString format = QString(pattern)
                               .replace(QLatin1String("NN"), QLatin1String("mm"))
                               .replace(QLatin1String("DD"), QLatin1String("dd"));
    const TimeTick *lastDated = nullptr;
    for (int i = 0; i < ticks.size(); ++i) {
        const TimeTick &t = ticks[i];
        const QDateTime time = timeOf(t.key);
        if (t.key < lower || t.key > upper)
            return QStringLiteral("tick %1 outside the view").arg(i);
        if (t.label != time.toString(format))
            return QStringLiteral("label %1 is %2, not %3")
                .arg(i)
                .arg(t.label, time.toString(format));
        const QDate previous = i > 0 ? timeOf(ticks[i - 1].key).date() : QDate();
        const QDate day = time.date();
        const QString date = day == previous ? QString()
                                             : QString::fromUtf8(kMonths[day.month() - 1])
                                                   + QStringLiteral(" %1.").arg(day.day());
        const QString year = i == 0 || previous.year() != day.year()
                                 ? QStringLiteral("%1.").arg(day.year())
                                 : QString();
        if (t.date != date || t.year != year)
            return QStringLiteral("date %1 is \"%2\" \"%3\", not \"%4\" \"%5\"")
                .arg(i)
                .arg(t.date, t.year, date, year);
        if (!t.date.isEmpty()) {
            if (lastDated
                && at(t) - at(*lastDated)
                       < (widthOf(t, s) + widthOf(*lastDated, s)) / 2 + s.dateGap)
                return QStringLiteral("dates at %1 overlap").arg(i);
            lastDated = &t;
        }
        if (i == 0)
            continue;
        const TimeTick &before = ticks[i - 1];
        if (at(t) - at(before) < s.tickSpacing)
            return QStringLiteral("labels %1 and %2 overlap").arg(i - 1).arg(i);
        if (wholeText(t) == wholeText(before))
            return QStringLiteral("ticks %1 and %2 read the same").arg(i - 1).arg(i);
        // On the calendar: a step under a day divides the day from
        // midnight; longer steps start at midnight.
        const qint64 step = t.key - before.key;
        const qint64 ofDay = time.time().msecsSinceStartOfDay() / 1000;
        if (step < 86400 ? 86400 % step != 0 || ofDay % step != 0 : ofDay != 0)
            return QStringLiteral("tick %1 is off the calendar").arg(i);
    }
    if (ticks[0].date.isEmpty())
        return QStringLiteral("no date at the first tick");
    return {};
}

QString joined(const QVector<TimeTick> &ticks, QString TimeTick::*field)
{
    QStringList texts;
    for (const TimeTick &t : ticks)
        texts << t.*field;
    return texts.join(QLatin1Char('|'));
}

} // namespace

class TestTimeAxis : public QObject {
    Q_OBJECT

private slots:
    void viewsAtScreenWidths_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("crossesYear");
        struct View {
            const char *name;
            double lower, upper;
            bool crossesYear;
        };
        const View views[] = {
            {"5 minutes", key(2025, 12, 7, 10, 2, 30), key(2025, 12, 7, 10, 7, 30), false},
            {"an hour", key(2025, 12, 7, 10, 17, 5), key(2025, 12, 7, 11, 17, 5), false},
            {"a day", key(2025, 12, 7, 6, 40), key(2025, 12, 8, 6, 40), false},
            {"a week (to 3 s after the last log)", key(2025, 12, 1), key(2025, 12, 8, 0, 0, 3),
             false},
            {"a week from noon", key(2025, 12, 1, 12), key(2025, 12, 8, 12), false},
            {"a month", key(2025, 11, 10, 9), key(2025, 12, 10, 9), false},
            {"a year", key(2025, 1, 1), key(2026, 1, 1, 0, 0, 3), true},
            {"a year from March", key(2025, 3, 14), key(2026, 3, 14), true},
            {"new year, hours", key(2025, 12, 31, 20), key(2026, 1, 1, 4), true},
            {"new year, days", key(2025, 12, 29, 20), key(2026, 1, 2, 4), true},
            {"eight years", key(2019, 6, 1), key(2027, 6, 1), true},
        };
        for (const View &v : views)
            for (const char *pattern : {"HH:NN", "DD. HH:NN"})
                for (const int width : {800, 3840})
                    QTest::addRow("%s, %s, %d px", v.name, pattern, width)
                        << v.lower << v.upper << QString::fromLatin1(pattern) << double(width)
                        << v.crossesYear;
    }
    void viewsAtScreenWidths()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QString, pattern);
        QFETCH(double, width);
        QFETCH(bool, crossesYear);
        const TimeAxisSpace s = space(width);
        const QVector<TimeTick> ticks = placeTimeTicks(lower, upper, pattern, s);
        const QString fault = faultOf(ticks, lower, upper, pattern, s);
        QVERIFY2(fault.isEmpty(),
                 qPrintable(fault + QLatin1Char(' ') + joined(ticks, &TimeTick::label)
                            + QLatin1Char(' ') + joined(ticks, &TimeTick::date) + QLatin1Char(' ')
                            + joined(ticks, &TimeTick::year)));
        int years = 0; // entries with the year after the first
        for (int i = 1; i < ticks.size(); ++i)
            years += !ticks[i].year.isEmpty();
        QCOMPARE(years > 0, crossesYear);
    }

    // A week of logs labels each tick "00:00": the dates tell the days
    // apart. The new year is told with its year.
    void datesTellTheDays_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<QString>("dates");
        QTest::addColumn<QString>("years");
        QTest::newRow("a week") << key(2025, 12, 1) << key(2025, 12, 8, 0, 0, 3) << 800.0
                                << "00:00|00:00|00:00|00:00|00:00|00:00|00:00|00:00"
                                << "dec. 1.|dec. 2.|dec. 3.|dec. 4.|dec. 5.|dec. 6.|dec. 7.|dec. 8."
                                << "2025.|||||||";
        QTest::newRow("new year")
            << key(2025, 12, 31, 19, 30) << key(2026, 1, 1, 7) << 800.0
            << "20:00|21:00|22:00|23:00|00:00|01:00|02:00|03:00|04:00|05:00|06:00|07:00"
            << "dec. 31.||||jan. 1.|||||||"
            << "2025.||||2026.|||||||";
        QTest::newRow("a year") << key(2025, 1, 1) << key(2026, 1, 1, 0, 0, 3) << 3840.0
                                << "00:00|00:00|00:00|00:00|00:00|00:00|00:00"
                                << "jan. 1.|márc. 1.|máj. 1.|júl. 1.|szept. 1.|nov. 1.|jan. 1."
                                << "2025.||||||2026.";
    }
    void datesTellTheDays()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, width);
        QFETCH(QString, labels);
        QFETCH(QString, dates);
        QFETCH(QString, years);
        const QVector<TimeTick> ticks =
            placeTimeTicks(lower, upper, QStringLiteral("HH:NN"), space(width));
        QCOMPARE(joined(ticks, &TimeTick::label), labels);
        QCOMPARE(joined(ticks, &TimeTick::date), dates);
        QCOMPARE(joined(ticks, &TimeTick::year), years);
    }

    // Any view from five minutes to ten years, anywhere, at any width: the
    // ladder has no gap that leaves fewer than four labels or more than
    // twelve, and nothing overlaps.
    void everyViewKeepsItsPromises()
    {
        QRandomGenerator random(29);
        const double from = key(2024, 1, 1);
        int views = 0;
        for (double span = 300; span < 10 * 365.25 * 86400; span *= 1.09)
            for (const double width : {800.0, 1280.0, 1920.0, 2560.0, 3840.0})
                for (int place = 0; place < 3; ++place) {
                    const double lower = from + random.bounded(3.0 * 365 * 86400);
                    const QString pattern =
                        views++ % 2 ? QStringLiteral("HH:NN") : QStringLiteral("DD. HH:NN");
                    const TimeAxisSpace s = space(width);
                    const QVector<TimeTick> ticks = placeTimeTicks(lower, lower + span, pattern, s);
                    const QString fault = faultOf(ticks, lower, lower + span, pattern, s);
                    QVERIFY2(fault.isEmpty(),
                             qPrintable(QStringLiteral("%1 from %2 for %3 s at %4 px: ")
                                            .arg(fault, timeOf(qint64(lower)).toString(Qt::ISODate))
                                            .arg(span)
                                            .arg(width)
                                        + joined(ticks, &TimeTick::date)));
                }
    }

    // An axis too short for its labels gets fewer of them, never labels
    // over each other; a view that is no span gets none.
    void shortAxesAndEmptyViews()
    {
        const double lower = key(2025, 12, 7, 8), upper = key(2025, 12, 7, 20);
        TimeAxisSpace s = space(120);
        const QVector<TimeTick> ticks = placeTimeTicks(lower, upper, QStringLiteral("HH:NN"), s);
        QVERIFY(!ticks.isEmpty());
        for (int i = 1; i < ticks.size(); ++i)
            QVERIFY(double(ticks[i].key - ticks[i - 1].key) / (upper - lower) * s.length
                    >= s.tickSpacing);
        QVERIFY(placeTimeTicks(upper, lower, QStringLiteral("HH:NN"), s).isEmpty());
        QVERIFY(placeTimeTicks(lower, lower, QStringLiteral("HH:NN"), s).isEmpty());
        QVERIFY(placeTimeTicks(lower, qInf(), QStringLiteral("HH:NN"), s).isEmpty());
    }

    // The labels tell minutes: a view of a few minutes gets a tick a
    // minute, each its own; one of seconds, between two minutes, none.
    void viewsOfSeconds()
    {
        const TimeAxisSpace s = space(3840);
        const double lower = key(2025, 12, 7, 10, 2, 30);
        QVector<TimeTick> ticks = placeTimeTicks(lower, lower + 120, QStringLiteral("HH:NN"), s);
        QCOMPARE(joined(ticks, &TimeTick::label), QStringLiteral("10:03|10:04"));
        QCOMPARE(joined(ticks, &TimeTick::date), QStringLiteral("dec. 7.|"));
        QVERIFY(placeTimeTicks(lower, lower + 25, QStringLiteral("HH:NN"), s).isEmpty());
    }

    // Times before 1970 count back from it: the day and the hour are those
    // of the calendar, not of a division towards zero.
    void timesBefore1970()
    {
        const auto k = qint64(key(1969, 12, 31, 23, 59, 30));
        QCOMPARE(timeTickLabel(k, QStringLiteral("DD. HH:NN")), QStringLiteral("31. 23:59"));
        QCOMPARE(dateOfKey(k + 29), QDate(1969, 12, 31));
        QCOMPARE(dateOfKey(k + 30), QDate(1970, 1, 1));
    }
};

QTEST_GUILESS_MAIN(TestTimeAxis)
#include "test_time_axis.moc"
