#include "cli/Commands.h"

namespace vantrel::cli {

const QList<Command> &commands()
{
    static const QList<Command> all{exportCsvCommand(), renderCommand(),     downloadCommand(),
                                    generateCommand(),  connectionCommand(), scheduleCommand()};
    return all;
}

} // namespace vantrel::cli
