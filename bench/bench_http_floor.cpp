// What fetching a list of files costs without a crawl, the bodies read and
// dropped, nothing written.
//   bench_http_floor HOST PORT PATHS   (PATHS: a file with one path a line)
// fetches them four at a time, once with the program's HTTP engine
// (HttpClient, as the downloader drives it) and once with a bare client on
// four kept-alive sockets; it prints "engine SECONDS" and "socket SECONDS".
//   bench_http_floor --fleet HOST PATHS [JOBS=32]   (PATHS: "PORT PATH" lines)
// fetches many devices' requests at once with the bare client: each port is
// a device with at most four requests in flight on its own kept-alive
// sockets, at most JOBS in flight in all, each device's requests in the
// file's order; a free place goes to the device with the most left.
// It prints "fleet SECONDS REQUESTS BYTES".
// The bare client knows only what the benchmarks' nginx sends: a status
// line, then a Content-Length or a chunked body (its listings).
#include "download/HttpClient.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

static constexpr int kPerDevice = 4;

static bool fetchWithEngine(const QString &host, int port, const QList<QByteArray> &paths)
{
    vantrel::HttpClient client;
    std::vector<std::unique_ptr<vantrel::Listing>> running;
    const QString origin =
        QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
    qsizetype next = 0, done = 0;
    bool ok = true;
    QEventLoop loop;
    // As the downloader does: a request goes out as soon as one ends.
    client.onEnded = [&] {
        const auto ended = std::stable_partition(running.begin(), running.end(),
                                                 [](const auto &r) { return !r->ended(); });
        for (auto it = ended; it != running.end(); ++it)
            ok &= (*it)->error().isEmpty();
        done += running.end() - ended;
        running.erase(ended, running.end());
        while (client.inFlight() < kPerDevice && next < paths.size())
            running.push_back(client.listing(origin + QString::fromLatin1(paths[next++])));
        if (done == paths.size())
            loop.quit();
    };
    client.onEnded();
    if (done < paths.size())
        loop.exec();
    return ok;
}

namespace {

// Reads one response after another from a kept-alive connection's bytes.
class ResponseReader {
public:
    // Consumes what it can of data from pos on; true once a whole response
    // is in (pos then points behind it). Sets failed on a status other than
    // 200 or a body of unknown length.
    bool take(const QByteArray &data, qsizetype &pos, bool &failed);
    qint64 bodyBytes = 0; // of every response so far

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer } m_state = State::Head;
    qint64 m_left = 0;
    // The next line from pos on, without its CRLF; false when it is not all in.
    static bool line(const QByteArray &data, qsizetype &pos, QByteArray &out);
    bool head(const QByteArray &data, qsizetype &pos, bool &failed);
    void body(const QByteArray &data, qsizetype &pos);
};

bool ResponseReader::line(const QByteArray &data, qsizetype &pos, QByteArray &out)
{
    const qsizetype end = data.indexOf("\r\n", pos);
    if (end < 0)
        return false;
    out = data.mid(pos, end - pos);
    pos = end + 2;
    return true;
}

bool ResponseReader::head(const QByteArray &data, qsizetype &pos, bool &failed)
{
    const qsizetype end = data.indexOf("\r\n\r\n", pos);
    if (end < 0)
        return false;
    const QByteArray header = data.mid(pos, end + 2 - pos).toLower();
    pos = end + 4;
    const qsizetype length = header.indexOf("\r\ncontent-length:");
    if (!header.startsWith("http/1.1 200")) {
        failed = true;
    } else if (length >= 0) {
        const qsizetype value = length + 17;
        m_left = header.mid(value, header.indexOf('\r', value) - value).trimmed().toLongLong();
        m_state = State::Body;
    } else if (header.contains("\r\ntransfer-encoding: chunked\r\n")) {
        m_state = State::ChunkSize;
    } else {
        failed = true;
    }
    return true;
}

void ResponseReader::body(const QByteArray &data, qsizetype &pos)
{
    const qint64 step = qMin<qint64>(m_left, data.size() - pos);
    pos += step;
    m_left -= step;
    bodyBytes += step;
}

