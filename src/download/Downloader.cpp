#include "Downloader.h"
#include "ConnectionCheck.h"
#include "LinkRules.h"
#include "base/StepGuard.h"
#include "base/UserInteraction.h"
#include "eventlog/EventLog.h"
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <vector>

namespace vantrel {

// What one anchor of a listing asks for.
struct Downloader::Step {
    QString link; // the anchor's link value
    // A file: its remote address, its local path (empty when that would lie
    // outside the save folder), and whether it is still to be fetched.
    bool file = false;
    QString A;
    QString target;
    bool fetch = false;
    bool announced = false; // its line is in the list
    size_t listed = 0;      // its place in the result's files
    std::unique_ptr<Transfer> transfer;
    // A folder to crawl, or one below the depth bound.
    enum class Folder { None, Open, TooDeep } folder = Folder::None;
    QString childUrl;
    std::unique_ptr<Level> child; // from the request of its listing until the crawl leaves it
    bool closed = false;          // the crawl has left it
};

// One listing of the tree.
struct Downloader::Level {
    QString url;
    int depth = 0;
    Level *parent = nullptr;
    std::unique_ptr<Listing> listing; // until it is parsed
    bool isParsed = false;
    QString error; // why the listing cannot be used
    // A digest of what the crawl acts on in the listing: each file and
    // folder link with the text shown beside it (name, date, size).
    QByteArray entries;
    bool repeatsAncestor = false; // shows the entries of a folder above it
    std::vector<Step> steps;
    size_t cursor = 0; // the step the crawl takes next
    size_t scan = 0;   // the steps before it need no more requests
};

Downloader::Downloader(EventLog &log, ProgressList &list, HttpEngine *engine)
    : http(engine), m_log(log), m_list(list)
{
}

Downloader::~Downloader() = default;

QString Downloader::busyMessage(const QString &savepath)
{
    return QStringLiteral(
               "Ebbe a mappába most egy másik letöltés ír, ez a letöltés nem indult el: ")
           + QDir::toNativeSeparators(savepath);
}

const DownloadResult &Downloader::download(const ConnectionRecord &connection)
{
    m_result = {};
    m_result.connectionId = connection.id;
    *unlockedWarned = false; // a run of its own
    Start started = start(connection);
    QEventLoop loop;
    QTimer retry;
    retry.setSingleShot(true);
    bool ended = false;
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        started = start(connection);
        if (started == Start::Busy)
            retry.start(kBusyRetryMs);
        else if (started == Start::Finished)
            loop.quit();
    });
    if (started == Start::Busy) {
        if (!waitWhenBusy) {
            m_result.busy = true;
            m_log.ui()->inform(busyMessage(connection.savepath));
            return m_result;
        }
        if (onWaiting)
            onWaiting(connection.savepath);
        retry.start(kBusyRetryMs);
    }
    if (started == Start::Finished)
        return m_result;
    onFinished = [&ended, &loop] {
        ended = true;
        loop.quit();
    };
    loop.exec();
    onFinished = nullptr;
    // The application quitting ends every event loop, this one included:
    // the download then ends without a word.
    if (!ended && started != Start::Finished)
        abort();
    return m_result;
}

std::function<HttpAccess(const QVariant &)> &Downloader::accessResolver()
{
    static std::function<HttpAccess(const QVariant &)> resolver;
    return resolver;
}

