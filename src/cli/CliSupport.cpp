#include "cli/CliSupport.h"
#include "chart/ChartSamples.h"
#include "db/Table.h"
#include "import/CsvExport.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantrel::cli {

namespace {
std::string figure(const QVariant &v) { return v.isNull() ? std::string() : formatShortest(v.toDouble()); }
} // namespace

QRegularExpressionMatch chartSize(const QCommandLineParser &args)
{
    const QString size = args.isSet(QStringLiteral("size")) ? args.value(QStringLiteral("size"))
                                                            : QStringLiteral("1469x715");
    return QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(size);
}

QString databasePath(const QString &dbOption)
{
    return dbOption.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel.s3db"))
               : QFileInfo(dbOption).absoluteFilePath();
}

void printStatistics(const Table &T)
{
    std::printf("Grafikon,Maximum,AvgValue,Minimum,Color\n");
    for (int r = 0; r < T.recordCount(); ++r)
        std::printf("%s,%s,%s,%s,%lld\n", csvField(T.valueAt(r, 0).toString()).toUtf8().constData(),
                    figure(T.valueAt(r, 2)).c_str(), figure(T.valueAt(r, 3)).c_str(),
                    figure(T.valueAt(r, 4)).c_str(), T.valueAt(r, 5).toLongLong());
    std::fflush(stdout);
}

#ifdef Q_OS_UNIX

namespace {

// The signal handler only writes the signal's number into a pipe; the event
// loop reads it.
int g_signalPipe[2] = {-1, -1};

void noteSignal(int signal)
{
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
    Q_ASSERT(g_signalPipe[0] < 0);
    if (::pipe(g_signalPipe) != 0)
        return;
    for (const int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    m_saved = std::make_unique<Saved>();
    m_saved->notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_saved->notifier.get(), &QSocketNotifier::activated, [this] {
        take();
        if (m_signal)
            QCoreApplication::exit(128 + m_signal);
    });
    struct sigaction stop = {};
    stop.sa_handler = noteSignal;
    sigemptyset(&stop.sa_mask);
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
    while (::read(g_signalPipe[0], &number, 1) == 1)
        if (!m_signal)
            m_signal = number;
}

SignalStop::~SignalStop()
{
    if (!m_saved)
        return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &m_saved->before[i], nullptr);
    m_saved.reset();
    take(); // one that came after the last event loop
    for (int &fd : g_signalPipe) {
        ::close(fd);
        fd = -1;
    }
    if (m_signal) {
        std::fflush(nullptr);
        std::signal(m_signal, SIG_DFL);
        std::raise(m_signal);
    }
}

#else

struct SignalStop::Saved {};
SignalStop::SignalStop() = default;
SignalStop::~SignalStop() = default;
void SignalStop::take() {}

#endif

} // namespace vantrel::cli
