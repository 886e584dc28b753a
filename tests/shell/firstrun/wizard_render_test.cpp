// Renders each page of the first-run wizard offscreen into <build>/renders/wizard_*.png, for a
// person to look at, and checks each: the page's fixed size, its caption and texts from the
// language pack, nothing cut off.
#include "shell/firstrun/install01_dlg.h"
#include "shell/firstrun/wizard_channels_dlg.h"
#include "shell/firstrun/wizard_lcid_dlg.h"
#include "shell/firstrun/wizard_welcome_dlg.h"
#include "tests/shell/firstrun/wizard_fixture.h"
#include "tests/support/render_checks.h"

#include <QDir>
#include <QListWidget>

using namespace shell;
using namespace wizardtest;

namespace {

// Takes a page that has not been used yet, shows it without its own modal loop and cancels it at
// the end, so no driver is needed and a page object serves for one picture only.
void render(CWizardPage& page, const char* name, int titleId, std::initializer_list<int> textIds)
{
    page.SetLanguageManager(&core::GetLanguageManager());
    page.show();
    // One round can queue further work, such as layout and paint events, which the following
    // rounds then handle before the picture is taken.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    testsupport::RenderExpect expect;
    expect.size = QSize(CWizardPage::PAGE_WIDTH, CWizardPage::PAGE_HEIGHT);
    expect.title = LoadText(titleId);
    for (int id : textIds)
        expect.texts << LoadText(id);
    testsupport::checkRender(&page, QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders"), QStringLiteral("wizard_") + QLatin1String(name),
                             expect);
    page.ClickCancel();
}

} // namespace

TEST_F(WizardTest, RendersEveryPage)
{
    {
        CInstall01Dlg frame;
        render(frame, "frame", 4401, {9996, 9997, 3015, 3005});
    }
    {
        CInstLcidDlg page;
        render(page, "language", 4442, {4443, 3015, 3005});
    }
    {
        CInstWelcomeDlg page;
        render(page, "welcome", 4401, {3015, 3005});
    }
    {
        CInstall03Dlg page;
        page.SetLanguageManager(&core::GetLanguageManager());
        page.show();
        // The sizes on this page come from a worker, so the picture waits for it to finish. The
        // result is not checked: after five seconds the page is rendered with whatever it shows.
        // The second show() inside render changes nothing on a visible page.
        platform::waitUntil([&] { return page.IsWorkerFinished(); }, std::chrono::seconds(5));
        render(page, "data_folder", 4408, {4086, 4087, 3012, 4411, 4412, 4413, 3016, 3015, 3005});
    }
    {
        CInstall031Dlg page;
        render(page, "episode_folder", 4408, {33110, 4143, 3012, 4411, 4412, 4413, 3016, 3015, 3005});
    }
    {
        CInstChannelsDlg page;
        render(page, "channels", 4079, {4444, 3016, 3015, 3005});
    }
}
