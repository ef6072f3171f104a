#pragma once
#include <QString>
#include <exception>
#include <functional>

namespace vantrel {

// Message text of any exception caught by a guard.
QString errorText(const std::exception &e);

// Where a guarded step reports its failure: the event log's LogMessage, or
// whatever stands in for it.
using StepLogger = std::function<void(const QString &text, bool show)>;

// The logger of steps whose failure is ignored without a trace.
inline void unlogged(const QString &, bool) {}

// Runs one step of a handler. When the step throws, logs prefix + the
// error's message (shown as `show` says) and returns false, so the handler
// goes on with its next step.
template<typename Step>
bool guardedStep(const StepLogger &log, const QString &prefix, bool show, Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        log(prefix + errorText(e), show);
    } catch (...) {
        log(prefix + QStringLiteral("Ismeretlen hiba"), show);
    }
    return false;
}

} // namespace vantrel
