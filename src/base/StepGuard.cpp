/*
 * Turns a caught exception's what() text into a QString, read as UTF-8.
 */
#include "StepGuard.h"

namespace vantrel {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace vantrel
