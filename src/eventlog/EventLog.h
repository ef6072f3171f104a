#pragma once
#include "base/StepGuard.h"
#include <QDateTime>
#include <QString>
#include <functional>

namespace vantrel {

class UserInteraction;

// The event log: one text file per month in the log folder, one entry per
// caught failure, each optionally shown to the user as well.
class EventLog {
public:
    EventLog(const QString &logFolder, UserInteraction *ui);

    void LogMessage(const QString &S, bool Show);
    // Logs a failure and shows it as a warning rather than a notice.
    void LogWarning(const QString &S);
    // This log as the place where guarded steps report their failures.
    StepLogger stepLogger()
    {
        return [this](const QString &S, bool Show) { LogMessage(S, Show); };
    }

    QString logFilePath(const QDateTime &localNow) const;
    static QString formatEntry(const QDateTime &localNow, const QString &S);

    UserInteraction *ui() const { return m_ui; }
    QString folder() const { return m_folder; }
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Called with every logged text and whether it is shown; lets the
    // command-line tool report and count failures.
    std::function<void(const QString &, bool shown)> onLogged;

private:
    void write(const QString &S, bool Show);
    QString m_folder;
    UserInteraction *m_ui;
};

} // namespace vantrel
