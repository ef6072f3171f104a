/*
 * Runs writeChartCsv on a low-priority thread through saveFile, while a 100 ms timer on the owning
 * thread reports progress from an atomic counter that the writer updates. Cancellation is an
 * atomic flag that the writer polls through CsvControl. When the thread finishes, end() stops the
 * ticker and emits finished with the failure text, which is cleared on cancel.
 */
#include "chart/CsvExportRun.h"
#include "base/SaveFile.h"
#include <QIODevice>
#include <QThread>
#include <QTimer>

namespace vantrel {

CsvExportRun::CsvExportRun(CsvJob job, QString path, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_path(std::move(path)),
      m_total(estimatePoints(m_job))
{
}

CsvExportRun::~CsvExportRun()
{
    // The destructor cancels and waits so that run() never uses members of a destroyed object.
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void CsvExportRun::start()
{
    // A second call does nothing; an export runs only once.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    // The thread emits finished from itself, so end() is queued to this object's thread.
    connect(m_thread, &QThread::finished, this, &CsvExportRun::end);
    m_ticker = new QTimer(this);
    m_ticker->setInterval(100);
    connect(m_ticker, &QTimer::timeout, this,
            [this] { Q_EMIT progressed(m_done.load(), m_total); });
    m_ticker->start();
    m_thread->start(QThread::LowPriority);
}

void CsvExportRun::cancel() { m_cancel = true; }

bool CsvExportRun::running() const { return m_thread && !m_thread->isFinished(); }

void CsvExportRun::run()
{
    CsvControl control;
    control.cancelled = [this] { return m_cancel.load(); };
    control.progress = [this](std::uint64_t points) { m_done = points; };
    bool cancelled = false;
    // The writer's reason becomes the failure; an empty string means the file was written.
    m_failure = saveFile(m_path, [&](QIODevice &out) {
        QString why;
        return writeChartCsv(out, m_job, &why, &control, &cancelled) ? QString() : why;
    });
    m_cancelled = cancelled;
    // A cancel reports no failure text.
    if (m_cancelled)
        m_failure.clear();
}

void CsvExportRun::end()
{
    m_ticker->stop();
    // The wait makes sure the worker has fully returned before m_failure is read.
    m_thread->wait();
    Q_EMIT finished(m_failure, m_cancelled);
}

} // namespace vantrel
