#pragma once
#include "download/ConnectionCheck.h"
#include "download/ProgressList.h"
#include "records/ConnectionRecord.h"
#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QSize>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

namespace vantrel {
class Database;
class EventLog;
class Workspace;
class StderrInteraction;
class Table;
} // namespace vantrel

namespace vantrel::cli {

// Standard output of every command goes through here, so that no failed
// write goes unnoticed. Once a write fails the output ends: a pipe closed by
// its reader (`| head`) ends it quietly, any other failure (a full disk) is
// reported by finishOutput() and fails the command.
// Writes bytes; false once the output has ended, so a long listing can stop.
bool writeOut(const QByteArray &bytes);
bool writeOut(const char *data, std::size_t size);
// Flushes what is left. When the output failed, says why on stderr (as
// `who`) and turns a successful status into 1; returns the status to exit with.
int finishOutput(const QString &who, int status);

// Prints every progress line to standard output or error as it is added,
// and keeps it.
class StreamProgress : public ProgressList {
public:
    enum class To { Out, Err };
    // prefix goes before every line printed (whose line it is).
    explicit StreamProgress(To to, const QString &prefix = {}) : m_to(to), m_prefix(prefix) {}
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override;
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}

private:
    To m_to;
    QString m_prefix;
    QStringList m_lines;
};

// While it lives, SIGINT and SIGTERM end the event loops as quitting the
// program does, so that a download ends its transfers and removes what they
// staged; when it goes, the process ends by that signal, as it would have
// at once without it. One at a time; on systems without POSIX signals it
// does nothing.
class SignalStop {
public:
    SignalStop();
    ~SignalStop();
    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;

private:
    void take();
    struct Saved;
    std::unique_ptr<Saved> m_saved;
    int m_signal = 0;
};

// The database file a command works on: --db FILE, or the program's own in
// its state folder (beside the executable, or the user's data folder when
// installed), so that the program and the tool share it.
QString databasePath(const QString &dbOption);

// Runs the program's start-up steps on the database at path. What they
// report about the stored tables (a column an older version declared
// narrower, say) is shown, but is no failure of the command: ui's count of
// messages starts again after them. False, with the reason on stderr, when
// the database or one of its tables cannot be opened (it is locked by
// another process, or no database at all).
bool openDatabase(Workspace &core, StderrInteraction &ui, const QString &path, const QString &who);

// Whether the options ask for a picture (--png, --pdf or --report with a
// file): only pictures need the widget application and a window system.
bool drawsPictures(const QCommandLineParser &args);

// --size WxH of a chart picture (the chart tab's size when not given); none
// when malformed or larger than a picture may be: 1 to 16384 pixels a side,
// 64 million pixels in all.
std::optional<QSize> chartSize(const QCommandLineParser &args);
// What --size takes, for the messages of the commands that draw.
inline constexpr const char *kSizeRule =
    "a --size SZÉLxMAG alakú, oldalanként 1–16384 képpont, összesen legfeljebb 64 millió képpont";

// What is wrong with a connection's values, in the record editor's words; empty when
// nothing. Only add stores a name, so the other commands pass none.
QString connectionProblem(const QString &name, const QString &url, const QString &address,
                          const QString &port, const QString &extension);
// Finds the connection named `name` and checks its values: 0 when it can
// be used, else 2 (1 when the database cannot be read) with the reason on
// stderr (as `who`).
int findConnection(const Database &db, const QString &name, const QString &who,
                   ConnectionRecord &found);

// Prints on stderr every message the event log does not show, counting
// them in unshown (each is a failure of the command), and keeping them in
// texts when given.
void reportUnshown(EventLog &log, int &unshown, QStringList *texts = nullptr);

// Says on stderr (as `who`) that a download waits for another one writing
// into its save folder.
void reportWaiting(const QString &who, const QString &savepath);

// The statistics panel's rows as CSV on stdout; an empty figure stays empty.
// With a chart name (not null), every row starts with a column of it, so
// that the rows of several charts can follow one header.
void printStatistics(const Table &GMinMaxT, const QString &chart = QString(), bool header = true);
// The same rows for --json: each line's name, maximum, average, minimum
// (null when empty) and colour.
QJsonArray statisticsJson(const Table &GMinMaxT);

} // namespace vantrel::cli
