#include "EventLog.h"
#include "base/UserInteraction.h"
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringEncoder>

namespace vantrel {

EventLog::EventLog(const QString &logFolder, UserInteraction *ui) : m_folder(logFolder), m_ui(ui) {}

QString EventLog::logFilePath(const QDateTime &localNow) const
{
    return QDir(m_folder).filePath(QStringLiteral("LOG") + localNow.toString(QStringLiteral("yyMM"))
                                   + QStringLiteral(".txt"));
}

QString EventLog::formatEntry(const QDateTime &localNow, const QString &S)
{
    // The colons are the time separator of the user's regional settings; on
    // the platforms we build for that is ':' in every locale Qt knows.
    const QString stamp = localNow.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss:zzz"));
    return stamp + QStringLiteral("  ") + S + QStringLiteral("\r\n");
}

void EventLog::LogMessage(const QString &S, bool Show)
{
    write(S, Show);
    if (Show)
        m_ui->inform(S);
}

void EventLog::LogWarning(const QString &S)
{
    write(S, true);
    m_ui->warn(S);
}

void EventLog::write(const QString &S, bool Show)
{
    const QDateTime now = clock();
    QDir().mkpath(m_folder); // a failure shows up when the file is opened
    const QString path = logFilePath(now);

    // Append, creating the file when it is missing. An existing log is never
    // truncated: its entries are the only diagnostic record there is.
    QFile file(path);
    bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!opened)
        m_ui->inform(QStringLiteral("A log fájlt nem lehet létrehozni sem.") + QLatin1Char('\r')
                     + QDir::toNativeSeparators(path));

    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(formatEntry(now, S));
    bool written = opened && file.write(bytes) == bytes.size();
    if (opened) {
        written = file.flush() && written;
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written)
        m_ui->inform(QStringLiteral("a fájlba íréás nem sikerült. ")
                     + QDir::toNativeSeparators(path));
    if (onLogged)
        onLogged(S, Show);
}

} // namespace vantrel
