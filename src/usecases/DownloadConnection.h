#pragma once
#include "download/Downloader.h"

namespace vantrel {

class EventLog;

// Downloading a connection's device: a connection record in, what the
// download did out. The window, `vantrel-cli download --connection` and
// `--address`, and `generate --connection` download through it; runs over
// every connection go through FleetDownload from the same records.
class DownloadConnection {
public:
    DownloadConnection(EventLog &log, ProgressList &list) : downloader(log, list) {}

    // Its settings (waitWhenBusy, onWaiting, the HTTP client's).
    Downloader downloader;

    // Downloads and returns when the download ended; see Downloader::download.
    DownloadResult operator()(const ConnectionRecord &connection)
    {
        return downloader.download(connection);
    }
};

} // namespace vantrel
