// View -> Toolbar as a user meets it: in each frame the entries of the toolbars it has are
// enabled and checked, choosing one hides its bar and choosing it again brings the bar back;
// an entry whose bar no view of the frame has stays greyed.
#include "core/db_files.h"
#include "core/schema_library.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "core/language_manager.h"
#include "platform/sysinfo.h"
#include "search/search_history_db.h"
#include "shell/frames/frame_rpt.h"
#include "shell/frames/frame_rss.h"
#include "shell/frames/frame_commands.h"
#include "shell/frames/frame_search.h"
#include "shell/main_menu_manager.h"
#include "tests/shell/frames/frame_fixtures.h"
#include "ui/command_bars.h"
#include "ui/command_bars_view.h"

#include <QMenu>
#include <QMenuBar>

using namespace shell;
using namespace frametest;

namespace {

class ViewToolbarMenuTest : public FrameStoreTest {
protected:
    void SetUp() override
    {
        FrameStoreTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRptDb());
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        core::settings().general.SendUsageData = 0;
        platform::setNetworkAliveTest([](std::uint32_t*) { return false; });
    }
    void TearDown() override
    {
        platform::setNetworkAliveTest({});
        FrameStoreTest::TearDown();
    }
};

// The frame's View -> Toolbar pop-up as the main window builds it, wired to the frame.
QMenu* toolbarMenu(QMenuBar& bar, ModeFrame& frame, int modeCode)
{
    MenuResource menu;
    MainMenuManager::Facts facts;
    EXPECT_TRUE(MainMenuManager::AdjustMenu(modeCode, menu, facts));
    MenuHandlers handlers;
    handlers.update = [&frame](int id, CommandState& s) { frame.UpdateFrameCommand(id, s); };
    handlers.command = [&frame](int id) { frame.OnFrameCommand(id); };
    for (const MenuItem& top : std::as_const(menu.items))
        PopulateMenu(bar.addMenu(top.text), top.items, handlers);
    QMenu* view = bar.actions().at(2)->menu();
    emit view->aboutToShow();
    for (QAction* a : view->actions())
        if (a->menu() && a->text() == LoadText(30870))
            return a->menu();
    return nullptr;
}

// Whether the toolbar of an entry shows (by the view's bars with that title).
bool barShown(ModeFrame& frame, const QString& title)
{
    for (CCommandBarsView* v : frame.findChildren<CCommandBarsView*>())
        for (QToolBar* bar : v->findChildren<QToolBar*>())
            if (bar->windowTitle() == title && v->GetCommandBars())
                return !bar->isHidden();
    return false;
}

template <class F>
void checkFrame(ViewToolbarMenuTest&, std::unique_ptr<F> frame, int modeCode, const QList<int>& mustWork, const QList<int>& greyed)
{
    QMenuBar bar;
    QMenu* toolbars = toolbarMenu(bar, *frame, modeCode);
    ASSERT_NE(toolbars, nullptr);
    emit toolbars->aboutToShow();
    for (QAction* a : toolbars->actions()) {
        const int id = a->data().toInt();
        SCOPED_TRACE(id);
        if (greyed.contains(id)) {
            EXPECT_FALSE(a->isEnabled());
            continue;
        }
        if (!mustWork.contains(id))
            continue;
        ASSERT_TRUE(a->isEnabled());
        EXPECT_TRUE(a->isChecked());
        a->trigger();
        shelltest::settle();
        emit toolbars->aboutToShow();
        EXPECT_FALSE(a->isChecked()) << "the bar hides";
        a->trigger();
        shelltest::settle();
        emit toolbars->aboutToShow();
        EXPECT_TRUE(a->isChecked()) << "and comes back";
    }
}

} // namespace

TEST_F(ViewToolbarMenuTest, EntriesShowAndHideTheBarsOfEachFrame)
{
    {
        auto rss = makeFrame<CFrameRSS>();
        QMenuBar bar;
        QMenu* toolbars = toolbarMenu(bar, *rss, 1);
        ASSERT_NE(toolbars, nullptr);
        emit toolbars->aboutToShow();
        QAction* channels = nullptr;
        for (QAction* a : toolbars->actions())
            if (a->data().toInt() == ID_TOOLBAR_CHANNEL_SUBSCRIPTION)
                channels = a;
        ASSERT_NE(channels, nullptr);
        ASSERT_TRUE(channels->isEnabled());
        const QString title = LoadText(1101);
        EXPECT_TRUE(barShown(*rss, title));
        channels->trigger();
        shelltest::settle();
        EXPECT_FALSE(barShown(*rss, title)) << "the channel tree's bar is hidden";
        channels->trigger();
        shelltest::settle();
        EXPECT_TRUE(barShown(*rss, title));
    }
    checkFrame(*this, makeFrame<CFrameRSS>(), 1,
               {ID_TOOLBAR_CHANNEL_SUBSCRIPTION, ID_TOOLBAR_CHANNEL_WATCH, ID_TOOLBAR_RSS_VIEW_MODE, ID_TOOLBAR_NEWS_FILTER,
                ID_TOOLBAR_RSS_BROWSER_TOOLS},
               {});
    checkFrame(*this, makeFrame<CFrameSEARCH>(), 3, {ID_TOOLBAR_SCH_BROWSER_TOOLS},
               {ID_TOOLBAR_SEARCH_TOOLS, ID_TOOLBAR_SEARCH_RESULT_FILTER});
    checkFrame(*this, makeFrame<CFrameRPT>(), 4, {ID_TOOLBAR_SCRAPBOOK, ID_TOOLBAR_RPT_VIEW_MODE, ID_TOOLBAR_DOCUMENT_FILTER},
               {});
}
