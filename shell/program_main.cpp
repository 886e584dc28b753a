#include "shell/program_main.h"

#include "shell/main_frame.h"
#include "shell/termination_signal.h"
#include "shell/vovado_rer.h"
#include "core/registry_helpers.h"
#include "platform/graphics.h"
#include "platform/web/engine_switches.h"
#include "platform/web/web_scheme.h"
#include "platform/web/web_sandbox.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QApplication>

#include <unistd.h>

namespace shell {

void ApplyBrowserSwitches(int argc, char** argv)
{
    int emulation = 0;
    core::GetBrowserEmulation(emulation);
    int gpu = 0;
    core::GetGpuRendering(gpu);
    platform::web::applyEngineSwitches(emulation != 0, gpu != 0, argc, argv);
}

int RunProgram(int argc, char** argv, const std::function<void()>& applicationCreated)
{
    // A termination asked for at any time from here on ends the program the ordinary way.
    PrepareTerminationSignals();
    // The engine takes custom schemes and its sandbox switch, and Qt its renderer, only before
    // the application object exists.
    platform::web::disableSandboxForRoot(::geteuid(), stderr);
    platform::web::registerZemtuScheme();
    platform::chooseGraphicsBeforeApplication();
    // The Options sheet's browser switches take effect here, at the next start after a change.
    ApplyBrowserSwitches(argc, argv);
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
