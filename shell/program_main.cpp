#include "shell/program_main.h"

#include "shell/main_frame.h"
#include "shell/termination_signal.h"
#include "shell/vovado_rer.h"
#include "platform/web/web_scheme.h"
#include "ui/zemtu_scheme_handler.h"

#include <QApplication>

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace shell {

void LimitHeapArenas()
{
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_ARENA_MAX"))
        return;
    // The C library gives busy threads arenas of their own, up to eight a core, and an arena
    // keeps what it once held: at a refresh's peak its fetch threads and the database thread
    // held 31 MB in nine arenas of their own, a good part of it free. Eight in all hold the
    // same work in about 5 MB less at the same CPU time; four or two made the threads wait on
    // each other's arena locks (a fifth to a half more CPU for the refresh).
    mallopt(M_ARENA_MAX, 8);
#endif
}

int RunProgram(int argc, char** argv, const std::function<void()>& applicationCreated)
{
    LimitHeapArenas();
    // A termination asked for at any time from here on ends the program the ordinary way.
    PrepareTerminationSignals();
    // The engine takes custom schemes only before the application object exists.
    platform::web::registerZemtuScheme();
    QApplication app(argc, argv);
    if (applicationCreated)
        applicationCreated();
    InstallZemtuSchemeHandler();
    VovadoRer theApp;
    bool started = false;
    InstallTerminationHandler({
        [&started] { return started; },
        [] { return CMainFrame::IsApplicationClosing(); },
        [&theApp] {
            if (CMainFrame* window = theApp.GetMainWnd())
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

} // namespace shell
