#pragma once
#include "FileSummary.h"
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

// Log file summaries kept on disk between runs, one file per log file in a
// folder of the user's cache, shared by the program and vantrel-cli.
//
// A summary is found only for the exact path and stamp it was made of, so
// it is never stale: a log file appended, replaced or rewritten since gets
// none. A summary file that is missing, cut short, damaged or of another
// format version is no summary (and is written anew by the next put). Each
// is written beside its place and renamed into it, so two processes using
// the store at once each see whole files; the folder may be deleted at any
// time. What a killed process left half written beside a summary is removed
// once it has not been written for the stale age. Only regular files are
// read: anything else in a summary's place (a pipe, a folder) is a miss and
// never waited on. A store that cannot be written (a full or read-only disk)
// never fails a drawing: the failure is reported once, through the reporter,
// and the drawing goes on without it.
//
// Safe to call from several threads at once.
class SummaryStore {
public:
    using Entry = FileSummary::Entry;
    static constexpr std::chrono::seconds kStaleAge{10 * 60};

    // The folder: "Vantrel/summaries" in the user's cache folder, the same
    // for the program and vantrel-cli, whatever application name each runs
    // under. On Linux the cache folder is XDG_CACHE_HOME (when absolute),
    // else .cache in the home folder, taken in the bytes the system gives,
    // so that a folder whose name is no UTF-8 is used as it is named;
    // elsewhere QStandardPaths::GenericCacheLocation.
    static std::filesystem::path defaultPath();
    // That folder's name as shown to the user.
    static QString defaultFolder();
    SummaryStore();
    explicit SummaryStore(std::filesystem::path folder);
    explicit SummaryStore(const QString &folder);

    // The folder's name as shown to the user.
    const QString &folder() const { return m_folder; }
    const std::filesystem::path &path() const { return m_path; }
    void setReporter(std::function<void(const QString &)> reporter);
    // How long a half-written summary file beside its place must have been
    // left alone before it counts as a leftover (kStaleAge): a write takes
    // milliseconds.
    void setStaleAge(std::chrono::seconds age) { m_staleAge = age; }

    // The summary of the log file at `path` made when it had this stamp,
    // without its fine level (fineCount tells its size); none when the
    // store holds no whole summary for exactly that.
    std::optional<FileSummary> find(const QString &path, const FileStamp &stamp) const;
    // The fine level of that summary; none as above.
    std::optional<std::vector<Entry>> fine(const QString &path, const FileStamp &stamp) const;
    // The minute table of that summary; none as above.
    std::optional<std::vector<MinuteEntry>> minutes(const QString &path,
                                                    const FileStamp &stamp) const;
    // Keeps the summary with its fine level and minute table (s.fine), replacing what was
    // kept for the path; false when it could not be written. The fineCount
    // of what is found later is the size of s.fine. The reporter is called
    // on the thread of the put that failed first. The first put of a store
    // object into one of the folder's sub-folders removes the leftovers
    // there.
    bool put(const QString &path, const FileSummary &s);

    // The 64-bit hash that names summary files and checks their parts; the
    // same on every run and every machine, so a summary file stays valid
    // across restarts and copies of the folder.
    static std::uint64_t checksum(const char *data, std::size_t size, std::uint64_t seed = 0);

private:
    static constexpr std::size_t kSubFolders = 256;
    // The summary file of a log file's path (in UTF-8), and the number of
    // its sub-folder.
    std::filesystem::path fileFor(const QByteArray &path, std::size_t *subFolder = nullptr) const;
    void removeLeftovers(const std::filesystem::path &subFolder, std::size_t number);
    void report(const QString &message) const;

    std::filesystem::path m_path;
    QString m_folder;
    std::function<void(const QString &)> m_reporter;
    mutable std::atomic<bool> m_reported{false};
    std::chrono::seconds m_staleAge = kStaleAge;
    std::array<std::atomic<bool>, kSubFolders> m_swept{};
};

} // namespace vantrel