bool ResponseReader::take(const QByteArray &data, qsizetype &pos, bool &failed)
{
    QByteArray text;
    for (;;) {
        switch (m_state) {
        case State::Head:
            if (!head(data, pos, failed) || failed)
                return false;
            if (m_state == State::Body && m_left == 0)
                return true;
            break;
        case State::Body:
        case State::ChunkData:
            body(data, pos);
            if (m_left > 0)
                return false;
            if (m_state == State::Body) {
                m_state = State::Head;
                return true;
            }
            m_state = State::ChunkEnd;
            break;
        case State::ChunkEnd:
            if (!line(data, pos, text))
                return false;
            m_state = State::ChunkSize;
            break;
        case State::ChunkSize:
            if (!line(data, pos, text))
                return false;
            m_left = text.split(';').first().trimmed().toLongLong(nullptr, 16);
            m_state = m_left > 0 ? State::ChunkData : State::Trailer;
            break;
        case State::Trailer:
            if (!line(data, pos, text))
                return false;
            if (text.isEmpty()) {
                m_state = State::Head;
                return true;
            }
            break;
        }
    }
}

struct Device {
    quint16 port = 0;
    QList<QByteArray> paths;
    qsizetype next = 0; // the next path to send
    int running = 0;
    qsizetype left() const { return paths.size() - next; }
};

// One kept-alive connection with one request at a time.
struct Connection {
    Device *device = nullptr;
    QTcpSocket socket;
    QByteArray buffer;
    ResponseReader reader;
    bool busy = false;
};

// The bare client over many devices, up to kPerDevice requests each and
// jobs in all. A free place goes to the device with the most requests left,
// so that the devices end together and the places stay full to the end; a
// free kept-alive connection of that device carries its next request.
class Fleet {
public:
    Fleet(QString host, std::vector<Device> devices, int jobs)
        : m_host(std::move(host)), m_devices(std::move(devices)), m_jobs(jobs)
    {
        for (const Device &d : m_devices)
            m_left += d.paths.size();
    }
    bool run();
    qsizetype requests() const { return m_requests; }
    qint64 bodyBytes() const;

private:
    void dispatch();
    Connection *idle(const Device &d) const;
    void open(Device &d);
    void send(Connection &c);
    void received(Connection &c);
    void fail(const char *why);

    QString m_host;
    std::vector<Device> m_devices;
    int m_jobs;
    std::vector<std::unique_ptr<Connection>> m_connections;
    qsizetype m_left = 0; // requests not yet answered
    qsizetype m_requests = 0;
    int m_running = 0;
    bool m_ok = true;
};

bool Fleet::run()
{
    dispatch();
    if (m_left > 0)
        QCoreApplication::exec();
    return m_ok && m_left == 0;
}

qint64 Fleet::bodyBytes() const
{
    qint64 sum = 0;
    for (const auto &c : m_connections)
        sum += c->reader.bodyBytes;
    return sum;
}

void Fleet::fail(const char *why)
{
    if (m_ok)
        std::fprintf(stderr, "%s\n", why);
    m_ok = false;
    QCoreApplication::quit();
}

void Fleet::dispatch()
{
    while (m_running < m_jobs) {
        Device *next = nullptr;
        for (Device &d : m_devices)
            if (d.running < kPerDevice && d.left() > 0 && (!next || d.left() > next->left()))
                next = &d;
        if (!next)
            return;
        ++next->running;
        ++m_running;
        if (Connection *c = idle(*next)) {
            c->busy = true;
            send(*c);
        } else {
            open(*next);
        }
    }
}

Connection *Fleet::idle(const Device &d) const
{
    for (const auto &c : m_connections)
        if (c->device == &d && !c->busy && c->socket.state() == QAbstractSocket::ConnectedState)
            return c.get();
    return nullptr;
}

