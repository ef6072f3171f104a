#include "DownloadConnection.h"
#include "KeepStatus.h"
#include "eventlog/EventLog.h"

namespace vantrel {

DownloadResult DownloadConnection::operator()(const ConnectionRecord &connection)
{
    // A failure is counted before it is logged: the first text logged with
    // a failure counted is the reason the status keeps.
    QString firstFailure;
    const auto before = m_log.onLogged;
    m_log.onLogged = [&](const QString &text, bool shown) {
        if (firstFailure.isEmpty() && downloader.counts().failed > 0)
            firstFailure = text;
        if (before)
            before(text, shown);
    };
    DownloadResult result = downloader.download(connection);
    m_log.onLogged = before;
    if (statusDb) {
        const QString unkept =
            keepStatus(*statusDb, connection, result, firstFailure, QDateTime::currentDateTime());
        if (!unkept.isEmpty())
            m_log.LogMessage(QStringLiteral("Az állapot nem tárolható: ") + unkept, false);
    }
    return result;
}

} // namespace vantrel
