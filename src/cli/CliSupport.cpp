/*
 * Helpers shared by the command-line commands: writing standard output while tracking whether its
 * reader closed it or a write failed, progress lines, the chart size and database path options,
 * checking a named connection, opening the workspace database and printing a chart's statistics as
 * CSV or JSON. Writes go through writeOut, which stops writing once output is no longer open;
 * finishOutput flushes at the end and turns a failure other than a closed pipe into a message and
 * a nonzero status. On Unix, SignalStop turns SIGINT and SIGTERM into an event-loop exit with
 * status 128 plus the signal, then on destruction restores the earlier handlers and raises the
 * signal again.
 */
#include "cli/CliSupport.h"
#include "base/StateFolder.h"
#include "base/UserInteraction.h"
#include "chart/ChartSamples.h"
#include "db/Columns.h"
#include "db/Table.h"
#include "db/Tables.h"
#include "eventlog/EventLog.h"
#include "import/CsvExport.h"
#include "stores/ConnectionStore.h"
#include "workspace/Workspace.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>
#endif

namespace vantrel::cli {

namespace {

std::string figure(const QVariant &v)
{
    // A null value prints as an empty CSV field.
    return v.isNull() ? std::string() : formatShortest(v.toDouble());
}

// How standard output stands: still taking writes, closed by its reader,
// or failed with an error number.
enum class OutState { Open, Closed, Failed };
// Shared by every write; nothing here sets it back to Open, so after the first failure all later
// writes are skipped.
OutState g_outState = OutState::Open;
int g_outError = 0;

// After a failed write or flush: why, from errno.
void outputFailed()
{
    // errno is read at once, before another call can change it.
    const int error = errno;
    // A reader that closed the pipe is not an error: finishOutput keeps the caller's status for
    // it.
    if (error == EPIPE) {
        g_outState = OutState::Closed;
        return;
    }
    g_outState = OutState::Failed;
    // A short write that left errno at zero is recorded as EIO, so the message has a cause.
    g_outError = error ? error : EIO;
}

bool flushOut()
{
    // Cleared so that a stale errno from an earlier call is not taken for this flush's cause.
    errno = 0;
    if (g_outState == OutState::Open && std::fflush(stdout) != 0)
        outputFailed();
    return g_outState == OutState::Open;
}

} // namespace

bool writeOut(const char *data, std::size_t size)
{
    if (g_outState != OutState::Open)
        return false;
    errno = 0;
    // A zero-length write touches nothing and counts as a success while output is open.
    if (size && std::fwrite(data, 1, size, stdout) != size)
        outputFailed();
    return g_outState == OutState::Open;
}

bool writeOut(const QByteArray &bytes)
{
    return writeOut(bytes.constData(), std::size_t(bytes.size()));
}

int finishOutput(const QString &who, int status)
{
    flushOut();
    if (g_outState != OutState::Failed)
        return status;
    std::fprintf(stderr, "%s: a szabványos kimenet nem írható: %s\n", qPrintable(who),
                 qt_error_string(g_outError).toLocal8Bit().constData());
    // A failure makes a success status 1 but keeps an existing error status: 0 becomes 1, 2 stays
    // 2.
    return status == 0 ? 1 : status;
}

void StreamProgress::add(const QString &line)
{
    // The prefix goes to the stream only; m_lines keeps the line without it.
    const QByteArray text = (m_prefix + line).toLocal8Bit() + '\n';
    if (m_to == To::Out) {
        // Flushed line by line, so that a reader follows the download.
        if (writeOut(text))
            flushOut();
    } else {
        // Standard error is written directly, outside the standard-output state.
        std::fputs(text.constData(), stderr);
        std::fflush(stderr);
    }
    m_lines << line;
}

bool drawsPictures(const QCommandLineParser &args)
{
    // Asked by the names given: a command without one of these options has
    // none to ask for.
    const QStringList given = args.optionNames();
    for (const char *option : {"png", "pdf", "report"}) {
        const QString name = QString::fromLatin1(option);
        // An option given with an empty value does not count.
        if (given.contains(name) && !args.value(name).isEmpty())
            return true;
    }
    return false;
}

std::optional<QSize> chartSize(const QCommandLineParser &args)
{
    const QString size = args.isSet(QStringLiteral("size")) ? args.value(QStringLiteral("size"))
                                                            : QStringLiteral("1469x715");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(size);
    if (!m.hasMatch())
        return std::nullopt;
    const int width = m.captured(1).toInt(), height = m.captured(2).toInt();
    constexpr int kMaxSide = 16384;
    constexpr qint64 kMaxPixels = 64'000'000; // a quarter of a gigabyte as a picture
    // For example, 16384x16384 is 268,435,456 pixels and is refused, while 8000x8000 is exactly
    // 64,000,000 and passes.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide
        || qint64(width) * height > kMaxPixels)
        return std::nullopt;
    return QSize(width, height);
}

