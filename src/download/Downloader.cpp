#include "Downloader.h"
#include "LinkRules.h"
#include "app/AppCore.h"
#include "app/UserInteraction.h"
#include <QDir>
#include <QFileInfo>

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
        const QList<std::optional<QString>> anchors = listingAnchors(http.getText(Url));
        for (const auto &href : anchors) {
            const QString R = linkValue(href);
            if (R.contains(QLatin1Char('?')))
                continue;
            QString H = R;
            if (H.contains(QLatin1String("about:blank")))
                H = c.MainUrl + H.mid(11);
            if (H.contains(QLatin1String("../")))
                continue;
            if (namesFile(H, c.extension))
                processFile(Url, H);
            const QString F = linkValue(href);
            if (namesFolder(F))
                ParseHTMLDirectory(Url + F.mid(6));
        }
        m_list.select(m_list.count() - 1);
    } catch (const std::exception &e) {
        c.LogMessage(QStringLiteral("A fájlt nem sikerült letölteni. ") + Url + QStringLiteral("\r\r")
                         + QString::fromStdString(e.what()),
                     true);
    }
}

void Downloader::processFile(const QString &Url, const QString &H)
{
    AppCore &c = m_core;
    const QString A = Url + H.mid(6);
    const QString relative = A.mid(c.MainUrl.size());
    const QString L = QDir::toNativeSeparators(c.savepath + relative);

    // Whatever a device names its files, nothing is written outside the save folder.
    const QString target = localTarget(c.savepath, relative);
    if (target.isEmpty()) {
        c.LogMessage(QStringLiteral("A fájl a mentés útvonalán kívülre kerülne, kihagyva: ") + A + QStringLiteral(" -> ") + L,
                     false);
        return;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QFileInfo local(target);
    const bool upToDate = local.exists() && isUpToDate(local.fileName(), local.lastModified());
    m_list.add(A + QStringLiteral(" -> ") + L);
    if (!upToDate)
        http.getToFile(A, target);
}

} // namespace vantrel
