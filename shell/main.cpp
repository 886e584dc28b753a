// The program's entry: the application object's start-up, the UI loop, its exit.
#include "shell/main_frame.h"
#include "shell/termination_signal.h"
#include "shell/vovado_rer.h"
#include "platform/web/web_scheme.h"
#include "ui/zemtu_scheme_handler.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // A termination asked for at any time from here on ends the program the ordinary way.
    shell::PrepareTerminationSignals();
    // The engine takes custom schemes only before the application object exists.
    platform::web::registerZemtuScheme();
    QApplication app(argc, argv);
    shell::InstallZemtuSchemeHandler();
    shell::VovadoRer theApp;
    bool started = false;
    shell::InstallTerminationHandler({
        [&started] { return started; },
        [] { return shell::CMainFrame::IsApplicationClosing(); },
        [&theApp] {
            if (shell::CMainFrame* window = theApp.GetMainWnd())
                window->close();
            else
                QCoreApplication::quit();
        },
    });
    // The start-up's questions are rejected by a termination; it then ends or goes on as after
    // a cancel, and a start that went on is closed once the loop runs.
    if (!theApp.InitInstance(QCoreApplication::arguments()))
        return theApp.ExitInstance(0);
    started = true;
    const int code = app.exec();
    return theApp.ExitInstance(code);
}
