// zemtuconfig: registers the program as the handler of its feed-subscription documents
// ("zemtuconfig /s <version>"). The program starts it from its options.
#include "setupkit/cmd_actions.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Constructing the application either succeeds or ends the process, so there is no
    // initialisation failure to report and the tool always ends with 0.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    RunCommandLine(arguments);
    return 0;
}
