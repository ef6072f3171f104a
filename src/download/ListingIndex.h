#pragma once
#include "records/DownloadResult.h"
#include <QDateTime>
#include <QString>
#include <vector>

namespace vantrel {

// A file a device listed in some crawl, and whether a whole copy of it has
// landed: a day file once copied by the up-to-date rule (its copy written
// two hours after its day ended), a file that names no day once any copy
// of it landed.
struct ListedFile {
    QString remoteAddress;
    QString localPath;
    bool whole = false;
};

// What a device's crawls listed, kept per save folder in a hidden file that
// is written whole or not at all, so that a file that leaves the device's
// listing can be told from one never listed.
inline constexpr char kListingIndexName[] = ".vantrel-listing";
// The index of a save folder; empty when it has none or it cannot be read.
std::vector<ListedFile> readListingIndex(const QString &saveFolder);
// Why it could not be written, empty when it was.
QString writeListingIndex(const QString &saveFolder, const std::vector<ListedFile> &files);

// The index after a download, and the files lost since the last one: those
// listed earlier that left the listing before a whole copy landed. Only a
// download that fetched every listing tells what left: after another one
// the files it did not meet stay as they were.
struct ListingUpdate {
    std::vector<ListedFile> index;
    std::vector<ListedFile> lost;
};
ListingUpdate updateListing(const std::vector<ListedFile> &before, const DownloadResult &result,
                            const QDateTime &now);

} // namespace vantrel
