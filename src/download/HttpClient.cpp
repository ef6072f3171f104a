#include "HttpClient.h"
#include "ContentDecoder.h"
#include "base/DescriptorLimit.h"
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

// Connections kept for reuse: four for each of many devices, as far as the
// descriptors allow.
constexpr long kKeptConnections = 256;
// The share of the process's descriptors the engine keeps to, and what
// one request on the wire takes of it: a socket and a staging file.
constexpr long kDescriptorShare = 4;
constexpr long kDescriptorsOnWire = 2;
// A response header beyond this is no device's: one line of it this long
// libcurl refuses by itself.
constexpr qint64 kMaxHeaderBytes = 100 * 1024;
// As many redirects as Qt's HTTP client followed.
constexpr int kMaxRedirects = 50;
// Bytes taken from a socket at once: a small log file in one piece.
constexpr long kReceiveBuffer = 64 * 1024;
// Transfer handles kept for the next requests.
constexpr size_t kSpareHandles = 64;
// Handles a device keeps of its own: its slots, and as many again for
// requests that end while the next ones start.
constexpr size_t kDeviceHandles = 8;

QString writeError(const QString &path, const QString &reason)
{
    return QStringLiteral("A fájl nem írható: %1 (%2)").arg(QDir::toNativeSeparators(path), reason);
}

QString diskFull(const QString &path, const QString &url)
{
    return QStringLiteral("Betelt a lemez, a fájl nem írható: %1 (%2)")
        .arg(QDir::toNativeSeparators(path), url);
}

bool diskRanOut(int osErrno)
{
#ifdef EDQUOT
    if (osErrno == EDQUOT) // the user's share of it
        return true;
#endif
    return osErrno == ENOSPC;
}

QString outOfDescriptors(const QString &url)
{
    return QStringLiteral("Elfogytak a fájlleírók (túl sok nyitott fájl), a kérés nem "
                          "teljesült: %1")
        .arg(url);
}

bool descriptorsRanOut(long osErrno)
{
#ifdef _WIN32
    if (osErrno == WSAEMFILE)
        return true;
#endif
    return osErrno == EMFILE || osErrno == ENFILE;
}

QString headerTooLarge(const QString &url)
{
    return QStringLiteral("A válasz fejléce túl nagy (%1 kB fölött), a kérés nem teljesült: %2")
        .arg(QString::number(kMaxHeaderBytes / 1024), url);
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    return bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb)
                           : QStringLiteral("%1 bájt").arg(bytes);
}

// A staged file's name: hidden, and drawn at random so that transfers of
// several processes into one folder never meet.
QString stagingName(quint32 draw)
{
    return QStringLiteral(".vantrel-") + QStringLiteral("%1").arg(draw, 8, 16, QLatin1Char('0'))
           + QStringLiteral(".part");
}

