#include "HttpClient.h"
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <filesystem>
#include <utility>

namespace vantrel {

namespace {

QNetworkRequest request(const QString &url)
{
    QNetworkRequest r{QUrl(url, QUrl::TolerantMode)};
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   QNetworkRequest::SameOriginRedirectPolicy);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel"));
    return r;
}

QString writeError(const QString &path, const QString &reason)
{
    return QStringLiteral("A fájl nem írható: %1 (%2)").arg(QDir::toNativeSeparators(path), reason);
}

// A staged file's name: hidden, and drawn at random so that transfers of
// several processes into one folder never meet.
QString stagingName(quint32 draw)
{
    return QStringLiteral(".vantrel-") + QStringLiteral("%1").arg(draw, 8, 16, QLatin1Char('0'))
           + QStringLiteral(".part");
}

} // namespace

Request::Request(HttpClient &client, const QString &url) : m_client(client), m_url(url) {}

Request::~Request()
{
    release();
    m_client.gone(this, false);
}

void Request::release()
{
    if (!m_reply)
        return;
    m_reply->disconnect();
    if (!m_reply->isFinished())
        m_reply->abort(); // a finished one keeps its connection for the next request
    m_reply->deleteLater();
    m_reply = nullptr;
}

void Request::send()
{
    m_reply = m_client.m_nam.get(request(m_url));
    QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, [this] {
        m_client.heard();
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_length = length.isValid() ? length.toLongLong() : -1;
        m_contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toString();
    });
    QObject::connect(m_reply, &QNetworkReply::redirected, m_reply, [this] { m_client.heard(); });
    QObject::connect(m_reply, &QIODevice::readyRead, m_reply, [this] { take(); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] { finished(); });
    m_client.sent(this);
}

void Request::take()
{
    const QByteArray chunk = m_reply->readAll();
    if (!chunk.isEmpty()) {
        m_client.heard();
        received(chunk);
    }
}

void Request::finished()
{
    take();
    if (m_ended)
        return;
    if (m_reply->error() != QNetworkReply::NoError)
        return fail(m_reply->errorString());
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    completed();
    end();
}

void Request::fail(const QString &message)
{
    if (m_ended)
        return;
    m_error = message;
    end();
}

void Request::end()
{
    if (m_ended)
        return;
    m_ended = true;
    release();
    closed();
    m_client.gone(this, true);
}

QString Listing::text() const
{
    const qsizetype cs = m_contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (cs >= 0) {
        const QString charset = m_contentType.mid(cs + 8).trimmed().remove(QLatin1Char('"'));
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(m_body);
    }
    return QString::fromUtf8(m_body);
}

void Listing::received(const QByteArray &chunk)
{
    // Parsing a listing takes many times its size in memory: a runaway one
    // fails instead of exhausting it.
    if (m_length > kMaxBytes || m_body.size() + chunk.size() > kMaxBytes)
        return fail(QStringLiteral("A könyvtárlista %1 MB-nál nagyobb, nem dolgozható fel.")
                        .arg(kMaxBytes / (1024 * 1024)));
    m_body += chunk;
}

Transfer::Transfer(HttpClient &client, const QString &url, const QString &target)
    : Request(client, url), m_target(target)
{
    // Staged beside its target, so that the rename stays on one file
    // system; opened the way new files are, so it gets the user's mode.
    const QString folder = QFileInfo(target).absolutePath();
    do {
        const quint32 draw = QRandomGenerator::global()->generate();
        m_file.setFileName(folder + QLatin1Char('/') + stagingName(draw));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
    } while (m_file.exists()); // taken by another transfer: draw another name
    const QString reason = m_file.errorString();
    m_file.setFileName(QString()); // the name is not ours to remove
    fail(QStringLiteral("Nem sikerült fájlt létrehozni ebben a mappában: %1 (%2)")
             .arg(QDir::toNativeSeparators(folder), reason));
}

