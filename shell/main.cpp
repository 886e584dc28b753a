// The program's entry: the application object's start-up, the UI loop, its exit.
#include "shell/main_frame.h"
#include "shell/termination_signal.h"
#include "shell/vovado_rer.h"
#include "platform/web/web_scheme.h"
#include "ui/zemtu_scheme_handler.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The engine takes custom schemes only before the application object exists.
    platform::web::registerZemtuScheme();
    QApplication app(argc, argv);
    shell::InstallZemtuSchemeHandler();
    shell::VovadoRer theApp;
    if (!theApp.InitInstance(QCoreApplication::arguments()))
        return theApp.ExitInstance(0);
    shell::InstallTerminationHandler([&theApp] {
        if (shell::CMainFrame* window = theApp.GetMainWnd())
            window->close();
        else
            QCoreApplication::quit();
    });
    const int code = app.exec();
    return theApp.ExitInstance(code);
}
