// The tray icon on the main window as a user meets it: a click brings a hidden or minimised
// window back, its menu hides, refreshes and ends the program.
#include "core/language_manager.h"
#include "shell/my_tray_icon.h"
#include "tests/shell/main_frame_fixtures.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

using namespace mainframetest;

namespace {

QAction* menuAction(QMenu* menu, int textId)
{
    emit menu->aboutToShow(); // the menu is made afresh as it opens
    for (QAction* a : menu->actions())
        if (a->text().section(QLatin1Char('\t'), 0, 0) == LoadText(textId)) // the key stays out
            return a;
    return nullptr;
}

} // namespace

TEST_F(MainFrameTest, TheTrayIconBringsTheWindowBackAndItsMenuEndsTheProgram)
{
    auto w = makeWindow();
    w->show();
    settle();
    w->CreateTrayIcon(); // offscreen there is no notification area: the icon works all the same
    QSystemTrayIcon* icon = w->TrayIcon().SystemTrayIcon();
    ASSERT_TRUE(icon);
    QMenu* menu = icon->contextMenu();
    ASSERT_TRUE(menu);
    QSignalSpy balloons(&w->TrayIcon(), &shell::CMyTrayIcon::balloonShown);

    // A window in view: the click tells what runs in the background.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(balloons.size(), 1);
    EXPECT_TRUE(w->isVisible());

    // Hidden into the tray from the menu, back with a click; a double click does nothing.
    QAction* hideShow = menuAction(menu, 30885);
    ASSERT_TRUE(hideShow);
    hideShow->trigger();
    settle();
    ASSERT_FALSE(w->isVisible());
    ASSERT_TRUE(w->IsHiddenInTray());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(w->isVisible());
    emit icon->activated(QSystemTrayIcon::Trigger);
    settle();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->IsHiddenInTray());
    EXPECT_EQ(balloons.size(), 1) << "a click that brings the window back shows no balloon";

    // Minimised: a click restores it.
    w->showMinimized();
    settle();
    ASSERT_TRUE(w->isMinimized());
    emit icon->activated(QSystemTrayIcon::Trigger);
    settle();
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());

    // Exit beside Hide / Show and Refresh; chosen while the window is in the tray, it runs the
    // ordered close.
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text().section(QLatin1Char('\t'), 0, 0)); // without a key
    EXPECT_EQ(texts, (QStringList{LoadText(30885), "-", LoadText(5007), "-", LoadText(2506)}));
    menuAction(menu, 30885)->trigger();
    settle();
    ASSERT_TRUE(w->IsHiddenInTray());
    QAction* exit = menuAction(menu, 2506);
    ASSERT_TRUE(exit);
    exit->trigger();
    EXPECT_TRUE(w->IsClosing());
    EXPECT_EQ(w->ClosingThreadsStarted(), 1);
    EXPECT_EQ(host.progressBoxes, 1);
    EXPECT_TRUE(w->TrayIcon().IgnoreInput());
}