Downloader::Start Downloader::start(const ConnectionRecord &connection)
{
    const QString &savepath = connection.savepath;
    const ConnectionFault fault = connectionFault(QString(), connection.url, connection.ipAddress,
                                                  connection.port, connection.extension);
    FolderLock::Outcome locked = FolderLock::Outcome::Missing;
    if (fault == ConnectionFault::None && !savepath.isEmpty()) {
        // Made here so that it can hold the lock; a folder that cannot be
        // made is reported by the crawl's own checks.
        QDir().mkpath(savepath);
        locked = m_lock.tryTake(savepath);
        if (locked == FolderLock::Outcome::Busy)
            return Start::Busy;
    }
    m_list.clear();
    m_mainUrl = composeStartAddress(connection.url, connection.ipAddress, connection.port);
    m_extension = connection.extension;
    m_savepath = savepath;
    m_result = {};
    m_marked.clear();
    m_receivedBefore = http.received();
    m_result.connectionId = connection.id;
    if (accessResolver())
        http.setAccess(accessResolver()(connection.id));
    m_result.startAddress = m_mainUrl;
    m_result.saveFolder = m_savepath;
    if (fault != ConnectionFault::None) {
        // Such an address would send a request the device cannot read.
        ++m_result.counts.failed;
        m_log.ui()->inform(faultMessage(fault, faultLabel(fault)));
    } else if (locked == FolderLock::Outcome::Failed) {
        // Unlocked, another download could write the same files at once.
        ++m_result.counts.failed;
        m_log.LogWarning(QStringLiteral("A mentés mappája nem zárolható, a letöltés nem indult "
                                        "el: ")
                         + QDir::toNativeSeparators(savepath) + QStringLiteral("\r\r")
                         + m_lock.reason());
    } else {
        if (locked == FolderLock::Outcome::Unsupported && !std::exchange(*unlockedWarned, true)) {
            ++m_result.counts.warnings;
            m_log.LogWarning(QStringLiteral("A letöltés zárolás nélkül folytatódik, egy másik "
                                            "letöltés is írhat ebbe a mappába: ")
                             + QDir::toNativeSeparators(savepath) + QStringLiteral("\r\r")
                             + m_lock.reason());
        }
        ParseHTMLDirectory(m_mainUrl);
    }
    if (m_crawling)
        return Start::Started;
    finish();
    m_lock.release();
    return Start::Finished;
}

void Downloader::finish()
{
    m_result.saveFolder = m_savepath; // as the crawl completed it
    m_result.counts.bytes = http.received() - m_receivedBefore;
    markFailedFiles();
    m_list.add(QString());
    m_list.add(m_mainUrl + QStringLiteral(" -> ") + m_savepath);
    m_list.add(QStringLiteral("Letöltés kész."));
    m_list.select(m_list.count() - 1);
}

void Downloader::abort()
{
    if (!m_crawling)
        return;
    stopCrawl();
    m_result.whole = false;
    m_result.counts.bytes = http.received() - m_receivedBefore;
    m_lock.release();
}

void Downloader::stop()
{
    if (!m_crawling)
        return;
    // As closing the window ends it: what is on its way is dropped and
    // what it staged removed; the list still gets its closing lines.
    stopCrawl();
    m_result.whole = false;
    m_result.stopped = true;
    finish();
    if (onFinished)
        onFinished();
    m_lock.release();
}

DownloadCounts Downloader::progress() const
{
    DownloadCounts counts = m_result.counts;
    if (m_crawling)
        counts.bytes = http.received() - m_receivedBefore;
    return counts;
}

void Downloader::markFailedFiles()
{
    for (size_t i = 0; i < m_result.files.size(); ++i) {
        const LandedFile &f = m_result.files[i];
        if (f.state != LandedFile::State::Failed || m_marked[i])
            continue;
        m_marked[i] = true;
        m_list.mark(f.remoteAddress + QStringLiteral(" -> ") + f.localPath,
                    ProgressList::Mark::Failed);
    }
}

void Downloader::ParseHTMLDirectory(QString Url)
{
    if (completeSettings(Url))
        crawl(Url);
    else
        ++m_result.counts.failed;
}

