// scrivel-cli: the collection from a terminal.
#include "cli/Commands.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scrivel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SCRIVEL_VERSION));
    return Cli::Run(QCoreApplication::arguments());
}