void Transfer::removeStale(const QString &folder)
{
    static const QRegularExpression staged(QStringLiteral("^\\.vantrel-[0-9a-f]{8}\\.part$"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
    const QFileInfoList candidates =
        QDir(folder).entryInfoList({QStringLiteral(".vantrel-*.part")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &f : candidates)
        if (staged.match(f.fileName()).hasMatch() && f.lastModified() < before)
            QFile::remove(f.filePath());
}

Transfer::~Transfer()
{
    if (!m_landed) {
        m_file.close();
        m_file.remove();
    }
}

void Transfer::received(const QByteArray &chunk)
{
    if (m_file.write(chunk) != chunk.size())
        return fail(writeError(m_target, m_file.errorString()));
    m_written += chunk.size();
}

void Transfer::completed()
{
    // A 304, 204, 300 or any other answer than 200 carries no file (or
    // another one): it must not replace a good older copy, which would then
    // count as up to date for ever.
    if (m_status != 200)
        return fail(QStringLiteral("A szerver nem a fájlt küldte (HTTP-válaszkód: ")
                    + QString::number(m_status) + QStringLiteral("): ") + url());
    if (m_length >= 0 && m_written != m_length)
        return fail(QStringLiteral("Hiányos letöltés: %1, %2 bájtból %3 érkezett meg.")
                        .arg(url(), QString::number(m_length), QString::number(m_written)));
    // No sync to disk: a file lost to a power cut is fetched again by the
    // next download, and syncing every file would make a download of
    // thousands of small logs crawl.
    if (!m_file.flush())
        fail(writeError(m_target, m_file.errorString()));
}

void Transfer::closed()
{
    m_file.close(); // a file fetched ahead holds no descriptor while it waits
    if (!error().isEmpty())
        m_file.remove();
}

void Transfer::land()
{
    if (!error().isEmpty())
        throw std::runtime_error(error().toStdString());
    // A replaced copy keeps its mode; a new file has the one it was created with.
    if (QFileInfo::exists(m_target))
        QFile::setPermissions(m_file.fileName(), QFile::permissions(m_target));
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(m_file.fileName()).toStdString(),
                            QFile::encodeName(m_target).toStdString(), ec);
    if (ec)
        throw std::runtime_error(
            writeError(m_target, QString::fromStdString(ec.message())).toStdString());
    m_landed = true;
}

HttpClient::HttpClient()
{
    m_nam.setAutoDeleteReplies(false);
    m_silence.setSingleShot(true);
    QObject::connect(&m_silence, &QTimer::timeout, &m_nam, [this] { silent(); });
}

HttpClient::~HttpClient() = default;

std::unique_ptr<Listing> HttpClient::listing(const QString &url)
{
    std::unique_ptr<Listing> l(new Listing(*this, url));
    l->send();
    return l;
}

std::unique_ptr<Transfer> HttpClient::file(const QString &url, const QString &target)
{
    std::unique_ptr<Transfer> t(new Transfer(*this, url, target));
    if (!t->ended())
        t->send();
    return t;
}

void HttpClient::waitForAnyEnd()
{
    QEventLoop loop;
    QEventLoop *outer = std::exchange(m_loop, &loop);
    m_woken = false;
    loop.exec();
    m_loop = outer;
    // The application quitting ends every event loop, this one included.
    if (!m_woken)
        throw Interrupted();
}

void HttpClient::sent(Request *r)
{
    m_inFlight << r;
    if (m_inFlight.size() == 1)
        m_silence.start(stallTimeoutMs);
}

void HttpClient::heard() { m_silence.start(stallTimeoutMs); }

void HttpClient::gone(Request *r, bool notify)
{
    if (!m_inFlight.removeOne(r))
        return;
    if (m_inFlight.isEmpty())
        m_silence.stop();
    if (!notify)
        return;
    if (onEnded)
        onEnded();
    if (m_loop) {
        m_woken = true;
        m_loop->quit();
    }
}

void HttpClient::silent()
{
    // Whatever was asked of the device got no answer in time. Requests that
    // ending ones make room for are sent later and keep their chance.
    const QList<Request *> waiting = m_inFlight;
    for (Request *r : waiting)
        if (m_inFlight.contains(r))
            r->fail(QStringLiteral("Egy ideje nem érkezett adat, a letöltés megszakadt: %1")
                        .arg(r->url()));
}

} // namespace vantrel