bool Downloader::completeSettings(QString &url)
{
    UserInteraction *ui = m_log.ui();
    const QChar sep = QDir::separator();
    if (m_savepath.isEmpty()) {
        ui->inform(QStringLiteral("A mentés útvonala nincs megadva."));
        return false;
    }
    if (!QFileInfo(m_savepath).isDir()
        && (!QDir().mkpath(m_savepath) || !QFileInfo(m_savepath).isDir())) {
        ui->inform(QStringLiteral("A mentés útvonal nem hozható létre."));
        return false;
    }
    if (!m_savepath.endsWith(sep) && !m_savepath.endsWith(QLatin1Char('/')))
        m_savepath += sep;
    if (m_extension.isEmpty()) {
        ui->inform(QStringLiteral("A letöltendõ fájlok kiterjesztése nincs megadva."));
        return false;
    }
    if (!m_extension.startsWith(QLatin1Char('.')))
        m_extension.prepend(QLatin1Char('.'));
    if (url.isEmpty()) {
        ui->inform(QStringLiteral("Az url nincs megadva."));
        return false;
    }
    if (!isWholeAddress(url))
        url.prepend(QStringLiteral("http://"));
    return true;
}

void Downloader::crawl(const QString &url)
{
    // The crawl walks the tree with a cursor of its own, not with the call
    // stack, so a deep tree cannot exhaust it; the depth bound keeps a tree
    // that repeats itself from growing without end.
    m_result.whole = true; // until a listing or file fails, or the depth bound cuts the tree
    m_visited = {listingKey(url)};
    m_depthCut = false;
    m_lastFolder.clear();
    m_swept.clear();
    http.onEnded = [this] { pump(); };
    m_root = openLevel(url, 0, nullptr);
    m_level = m_root.get();
    m_entering = true;
    m_crawling = true;
    pump();
}

void Downloader::stopCrawl()
{
    http.onEnded = nullptr;
    m_level = nullptr;
    m_root.reset(); // nothing of the crawl stays in flight or staged
    m_crawling = false;
}

void Downloader::pump()
{
    // A request may end while the crawl moves (a message box runs its own
    // event loop): the crawl then takes another round instead of going in
    // twice.
    if (m_pumping) {
        m_again = true;
        return;
    }
    m_pumping = true;
    for (;;) {
        refill();
        bool moved = false;
        while (m_level && advance())
            moved = true;
        if (!moved && !std::exchange(m_again, false))
            break;
    }
    m_pumping = false;
    if (m_crawling && !m_level) {
        stopCrawl();
        finish();
        // Whoever waits for the end still holds the folder while it notes it.
        if (onFinished)
            onFinished();
        m_lock.release();
    }
}

bool Downloader::advance()
{
    const bool entering = m_entering; // a failure then is its listing's
    try {
        if (!m_entering)
            return takeStep();
        if (!parsed(*m_level))
            return false;
        m_entering = false;
        m_level = enter(m_level);
    } catch (const std::exception &e) {
        m_result.whole = false;
        ++m_result.counts.failed;
        const QString failed = m_level->url;
        // A listing that failed leaves its folder without a line of its own.
        if (entering)
            m_list.folderFailed(failed, errorText(e));
        markFailedFiles();
        m_entering = false;
        m_level = leave(m_level);
        refill();
        m_log.LogWarning(QStringLiteral("A fájlt nem sikerült letölteni. ") + failed
                         + QStringLiteral("\r\r") + errorText(e));
    }
    return true;
}

Downloader::Level *Downloader::enter(Level *level)
{
    if (!level->error.isEmpty())
        throw std::runtime_error(level->error.toStdString());
    if (!level->repeatsAncestor)
        return level;
    m_log.LogMessage(QStringLiteral("A mappa egy fölötte lévő mappára mutat "
                                    "vissza, nem töltődik le. ")
                         + level->url,
                     true);
    return leave(level);
}

