#include "Downloader.h"
#include "LinkRules.h"
#include "app/AppCore.h"
#include "base/UserInteraction.h"
#include <QDir>
#include <QFileInfo>
#include <deque>

namespace vantrel {

Downloader::Downloader(AppCore &core, ProgressList &list) : m_core(core), m_list(list) {}

void Downloader::DownloadBtnClick()
{
    // The tool bar stays disabled for the whole command, on every path.
    if (setToolBarEnabled)
        setToolBarEnabled(false);
    struct Enable {
        Downloader *d;
        ~Enable()
        {
            if (d->setToolBarEnabled)
                d->setToolBarEnabled(true);
        }
    } enable{this};
    m_list.clear();
    Table &T = m_core.LoadTableT;
    if (!m_core.ZConnection1.isConnected() || !T.isOpen() || T.recordCount() <= 0)
        return;
    download(T.text(QStringLiteral("url")), T.text(QStringLiteral("IpAddress")), T.text(QStringLiteral("Port")),
             T.text(QStringLiteral("extension")), T.text(QStringLiteral("savepath")));
}

void Downloader::download(const QString &url, const QString &ipAddress, const QString &port, const QString &extension,
                          const QString &savepath)
{
    m_list.clear();
    m_core.MainUrl = composeStartAddress(url, ipAddress, port);
    m_core.extension = extension;
    m_core.savepath = savepath;
    m_visited.clear();
    ParseHTMLDirectory(m_core.MainUrl);
    m_list.add(QString());
    m_list.add(m_core.MainUrl + QStringLiteral(" -> ") + m_core.savepath);
    m_list.add(QStringLiteral("Letöltés kész."));
    m_list.select(m_list.count() - 1);
}

void Downloader::ParseHTMLDirectory(QString Url)
{
    AppCore &c = m_core;
    UserInteraction *ui = c.ui();
    const QChar sep = QDir::separator();
    if (c.savepath.isEmpty()) {
        ui->inform(QStringLiteral("A mentés útvonala nincs megadva."));
        return;
    }
    if (!QFileInfo(c.savepath).isDir() && (!QDir().mkpath(c.savepath) || !QFileInfo(c.savepath).isDir())) {
        ui->inform(QStringLiteral("A mentés útvonal nem hozható létre."));
        return;
    }
    if (!c.savepath.endsWith(sep) && !c.savepath.endsWith(QLatin1Char('/')))
        c.savepath += sep;
    if (c.extension.isEmpty()) {
        ui->inform(QStringLiteral("A letöltendõ fájlok kiterjesztése nincs megadva."));
        return;
    }
    if (!c.extension.startsWith(QLatin1Char('.')))
        c.extension.prepend(QLatin1Char('.'));
    if (Url.isEmpty()) {
        ui->inform(QStringLiteral("Az url nincs megadva."));
        return;
    }
    if (!Url.contains(QLatin1String("http://")))
        Url.prepend(QStringLiteral("http://"));

    // A listing that links back to a folder already crawled would recurse
    // without end.
    const QString key = listingKey(Url);
    if (m_visited.contains(key))
        return;
    m_visited.insert(key);

    try {
        crawlListing(Url, listingAnchors(http.getText(Url)));
        m_list.select(m_list.count() - 1);
    } catch (const std::exception &e) {
        c.LogMessage(QStringLiteral("A fájlt nem sikerült letölteni. ") + Url + QStringLiteral("\r\r")
                         + QString::fromStdString(e.what()),
                     true);
    }
}

void Downloader::crawlListing(const QString &Url, const QList<std::optional<QString>> &anchors)
{
    AppCore &c = m_core;
    // What each anchor asks for, decided up front so that the files of this
    // listing can be fetched a few at a time; they still land, and are
    // listed, strictly in anchor order.
    struct Step {
        QString link;    // the link value, read anew for the folder test
        QString A;       // remote address of a file
        QString target;  // its local path; empty when it would leave the save folder
        bool file = false;
        bool fetch = false;
    };
    QList<Step> steps;
    for (const auto &href : anchors) {
        Step s;
        s.link = linkValue(href);
        if (s.link.contains(QLatin1Char('?')))
            continue;
        QString H = s.link;
        if (H.contains(QLatin1String("about:blank")))
            H = c.MainUrl + H.mid(11);
        if (H.contains(QLatin1String("../")))
            continue;
        if ((s.file = namesFile(H, c.extension))) {
            s.A = Url + H.mid(6);
            s.target = localTarget(c.savepath, s.A.mid(c.MainUrl.size()));
            const QFileInfo local(s.target);
            s.fetch = !s.target.isEmpty() && !(local.exists() && isUpToDate(local.fileName(), local.lastModified()));
        }
        steps << s;
    }

    constexpr int kAhead = 4;
    std::deque<std::pair<int, std::unique_ptr<Transfer>>> inFlight;
    int nextFetch = 0;
    const auto topUp = [&] {
        for (; nextFetch < steps.size() && int(inFlight.size()) < kAhead; ++nextFetch)
            if (steps[nextFetch].fetch)
                inFlight.emplace_back(nextFetch, http.start(steps[nextFetch].A, steps[nextFetch].target, c.savepath));
    };
    for (int i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        if (s.file) {
            const QString L = QDir::toNativeSeparators(c.savepath + s.A.mid(c.MainUrl.size()));
            if (s.target.isEmpty()) {
                // Whatever a device names its files, nothing is written outside the save folder.
                c.LogMessage(QStringLiteral("A fájl a mentés útvonalán kívülre kerülne, kihagyva: ") + s.A
                                 + QStringLiteral(" -> ") + L,
                             false);
            } else {
                QDir().mkpath(QFileInfo(s.target).absolutePath());
                m_list.add(s.A + QStringLiteral(" -> ") + L);
                if (s.fetch) {
                    topUp();
                    inFlight.front().second->finish();
                    inFlight.pop_front();
                    topUp();
                }
            }
        }
        if (namesFolder(s.link))
            ParseHTMLDirectory(Url + s.link.mid(6));
    }
}

} // namespace vantrel
