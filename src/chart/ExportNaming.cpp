/*
 * Builds the suggested file name for an export, keeps the last export folder under Export/Folder
 * in an ini file, and formats byte counts with Hungarian number formatting.
 */
#include "chart/ExportNaming.h"
#include "db/DateTime.h"
#include "import/SampleTable.h"
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

namespace vantrel {

QString suggestedExportName(const QString &chart, double fromKey, double toKey)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH.mm");
    // A blank chart name becomes "grafikon". Both ends are formatted to the minute, joined by " -
    // ".
    QString name = (chart.trimmed().isEmpty() ? QStringLiteral("grafikon") : chart.trimmed())
                   + QLatin1Char(' ') + formatDays(daysOfKey(fromKey), format)
                   + QStringLiteral(" - ") + formatDays(daysOfKey(toKey), format);
    // Characters that file systems reject, and control characters below 32, each become '_'. The
    // colon in a time could not appear anyway, since the format uses '.'.
    for (QChar &c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 32)
            c = QLatin1Char('_');
    return name;
}

QString exportFolder(const QString &iniPath)
{
    // Without an ini path, nothing is read and the folder is empty.
    if (iniPath.isEmpty())
        return {};
    const QSettings ini(iniPath, QSettings::IniFormat);
    return ini.value(QStringLiteral("Export/Folder")).toString();
}

void rememberExportFolder(const QString &iniPath, const QString &exportedFile)
{
    if (iniPath.isEmpty())
        return;
    QSettings ini(iniPath, QSettings::IniFormat);
    // The stored value is the absolute folder of the exported file, not the file itself.
    ini.setValue(QStringLiteral("Export/Folder"), QFileInfo(exportedFile).absolutePath());
}

QString sizeText(std::uint64_t bytes)
{
    // The Hungarian locale writes the decimal comma, as in "15,8".
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    const double b = double(bytes);
    // The thresholds are decimal. 15 800 000 000 bytes gives "15,8 GB", 230 000 000 gives "230
    // MB", and 999 gives "999 bájt".
    if (b >= 1e9)
        return hungarian.toString(b / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (b >= 1e6)
        return hungarian.toString(b / 1e6, 'f', 0) + QStringLiteral(" MB");
    if (b >= 1e3)
        return hungarian.toString(b / 1e3, 'f', 0) + QStringLiteral(" kB");
    return QString::number(bytes) + QStringLiteral(" bájt");
}

} // namespace vantrel
