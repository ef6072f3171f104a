#pragma once
#include <QByteArray>
#include <QFile>
#include <QNetworkAccessManager>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

class QEventLoop;
class QNetworkReply;

namespace vantrel {

class HttpClient;

// Thrown by a wait that the application's quitting ended: the download then
// ends without a word.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

// One GET to the device. It runs on its own once sent; its owner looks at
// the outcome after it ended. Destroying an unfinished request aborts it.
class Request {
public:
    virtual ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    bool ended() const { return m_ended; }
    QString error() const { return m_error; } // empty on success
    QString url() const { return m_url; }

protected:
    Request(HttpClient &client, const QString &url);
    // Body bytes as they arrive; may end the request with fail().
    virtual void received(const QByteArray &chunk) = 0;
    // The whole response is in; may still fail().
    virtual void completed() {}
    // The request ended, either way.
    virtual void closed() {}
    // Ends the request with an error message.
    void fail(const QString &message);
    qint64 m_length = -1; // the announced body length, -1 when none
    int m_status = 0;     // the HTTP status of the final response, once it ended
    QString m_contentType;

private:
    friend class HttpClient;
    void send();
    void take();
    void finished();
    void end();
    void release();

    HttpClient &m_client;
    QString m_url;
    QNetworkReply *m_reply = nullptr;
    QString m_error;
    bool m_ended = false;
};

// A directory listing, held in memory whole up to kMaxBytes.
class Listing : public Request {
public:
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    // The body decoded by the charset the server names, UTF-8 by default.
    QString text() const;

private:
    friend class HttpClient;
    using Request::Request;
    void received(const QByteArray &chunk) override;
    QByteArray m_body;
};

// A file on its way: the body streams into a temporary file beside its
// target, which land() renames over the target. The target's folder must
// exist.
class Transfer : public Request {
public:
    ~Transfer() override; // a file that did not land leaves nothing behind
    // Puts the arrived file in place: a new file gets the mode new files
    // get, a replaced one keeps its mode. Throws std::runtime_error with the
    // reason when the transfer failed; an older copy then stays as it was.
    void land();
    // Removes from a folder what transfers of a killed process left staged:
    // files of the staging name not written for kStaleSeconds. A running
    // transfer is written whenever its device sends, and a device silent for
    // stallTimeoutMs fails it, so another process's running transfer is not
    // taken for a leftover.
    static void removeStale(const QString &folder);
    static constexpr int kStaleSeconds = 10 * 60;

private:
    friend class HttpClient;
    Transfer(HttpClient &client, const QString &url, const QString &target);
    void received(const QByteArray &chunk) override;
    void completed() override;
    void closed() override;
    QString m_target;
    QFile m_file;
    qint64 m_written = 0;
    bool m_landed = false;
};

// Fetches listings and files from one device over kept-alive connections.
// How many requests run at once is the caller's choice. The device counts
// as silent when none of the requests sent to it received a byte for
// stallTimeoutMs: every request then ends with an error.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    int stallTimeoutMs = 30000;
    // Called whenever a sent request ends.
    std::function<void()> onEnded;

    std::unique_ptr<Listing> listing(const QString &url);
    std::unique_ptr<Transfer> file(const QString &url, const QString &target);
    int inFlight() const { return int(m_inFlight.size()); }
    // Runs the event loop until a request ends. Throws Interrupted when the
    // application quits meanwhile.
    void waitForAnyEnd();

private:
    friend class Request;
    void sent(Request *r);
    void heard();
    void gone(Request *r, bool notify);
    void silent();

    QNetworkAccessManager m_nam;
    QList<Request *> m_inFlight;
    QTimer m_silence;
    QEventLoop *m_loop = nullptr;
    bool m_woken = false;
};

} // namespace vantrel
