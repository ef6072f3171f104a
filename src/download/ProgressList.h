#pragma once
#include <QString>
#include <QStringList>

namespace vantrel {

// The progress list of the download tab: one line per file met. Its lines
// are what a download hands over to chart generation.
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