// Texts Qt's own network code shows for the same faults; the program loads
// their Hungarian translations.
QString qtText(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

QString cutStream(const QString &url)
{
    return QStringLiteral("Hiányos letöltés: %1, a tömörített adatfolyam vége nem érkezett meg.")
        .arg(url);
}

QString incomplete(const QString &url, qint64 announced, qint64 arrived)
{
    if (announced < 0)
        return QStringLiteral("Hiányos letöltés: %1, a kapcsolat az átvitel közben megszakadt.")
            .arg(url);
    return QStringLiteral("Hiányos letöltés: %1, %2 bájtból %3 érkezett meg.")
        .arg(url, QString::number(announced), QString::number(arrived));
}

QString connectFailure(long osErrno)
{
    switch (osErrno) {
#ifdef _WIN32 // the socket layer's own numbers there
    case WSAECONNREFUSED: return qtText("QAbstractSocket", "Connection refused");
    case WSAETIMEDOUT: return qtText("QAbstractSocket", "Connection timed out");
    case WSAENETUNREACH: return qtText("QAbstractSocket", "Network unreachable");
    case WSAEHOSTUNREACH: return qtText("QNativeSocketEngine", "Host unreachable");
#endif
    case ECONNREFUSED: return qtText("QAbstractSocket", "Connection refused");
    case ETIMEDOUT: return qtText("QAbstractSocket", "Connection timed out");
    case ENETUNREACH: return qtText("QAbstractSocket", "Network unreachable");
    case EHOSTUNREACH: return qtText("QNativeSocketEngine", "Host unreachable");
    case EACCES:
    case EPERM: return qtText("QNativeSocketEngine", "Permission denied");
    default: return qtText("QNativeSocketEngine", "Network error");
    }
}

QString transmitFailure(long osErrno)
{
    switch (osErrno) {
#ifdef _WIN32
    case WSAECONNRESET: return qtText("QNativeSocketEngine", "Connection reset by peer");
#endif
    case ECONNRESET: return qtText("QNativeSocketEngine", "Connection reset by peer");
    case EPIPE: return qtText("QNativeSocketEngine", "The remote host closed the connection");
    case ETIMEDOUT: return qtText("QNativeSocketEngine", "Network operation timed out");
    default: return qtText("QNativeSocketEngine", "Network error");
    }
}

// Why a transfer failed, in the words a user of the program reads.
QString failureText(CURLcode code, long osErrno, const QString &url, qint64 announced,
                    qint64 arrived)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT: return connectFailure(osErrno);
    case CURLE_COULDNT_RESOLVE_HOST:
        return qtText("QHttp", "Host %1 not found").arg(QUrl(url, QUrl::TolerantMode).host());
    case CURLE_OPERATION_TIMEDOUT: return qtText("QAbstractSocket", "Socket operation timed out");
    case CURLE_GOT_NOTHING: return qtText("QHttp", "Connection closed");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return transmitFailure(osErrno);
    case CURLE_PARTIAL_FILE: return incomplete(url, announced, arrived);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return qtText("QHttp", "Data corrupted");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return qtText("QNetworkReply", "Protocol \"%1\" is unknown")
            .arg(QUrl(url, QUrl::TolerantMode).scheme());
    case CURLE_URL_MALFORMAT: return QStringLiteral("Érvénytelen cím: ") + url;
    case CURLE_OUT_OF_MEMORY: return qtText("QNativeSocketEngine", "Out of resources");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("A készülék tanúsítványát sem a rendszer megbízható kiadói, sem a "
                              "kapcsolat CA-fájlja nem igazolja (vagy lejárt, vagy más névre "
                              "szól); a kulcsa a kapcsolathoz rögzíthető: ")
               + url;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return QStringLiteral("A készülék kulcsa nem az, amelyet a kapcsolat rögzített: a kulcs "
                              "megváltozott, vagy más gép válaszol a címén. A letöltés nem "
                              "folytatódik, amíg az új kulcsot valaki meg nem bízza: ")
               + url;
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("A kapcsolat CA-fájlja nem olvasható: ") + url;
    case CURLE_SSL_CONNECT_ERROR: return qtText("QHttp", "SSL handshake failed");
    default:
        return QStringLiteral("Hálózati hiba (libcurl-hibakód: %1): %2")
            .arg(QString::number(int(code)), url);
    }
}

QString unaskedCoding(const QList<QByteArray> &codings, const QString &url)
{
    return QStringLiteral("A szerver nem kért tömörítéssel küldte a választ (%1), nem "
                          "használható: %2")
        .arg(QString::fromLatin1(codings.join(", ")), url);
}

// The content codings a response names, in the order they were applied;
// "identity" changes nothing.
void addCodings(QList<QByteArray> &codings, QByteArrayView value)
{
    for (const QByteArray &part : value.toByteArray().split(',')) {
        const QByteArray coding = part.trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            codings << coding;
    }
}

// The decoder of what a response names: only a single coding the requests
// ask for.
std::unique_ptr<ContentDecoder> decoderFor(const QList<QByteArray> &codings)
{
    if (codings.size() != 1)
        return nullptr;
    if (codings[0] == "gzip" || codings[0] == "x-gzip")
        return std::make_unique<ContentDecoder>(ContentDecoder::Coding::Gzip);
    if (codings[0] == "deflate")
        return std::make_unique<ContentDecoder>(ContentDecoder::Coding::Deflate);
    return nullptr;
}

// Why a 401 ended a request, as its user can act on it.
QString loginRefused(const HttpAccess &access, const QList<QByteArray> &offered, bool plain,
                     const QString &url)
{
    if (access.user.isEmpty())
        return QStringLiteral("A készülék bejelentkezést kér, de a kapcsolathoz nincs megadva "
                              "felhasználónév: ")
               + url;
    const bool basicOnly = !offered.isEmpty()
                           && std::all_of(offered.begin(), offered.end(),
                                          [](const QByteArray &s) { return s == "basic"; });
    if (plain && basicOnly && !access.plainBasic)
        return QStringLiteral("A készülék titkosítatlan HTTP-n kér Basic bejelentkezést; a jelszó "
                              "így csak akkor megy el, ha a kapcsolathoz ezt engedélyezték: ")
               + url;
    return QStringLiteral("A készülék nem fogadta el a felhasználónevet vagy a jelszót: ") + url;
}

