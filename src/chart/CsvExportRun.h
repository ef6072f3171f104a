#pragma once
#include "chart/ChartSamples.h"
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>

class QThread;
class QTimer;

namespace vantrel {

// A CSV export on a thread of its own, so that the window stays usable
// while a year of samples is written. The file appears whole when the
// export ends well; a failure or a cancel leaves nothing of it (and what
// was there before stays).
class CsvExportRun : public QObject {
    Q_OBJECT
public:
    CsvExportRun(CsvJob job, QString path, QObject *parent = nullptr);
    ~CsvExportRun() override; // cancels and waits for the thread

    void start();
    // Asks the thread to stop; finished() follows.
    void cancel();
    bool running() const;
    const QString &path() const { return m_path; }
    // The points the job is estimated to write.
    std::uint64_t total() const { return m_total; }
    std::uint64_t done() const { return m_done.load(); }

Q_SIGNALS:
    // The points written so far, a few times a second.
    void progressed(std::uint64_t done, std::uint64_t total);
    // Once, on the thread that started it: why it failed (empty when it did
    // not), and whether it was cancelled.
    void finished(const QString &failure, bool cancelled);

private:
    void run();
    void end();

    CsvJob m_job;
    QString m_path;
    std::uint64_t m_total = 0;
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<bool> m_cancel{false};
    QThread *m_thread = nullptr;
    QTimer *m_ticker = nullptr;
    QString m_failure; // set by the thread, read once it ended
    bool m_cancelled = false;
};

} // namespace vantrel
