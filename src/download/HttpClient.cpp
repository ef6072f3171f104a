#include "HttpClient.h"
#include <QEventLoop>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStringDecoder>
#include <memory>
#include <stdexcept>

namespace vantrel {

namespace {

QNetworkRequest request(const QString &url, int stallTimeoutMs)
{
    QNetworkRequest r{QUrl(url, QUrl::TolerantMode)};
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    r.setTransferTimeout(stallTimeoutMs);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel"));
    return r;
}

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

void waitFor(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

QString replyError(QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("No data received for a while: the transfer of %1 was abandoned")
            .arg(reply->url().toString());
    return reply->errorString();
}

} // namespace

HttpClient::HttpClient() { m_nam.setAutoDeleteReplies(false); }

QString HttpClient::getText(const QString &url)
{
    std::unique_ptr<QNetworkReply> reply(m_nam.get(request(url, stallTimeoutMs)));
    waitFor(reply.get());
    if (reply->error() != QNetworkReply::NoError)
        fail(replyError(reply.get()));
    const QByteArray body = reply->readAll();
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const qsizetype cs = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (cs >= 0) {
        QStringDecoder decoder(type.mid(cs + 8).trimmed().remove(QLatin1Char('"')).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

void HttpClient::getToFile(const QString &url, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    std::unique_ptr<QNetworkReply> reply(m_nam.get(request(url, stallTimeoutMs)));
    bool writeFailed = false;
    auto drain = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty() && file.write(chunk) != chunk.size())
            writeFailed = true;
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), drain);
    waitFor(reply.get());
    drain();
    if (reply->error() != QNetworkReply::NoError) {
        file.cancelWriting();
        fail(replyError(reply.get()));
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && file.size() != length.toLongLong()) {
        file.cancelWriting();
        fail(QStringLiteral("The transfer of %1 ended after %2 of %3 bytes")
                 .arg(url).arg(file.size()).arg(length.toLongLong()));
    }
    if (writeFailed || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace vantrel