bool isPlain(const QByteArray &address)
{
    return !address.startsWith("https:") && !address.startsWith("HTTPS:");
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt's same-origin rule: scheme, host and port stay. A device that moves
// its plain address to HTTPS stays the device it was.
bool sameOrigin(const QUrl &from, const QUrl &to)
{
    const auto is = [](const QUrl &u, const char *scheme) {
        return u.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
    };
    if (is(from, "http") && is(to, "https"))
        return from.host().compare(to.host(), Qt::CaseInsensitive) == 0;
    const auto port = [](const QUrl &u) {
        return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
    };
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
           && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && port(from) == port(to);
}

// A header line's value when its name is the given one (lower case).
bool headerValue(QByteArrayView line, QByteArrayView name, QByteArrayView &value)
{
    if (line.size() <= name.size() || line.at(name.size()) != ':'
        || qstrnicmp(line.data(), name.size(), name.data(), name.size()) != 0)
        return false;
    value = line.sliced(name.size() + 1).trimmed();
    return true;
}

} // namespace

// The engine's transfers, driven by the thread's event loop: libcurl's
// multi interface tells which sockets to watch and when to look again;
// socket notifiers and a timer hand the events back to it.
class Wire {
public:
    explicit Wire(int maxInFlight);
    ~Wire();
    // Lets go of a client's own handles as it goes.
    void release(HttpClient &client);
    int maxInFlight() const { return m_max; }
    // Puts a request on the wire, or in the queue when the wire is full.
    void submit(Request *r);
    // Takes a request off the wire or out of the queue; a queued one may
    // take its place.
    void withdraw(Request *r);

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
    };
    CURL *handle(HttpClient &client);
    void secure(CURL *h, const HttpAccess &access) const;
    void start(Request *r);
    void ask(Request *r);
    void pump();
    void act(curl_socket_t socket, int events);
    void collect();
    void finish(Request *r, CURLcode code);
    QString failure(const Request *r, CURLcode code) const;
    void follow(Request *r);
    void watch(curl_socket_t socket, int what);
    void watchFor(std::unique_ptr<QSocketNotifier> &notifier, curl_socket_t socket,
                  QSocketNotifier::Type type, bool on);
    static int onSocket(CURL *, curl_socket_t socket, int what, void *wire, void *);
    static int onTimer(CURLM *, long timeoutMs, void *wire);
    static curl_socket_t onOpenSocket(void *request, curlsocktype, curl_sockaddr *address);
    static size_t onHeader(char *data, size_t size, size_t count, void *request);
    static void headerLine(Request *r, QByteArrayView line);
    static void headerEnd(Request *r);
    static size_t onBody(char *data, size_t size, size_t count, void *request);

    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr; // TLS sessions and names, resumed and reused across handles
    QByteArray m_caInfo;       // libcurl's own trust store file, which a CA file replaces
    const int m_max;
    int m_onWire = 0;
    std::deque<Request *> m_queue;
    std::vector<CURL *> m_spare;
    std::unordered_map<curl_socket_t, Watch> m_sockets;
    QTimer m_timer;
};

namespace {

long engineDescriptors() { return std::max(1L, descriptorLimit() / kDescriptorShare); }

} // namespace

Wire::Wire(int maxInFlight)
    : m_max(int(std::clamp(engineDescriptors() / kDescriptorsOnWire / 2, 1L, long(maxInFlight))))
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_multi = curl_multi_init();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (CURL *probe = curl_easy_init()) {
        char *caInfo = nullptr;
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &caInfo);
        m_caInfo = caInfo ? QByteArray(caInfo) : QByteArray();
        curl_easy_cleanup(probe);
    }
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Wire::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Wire::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // The cache holds the connections in use too; half of the engine's
    // descriptors leave room for the staging files of those on the wire.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS,
                      std::clamp(engineDescriptors() / 2, 1L, kKeptConnections));
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

Wire::~Wire()
{
    // Closing the kept connections may still report their sockets.
    curl_multi_cleanup(m_multi);
    for (CURL *h : m_spare)
        curl_easy_cleanup(h);
    curl_share_cleanup(m_share);
}

