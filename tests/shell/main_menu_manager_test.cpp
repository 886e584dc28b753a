// The menus of the mode frames as the menu manager builds them, the tray's menu, and the
// Language pop-up that the main window fills from the translation packs found.
#include "core/language_manager.h"
#include "ui/active_mode.h"
#include "shell/main_frame.h"
#include "shell/main_menu_manager.h"
#include "shell/menu_resources.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>

using namespace shell;

namespace {

// The smallest ModeFrame these tests can hand out: it reports the mode it was built with and gets
// its menu resource id from MenuResourceOfMode, so the manager's own mapping from mode to menu is
// what gets exercised.
class Frame : public ModeFrame {
public:
    explicit Frame(int mode) : m_mode(mode) {}
    int ModeCode() const override { return m_mode; }
    int MenuResourceId() const override { return MainMenuManager::MenuResourceOfMode(m_mode); }
    void ResetLayout(int) override {}

private:
    int m_mode;
};

// A failed EXPECT_TRUE does not stop this helper, so the menu is returned even when AdjustMenu
// refuses and the caller's checks then run on whatever it holds.
MenuResource adjusted(int mode, MainMenuManager::Facts facts = {})
{
    MenuResource menu;
    EXPECT_TRUE(MainMenuManager::AdjustMenu(mode, menu, facts));
    return menu;
}

// A text as the menu shows it: without its access-key mark.
QString shown(const QString& text)
{
    return QString(text).remove(QLatin1Char('&'));
}

QStringList texts(const QList<MenuItem>& items)
{
    QStringList out;
    for (const MenuItem& i : items)
        out << (i.isSeparator() ? QStringLiteral("-") : shown(i.text));
    return out;
}

// Looks only at the direct children of the top-level menu with index top, so 2 means View. The
// pointer leads into the given menu's own item list, so callers keep that menu in a local for as
// long as they use the result.
const MenuItem* popup(const MenuResource& menu, int top, const QString& text)
{
    for (const MenuItem& i : menu.items.at(top).items)
        if (i.isPopup() && shown(i.text) == text)
            return &i;
    return nullptr;
}

} // namespace

TEST(MainMenuManager, EveryFrameMenuSharesTheTopLevelAndLosesSkinsAndContactUs)
{
    for (int mode : {1, 2, 3, 4}) {
        const MenuResource menu = adjusted(mode);
        EXPECT_EQ(menu.id, MainMenuManager::MenuResourceOfMode(mode));
        // An ASSERT, because the next lines index the third menu and read its first and last
        // items. Comparing the whole list also fixes the order that makes index 2 the View menu.
        ASSERT_EQ(texts(menu.items), (QStringList{"File", "Edit", "View", "Data", "Tools", "Help"})) << mode;
        const QList<MenuItem>& view = menu.items[2].items;
        EXPECT_EQ(shown(view.first().text), QStringLiteral("Reset Screen Layout")) << mode;
        EXPECT_EQ(shown(view.last().text), QStringLiteral("Language")) << mode;
        EXPECT_FALSE(popup(menu, 2, QStringLiteral("Skins"))) << mode;
        EXPECT_FALSE(menu.find(ID_SKIN_FIRST)) << mode;
        EXPECT_FALSE(menu.find(ID_CONTACT_US)) << mode;
        // The "Not found" entry has to survive the adjusting, since the Language pop-up shows it
        // when there are no translation packs.
        EXPECT_TRUE(menu.find(ID_LANGUAGE_NOT_FOUND)) << mode;
        EXPECT_TRUE(menu.find(ID_APP_EXIT)) << mode;
    }
    // Mode 0 belongs to no frame, so AdjustMenu reports failure instead of filling in a menu.
    MenuResource none;
    EXPECT_FALSE(MainMenuManager::AdjustMenu(0, none, {}));
}

