#include "cli/Commands.h"
#include <cstdio>

namespace vantrel::cli {

int run(int, char *[], const QStringList &args)
{
    std::fprintf(stderr, "vantrel-cli: unknown command '%s' (see --help)\n", qPrintable(args.first()));
    return 2;
}

} // namespace vantrel::cli