void Wire::release(HttpClient &client)
{
    // A handle that logged in keeps what it settled: it is not another
    // device's to take.
    const bool loggedIn = !client.m_access.user.isEmpty();
    for (void *h : std::exchange(client.m_handles, {})) {
        if (!loggedIn && m_spare.size() < kSpareHandles)
            m_spare.push_back(static_cast<CURL *>(h));
        else
            curl_easy_cleanup(static_cast<CURL *>(h));
    }
}

CURL *Wire::handle(HttpClient &client)
{
    if (!client.m_handles.empty()) {
        CURL *h = static_cast<CURL *>(client.m_handles.back());
        client.m_handles.pop_back();
        return h;
    }
    if (!m_spare.empty()) {
        CURL *h = m_spare.back();
        m_spare.pop_back();
        return h;
    }
    CURL *h = curl_easy_init();
    if (!h)
        return nullptr;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Wire::onHeader);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Wire::onBody);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantrel");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // what the environment names is not for devices
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    // Compressed answers are decoded here, where their end can be seen:
    // libcurl takes a gzip stream cut short for a whole one.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Wire::onOpenSocket);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // The path goes out as the device's listing gave it, "./" and all.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_SHARE, m_share);
    return h;
}

// Set for every request: a handle may have served another device.
void Wire::secure(CURL *h, const HttpAccess &access) const
{
    const bool pinned = !access.pin.isEmpty();
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, pinned ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, pinned ? 0L : 2L);
    const QByteArray pin =
        QByteArray("sha256//") + QByteArray::fromHex(access.pin.toLatin1()).toBase64();
    curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pinned ? pin.constData() : nullptr);
    // The system's store stays reachable through libcurl's CA folder.
    const QByteArray ca = access.caFile.isEmpty() ? m_caInfo : QFile::encodeName(access.caFile);
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.isEmpty() ? nullptr : ca.constData());
    const bool login = !access.user.isEmpty();
    curl_easy_setopt(h, CURLOPT_USERNAME, login ? access.user.toUtf8().constData() : nullptr);
    curl_easy_setopt(h, CURLOPT_PASSWORD, login ? access.password.toUtf8().constData() : nullptr);
}

void Wire::submit(Request *r)
{
    if (m_onWire < m_max && m_queue.empty())
        return start(r);
    r->m_queued = true;
    m_queue.push_back(r);
}

void Wire::start(Request *r)
{
    if (!r->m_client.m_access.unusable.isEmpty())
        return r->fail(r->m_client.m_access.unusable + QStringLiteral(": ") + r->m_url);
    if (!r->m_client.m_refusal.isEmpty())
        return r->fail(r->m_client.m_refusal);
    if (!r->prepare())
        return;
    CURL *h = handle(r->m_client);
    if (!h)
        return r->fail(qtText("QNativeSocketEngine", "Out of resources"));
    r->m_handle = h;
    ++m_onWire;
    r->m_client.onWire();
    curl_easy_setopt(h, CURLOPT_PRIVATE, static_cast<void *>(r));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(r));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(r));
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, static_cast<void *>(r));
    secure(h, r->m_client.m_access);
    ask(r);
}

// Sends the request to its present address.
void Wire::ask(Request *r)
{
    r->m_status = 0;
    r->m_reason.clear();
    r->m_length = -1;
    r->m_contentType.clear();
    r->m_location.clear();
    r->m_arrived = r->m_decoded = r->m_headerBytes = 0;
    r->m_skipBody = r->m_headerDone = false;
    r->m_codings.clear();
    r->m_challenges.clear();
    r->m_decoder.reset();
    r->m_socketErrno = 0;
    r->m_paceStart = -1;
    r->m_paceBytes = 0;
    CURL *h = static_cast<CURL *>(r->m_handle);
    curl_easy_setopt(h, CURLOPT_URL, r->m_address.constData());
    // A password goes in the clear only where the device's user allowed it.
    const bool plainBasic = !isPlain(r->m_address) || r->m_client.m_access.plainBasic;
    curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                     plainBasic ? CURLAUTH_ANY : CURLAUTH_ANY & ~CURLAUTH_BASIC);
    if (curl_multi_add_handle(m_multi, h) != CURLM_OK)
        r->fail(qtText("QNativeSocketEngine", "Out of resources"));
}

void Wire::withdraw(Request *r)
{
    if (r->m_queued) {
        r->m_queued = false;
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), r));
        return;
    }
    CURL *h = static_cast<CURL *>(std::exchange(r->m_handle, nullptr));
    if (!h)
        return;
    // An unfinished transfer closes its connection; a finished one left it
    // for the next request already.
    curl_multi_remove_handle(m_multi, h);
    if (r->m_client.m_handles.size() < kDeviceHandles)
        r->m_client.m_handles.push_back(h);
    else
        curl_easy_cleanup(h);
    --m_onWire;
    r->m_client.offWire();
    pump();
}

