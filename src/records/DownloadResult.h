#pragma once
#include <QString>
#include <QVariant>
#include <vector>

namespace vantrel {

// A file a download met and listed: where it was on the device, where its
// copy is (native separators) and the folder that holds the copy (with a
// separator at its end). Failed: its fetch was started and did not land
// (the listing of its folder failed on its way, or the download ended).
struct LandedFile {
    enum class State { Fetched, UpToDate, Failed };
    QString remoteAddress;
    QString localPath;
    QString folder;
    State state = State::Fetched;
};

// What a download did: files fetched, files already up to date, the
// failures reported (folders, files, refused values, a folder that cannot
// be locked), the warnings shown that are no failure, the listings read
// and the bytes that came from the device (headers included, as sent).
struct DownloadCounts {
    int fetched = 0;
    int upToDate = 0;
    int failed = 0;
    int warnings = 0;
    int listings = 0;
    qint64 bytes = 0;
};

// The outcome of one download of a connection's device.
struct DownloadResult {
    QVariant connectionId;         // null for a download of given values
    QString startAddress;          // as the crawl composed it
    QString saveFolder;            // as the crawl completed it (a separator at its end)
    std::vector<LandedFile> files; // in the order the crawl met them
    DownloadCounts counts;
    bool whole = false;   // every listing and file it met was fetched
    bool busy = false;    // another download held the save folder: nothing was done
    bool stopped = false; // the user ended it before the crawl did
};

} // namespace vantrel