void Fleet::open(Device &d)
{
    Connection &c = *m_connections.emplace_back(std::make_unique<Connection>());
    c.device = &d;
    c.busy = true; // its first request goes once it is connected
    QObject::connect(&c.socket, &QTcpSocket::connected, &c.socket, [this, &c] {
        c.socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        send(c);
    });
    QObject::connect(&c.socket, &QTcpSocket::errorOccurred, &c.socket, [this, &c] {
        if (c.busy)
            fail(qPrintable(c.socket.errorString()));
    });
    QObject::connect(&c.socket, &QTcpSocket::readyRead, &c.socket, [this, &c] { received(c); });
    c.socket.connectToHost(m_host, d.port);
}

void Fleet::send(Connection &c)
{
    Device &d = *c.device;
    c.socket.write("GET " + d.paths[d.next++] + " HTTP/1.1\r\nHost: " + m_host.toLatin1() + ':'
                   + QByteArray::number(d.port) + "\r\n\r\n");
    c.socket.flush();
}

void Fleet::received(Connection &c)
{
    c.buffer += c.socket.readAll();
    qsizetype pos = 0;
    bool failed = false;
    while (c.busy && c.reader.take(c.buffer, pos, failed)) {
        Device &d = *c.device;
        c.busy = false;
        --d.running;
        --m_running;
        ++m_requests;
        if (--m_left == 0)
            return QCoreApplication::quit();
        if (d.next == d.paths.size() && d.running == 0) {
            // The device is done: its connections go.
            for (const auto &other : m_connections)
                if (other->device == &d)
                    other->socket.disconnectFromHost();
        }
        dispatch();
    }
    if (failed)
        return fail("a request failed");
    c.buffer.remove(0, pos);
}

} // namespace

static bool fetchWithSockets(const QString &host, int port, const QList<QByteArray> &paths)
{
    std::vector<Device> one(1);
    one[0].port = quint16(port);
    one[0].paths = paths;
    return Fleet(host, std::move(one), kPerDevice).run();
}

static int fleet(const QString &host, const QList<QByteArray> &lines, int jobs)
{
    std::vector<Device> devices;
    QHash<quint16, size_t> byPort;
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        const quint16 port = line.left(space).toUShort();
        if (space < 0 || port == 0) {
            std::fprintf(stderr, "not a PORT PATH line: %s\n", line.constData());
            return 2;
        }
        if (!byPort.contains(port)) {
            byPort.insert(port, devices.size());
            devices.emplace_back().port = port;
        }
        devices[byPort.value(port)].paths << line.mid(space + 1);
    }
    Fleet client(host, std::move(devices), jobs);
    QElapsedTimer clock;
    clock.start();
    if (!client.run())
        return 1;
    std::printf("fleet %.3f %lld %lld\n", double(clock.nsecsElapsed()) / 1e9,
                qlonglong(client.requests()), qlonglong(client.bodyBytes()));
    return 0;
}

static QList<QByteArray> readLines(const char *path, bool &ok)
{
    QFile list(QString::fromLocal8Bit(path));
    ok = list.open(QIODevice::ReadOnly);
    if (!ok)
        std::fprintf(stderr, "cannot read %s\n", path);
    return list.readAll().trimmed().split('\n');
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    if (argc >= 4 && argc <= 5 && qstrcmp(argv[1], "--fleet") == 0) {
        const int jobs = argc == 5 ? atoi(argv[4]) : 32;
        const QList<QByteArray> lines = readLines(argv[3], ok);
        return !ok || jobs < 1 ? 2 : fleet(QString::fromLocal8Bit(argv[2]), lines, jobs);
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_http_floor HOST PORT PATHS\n"
                             "       bench_http_floor --fleet HOST PATHS [JOBS]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = atoi(argv[2]);
    const QList<QByteArray> paths = readLines(argv[3], ok);
    if (!ok)
        return 2;
    const std::pair<const char *, decltype(&fetchWithEngine)> clients[] = {
        {"engine", &fetchWithEngine}, {"socket", &fetchWithSockets}};
    for (const auto &[name, fetch] : clients) {
        QElapsedTimer clock;
        clock.start();
        if (!fetch(host, port, paths)) {
            std::fprintf(stderr, "%s: a request failed\n", name);
            return 1;
        }
        std::printf("%s %.3f\n", name, double(clock.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
    }
    return 0;
}
