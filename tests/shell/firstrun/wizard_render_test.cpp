// Renders each page of the first-run wizard offscreen into <build>/renders/wizard_*.png, for a
// person to look at.
#include "shell/firstrun/install01_dlg.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "shell/firstrun/wizard_lcid_dlg.h"
#include "shell/firstrun/wizard_welcome_dlg.h"
#include "tests/shell/firstrun/wizard_fixture.h"

#include <QDir>
#include <QListWidget>

using namespace shell;
using namespace wizardtest;

namespace {

void render(CWizardPage& page, const char* name)
{
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/wizard_") + QLatin1String(name) + QStringLiteral(".png");
    EXPECT_TRUE(page.grab().save(path)) << path.toStdString();
    page.ClickCancel();
}

} // namespace

TEST_F(WizardTest, RendersEveryPage)
{
    {
        CInstall01Dlg frame;
        render(frame, "frame");
    }
    {
        CInstLcidDlg page;
        render(page, "language");
    }
    {
        CInstWelcomeDlg page;
        render(page, "welcome");
    }
    {
        CInstall03Dlg page;
        page.SetLanguageManager(&core::GetLanguageManager());
        page.show();
        platform::waitUntil([&] { return page.IsWorkerFinished(); }, std::chrono::seconds(5));
        render(page, "data_folder");
    }
    {
        CInstall031Dlg page;
        render(page, "episode_folder");
    }
    {
        CInstChannelsDlg page;
        render(page, "channels");
    }
}
