#pragma once
#include "HttpClient.h"
#include "LinkRules.h"
#include "ProgressList.h"
#include "base/FolderLock.h"
#include "records/ConnectionRecord.h"
#include "records/DownloadResult.h"
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace vantrel {

class EventLog;

// Crawls a device's directory listings and stores every matching file in a
// local tree that mirrors the device's folders.
//
// The crawl goes depth first in document order, and that is the order in
// which files land and progress lines appear. Requests run ahead of it:
// up to kSlots listings and files of any level are in flight at once, the
// next one the crawl will need taking each slot that frees. What was
// fetched ahead for a level that fails is thrown away.
//
// The crawl never waits: it goes on whenever one of its requests ends, so
// one event loop serves the crawls of many devices at once. download()
// runs one crawl to its end for the callers that wait for it.
//
// A download holds its save folder's FolderLock from before its first
// request to after its last line, so no two processes write one folder. A
// folder that cannot hold the lock fails the download, unless its file
// system takes no locks at all: the download then goes on unlocked.
class Downloader {
public:
    static constexpr int kSlots = 4;
    static constexpr int kMaxDepth = 16;     // folder levels below the start address
    static constexpr int kBusyRetryMs = 250; // how often a waiting download asks for the lock

    // engine: the HTTP engine shared with other devices' downloads; null
    // for one of its own.
    Downloader(EventLog &log, ProgressList &list, HttpEngine *engine = nullptr);
    ~Downloader();

    // Downloads the connection's device and returns when it ended (a
    // connection of given values has no id). When another process is
    // downloading into the save folder, it says so and does nothing else,
    // or waits for it with waitWhenBusy.
    const DownloadResult &download(const ConnectionRecord &connection);
    bool waitWhenBusy = false;
    // Whether the run this download belongs to has said that a save folder
    // takes no locks: it says so once a run. download() is a run of its
    // own; the downloads of many devices share one flag.
    std::shared_ptr<bool> unlockedWarned = std::make_shared<bool>(false);
    // Called once when such a download starts to wait for the folder.
    std::function<void(const QString &savepath)> onWaiting;
    // Whether the last download() found its folder busy and did nothing.
    bool wasBusy() const { return m_result.busy; }

    // Starts a download and returns at once. Started: onFinished follows
    // once it ended; Finished: it ended already (the values were refused,
    // or the folder could not be locked);
    // Busy: another holder has the save folder's lock, nothing was done.
    enum class Start { Started, Finished, Busy };
    Start start(const ConnectionRecord &connection);
    std::function<void()> onFinished;
    bool running() const { return m_crawling; }
    // Ends a running download at once and without a word: what is on its
    // way is dropped, what it staged removed, no closing lines.
    void abort();
    // Ends a running download as abort() does, at the user's word: the
    // result tells it was stopped, the list gets its closing lines and
    // onFinished follows.
    void stop();
    // The counts of the running download so far (its bytes too), or of
    // the last one.
    DownloadCounts progress() const;
    // What the last download did, as far as it came.
    const DownloadResult &result() const { return m_result; }
    using Counts = DownloadCounts;
    Counts counts() const { return m_result.counts; }
    // The text a download of a busy folder shows.
    static QString busyMessage(const QString &savepath);
    // The crawl of the tree below Url.
    void ParseHTMLDirectory(QString Url);

    // The start address, extension and save folder of the last download, as
    // the crawl left them.
    QString MainUrl() const { return m_mainUrl; }
    QString extension() const { return m_extension; }
    QString savepath() const { return m_savepath; }
    // Whether the last download fetched every listing and file it met.
    bool whole() const { return m_result.whole; }

    HttpClient http;
    // How a connection's device is reached (its login, pin and CA file),
    // by the record's id, for every download of the process; set by the
    // holder of the database. Unset, the client's settings stay as they are.
    static std::function<HttpAccess(const QVariant &connectionId)> &accessResolver();

private:
    struct Level;
    struct Step;

    // Checks the save folder, extension and address, and completes them
    // (a separator, a dot, "http://"); false, having told the user, when
    // one is missing or the folder cannot be made.
    bool completeSettings(QString &url);
    void crawl(const QString &url);
    // Runs the crawl as far as what has arrived allows.
    void pump();
    // One move of the crawl; false when it waits for a request.
    bool advance();
    // Goes into a level whose listing arrived: the level the crawl goes on
    // with, this one or its parent when it repeats a folder above it.
    // Throws when the listing failed.
    Level *enter(Level *level);
    // Takes the level's next step (a file, a folder to go into, the end of
    // the level); false when the step waits for a request.
    bool takeStep();
    std::unique_ptr<Level> openLevel(const QString &url, int depth, Level *parent);
    bool parsed(Level &level);
    void refill();
    bool startNext(bool parse);
    bool scheduled(const Step &s) const;
    // False while the file's transfer is on its way.
    bool processFile(Step &s);
    void makeFolder(const QString &target);
    Level *leave(Level *level);
    void stopCrawl();
    void finish();
    // Marks the lines of files that failed and were not marked yet.
    void markFailedFiles();

    EventLog &m_log;
    ProgressList &m_list;
    QString m_mainUrl;
    QString m_extension;
    QString m_savepath;
    DownloadResult m_result;
    FolderLock m_lock;
    bool m_crawling = false;
    Level *m_level = nullptr; // where the crawl is
    bool m_entering = false;  // it waits to go into m_level
    bool m_pumping = false;
    bool m_again = false;          // a request ended while the crawl moved
    std::unique_ptr<Level> m_root; // the tree known so far
    QSet<QString> m_visited;       // listings met in this download
    bool m_depthCut = false;       // the depth bound was reported
    QString m_lastFolder;          // the local folder made last
    QSet<QString> m_swept;         // local folders cleared of stale staged files
    std::vector<bool> m_marked;    // whether each file's failure was marked
    qint64 m_receivedBefore = 0;   // the client's bytes when the download started
};

} // namespace vantrel
