/*
 * Runs one HTTP server process per Server object on a loopback port: nginx with a generated
 * configuration and folder listings, Python's http.server, or a fixture script whose path comes
 * from VANTREL_FIXTURE_SERVER. start picks the port, builds the program and arguments, launches
 * the process and then polls the port until it accepts connections. stop kills it, and the
 * destructor calls stop. A failure returns false and leaves the reason in error.
 */
#pragma once
// Real web servers on 127.0.0.1 for the download tests, started and
// stopped by the test. A missing server program fails the test loudly.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace testserver {

// Listens on port 0 so the system hands out an unused port, reads it, and closes the listener on
// return; a failed listen gives 0.
inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class Server {
public:
    enum Kind { Nginx, PythonHttp, Fixture };

    ~Server() { stop(); }

    // Serves root; extra arguments go to the fixture server.
    bool start(Kind kind, const QString &root, const QString &work, const QStringList &extra = {})
    {
        // Chosen first because the nginx configuration and every argument list embed it.
        port = freePort();
        QString program;
        QStringList args;
        if (kind == Nginx) {
            program = QStringLiteral("/usr/sbin/nginx");
            QDir(work).mkpath(QStringLiteral("nginx"));
            const QString prefix = QDir(work).filePath(QStringLiteral("nginx"));
            QFile conf(prefix + QStringLiteral("/nginx.conf"));
            if (!conf.open(QIODevice::WriteOnly))
                return false;
            // One foreground process with no master and no access log; every temp path points
            // inside the prefix, and autoindex serves listings of root.
            conf.write(QStringLiteral("daemon off; master_process off; worker_processes 1;\n"
                                      "pid %1/nginx.pid; error_log stderr;\n"
                                      "events { worker_connections 64; }\n"
                                      "http { access_log off; client_body_temp_path %1/body; "
                                      "proxy_temp_path %1/proxy;\n"
                                      " fastcgi_temp_path %1/fcgi; uwsgi_temp_path %1/uwsgi; "
                                      "scgi_temp_path %1/scgi;\n"
                                      " server { listen 127.0.0.1:%2; root %3; autoindex on; } }\n")
                           .arg(prefix)
                           .arg(port)
                           .arg(root)
                           .toUtf8());
            conf.close();
            args = {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-p"), prefix};
        } else if (kind == PythonHttp) {
            program = QStringLiteral("python3");
            args = {QStringLiteral("-m"),
                    QStringLiteral("http.server"),
                    QString::number(port),
                    QStringLiteral("--bind"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("-d"),
                    root};
        } else {
            program = QStringLiteral("python3");
            // The script path comes first, then root and port, then any extra arguments in their
            // order.
            args = QStringList{qEnvironmentVariable("VANTREL_FIXTURE_SERVER"), root,
                               QString::number(port)}
                   + extra;
        }
        // Both streams are discarded, so the test never has to read them.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("%1 could not be started; scripts/setup-deps installs it")
                        .arg(program);
            return false;
        }
        QElapsedTimer t;
        t.start();
        // Polls for at most 15 s: each try waits 200 ms to connect, gives up early once the
        // process has exited, and waits 50 ms while events keep running.
        while (t.elapsed() < 15000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        error = QStringLiteral("%1 did not start listening on port %2").arg(program).arg(port);
        return false;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Killed outright rather than asked to stop, then awaited for up to 5 s.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Gives the host only; callers pair it with port.
    QString url() const { return QStringLiteral("127.0.0.1"); }
    quint16 port = 0;
    QString error;

private:
    QProcess m_process;
};

} // namespace testserver
