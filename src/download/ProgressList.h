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