TEST(MainMenuManager, ToolbarEntriesPerFrame)
{
    struct Case {
        int mode;
        int libraryDisplayMode;
        QStringList toolbars;
    };
    // Only the rows of mode 4 vary the display mode. The first three entries stay the same there
    // and the last one switches: display modes 1 and 3 end in Browser Tools, 2 and 5 in Edit Tool.
    const Case cases[] = {
        {1, 0, {"Channel Subscription", "Channel Watch", "View Mode", "News Filter", "Browser Tools"}},
        {3, 0, {"Search Tools", "Search Result Filter", "Browser Tools"}},
        {4, 1, {"Scrapbook", "View Mode", "Document Filter", "Browser Tools"}},
        {4, 3, {"Scrapbook", "View Mode", "Document Filter", "Browser Tools"}},
        {4, 2, {"Scrapbook", "View Mode", "Document Filter", "Edit Tool"}},
        {4, 5, {"Scrapbook", "View Mode", "Document Filter", "Edit Tool"}},
    };
    for (const Case& c : cases) {
        MainMenuManager::Facts facts;
        facts.libraryDisplayMode = c.libraryDisplayMode;
        const MenuResource menu = adjusted(c.mode, facts);
        const MenuItem* toolbar = popup(menu, 2, QStringLiteral("Toolbar"));
        ASSERT_TRUE(toolbar) << c.mode;
        EXPECT_EQ(texts(toolbar->items), c.toolbars) << c.mode << " display mode " << c.libraryDisplayMode;
    }
}

TEST(MainMenuManager, MediaPlayerEntryOnlyWithAPlayer)
{
    MainMenuManager::Facts facts;
    facts.podcastFrameExists = true;
    facts.mediaPlayerAvailable = true;
    EXPECT_TRUE(adjusted(2, facts).find(ID_WINDOWS_MEDIA_PLAYER));
    // Only this fact changes between the two checks, so the entry's disappearance can come from
    // nothing else.
    facts.mediaPlayerAvailable = false;
    EXPECT_FALSE(adjusted(2, facts).find(ID_WINDOWS_MEDIA_PLAYER));
}

TEST(MainMenuManager, BuildInstallsTheMenuWithCommandsAndStates)
{
    Frame news(1);
    QMenuBar bar;
    MenuResource menu;
    std::vector<int> chosen;
    MenuHandlers handlers;
    handlers.command = [&](int id) { chosen.push_back(id); };
    // Disables a single command and enables the others, so that one disabled entry proves the
    // handler was asked by command id.
    handlers.update = [](int id, CommandState& s) { s.enabled = id != ID_VIEW_NEWS; };
    MainMenuManager manager(&news, menu, &bar);
    ASSERT_TRUE(manager.Build({}, handlers));
    ASSERT_EQ(bar.actions().size(), 6);
    QMenu* view = bar.actions().at(2)->menu();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->actions().first()->property("iconId").toInt(), int(ID_RESET_LAYOUT_ICON));

    // The menu is never opened on screen, so the signal that QMenu sends just before showing is
    // emitted by hand. The entries' states are checked only after it.
    emit view->aboutToShow();
    QAction* newsEntry = nullptr;
    QAction* searchEntry = nullptr;
    // The entries are found by command id rather than by position or text, so reordering or
    // rewording the View menu does not break the test.
    for (QAction* a : view->actions()) {
        if (MenuActionId(a) == ID_VIEW_NEWS)
            newsEntry = a;
        if (MenuActionId(a) == ID_VIEW_SEARCH)
            searchEntry = a;
    }
    ASSERT_TRUE(newsEntry && searchEntry);
    EXPECT_FALSE(newsEntry->isEnabled());
    searchEntry->trigger();
    // Comparing the whole list also shows that building the menu and updating its states ran no
    // command by themselves.
    EXPECT_EQ(chosen, std::vector<int>{ID_VIEW_SEARCH});
}

TEST(MenuResources, TrayMenu)
{
    auto tray = LoadMenuResource(IDR_MENU_TRAY);
    ASSERT_TRUE(tray);
    // The resource has one top-level item, and the entries the user sees are that item's children.
    ASSERT_EQ(tray->items.size(), 1);
    const QList<MenuItem>& items = tray->items.first().items;
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].id, int(ID_TRAY_HIDE_SHOW));
    EXPECT_TRUE(items[1].isSeparator());
    EXPECT_EQ(items[2].id, int(ID_TRAY_REFRESH));
    EXPECT_TRUE(items[3].isSeparator());
    EXPECT_EQ(items[4].id, int(ID_APP_EXIT));
    // An id without a menu gives an empty result, which callers must test before using it.
    EXPECT_FALSE(LoadMenuResource(999));
}