void Wire::pump()
{
    while (m_onWire < m_max && !m_queue.empty()) {
        Request *r = m_queue.front();
        m_queue.pop_front();
        r->m_queued = false;
        start(r);
    }
}

void Wire::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collect();
}

void Wire::collect()
{
    // Ending a request runs its owner's code, which may end or add others:
    // one message at a time, each read after the last one was dealt with.
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *h = message->easy_handle;
        const CURLcode code = message->data.result;
        char *owner = nullptr;
        curl_easy_getinfo(h, CURLINFO_PRIVATE, &owner);
        auto *r = reinterpret_cast<Request *>(owner);
        if (r && r->m_handle == h)
            finish(r, code);
    }
}

void Wire::finish(Request *r, CURLcode code)
{
    if (!r->m_failure.isEmpty())
        return r->fail(r->m_failure);
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        r->m_client.m_refusal = failure(r, code);
    if (code != CURLE_OK)
        return r->fail(failure(r, code));
    if (isRedirect(r->m_status) && !r->m_location.isEmpty())
        return follow(r);
    if (r->m_status == 401) {
        // Asking again would be refused again, and a device may lock the
        // user out after a few tries.
        r->m_client.m_refusal =
            loginRefused(r->m_client.m_access, r->m_challenges, isPlain(r->m_address), r->m_url);
        return r->fail(r->m_client.m_refusal);
    }
    if (r->m_status >= 400) {
        const QString reply =
            QString::number(r->m_status) + QLatin1Char(' ') + QString::fromLatin1(r->m_reason);
        return r->fail(qtText("QNetworkReply", "Error transferring %1 - server replied: %2")
                           .arg(r->m_url, reply.trimmed()));
    }
    // Only the coded stream itself tells that it is whole: a connection
    // closed or a last chunk sent around a cut stream looks like an end.
    if (r->m_decoder && !r->m_decoder->ended() && r->m_status != 204 && r->m_status != 304)
        return r->fail(cutStream(r->m_url));
    r->completed();
    r->end();
}

QString Wire::failure(const Request *r, CURLcode code) const
{
    long osErrno = r->m_socketErrno;
    if (osErrno == 0)
        curl_easy_getinfo(static_cast<CURL *>(r->m_handle), CURLINFO_OS_ERRNO, &osErrno);
    if (descriptorsRanOut(osErrno))
        return outOfDescriptors(r->m_url);
    // libcurl refuses a header line over its own bound as if memory had run out.
    if (code == CURLE_OUT_OF_MEMORY && !r->m_headerDone)
        return headerTooLarge(r->m_url);
    return failureText(code, osErrno, r->m_url, r->m_length, r->m_arrived);
}

void Wire::follow(Request *r)
{
    // Only within the device: another host could be anything.
    const QUrl here = QUrl::fromEncoded(r->m_address);
    const QUrl there = here.resolved(QUrl::fromEncoded(r->m_location));
    if (++r->m_redirects > kMaxRedirects)
        return r->fail(qtText("QHttp", "Too many redirects"));
    if (!there.isValid() || !sameOrigin(here, there))
        return r->fail(qtText("QHttp", "Insecure redirect"));
    r->m_address = there.toEncoded();
    curl_multi_remove_handle(m_multi, static_cast<CURL *>(r->m_handle));
    ask(r);
}

int Wire::onSocket(CURL *, curl_socket_t socket, int what, void *wire, void *)
{
    static_cast<Wire *>(wire)->watch(socket, what);
    return 0;
}

