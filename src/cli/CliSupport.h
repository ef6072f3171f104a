#pragma once
#include "download/ProgressList.h"
#include <QCommandLineParser>
#include <QRegularExpressionMatch>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace vantrel {
class Table;
}

namespace vantrel::cli {

// Prints every progress line to a stream as it is added, and keeps it.
class StreamProgress : public ProgressList {
public:
    explicit StreamProgress(std::FILE *to) : m_to(to) {}
    void clear() override { m_lines.clear(); }
    void add(const QString &line) override
    {
        std::fprintf(m_to, "%s\n", line.toLocal8Bit().constData());
        std::fflush(m_to);
        m_lines << line;
    }
    int count() const override { return int(m_lines.size()); }
    QString line(int index) const override { return m_lines.at(index); }
    void select(int) override {}

private:
    std::FILE *m_to;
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

// The database file a command works on: --db FILE, or the program's own
// beside the executable.
QString databasePath(const QString &dbOption);

// --size WxH of a chart picture (the chart tab's size when not given):
// captures 1 and 2 are the width and the height; no match when malformed.
QRegularExpressionMatch chartSize(const QCommandLineParser &args);

// The statistics panel's rows as CSV on stdout; an empty figure stays empty.
void printStatistics(const Table &GMinMaxT);

} // namespace vantrel::cli
