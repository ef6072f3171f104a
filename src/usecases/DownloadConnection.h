#pragma once
#include "download/Downloader.h"

namespace vantrel {

class Database;
class EventLog;

// Downloading a connection's device: a connection record in, what the
// download did out. The window, `vantrel-cli download --connection` and
// `--address`, and `generate --connection` download through it; runs over
// every connection go through FleetDownload from the same records.
class DownloadConnection {
public:
    DownloadConnection(EventLog &log, ProgressList &list) : downloader(log, list), m_log(log) {}

    // Its settings (waitWhenBusy, onWaiting, the HTTP client's).
    Downloader downloader;
    // Where the devices' status is kept after each download of a stored
    // connection; none keeps nothing.
    const Database *statusDb = nullptr;

    // Downloads and returns when the download ended; see Downloader::download.
    DownloadResult operator()(const ConnectionRecord &connection);

private:
    EventLog &m_log;
};

} // namespace vantrel