QString databasePath(const QString &dbOption)
{
    // An empty option means the default file in the state folder; a given path is made absolute
    // against the current directory.
    return dbOption.isEmpty() ? QDir(stateFolder()).filePath(QStringLiteral("Vantrel.s3db"))
                              : QFileInfo(dbOption).absoluteFilePath();
}

QString connectionProblem(const QString &name, const QString &url, const QString &address,
                          const QString &port, const QString &extension)
{
    // Only the field the fault names has its value quoted in the message.
    const ConnectionFault fault = connectionFault(name, url, address, port, extension);
    QString value;
    switch (fault) {
    case ConnectionFault::NameLineBreak: value = name; break;
    case ConnectionFault::Address: value = address; break;
    case ConnectionFault::Port: value = port; break;
    case ConnectionFault::Extension: value = extension; break;
    case ConnectionFault::None: return {};
    }
    // The record editor's words, on one line after the field and its value.
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    // Any carriage return in the fault message becomes ": ".
    return faultMessage(fault, faultLabel(fault) + QStringLiteral(" '") + value + QLatin1Char('\''))
        .replace(QLatin1Char('\r'), QStringLiteral(": "));
}

int findConnection(const Database &db, const QString &name, const QString &who,
                   ConnectionRecord &found)
{
    std::optional<ConnectionRecord> connection;
    try {
        // Status 1 for a database error, 2 for a missing or faulty connection, 0 when found; found
        // is written only on success.
        connection = ConnectionStore(db).byName(name);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(who), qPrintable(e.message()));
        return 1;
    }
    if (!connection) {
        std::fprintf(stderr, "%s: nincs ilyen nevű kapcsolat: '%s'\n", qPrintable(who),
                     qPrintable(name));
        return 2;
    }
    const QString problem = connectionProblem(QString(), connection->url, connection->ipAddress,
                                              connection->port, connection->extension);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s: a(z) '%s' kapcsolat: %s\n", qPrintable(who), qPrintable(name),
                     qPrintable(problem));
        return 2;
    }
    found = *connection;
    return 0;
}

bool openDatabase(Workspace &core, StderrInteraction &ui, const QString &path, const QString &who)
{
    core.setDatabaseFile(path);
    core.FormActivate();
    ui.count = 0;
    // Success needs the connection and all three tables open after FormActivate.
    if (core.ZConnection1().isConnected() && core.LoadTableT().isOpen() && core.GrafikonT().isOpen()
        && core.GrafikonLinesT().isOpen())
        return true;
    std::fprintf(stderr, "%s: az adatbázis nem olvasható: '%s'\n", qPrintable(who),
                 qPrintable(QDir::toNativeSeparators(path)));
    return false;
}