bool Downloader::takeStep()
{
    Level *level = m_level;
    if (level->cursor == level->steps.size()) {
        m_list.select(m_list.count() - 1);
        m_level = leave(level);
        return true;
    }
    Step &s = level->steps[level->cursor];
    if (s.file && !processFile(s))
        return false;
    if (s.folder == Step::Folder::Open) {
        if (!s.child)
            return false; // its listing waits for a slot
        m_entering = true;
        m_level = s.child.get();
        return true;
    }
    if (s.folder == Step::Folder::TooDeep && !m_depthCut) {
        m_depthCut = true;
        m_result.whole = false;
        ++m_result.counts.failed;
        m_log.LogWarning(QStringLiteral("A mappaszerkezet %1 szintnél mélyebb, a mélyebb "
                                        "mappák nem töltődnek le. ")
                             .arg(kMaxDepth)
                         + s.childUrl);
    }
    ++level->cursor;
    return true;
}

std::unique_ptr<Downloader::Level> Downloader::openLevel(const QString &url, int depth,
                                                         Level *parent)
{
    auto level = std::make_unique<Level>();
    level->url = url;
    level->depth = depth;
    level->parent = parent;
    level->listing = http.listing(url);
    return level;
}

bool Downloader::parsed(Level &level)
{
    if (level.isParsed)
        return true;
    if (!level.listing->ended())
        return false;
    level.isParsed = true;
    const std::unique_ptr<Listing> listing = std::move(level.listing);
    if (!listing->error().isEmpty()) {
        level.error = listing->error();
        return true;
    }
    ++m_result.counts.listings;
    QCryptographicHash entries(QCryptographicHash::Sha256);
    for (const Anchor &anchor : listingAnchors(listing->text())) {
        Step s;
        s.link = linkValue(anchor.href);
        if (s.link.contains(QLatin1Char('?')))
            continue;
        QString H = s.link;
        if (H.contains(QLatin1String("about:blank")))
            H = m_mainUrl + H.mid(11);
        if (H.contains(QLatin1String("../")))
            continue;
        if ((s.file = namesFile(H, m_extension))) {
            s.A = level.url + H.mid(6);
            s.target = localTarget(m_savepath, s.A.mid(m_mainUrl.size()));
            // One stat answers both questions: the time is asked first, so
            // that the existence comes with it.
            const QFileInfo local(s.target);
            const QDateTime modified = local.lastModified();
            s.fetch = !s.target.isEmpty()
                      && !(local.exists() && isUpToDate(local.fileName(), modified)
                           && hasWholeRecords(local.fileName(), local.size()));
        }
        if (s.file || namesFolder(s.link))
            entries.addData(
                (s.link + QLatin1Char('\n') + anchor.text + QLatin1Char('\n')).toUtf8());
        if (namesFolder(s.link)) {
            s.childUrl = level.url + s.link.mid(6);
            // A link back to a folder met before would be crawled without end.
            const QString key = listingKey(s.childUrl);
            if (!m_visited.contains(key)) {
                if (level.depth == kMaxDepth) {
                    s.folder = Step::Folder::TooDeep;
                } else {
                    m_visited.insert(key);
                    s.folder = Step::Folder::Open;
                }
            }
        }
        if (s.file || s.folder != Step::Folder::None)
            level.steps.push_back(std::move(s));
    }
    level.entries = entries.result();
    // A folder that links back up (a link to ".." on the device) lists what
    // an ancestor listed, under another title; crawled, it would repeat the
    // tree down to the depth bound. Siblings may list alike and are real.
    for (const Level *above = level.parent; above; above = above->parent) {
        if (above->entries == level.entries) {
            level.repeatsAncestor = true;
            level.steps.clear();
            break;
        }
    }
    return true;
}

void Downloader::refill()
{
    // A listing that has just arrived is parsed only after the requests
    // known without it went out: its parsing never keeps a slot idle.
    while (startNext(false)) {}
    while (startNext(true)) {}
}

bool Downloader::scheduled(const Step &s) const
{
    if (s.fetch && !s.transfer)
        return false;
    if (s.folder != Step::Folder::Open || s.closed)
        return true;
    const Level *child = s.child.get();
    return child && child->isParsed && child->scan == child->steps.size();
}