void Wire::watch(curl_socket_t socket, int what)
{
    // A socket's notifiers stay with its number once made: curl asks for
    // other events with every request on a kept connection.
    Watch &w = m_sockets[socket];
    watchFor(w.read, socket, QSocketNotifier::Read,
             what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watchFor(w.write, socket, QSocketNotifier::Write,
             what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void Wire::watchFor(std::unique_ptr<QSocketNotifier> &notifier, curl_socket_t socket,
                    QSocketNotifier::Type type, bool on)
{
    if (notifier) {
        if (notifier->isEnabled() != on)
            notifier->setEnabled(on);
        return;
    }
    if (!on)
        return;
    notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
    const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this, socket, events] { act(socket, events); });
}

int Wire::onTimer(CURLM *, long timeoutMs, void *wire)
{
    QTimer &timer = static_cast<Wire *>(wire)->m_timer;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(std::min<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

curl_socket_t Wire::onOpenSocket(void *request, curlsocktype, curl_sockaddr *address)
{
    // Opened here to learn why it could not be: libcurl keeps no reason.
    int type = address->socktype;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC; // a program the process starts gets no device's connection
#endif
    const curl_socket_t s = socket(address->family, type, address->protocol);
    if (s == CURL_SOCKET_BAD) {
#ifdef _WIN32
        static_cast<Request *>(request)->m_socketErrno = WSAGetLastError();
#else
        static_cast<Request *>(request)->m_socketErrno = errno;
#endif
    }
    return s;
}

size_t Wire::onHeader(char *data, size_t size, size_t count, void *request)
{
    auto *r = static_cast<Request *>(request);
    const size_t n = size * count;
    r->m_client.arrived(r, qint64(n));
    r->m_headerBytes += qint64(n);
    if (r->m_headerBytes > kMaxHeaderBytes) {
        r->m_failure = headerTooLarge(r->m_url);
        return 0;
    }
    const QByteArrayView line = QByteArrayView(data, qsizetype(n)).trimmed();
    if (line.isEmpty())
        headerEnd(r);
    else
        headerLine(r, line);
    return r->m_failure.isEmpty() ? n : 0;
}

void Wire::headerLine(Request *r, QByteArrayView line)
{
    QByteArrayView value;
    if (line.startsWith("HTTP/")) {
        // A new response: an interim one, a redirect, or the final answer.
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView rest = space < 0 ? QByteArrayView() : line.sliced(space + 1);
        r->m_status = int(rest.first(std::min<qsizetype>(3, rest.size())).toInt());
        r->m_reason = rest.size() > 4 ? rest.sliced(4).trimmed().toByteArray() : QByteArray();
        r->m_length = -1;
        r->m_contentType.clear();
        r->m_location.clear();
        r->m_codings.clear();
        r->m_challenges.clear();
    } else if (headerValue(line, "content-length", value)) {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        r->m_length = ok ? length : -1;
    } else if (headerValue(line, "content-type", value)) {
        r->m_contentType = QString::fromLatin1(value);
    } else if (headerValue(line, "content-encoding", value)) {
        addCodings(r->m_codings, value);
    } else if (headerValue(line, "location", value)) {
        r->m_location = value.toByteArray();
    } else if (headerValue(line, "www-authenticate", value)) {
        const qsizetype space = value.indexOf(' ');
        r->m_challenges << (space < 0 ? value : value.first(space)).toByteArray().toLower();
    }
}

void Wire::headerEnd(Request *r)
{
    // The body that follows is the file, unless the answer sends elsewhere
    // or is an error.
    r->m_headerDone = r->m_status >= 200;
    r->m_skipBody = r->m_status >= 400 || (isRedirect(r->m_status) && !r->m_location.isEmpty());
    if (r->m_codings.isEmpty() || r->m_skipBody)
        return;
    r->m_length = -1; // it counts coded bytes
    r->m_decoder = decoderFor(r->m_codings);
    if (!r->m_decoder)
        r->m_failure = unaskedCoding(r->m_codings, r->m_url);
}

size_t Wire::onBody(char *data, size_t size, size_t count, void *request)
{
    auto *r = static_cast<Request *>(request);
    const size_t n = size * count;
    r->m_client.arrived(r, qint64(n));
    if (r->m_skipBody)
        return n;
    r->m_arrived += qint64(n);
    // A failure here stops the transfer; the request ends once libcurl
    // has let go of it.
    r->m_inHandler = true;
    if (r->m_decoder)
        r->decode(QByteArrayView(data, qsizetype(n)));
    else
        r->received(QByteArrayView(data, qsizetype(n)));
    r->m_inHandler = false;
    return r->m_failure.isEmpty() ? n : 0;
}

HttpEngine::HttpEngine(int maxInFlight) : m_wire(std::make_unique<Wire>(std::max(1, maxInFlight)))
{
}

HttpEngine::~HttpEngine() = default;

int HttpEngine::maxInFlight() const { return m_wire->maxInFlight(); }

Request::Request(HttpClient &client, const QString &url)
    : m_client(client), m_url(url), m_address(QUrl(url, QUrl::TolerantMode).toEncoded())
{
}

Request::~Request()
{
    m_client.m_engine.m_wire->withdraw(this);
    m_client.gone(this, false);
}

void Request::send()
{
    m_client.sent(this);
    m_client.m_engine.m_wire->submit(this);
}

void Request::fail(const QString &message)
{
    if (m_ended)
        return;
    if (m_inHandler) {
        if (m_failure.isEmpty())
            m_failure = message;
        return;
    }
    m_error = message;
    end();
}

void Request::decode(QByteArrayView coded)
{
    // A small body that decodes to a huge one is a bomb, not a log: it
    // fails before it fills the disk.
    const auto result = m_decoder->feed(coded, [this](QByteArrayView piece) {
        m_decoded += piece.size();
        if (m_decoded > HttpClient::kMaxExpansion * m_arrived) {
            fail(QStringLiteral("A tömörített válasz a méretének több mint %1-szorosára bomlana "
                                "ki, nem töltődik le: %2")
                     .arg(QString::number(HttpClient::kMaxExpansion), m_url));
            return false;
        }
        received(piece);
        return m_failure.isEmpty();
    });
    if (result == ContentDecoder::Result::Corrupt)
        fail(QStringLiteral("Hibás tömörített adat érkezett, nem bontható ki: %1").arg(m_url));
}

void Request::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_client.m_engine.m_wire->withdraw(this);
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

void Listing::received(QByteArrayView chunk)
{
    // Parsing a listing takes many times its size in memory: a runaway one
    // fails instead of exhausting it.
    if (m_length > kMaxBytes || m_body.size() + chunk.size() > kMaxBytes)
        return fail(QStringLiteral("A könyvtárlista %1 MB-nál nagyobb, nem dolgozható fel.")
                        .arg(kMaxBytes / (1024 * 1024)));
    m_body.append(chunk);
}

Transfer::Transfer(HttpClient &client, const QString &url, const QString &target)
    : Request(client, url), m_target(target)
{
}

bool Transfer::prepare()
{
    // Staged beside its target, so that the rename stays on one file
    // system; opened the way new files are, so it gets the user's mode.
    // Unbuffered: what arrives goes to the file in the pieces it came in.
    const QString folder = QFileInfo(m_target).absolutePath();
    int openErrno = 0;
    for (;;) {
        const quint32 draw = QRandomGenerator::global()->generate();
        m_file.setFileName(folder + QLatin1Char('/') + stagingName(draw));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        openErrno = errno;
        if (!m_file.exists()) // else taken by another transfer: draw another name
            break;
    }
    const bool noDescriptor =
        m_file.error() == QFileDevice::ResourceError || descriptorsRanOut(openErrno);
    const QString reason = m_file.errorString();
    m_file.setFileName(QString()); // the name is not ours to remove
    fail(noDescriptor ? outOfDescriptors(url())
                      : QStringLiteral("Nem sikerült fájlt létrehozni ebben a mappában: %1 (%2)")
                            .arg(QDir::toNativeSeparators(folder), reason));
    return false;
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
        if (!m_file.fileName().isEmpty()) // never made, when it never went on the wire
            m_file.remove();
    }
}

void Transfer::received(QByteArrayView chunk)
{
    if (m_length > m_maxBytes || m_written + chunk.size() > m_maxBytes)
        return fail(QStringLiteral("A fájl túl nagy (legfeljebb %1 lehet), nem töltődik le: %2")
                        .arg(sizeText(m_maxBytes), url()));
    // A write cut short by a full disk tells why only when tried again.
    while (!chunk.isEmpty()) {
        const qint64 n = m_file.write(chunk.data(), chunk.size());
        const int writeErrno = errno;
        if (n <= 0) {
            const bool full =
                n < 0 && (m_file.error() == QFileDevice::ResourceError || diskRanOut(writeErrno));
            return fail(full ? diskFull(m_target, url())
                             : writeError(m_target, m_file.errorString()));
        }
        m_written += n;
        chunk = chunk.sliced(n);
    }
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
        return fail(incomplete(url(), m_length, m_written));
    // No sync to disk: a file lost to a power cut is fetched again by the
    // next download, and syncing every file would make a download of
    // thousands of small logs crawl.
    if (!m_file.flush())
        fail(writeError(m_target, m_file.errorString()));
}

void Transfer::closed()
{
    m_file.close(); // a file fetched ahead holds no descriptor while it waits
    if (!error().isEmpty() && !m_file.fileName().isEmpty())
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

HttpClient::HttpClient(HttpEngine *shared)
    : m_ownEngine(shared ? nullptr : std::make_unique<HttpEngine>(std::numeric_limits<int>::max())),
      m_engine(shared ? *shared : *m_ownEngine)
{
    m_silence.setSingleShot(true);
    QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] { checkSilence(); });
    m_clock.start();
    m_pace.setSingleShot(true);
    QObject::connect(&m_pace, &QTimer::timeout, &m_pace, [this] { checkPace(); });
}

HttpClient::~HttpClient() { m_engine.m_wire->release(*this); }

void HttpClient::setAccess(const HttpAccess &access)
{
    m_engine.m_wire->release(*this);
    m_access = access;
    m_refusal.clear();
}

std::unique_ptr<Listing> HttpClient::listing(const QString &url)
{
    std::unique_ptr<Listing> l(new Listing(*this, url));
    l->send();
    return l;
}

std::unique_ptr<Transfer> HttpClient::file(const QString &url, const QString &target)
{
    std::unique_ptr<Transfer> t(new Transfer(*this, url, target));
    t->m_maxBytes = maxFileBytes;
    t->send();
    return t;
}

void HttpClient::sent(Request *r) { m_inFlight << r; }

void HttpClient::onWire()
{
    // The device's silence counts from when it was first asked.
    if (m_onWire++ == 0) {
        m_heard.start();
        m_silence.start(stallTimeoutMs);
    }
}

void HttpClient::offWire()
{
    if (--m_onWire == 0)
        m_silence.stop();
}

void HttpClient::arrived(Request *r, qint64 bytes)
{
    m_heard.start();
    m_received += bytes;
    if (r->m_paceStart < 0) {
        // The answer's first window; any window of an earlier answer
        // closes before it, so a clock already running comes first.
        r->m_paceStart = m_clock.elapsed();
        if (!m_pace.isActive())
            m_pace.start(lowSpeedWindowMs);
    }
    r->m_paceBytes += bytes;
}

void HttpClient::gone(Request *r, bool notify)
{
    if (!m_inFlight.removeOne(r))
        return;
    if (!notify)
        return;
    if (onEnded)
        onEnded();
}

void HttpClient::checkSilence()
{
    // The clock is set again only when it runs out: restarting a timer for
    // every piece that arrives would cost more than the piece.
    const qint64 quiet = m_heard.elapsed();
    if (quiet < stallTimeoutMs)
        m_silence.start(int(stallTimeoutMs - quiet));
    else
        silent();
}

void HttpClient::silent()
{
    // Whatever was asked of the device got no answer in time. Requests that
    // ending ones make room for are sent later and keep their chance; those
    // still waiting for the engine were never asked.
    QList<Request *> asked;
    for (Request *r : std::as_const(m_inFlight))
        if (r->m_handle)
            asked << r;
    for (Request *r : asked)
        if (m_inFlight.contains(r))
            r->fail(QStringLiteral("Egy ideje nem érkezett adat, a letöltés megszakadt: %1")
                        .arg(r->url()));
    if (m_onWire > 0 && !m_silence.isActive()) {
        m_heard.start();
        m_silence.start(stallTimeoutMs);
    }
}

void HttpClient::checkPace()
{
    // Windows follow one another from an answer's first byte; each must
    // bring its share. The count is not kept per piece that arrives but
    // looked at when a window closes.
    const qint64 now = m_clock.elapsed();
    QList<Request *> slow;
    for (Request *r : std::as_const(m_inFlight)) {
        if (!r->m_handle || r->m_paceStart < 0 || now - r->m_paceStart < lowSpeedWindowMs)
            continue;
        if (r->m_paceBytes < lowSpeedBytes) {
            slow << r;
        } else {
            r->m_paceStart = now;
            r->m_paceBytes = 0;
        }
    }
    for (Request *r : slow)
        if (m_inFlight.contains(r))
            r->fail(QStringLiteral("Túl lassan érkeznek az adatok (%1 másodperc alatt kevesebb "
                                   "mint %2 bájt), a letöltés megszakadt: %3")
                        .arg(QString::number(lowSpeedWindowMs / 1000.0),
                             QString::number(lowSpeedBytes), r->url()));
    schedulePace();
}

void HttpClient::schedulePace()
{
    const qint64 now = m_clock.elapsed();
    qint64 due = -1;
    for (const Request *r : std::as_const(m_inFlight))
        if (r->m_handle && r->m_paceStart >= 0) {
            const qint64 closes = r->m_paceStart + lowSpeedWindowMs;
            due = due < 0 ? closes : std::min(due, closes);
        }
    if (due < 0)
        m_pace.stop();
    else
        m_pace.start(int(std::max<qint64>(0, due - now)));
}

} // namespace vantrel
