#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vantrel {

class ContentDecoder;
class HttpClient;
class HttpEngine;
class Wire;

// How a client reaches a device behind TLS or a login. Without a pin the
// device's certificate must chain to the system's trust store or to the
// CA file; with one, the device's key is its identity instead, whatever the
// certificate's dates and host name say. The user and password go to the
// device only when it asks for them, Basic over plain HTTP only with
// plainBasic.
struct HttpAccess {
    QString caFile;   // a CA besides the system's store, empty for none
    QString pin;      // SHA-256 of the device's DER public key, lower-case hex
    QString user;     // empty: the device is open
    QString password; // only ever in memory
    bool plainBasic = false;
    // Why the device is not to be asked at all (its password could not be
    // read); empty when it may be.
    QString unusable;
};

// One GET to the device. It runs on its own once sent; its owner looks at
// the outcome after it ended. Destroying an unfinished request aborts it.
// A request must end or be destroyed before its client.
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
    // The request goes on the wire now; false when it failed instead.
    virtual bool prepare() { return true; }
    // Body bytes as they arrive, decoded; may end the request with fail().
    virtual void received(QByteArrayView chunk) = 0;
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
    friend class Wire;
    void send();
    void end();
    void decode(QByteArrayView coded);

    HttpClient &m_client;
    QString m_url;
    QString m_error;
    bool m_ended = false;
    // On the wire: the transfer handle, the address asked now (a redirect
    // changes it) and what the response has shown so far.
    void *m_handle = nullptr;
    QByteArray m_address;
    QByteArray m_location;
    QByteArray m_reason;
    qint64 m_arrived = 0;     // body bytes of the final response, as they came
    qint64 m_decoded = 0;     // the same, decoded
    qint64 m_headerBytes = 0; // of the responses to the address asked now
    int m_redirects = 0;
    bool m_queued = false;
    bool m_skipBody = false;        // a redirect's or an error's body
    bool m_headerDone = false;      // the final response's header is in
    QList<QByteArray> m_codings;    // the content codings the response names
    QList<QByteArray> m_challenges; // the login schemes a 401 offers, lower case
    std::unique_ptr<ContentDecoder> m_decoder;
    bool m_inHandler = false;
    int m_socketErrno = 0; // why a socket could not be opened
    // The pace of the answer: bytes since m_paceStart on the client's
    // clock, which starts with the answer's first byte.
    qint64 m_paceStart = -1;
    qint64 m_paceBytes = 0;
    QString m_failure; // a failure met while the transfer still runs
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
    void received(QByteArrayView chunk) override;
    QByteArray m_body;
};

// A file on its way: the body streams into a temporary file beside its
// target, which land() renames over the target. The target's folder must
// exist. The temporary file is made when the transfer goes on the wire, so
// transfers waiting for the engine hold no descriptor.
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
    bool prepare() override;
    void received(QByteArrayView chunk) override;
    void completed() override;
    void closed() override;
    QString m_target;
    QFile m_file;
    qint64 m_maxBytes = 0;
    qint64 m_written = 0;
    bool m_landed = false;
};

// The connections of a process, or of one run over many devices: at most
// maxInFlight requests of all its clients are on the wire at once, and
// further ones wait in the order they were sent. Connections are kept
// alive per device between requests. The engine keeps to a quarter of the
// descriptors the process may open (its limit when the engine is made):
// that bounds the requests on the wire, each a socket and a file, and the
// connections kept, so that a run over many devices never runs out of
// them. Everything runs on the thread's event loop. It must outlive its
// clients.
class HttpEngine {
public:
    explicit HttpEngine(int maxInFlight);
    ~HttpEngine();
    HttpEngine(const HttpEngine &) = delete;
    HttpEngine &operator=(const HttpEngine &) = delete;
    // The requests let on the wire at once: the number asked for, or less
    // when the descriptors would not do.
    int maxInFlight() const;

private:
    friend class HttpClient;
    friend class Request;
    std::unique_ptr<Wire> m_wire;
};

// Fetches listings and files from one device over kept-alive connections.
// How many requests run at once is the caller's choice, within what the
// engine lets on the wire. The device counts as silent when none of its
// requests on the wire received a byte for stallTimeoutMs: every one of
// them then ends with an error. Its requests waiting for the engine are
// left alone. A device that does send, but too little, fails too: from
// the first byte of an answer, each lowSpeedWindowMs must bring at least
// lowSpeedBytes of it, or it ends with an error.
//
// Answers are asked for compressed (gzip or deflate) and decoded here; one
// whose coded stream did not reach its end is cut, whatever the connection
// showed, and one in a coding not asked for fails. A file's decoded body
// may be at most maxFileBytes long, and no answer may decode to more than
// kMaxExpansion times the bytes that came for it.
class HttpClient {
public:
    // Without an engine the client has one of its own, without a limit.
    explicit HttpClient(HttpEngine *shared = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;
    int stallTimeoutMs = 30000;
    int lowSpeedWindowMs = 60000;
    qint64 lowSpeedBytes = 1024;
    qint64 maxFileBytes = 64 * 1024 * 1024; // a day of a sample a second is 0.78 MB
    static constexpr qint64 kMaxExpansion = 100;
    // Called whenever a sent request ends.
    std::function<void()> onEnded;
    // How the device is reached. Setting it forgets a refusal of the
    // last settings and the logins the client's handles settled.
    void setAccess(const HttpAccess &access);
    const HttpAccess &access() const { return m_access; }

    std::unique_ptr<Listing> listing(const QString &url);
    std::unique_ptr<Transfer> file(const QString &url, const QString &target);
    // Requests sent and not ended: on the wire or waiting for the engine.
    int inFlight() const { return int(m_inFlight.size()); }
    // Bytes that came for this client's requests, headers and bodies as
    // they came over the wire, since it was made.
    qint64 received() const { return m_received; }

private:
    friend class Request;
    friend class Wire;
    void sent(Request *r);
    void onWire();
    void offWire();
    // Bytes of an answer arrived, header or body.
    void arrived(Request *r, qint64 bytes);
    void gone(Request *r, bool notify);
    void checkSilence();
    void silent();
    void checkPace();
    void schedulePace();

    HttpAccess m_access;
    std::unique_ptr<HttpEngine> m_ownEngine;
    HttpEngine &m_engine;
    QList<Request *> m_inFlight;
    int m_onWire = 0;
    qint64 m_received = 0;
    QElapsedTimer m_heard; // since the last byte, or since a request went on the wire
    QTimer m_silence;
    QElapsedTimer m_clock; // the clock of the answers' pace
    QTimer m_pace;         // due when the first answer's window closes
    // Transfer handles of this device's own: a handle keeps what a login
    // settled (the Digest nonce), so a device asks once per handle.
    std::vector<void *> m_handles;
    // A refusal that would only repeat itself (a wrong password, a changed
    // key): the client's later requests end with it and stay off the wire.
    QString m_refusal;
};

} // namespace vantrel
