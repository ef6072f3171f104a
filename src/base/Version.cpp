/*
 * Formats the compiled-in version numbers as text, and gives the running executable's last-write
 * time as a UTC date-time that serves as the build date.
 */
#include "base/Version.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimeZone>

namespace vantrel {

QString FormatVersionText(int major, int minor, int patch, int build)
{
    // For example, 1, 2, 3 and 45 give "v1.2.3 build 45".
    return QString::asprintf("v%d.%d.%d build %d", major, minor, patch, build);
}

QString GetVersionText()
{
    return FormatVersionText(VANTREL_VERSION_MAJOR, VANTREL_VERSION_MINOR, VANTREL_VERSION_PATCH,
                             VANTREL_VERSION_BUILD);
}

QDateTime GetFileDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QDateTime utc = info.lastModified().toUTC();
    // Rebuilt from its date and time fields so that the result carries the Qt::UTC spec.
    return QDateTime(utc.date(), utc.time(), Qt::UTC);
}

QString GetBuildDateText()
{
    // A missing executable gives an invalid date-time, whose text is empty.
    return GetFileDate(QCoreApplication::applicationFilePath())
        .toString(QStringLiteral("yyyy.MM.dd HH:mm"));
}

} // namespace vantrel
