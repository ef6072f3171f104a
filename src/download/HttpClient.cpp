#include "HttpClient.h"
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <filesystem>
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
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The application quitting ends every event loop, this one included.
    if (!reply->isFinished())
        fail(QStringLiteral("The transfer of %1 was interrupted").arg(reply->url().toString()));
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

std::unique_ptr<Transfer> HttpClient::start(const QString &url, const QString &target, const QString &staging)
{
    std::unique_ptr<Transfer> t(new Transfer);
    t->m_url = url;
    t->m_target = target;
    t->m_file = std::make_unique<QTemporaryFile>(staging + QStringLiteral("/.vantrel-XXXXXX.part"));
    if (!t->m_file->open())
        fail(QStringLiteral("Cannot create a file in %1: %2").arg(staging, t->m_file->errorString()));
    t->m_reply.reset(m_nam.get(request(url, stallTimeoutMs)));
    Transfer *raw = t.get();
    QObject::connect(raw->m_reply.get(), &QIODevice::readyRead, raw->m_reply.get(), [raw] {
        const QByteArray chunk = raw->m_reply->readAll();
        if (!chunk.isEmpty() && raw->m_file->write(chunk) != chunk.size())
            raw->m_writeFailed = true;
    });
    return t;
}

Transfer::~Transfer()
{
    if (m_reply) {
        m_reply->disconnect();
        m_reply->abort();
    }
}

void Transfer::finish()
{
    waitFor(m_reply.get());
    if (m_reply->isOpen()) {
        const QByteArray rest = m_reply->readAll();
        if (!rest.isEmpty() && m_file->write(rest) != rest.size())
            m_writeFailed = true;
    }
    if (m_reply->error() != QNetworkReply::NoError)
        fail(replyError(m_reply.get()));
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && m_file->size() != length.toLongLong())
        fail(QStringLiteral("The transfer of %1 ended after %2 of %3 bytes")
                 .arg(m_url).arg(m_file->size()).arg(length.toLongLong()));
    if (m_writeFailed || !m_file->flush())
        fail(QStringLiteral("Cannot write %1: %2").arg(m_target, m_file->errorString()));
    m_file->close();
    // No sync to disk: a file lost to a power cut is fetched again by the
    // next download, and syncing every file would make a download of
    // thousands of small logs crawl.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(m_file->fileName()).toStdString(),
                            QFile::encodeName(m_target).toStdString(), ec);
    if (ec)
        fail(QStringLiteral("Cannot write %1: %2").arg(m_target, QString::fromStdString(ec.message())));
    m_file->setAutoRemove(false); // it is the target now
}

void HttpClient::getToFile(const QString &url, const QString &target)
{
    start(url, target, QFileInfo(target).absolutePath())->finish();
}

} // namespace vantrel
