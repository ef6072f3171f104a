/*
 * Turns a download's result and counts into its phase and into the one-line report the user reads;
 * byteText formats both the byte total and the rate.
 */
#include "DownloadReport.h"

namespace vantrel {

DownloadPhase phaseOf(const DownloadResult &result)
{
    // A stop by the user outranks any failures counted before it.
    if (result.stopped)
        return DownloadPhase::Stopped;
    return result.counts.failed > 0 ? DownloadPhase::Failed : DownloadPhase::Done;
}

QString byteText(qint64 bytes)
{
    static const char *const units[] = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" B");
    double value = double(bytes);
    int unit = -1;
    // One decimal, so the unit changes where the rounded value reaches 1000.
    while (unit < 3 && value >= 999.95) {
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', 1);
    number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString downloadReport(const DownloadCounts &counts, qint64 elapsedMs, DownloadPhase phase)
{
    QString head;
    switch (phase) {
    case DownloadPhase::Running: head = QStringLiteral("Letöltés folyamatban"); break;
    case DownloadPhase::Done: head = QStringLiteral("Letöltés kész"); break;
    case DownloadPhase::Failed: head = QStringLiteral("Letöltés hibával zárult"); break;
    case DownloadPhase::Stopped: head = QStringLiteral("Letöltés leállítva"); break;
    }
    // A negative elapsed time counts as zero, and zero elapsed gives a rate of 0 instead of a
    // division by zero; 3 000 000 bytes in 2000 ms make 1 500 000 B/s, shown as "1,5 MB/s".
    const qint64 ms = qMax<qint64>(elapsedMs, 0);
    const qint64 rate = ms > 0 ? counts.bytes * 1000 / ms : 0;
    QString seconds = QString::number(double(ms) / 1000, 'f', 1);
    seconds.replace(QLatin1Char('.'), QLatin1Char(','));
    return head
           + QStringLiteral(": %1 lista, %2 fájl letöltve, %3 naprakész, %4 hiba; ")
                 .arg(counts.listings)
                 .arg(counts.fetched)
                 .arg(counts.upToDate)
                 .arg(counts.failed)
           + byteText(counts.bytes) + QStringLiteral(", ") + byteText(rate) + QStringLiteral("/s, ")
           + seconds + QStringLiteral(" s");
}

} // namespace vantrel
