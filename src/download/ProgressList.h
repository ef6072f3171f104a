#pragma once
#include <QString>
#include <QStringList>

namespace vantrel {

// Where a download shows its progress: one line per file met, then its
// closing lines. Only shown: what the download did is its DownloadResult.
class ProgressList {
public:
    virtual ~ProgressList() = default;
    virtual void clear() = 0;
    virtual void add(const QString &line) = 0;
    virtual int count() const = 0;
    virtual QString line(int index) const = 0;
    virtual void select(int index) = 0;

    // How a file's line ended, shown beside its text and never in it: the
    // text stays what the download hands over.
    enum class Mark { UpToDate, Failed };
    virtual void mark(const QString & /*line*/, Mark /*how*/) {}
    // A folder whose listing could not be used, and why; a list that shows
    // files only may pass over it.
    virtual void folderFailed(const QString & /*url*/, const QString & /*reason*/) {}

    QStringList lines() const
    {
        QStringList all;
        all.reserve(count());
        for (int i = 0; i < count(); ++i)
            all << line(i);
        return all;
    }
};

} // namespace vantrel
