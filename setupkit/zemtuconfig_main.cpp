// zemtuconfig: registers the program as the handler of its feed-subscription documents
// ("zemtuconfig /s <version>"). The program starts it from its options.
#include "setupkit/cmd_actions.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    int exitCode = 0;
    QCoreApplication app(argc, argv);
    if (!QCoreApplication::instance()) {
        std::fputs("嚴重錯誤: MFC 初始化失敗\n", stdout);
        exitCode = 1;
    }
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    RunCommandLine(arguments);
    return exitCode;
}