void reportUnshown(EventLog &log, int &unshown, QStringList *texts)
{
    // The callback keeps references to unshown and texts, so both must outlive the log's use of
    // onLogged.
    log.onLogged = [&unshown, texts](const QString &text, bool shown) {
        if (!shown) {
            ++unshown;
            if (texts)
                *texts << text;
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    };
}

void reportWaiting(const QString &who, const QString &savepath)
{
    std::fprintf(stderr, "%s: várakozik: ebbe a mappába most egy másik letöltés ír: '%s'\n",
                 qPrintable(who), qPrintable(QDir::toNativeSeparators(savepath)));
}

void printStatistics(const Table &T, const QString &chart, bool header)
{
    QStringList columns{StatCol::Grafikon, StatCol::Maximum, StatCol::AvgValue, StatCol::Minimum,
                        StatCol::Color};
    // A null chart name omits the chart column; an empty but non-null name still adds it, with an
    // empty field.
    if (!chart.isNull())
        columns.prepend(QStringLiteral("chart"));
    if (header)
        writeOut((columns.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
    // The chart field is quoted once and put before each row.
    const std::string chartField =
        chart.isNull() ? std::string() : csvField(chart).toStdString() + ',';
    for (int r = 0; r < T.recordCount(); ++r) {
        const auto at = [&T, r](const QString &column) {
            return T.valueAt(r, T.fieldIndex(column));
        };
        // A row reads like "Line,12.5,,3,255": null figures stay empty and the colour is written
        // as an integer.
        const std::string row = chartField
                                + csvField(at(StatCol::Grafikon).toString()).toStdString() + ','
                                + figure(at(StatCol::Maximum)) + ',' + figure(at(StatCol::AvgValue))
                                + ',' + figure(at(StatCol::Minimum)) + ','
                                + std::to_string(at(StatCol::Color).toLongLong()) + '\n';
        writeOut(row.data(), row.size());
    }
}

QJsonArray statisticsJson(const Table &T)
{
    QJsonArray rows;
    for (int r = 0; r < T.recordCount(); ++r) {
        const auto at = [&T, r](const QString &column) {
            return T.valueAt(r, T.fieldIndex(column));
        };
        const auto number = [](const QVariant &v) {
            // Null figures become JSON null rather than 0.
            return v.isNull() ? QJsonValue() : QJsonValue(v.toDouble());
        };
        rows.append(QJsonObject{{QStringLiteral("line"), at(StatCol::Grafikon).toString()},
                                {QStringLiteral("maximum"), number(at(StatCol::Maximum))},
                                {QStringLiteral("average"), number(at(StatCol::AvgValue))},
                                {QStringLiteral("minimum"), number(at(StatCol::Minimum))},
                                {QStringLiteral("color"), at(StatCol::Color).toLongLong()}});
    }
    return rows;
}

#ifdef Q_OS_UNIX

namespace {

// The signal handler only writes the signal's number into a pipe; the event
// loop reads it.
int g_signalPipe[2] = {-1, -1};

void noteSignal(int signal)
{
    // errno is saved and restored because the handler can interrupt code that is about to read it;
    // write is one of the calls a signal handler may make.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

} // namespace

struct SignalStop::Saved {
    struct sigaction before[std::size(kStopSignals)];
    std::unique_ptr<QSocketNotifier> notifier;
};

SignalStop::SignalStop()
{
    // The pipe is global, so only one SignalStop may exist at a time.
    Q_ASSERT(g_signalPipe[0] < 0);
    // If the pipe cannot be made, m_saved stays null: no handlers are installed and the destructor
    // does nothing.
    if (::pipe(g_signalPipe) != 0)
        return;
    // Non-blocking so take's read loop ends when the pipe is empty; close-on-exec keeps started
    // processes from inheriting the ends.
    for (const int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    m_saved = std::make_unique<Saved>();
    m_saved->notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_saved->notifier.get(), &QSocketNotifier::activated, [this] {
        take();
        // The exit status is 128 plus the signal: 130 for SIGINT, 143 for SIGTERM.
        if (m_signal)
            QCoreApplication::exit(128 + m_signal);
    });
    struct sigaction stop = {};
    stop.sa_handler = noteSignal;
    sigemptyset(&stop.sa_mask);
    // SA_RESTART restarts system calls the signal interrupts instead of failing them with EINTR.
    stop.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &stop, &m_saved->before[i]);
        // A signal the caller ignores (a job started in the background) stays ignored.
        if (m_saved->before[i].sa_handler == SIG_IGN)
            sigaction(kStopSignals[i], &m_saved->before[i], nullptr);
    }
}

void SignalStop::take()
{
    char number = 0;
    // Drains every byte but keeps the first signal that came.
    while (::read(g_signalPipe[0], &number, 1) == 1)
        if (!m_signal)
            m_signal = number;
}

SignalStop::~SignalStop()
{
    if (!m_saved)
        return;
    // Handlers are restored before the pipe closes, so no handler writes into a closed descriptor.
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &m_saved->before[i], nullptr);
    m_saved.reset();
    take(); // one that came after the last event loop
    for (int &fd : g_signalPipe) {
        ::close(fd);
        fd = -1;
    }
    if (m_signal) {
        // All output streams are flushed first, since the default action ends the process without
        // flushing.
        std::fflush(nullptr);
        // With the default action back, raising the signal ends the process as killed by it, so
        // its parent sees the signal and not an exit status.
        std::signal(m_signal, SIG_DFL);
        std::raise(m_signal);
    }
}

#else

// Elsewhere SignalStop does nothing and signals keep their default handling.
struct SignalStop::Saved {};
SignalStop::SignalStop() = default;
SignalStop::~SignalStop() = default;
void SignalStop::take() {}

#endif

} // namespace vantrel::cli
