#pragma once
#include <QNetworkAccessManager>
#include <QString>
#include <memory>

class QNetworkReply;
class QTemporaryFile;

namespace vantrel {

// One file on its way: the body streams into a temporary file in a staging
// folder, and lands on its target only when finish() saw it arrive whole.
class Transfer {
public:
    ~Transfer(); // an unfinished transfer is aborted and leaves nothing behind
    // Waits for the body, then renames it over the target. Throws
    // std::runtime_error with the reason; the older copy then stays as it was.
    void finish();

private:
    friend class HttpClient;
    Transfer() = default;
    QString m_url, m_target;
    std::unique_ptr<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_file;
    bool m_writeFailed = false;
};

// Fetches listings and files. Waiting happens in a local event loop, so the
// window stays live while a transfer runs. Redirects are followed only
// within the same origin; a transfer that receives no data for
// stallTimeoutMs ends with an error.
class HttpClient {
public:
    HttpClient();
    int stallTimeoutMs = 30000;

    // The response body as text; throws std::runtime_error with the reason.
    QString getText(const QString &url);
    // Starts fetching url for target; the temporary file lives in staging,
    // which must be on the same file system as target.
    std::unique_ptr<Transfer> start(const QString &url, const QString &target, const QString &staging);
    // start() and finish() in one.
    void getToFile(const QString &url, const QString &target);

private:
    QNetworkAccessManager m_nam;
};

} // namespace vantrel
