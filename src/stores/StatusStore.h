#pragma once
#include "records/Coverage.h"
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

class Database;

// The status of the devices, kept in tables of the program's own beside the
// connection records (whose table it leaves as it is): per connection its
// last attempt and success, the reason of its last failure, its limit and
// pause; per variable folder its newest sample; per file what its records
// cover; per folder and day the seconds covered, the usual step and the
// gaps; the files lost. Times are Unix seconds, days those of logDayOf().
// Every call throws DbError when the database refuses.
class StatusStore {
public:
    explicit StatusStore(const Database &db) : m_db(db) {}

    // Makes the tables when they are missing.
    void prepare() const;

    struct Device {
        std::optional<qint64> lastAttempt, lastSuccess;
        QString failure;  // of the last attempt; empty when it succeeded
        qint64 limit = 0; // seconds; 0: the default
        bool paused = false;
    };
    Device device(qint64 connection) const;
    void noteAttempt(qint64 connection, qint64 when, const QString &failure) const;
    void setLimit(qint64 connection, qint64 limitSeconds, bool paused) const;

    // What a file's records cover, as its folder and name; replaces what
    // was kept of it.
    void keepFile(qint64 connection, const QString &folder, const QString &name,
                  const Coverage &coverage) const;
    // What the kept files of a folder that reach into [from, to) cover, each
    // with its usual step and length.
    struct FileCover {
        std::vector<Span> spans;
        std::uint32_t step = 0;
        qint64 length = 0;
    };
    std::vector<FileCover> filesReaching(qint64 connection, const QString &folder, qint64 from,
                                         qint64 to) const;
    struct Day {
        QString folder;
        qint64 day = 0, covered = 0;
        std::uint32_t step = 0;
        int gaps = 0;
    };
    // Keeps a day's figures of a folder; none forgets them.
    void putDay(qint64 connection, const QString &folder, qint64 day,
                const std::optional<Day> &figures) const;
    // The folder's newest sample again, from its kept files.
    void refreshNewest(qint64 connection, const QString &folder) const;
    // Forgets every figure of a connection (before it is rebuilt).
    void forgetFigures(qint64 connection) const;

    struct Variable {
        QString folder;
        qint64 newest = 0;
    };
    std::vector<Variable> variables(qint64 connection) const;
    // The day figures of a connection from day `from` on.
    std::vector<Day> days(qint64 connection, qint64 from) const;

    struct Lost {
        QString remoteAddress, localPath;
        qint64 noticed = 0;
    };
    // Notes a lost file once: a file already noted stays as it was.
    void noteLost(qint64 connection, const Lost &lost) const;
    // The lost files not acknowledged.
    std::vector<Lost> lost(qint64 connection) const;
    // Acknowledges every lost file of a connection; how many.
    int acknowledge(qint64 connection) const;

    // A value the program keeps (the schedule's interval, the state last
    // told); none when not set.
    std::optional<QString> note(const QString &key) const;
    void setNote(const QString &key, const std::optional<QString> &value) const;

private:
    const Database &m_db;
};

} // namespace vantrel
