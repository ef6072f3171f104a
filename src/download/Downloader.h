#pragma once
#include "HttpClient.h"
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace vantrel {

class AppCore;

// The progress list of the download tab: one line per file met.
class ProgressList {
public:
    virtual ~ProgressList() = default;
    virtual void clear() = 0;
    virtual void add(const QString &line) = 0;
    virtual int count() const = 0;
    virtual void select(int index) = 0;
};

// Crawls a device's directory listings and stores every matching file in a
// local tree that mirrors the device's folders.
class Downloader {
public:
    Downloader(AppCore &core, ProgressList &list);

    // The download command over the current connection record.
    void DownloadBtnClick();
    // The same from given record values (steps after the database guard).
    void download(const QString &url, const QString &ipAddress, const QString &port, const QString &extension,
                  const QString &savepath);
    // One listing level; recurses depth first into sub-folders.
    void ParseHTMLDirectory(QString Url);

    // Disables and enables the tool bar around a download.
    std::function<void(bool enabled)> setToolBarEnabled;
    HttpClient http;

private:
    void crawlListing(const QString &Url, const QList<std::optional<QString>> &anchors);
    AppCore &m_core;
    ProgressList &m_list;
    QSet<QString> m_visited; // listings crawled in this download
};

} // namespace vantrel