bool Downloader::startNext(bool parse)
{
    // The first request the crawl will need that is not on its way yet, in
    // the crawl's own order over the part of the tree known so far, sent
    // when a slot is free. Listings that arrived on the way are parsed, or
    // passed over without parse. Each level's scan mark skips what needs
    // nothing more, so this stays short.
    if (!m_root || !(parse ? parsed(*m_root) : m_root->isParsed))
        return false;
    const bool slotFree = http.inFlight() < kSlots;
    std::vector<std::pair<Level *, size_t>> path{{m_root.get(), m_root->scan}};
    const auto advance = [&path, this] {
        auto &[level, i] = path.back();
        if (i == level->scan && scheduled(level->steps[i]))
            ++level->scan;
        ++i;
    };
    while (!path.empty()) {
        auto &[level, i] = path.back();
        if (i == level->steps.size()) {
            path.pop_back();
            if (!path.empty())
                advance();
            continue;
        }
        Step &s = level->steps[i];
        if (s.fetch && !s.transfer) {
            if (!slotFree)
                return false;
            makeFolder(s.target);
            s.transfer = http.file(s.A, s.target);
            return true;
        }
        if (s.folder == Step::Folder::Open && !s.closed) {
            if (!s.child) {
                if (!slotFree)
                    return false;
                s.child = openLevel(s.childUrl, level->depth + 1, level);
                return true;
            }
            if (parse ? parsed(*s.child) : s.child->isParsed) {
                path.emplace_back(s.child.get(), s.child->scan);
                continue;
            }
        }
        advance();
    }
    return false;
}

bool Downloader::processFile(Step &s)
{
    if (!s.announced) {
        s.announced = true;
        const QString L = QDir::toNativeSeparators(m_savepath + s.A.mid(m_mainUrl.size()));
        if (s.target.isEmpty()) {
            // Whatever a device names its files, nothing is written outside the save folder.
            m_log.LogMessage(QStringLiteral("A fájl a mentés útvonalán kívülre kerülne, kihagyva: ")
                                 + s.A + QStringLiteral(" -> ") + L,
                             false);
            return true;
        }
        makeFolder(s.target);
        const QString line = s.A + QStringLiteral(" -> ") + L;
        m_list.add(line);
        // Failed until it lands.
        s.listed = m_result.files.size();
        m_result.files.push_back(
            {s.A, L, L.left(L.lastIndexOf(QDir::separator()) + 1),
             s.fetch ? LandedFile::State::Failed : LandedFile::State::UpToDate});
        m_marked.push_back(false);
        if (!s.fetch) {
            ++m_result.counts.upToDate;
            m_list.mark(line, ProgressList::Mark::UpToDate);
        }
    }
    if (!s.fetch)
        return true;
    if (!s.transfer || !s.transfer->ended())
        return false;
    const std::unique_ptr<Transfer> transfer = std::move(s.transfer);
    s.fetch = false;
    transfer->land();
    m_result.files[s.listed].state = LandedFile::State::Fetched;
    ++m_result.counts.fetched;
    return true;
}

void Downloader::makeFolder(const QString &target)
{
    // The files of a folder mostly follow one another: the folder is made
    // when it differs from the one made last, not for every file.
    const QString folder = QFileInfo(target).absolutePath();
    if (folder == m_lastFolder || !QDir().mkpath(folder))
        return;
    m_lastFolder = folder;
    if (!m_swept.contains(folder)) {
        m_swept.insert(folder);
        Transfer::removeStale(folder);
    }
}

Downloader::Level *Downloader::leave(Level *level)
{
    Level *parent = level->parent;
    if (!parent) {
        m_root.reset();
        return nullptr;
    }
    Step &s = parent->steps[parent->cursor];
    s.child.reset(); // with whatever was fetched ahead for it
    s.closed = true;
    ++parent->cursor;
    return parent;
}

} // namespace vantrel
