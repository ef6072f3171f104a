#pragma once
// Devices behind TLS or a login for the tests: certificates made at test
// time with openssl (an ECDSA P-256 test CA and leaves of every kind), an
// nginx that serves a folder over TLS or behind Basic, and a lighttpd that
// asks for Digest. Each server writes the status of every answer to its
// access log, one line each, so a test counts the 401s it sent.
#include "Servers.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace secureserver {

// Runs a command line through the shell; its standard output, or a null
// array (and a warning) when it failed.
inline QByteArray shell(const QString &dir, const QString &command)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("set -o pipefail; ") + command});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(command), p.readAllStandardError().constData());
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// A test CA and certificates for 127.0.0.1 in a folder: NAME.pem and
// NAME.key for each leaf made.
struct Pki {
    QString dir;
    bool make(const QString &folder)
    {
        dir = folder;
        QDir().mkpath(dir);
        return !shell(dir, QStringLiteral(
                               "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                               "-nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=Vantrel "
                               "test CA' 2>/dev/null"))
                    .isNull();
    }
    // A leaf the CA signs, for the subject alternative name given (such as
    // "IP:127.0.0.1"), valid for days (negative: expired that long ago).
    bool signedLeaf(const QString &name, const QString &san, int days)
    {
        return !shell(dir, QStringLiteral("openssl genpkey -algorithm EC -pkeyopt "
                                          "ec_paramgen_curve:P-256 -out %1.key && openssl req -new "
                                          "-key %1.key -subj /CN=%1 -out %1.csr && printf "
                                          "'subjectAltName=%2\\n' > %1.ext && openssl x509 -req "
                                          "-in %1.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                                          "-days %3 -extfile %1.ext -out %1.pem 2>/dev/null")
                               .arg(name, san, QString::number(days)))
                    .isNull();
    }
    // A leaf that signs itself, as a device's factory certificate does.
    bool selfSigned(const QString &name)
    {
        return !shell(dir, QStringLiteral("openssl req -x509 -newkey ec -pkeyopt "
                                          "ec_paramgen_curve:P-256 -nodes -keyout %1.key -out "
                                          "%1.pem -days 30 -subj /CN=%1 -addext "
                                          "subjectAltName=IP:127.0.0.1 2>/dev/null")
                               .arg(name))
                    .isNull();
    }
    // The pin of a leaf, made the way a user makes it from the device's certificate.
    QString fingerprint(const QString &name) const
    {
        return QString::fromLatin1(
                   shell(dir, QStringLiteral("openssl x509 -pubkey -noout -in %1.pem | openssl "
                                             "pkey -pubin -outform der | sha256sum")
                                  .arg(name)))
            .section(QLatin1Char(' '), 0, 0);
    }
    QString file(const QString &name) const { return QDir(dir).filePath(name); }
};

// One server process over a configuration of its own.
class Process {
public:
    ~Process() { stop(); }
    quint16 port = 0;
    QString log; // its access log
    QString error;

    bool nginx(const QString &work, const QString &server)
    {
        port = testserver::freePort();
        const QString prefix = QDir(work).filePath(QStringLiteral("nginx"));
        QDir().mkpath(prefix);
        log = prefix + QStringLiteral("/access.log");
        const QString conf = prefix + QStringLiteral("/nginx.conf");
        const QString text =
            QStringLiteral("daemon off; master_process off; worker_processes 1;\n"
                           "pid %1/nginx.pid; error_log stderr;\n"
                           "events { worker_connections 256; }\n"
                           "http { log_format s '$status $request_uri';\n"
                           " access_log %1/access.log s;\n"
                           " client_body_temp_path %1/body; proxy_temp_path %1/proxy;\n"
                           " fastcgi_temp_path %1/fcgi; uwsgi_temp_path %1/uwsgi; "
                           "scgi_temp_path %1/scgi;\n")
                .arg(prefix)
            + QString(server).replace(QStringLiteral("PORT"), QString::number(port))
            + QStringLiteral("\n}\n");
        return write(conf, text)
               && launch(QStringLiteral("/usr/sbin/nginx"),
                         {QStringLiteral("-c"), conf, QStringLiteral("-p"), prefix});
    }

    // A lighttpd that asks for a Digest login of algorithm (MD5 or SHA-256)
    // for everything below root; the users file holds "user:password" lines.
    bool lighttpdDigest(const QString &work, const QString &root, const QString &users,
                        const QString &algorithm)
    {
        port = testserver::freePort();
        const QString prefix = QDir(work).filePath(QStringLiteral("lighttpd"));
        QDir().mkpath(prefix);
        log = prefix + QStringLiteral("/access.log");
        const QString conf = prefix + QStringLiteral("/lighttpd.conf");
        const QString text =
            QStringLiteral(
                "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_dirlisting\", "
                "\"mod_accesslog\")\n"
                "server.document-root = \"%1\"\nserver.bind = \"127.0.0.1\"\nserver.port = %2\n"
                "server.errorlog = \"%3/error.log\"\naccesslog.filename = \"%3/access.log\"\n"
                "accesslog.format = \"%>s %U\"\ndir-listing.activate = \"enable\"\n"
                "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"%4\"\n"
                "auth.require = ( \"/\" => ( \"method\" => \"digest\", \"realm\" => \"logger\", "
                "\"require\" => \"valid-user\", \"algorithm\" => \"%5\" ) )\n")
                .arg(root, QString::number(port), prefix, users, algorithm);
        return write(conf, text)
               && launch(QStringLiteral("/usr/sbin/lighttpd"),
                         {QStringLiteral("-D"), QStringLiteral("-f"), conf});
    }

    // How many answers of that status the server has logged.
    int answers(int status) const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        int n = 0;
        const QByteArray prefix = QByteArray::number(status) + ' ';
        for (const QByteArray &line : f.readAll().split('\n'))
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

private:
    bool write(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) > 0)
            return true;
        error = QStringLiteral("cannot write ") + path;
        return false;
    }
    bool launch(const QString &program, const QStringList &args)
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, args);
        if (!m_process.waitForStarted(10000)) {
            error =
                program + QStringLiteral(" could not be started; scripts/setup-deps installs it");
            return false;
        }
        for (int tries = 0; tries < 300; ++tries) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        error =
            program + QStringLiteral(" did not start listening on port ") + QString::number(port);
        return false;
    }
    QProcess m_process;
};

} // namespace secureserver
