// What this version of the program lacks says so where a user meets them: the Podcast
// tab of a window without the Podcast frame, the podcast dialogs' and the device menus are
// greyed with a tooltip that tells why, and a pop-up
// whose entries are all unavailable does not open onto a list of dead entries.
#include "core/language_manager.h"
#include "shell/dialog_setup_properties.h"
#include "shell/menu_resources.h"
#include "tests/shell/main_frame_fixtures.h"
#include "ui/command_bars.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace shell;
using namespace mainframetest;

namespace {

QMenu* topMenu(CMainFrame& w, int index)
{
    const QList<QAction*> tops = w.MenuBar()->actions();
    return index < tops.size() ? tops[index]->menu() : nullptr;
}

// Opens a menu as a click on it does: its entries take their state.
void opening(QMenu* menu)
{
    emit menu->aboutToShow();
}

QAction* entry(QMenu* menu, int id)
{
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == id)
            return a;
        if (a->menu())
            if (QAction* found = entry(a->menu(), id))
                return found;
    }
    return nullptr;
}

QAction* popupHolding(QMenu* menu, int id)
{
    for (QAction* a : menu->actions())
        if (a->menu() && entry(a->menu(), id))
            return a;
    return nullptr;
}

} // namespace

TEST_F(MainFrameTest, UnbuiltWorkspacesAreGreyedAndSayWhy)
{
    auto w = makeWindow({1, 3, 4});
    w->show();
    settle();
    QAction* tab = w->TabBar()->FindControl(ID_TAB_PODCAST);
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_EQ(tab->toolTip(), LoadText(31430));
    // The tab's button carries it, where the pointer rests.
    if (auto* button = qobject_cast<QToolButton*>(w->TabBar()->widgetForAction(tab))) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->toolTip(), LoadText(31430));
    }
    // The built tabs keep their plain captions.
    EXPECT_EQ(w->TabBar()->FindControl(ID_TAB_NEWS)->toolTip(), LoadText(2550));

    QMenu* file = topMenu(*w, 0);
    ASSERT_NE(file, nullptr);
    opening(file);
    EXPECT_TRUE(file->toolTipsVisible());
    // "Import Podcast Channel": every entry waits for a podcast dialog, so the pop-up is greyed.
    QAction* import = popupHolding(file, ID_IMPORT_PODCAST_DEFAULT);
    ASSERT_NE(import, nullptr);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_EQ(import->toolTip(), LoadText(32018));
    const struct {
        int id;
        int reason;
    } entries[] = {
        {ID_IMPORT_PODCAST_OPML_FILE, 32018},
        {ID_EXPORT_PODCAST, 32018},
    };
    for (const auto& e : entries) {
        QAction* a = entry(file, e.id);
        ASSERT_NE(a, nullptr) << e.id;
        EXPECT_FALSE(a->isEnabled()) << e.id;
        EXPECT_EQ(a->toolTip(), LoadText(e.reason)) << e.id;
    }
    // An entry that works has no such note.
    QAction* exportNews = entry(file, ID_EXPORT_NEWS);
    ASSERT_NE(exportNews, nullptr);
    EXPECT_TRUE(exportNews->toolTip().isEmpty() || exportNews->toolTip() == exportNews->text().remove(u'&'));
    // A pop-up filled as it opens (Language) still opens.
    QMenu* view = topMenu(*w, 2);
    ASSERT_NE(view, nullptr);
    opening(view);
    QAction* language = nullptr;
    for (QAction* a : view->actions())
        if (a->menu() && a->text() == LoadText(30872))
            language = a;
    ASSERT_NE(language, nullptr);
    EXPECT_TRUE(language->isEnabled());
    QMenu* tools = topMenu(*w, 4);
    ASSERT_NE(tools, nullptr);
    opening(tools);
    ASSERT_NE(entry(tools, ID_MOBILE_SYNC_SETTINGS), nullptr);
    // The device sync is built: its entries carry no such note.
    EXPECT_NE(entry(tools, ID_MOBILE_SYNC_SETTINGS)->toolTip(), LoadText(31431));
    EXPECT_NE(entry(file, ID_SYNC_TO_MOBILE)->toolTip(), LoadText(31431));
}

TEST(UnbuiltOptions, ThePodcastPageIsGreyedAndItsTabSaysWhy)
{
    CDialogSetupProperties sheet;
    sheet.SetPodcastAvailable(false);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QTabBar* tabs = sheet.Tabs()->tabBar();
    EXPECT_FALSE(tabs->isTabEnabled(2));
    EXPECT_EQ(tabs->tabToolTip(2), LoadText(32018));
    // A click on it leaves the page where it was.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
    EXPECT_TRUE(tabs->isTabEnabled(3));
}
