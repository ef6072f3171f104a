#pragma once
#include <QStringList>

namespace vantrel::cli {

// Runs one command; returns the process exit status.
int run(int argc, char *argv[], const QStringList &args);

} // namespace vantrel::cli