class LanguagePopupTest : public TempHomeTest {
protected:
    void TearDown() override
    {
        // The language manager is shared by the whole program, so the folder is reset and scanned
        // again before the base class cleans up. Otherwise one test's packs could still be listed
        // in the next.
        core::GetLanguageManager().SetProgramFolder(QString());
        core::GetLanguageManager().ScanTranslations();
        TempHomeTest::TearDown();
    }
    // A program folder whose "translations" holds packs of these LANGIDs.
    void makePacks(const QList<int>& langIds)
    {
        // For 1031 this leads to program/translations/lang_1031.txt with the line LangID=1031. An
        // empty list writes no file, but the program folder is still switched.
        const QString folder = home().path(QStringLiteral("program"));
        for (int id : langIds)
            testsupport::writeFile(folder + QStringLiteral("/translations/lang_%1.txt").arg(id),
                                   QStringLiteral("LangID=%1\n").arg(id).toUtf8());
        // No ScanTranslations call follows here, unlike in TearDown; the tests depend on the new
        // packs being found without it.
        core::GetLanguageManager().SetProgramFolder(folder);
    }
    // Returns the visible texts of a Language pop-up after the main window has filled it. The
    // pop-up starts with the "Not found" entry and a leftover language entry, as if it had been
    // opened before, so refilling must also drop what is out of date. Hidden actions are skipped,
    // so an entry may be either hidden or removed.
    QStringList fill(CMainFrame& w)
    {
        QMenu popup;
        popup.addAction(QStringLiteral("Not found"))->setData(int(ID_LANGUAGE_NOT_FOUND));
        popup.addAction(QStringLiteral("stale"))->setData(35299);
        w.OnInitCommandsPopup(&popup);
        QStringList out;
        for (QAction* a : popup.actions())
            if (a->isVisible())
                out << a->text();
        return out;
    }
};

TEST_F(LanguagePopupTest, EntriesSortByDisplayNameAndTheirStateFollowsThePacks)
{
    // The window is created before the packs, so a list fixed at construction would fail here.
    CMainFrame w;
    makePacks({1033, 1031, 1036});
    // The packs were written as English, German, French, so the expected order cannot simply be
    // the order of creation.
    EXPECT_EQ(fill(w), (QStringList{"Deutsch", "English", "Français"}));

    CommandState german, ukrainian;
    // The state is asked for by command id, apart from the pop-up's actions. German has a pack
    // among the three, Ukrainian has none.
    w.UpdateCommand(35212, german);
    w.UpdateCommand(35234, ukrainian);
    EXPECT_TRUE(german.enabled);
    EXPECT_FALSE(ukrainian.enabled) << "no pack, no entry to choose";
}

TEST_F(LanguagePopupTest, NoPacksShowOnlyNotFound)
{
    CMainFrame w;
    makePacks({});
    EXPECT_EQ(fill(w), QStringList{"Not found"});
}

TEST(ActiveMode, TheMainWindowAnswersWhileItLives)
{
    {
        CMainFrame w;
        // The factory returns null for mode 2, and Create must still succeed without that frame.
        // The other frames are passed on as raw pointers and the test does not delete them.
        ASSERT_TRUE(w.Create([](int mode, QWidget*) -> ModeFrame* { return mode == 2 ? nullptr : new Frame(mode); }));
        // Nothing has chosen a mode yet, so this is the mode the window starts in.
        EXPECT_EQ(shell::GetActiveModeCode(), 1u);
        w.OnModeSearch();
        EXPECT_EQ(shell::GetActiveModeCode(), 3u);
    }
    EXPECT_EQ(shell::GetActiveModeCode(), 0u) << "nobody answers once the window is gone";
}
