#pragma once
#include <QNetworkAccessManager>
#include <QString>

namespace vantrel {

// Fetches listings and files. Each call waits for its request in a local
// event loop, so the window stays live while the transfer runs. Redirects
// are followed only within the same origin; a transfer that receives no
// data for stallTimeoutMs ends with an error.
class HttpClient {
public:
    HttpClient();
    int stallTimeoutMs = 30000;

    // The response body as text; throws std::runtime_error with the reason.
    QString getText(const QString &url);
    // Streams the body into a temporary file beside path and renames it over
    // path only once the whole body has arrived; on any failure the older
    // copy stays untouched and no partial file is left. Throws on failure.
    void getToFile(const QString &url, const QString &path);

private:
    QNetworkAccessManager m_nam;
};

} // namespace vantrel
