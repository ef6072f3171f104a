// What fetching a list of files four at a time costs without a crawl: once
// with the program's HTTP engine (HttpClient, as the downloader drives it)
// and once with a bare client on four kept-alive sockets that knows only
// what the benchmark's nginx sends (a status line and Content-Length). The
// bodies are read and dropped; nothing is written.
//   bench_http_floor HOST PORT PATHS   (PATHS: a file with one path a line)
// Prints "engine SECONDS" and "socket SECONDS".
#include "download/HttpClient.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

static constexpr int kInFlight = 4;

static bool fetchWithEngine(const QString &host, int port, const QList<QByteArray> &paths)
{
    vantrel::HttpClient client;
    std::vector<std::unique_ptr<vantrel::Listing>> running;
    const QString origin =
        QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
    qsizetype next = 0, done = 0;
    bool ok = true;
    // As the downloader does: a request goes out as soon as one ends.
    client.onEnded = [&] {
        while (client.inFlight() < kInFlight && next < paths.size())
            running.push_back(client.listing(origin + QString::fromLatin1(paths[next++])));
    };
    client.onEnded();
    while (done < paths.size()) {
        client.waitForAnyEnd();
        const auto ended = std::stable_partition(running.begin(), running.end(),
                                                 [](const auto &r) { return !r->ended(); });
        for (auto it = ended; it != running.end(); ++it)
            ok &= (*it)->error().isEmpty();
        done += running.end() - ended;
        running.erase(ended, running.end());
    }
    return ok;
}

namespace {
// One kept-alive connection with one request at a time.
struct Connection {
    QTcpSocket socket;
    QByteArray buffer;
    qint64 bodyLeft = -1; // -1 while the header is being read
};
} // namespace

static bool fetchWithSockets(const QString &host, int port, const QList<QByteArray> &paths)
{
    qsizetype next = 0, done = 0;
    bool ok = true;
    const QByteArray hostHeader = host.toLatin1() + ':' + QByteArray::number(port);
    std::vector<std::unique_ptr<Connection>> connections;
    const auto send = [&](Connection &c) {
        if (next == paths.size())
            return;
        c.socket.write("GET " + paths[next++] + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n\r\n");
        c.socket.flush();
    };
    const auto fail = [&] {
        ok = false;
        QCoreApplication::quit();
    };
    for (int i = 0; i < kInFlight; ++i) {
        auto &c = *connections.emplace_back(std::make_unique<Connection>());
        QObject::connect(&c.socket, &QTcpSocket::connected, &c.socket, [&] {
            c.socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            send(c);
        });
        QObject::connect(&c.socket, &QTcpSocket::errorOccurred, &c.socket, fail);
        QObject::connect(&c.socket, &QTcpSocket::readyRead, &c.socket, [&] {
            c.buffer += c.socket.readAll();
            for (;;) {
                if (c.bodyLeft < 0) {
                    const qsizetype end = c.buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray header = c.buffer.left(end).toLower();
                    const qsizetype length = header.indexOf("\r\ncontent-length:");
                    if (!header.startsWith("http/1.1 200") || length < 0)
                        return fail();
                    const qsizetype value = length + 17;
                    c.bodyLeft = header.mid(value, header.indexOf('\r', value) - value)
                                     .trimmed()
                                     .toLongLong();
                    c.buffer.remove(0, end + 4);
                }
                const qint64 take = qMin<qint64>(c.bodyLeft, c.buffer.size());
                c.buffer.remove(0, take);
                c.bodyLeft -= take;
                if (c.bodyLeft > 0)
                    return;
                c.bodyLeft = -1;
                if (++done == paths.size())
                    return QCoreApplication::quit();
                send(c);
            }
        });
        c.socket.connectToHost(host, quint16(port));
    }
    QCoreApplication::exec();
    return ok;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_http_floor HOST PORT PATHS\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = atoi(argv[2]);
    QFile list(QString::fromLocal8Bit(argv[3]));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 2;
    }
    const QList<QByteArray> paths = list.readAll().trimmed().split('\n');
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
