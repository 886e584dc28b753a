// Pane views and their command bars: the default and user profiles, reset, the XML form.
#include "platform/registry.h"
#include "ui/cmd_bar_layout_manager.h"
#include "ui/layout_xml_file.h"
#include "tests/shell/frames/shell_fixtures.h"
#include "tests/support/temp_home.h"

#include <QFile>

using namespace shell;
using namespace shelltest;

namespace {

// The class name is the last part of the profile path, so renaming this class changes the keys the
// tests look for. 140 is the id its tool bar is found by.
class CViewRssTree : public CViewPlain {
    Q_OBJECT
public:
    CViewRssTree() : CViewPlain(QStringLiteral("tree"), 140) {}
};

// A view that keeps its bars in an XML file.
class CViewXmlBars : public CViewPlain {
    Q_OBJECT
public:
    // Has to be set before CreatePaneView(), which already saves the default state to the place
    // GetProfileName() gives.
    QString file;
    CViewXmlBars() : CViewPlain(QStringLiteral("xml"), 141) {}
    QString GetProfileName() const override { return file; }
};

using CommandBarsViewTest = TempHomeTest;

// A key alone is not enough: the profile counts as saved only when it holds a BarState value.
bool registryHas(const QString& profile)
{
    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             CmdBarLayoutManager::RegistryKey(profile));
    return key && key->value(QStringLiteral("BarState")).has_value();
}

} // namespace

TEST_F(CommandBarsViewTest, CreationSavesTheDefaultAndDestructionTheUsersState)
{
    CFrameRSS frame;
    ASSERT_TRUE(frame.Create());
    auto* view = new CViewRssTree;
    CreatePaneView(view, &frame);
    const QString profile = QStringLiteral("Interface\\CommandBars\\CFrameRSS\\CViewRssTree");
    EXPECT_EQ(view->GetPaneProfile(), profile);
    EXPECT_EQ(view->GetOwnerFrame(), &frame);
    EXPECT_TRUE(registryHas(profile + QStringLiteral("_default")));
    // Creation writes only the "_default" copy. The user's own profile appears when the view is
    // destroyed, so a missing one means nothing was saved yet.
    EXPECT_FALSE(registryHas(profile));
    view->GetCommandBars()->GetToolBar(140)->hide();
    // Deleted by hand while the frame still lives, because the profile path contains the frame's
    // class name.
    delete view;
    EXPECT_TRUE(registryHas(profile));

    // The next view of the class finds the bar as the user left it.
    frame.show();
    // The frame and the view are shown first because isVisible() is false while any parent is
    // hidden. The check for the hidden bar would otherwise pass without the stored state.
    auto* again = new CViewRssTree;
    again->setParent(&frame);
    again->show();
    CreatePaneView(again, &frame);
    settle();
    EXPECT_FALSE(again->GetCommandBars()->GetToolBar(140)->isVisible());
    // A layout reset brings the bars back as first created.
    again->ReloadCommandBars();
    // The reset must prefer the default copy to the user's state, in which the bar is still
    // hidden.
    settle();
    EXPECT_TRUE(again->GetCommandBars()->GetToolBar(140)->isVisible());
}

TEST_F(CommandBarsViewTest, SameViewInTwoFramesKeepsTwoProfiles)
{
    CFrameRSS news;
    CFrameSEARCH search;
    ASSERT_TRUE(news.Create());
    ASSERT_TRUE(search.Create());
    auto* a = new CViewRssTree;
    auto* b = new CViewRssTree;
    CreatePaneView(a, &news);
    CreatePaneView(b, &search);
    // The class of the frame is part of the path, so the two views end up under CFrameRSS and
    // CFrameSEARCH and don't overwrite each other.
    EXPECT_NE(a->GetPaneProfile(), b->GetPaneProfile());
    EXPECT_TRUE(b->GetPaneProfile().contains(QStringLiteral("\\CFrameSEARCH\\")));
}

TEST_F(CommandBarsViewTest, FrameDestructionSavesItsViewsBars)
{
    const QString profile = QStringLiteral("Interface\\CommandBars\\CFrameRSS\\CViewRssTree");
    {
        CFrameRSS frame;
        auto* view = new CViewRssTree;
        // Set before Create() so that it is in place when the panes ask for content. Only 1101
        // gets the view, the others get none.
        frame.makeContent = [view](DockingPane* p) -> QWidget* { return p->id() == 1101 ? view : nullptr; };
        ASSERT_TRUE(frame.Create());
        frame.show();
        settle();
        CreatePaneView(view, &frame);
        // The pane is now the Qt parent of the view, so the view goes with the frame at the end of
        // the scope and must not be deleted here.
        EXPECT_EQ(view->parentWidget(), frame.GetDockingPaneManager()->findPane(1101));
    }
    EXPECT_TRUE(registryHas(profile));
}

TEST_F(CommandBarsViewTest, ShortcutsAndOptionsTravelWithTheState)
{
    CFrameRSS frame;
    ASSERT_TRUE(frame.Create());
    auto* view = new CViewRssTree;
    CreatePaneView(view, &frame);
    CommandBars* bars = view->GetCommandBars();
    bars->SetShortcut(33001, QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    bars->SetOptions({false, true});
    // The shortcut has to reach the control itself, not only the table kept by the bars.
    EXPECT_EQ(bars->FindControl(33001)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    SavePaneCommandBars(view);
    // Clears the live state after saving, so the values checked below can only come from the load.
    bars->SetShortcuts({});
    bars->SetOptions({});
    LoadPaneCommandBars(view);
    EXPECT_EQ(bars->shortcuts().value(33001), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(bars->options(), (CommandBars::Options{false, true}));
    // The options take effect on the bars and are not just stored: with {false, true} the icons
    // are 32 by 32.
    EXPECT_EQ(bars->GetToolBar(140)->iconSize(), QSize(32, 32));
    // Broken texts are refused and change nothing (the pane's standard keys included).
    const QMap<int, QKeySequence> before = bars->shortcuts();
    // The part before the equals sign must be a command number, so "x" is refused. The options
    // text fails on a name it does not know.
    EXPECT_FALSE(bars->LoadShortcutsText(QStringLiteral("x=Ctrl+A")));
    EXPECT_FALSE(bars->LoadOptionsText(QStringLiteral("Nothing=1")));
    EXPECT_EQ(bars->shortcuts(), before);
}

TEST_F(CommandBarsViewTest, XmlFormKeepsOtherSections)
{
    const QString file = home().path(QStringLiteral("bars.layout"));
    // Starts with a frame's section in the file, which saving the bars has to leave in place.
    testsupport::writeFile(file, "<zemtu2><XTPCFrameRSS><DockingPaneLayout/></XTPCFrameRSS></zemtu2>");
    CFrameRSS frame;
    ASSERT_TRUE(frame.Create());
    auto* view = new CViewXmlBars;
    view->file = file;
    CreatePaneView(view, &frame);
    view->GetCommandBars()->SetShortcut(33002, QKeySequence(QStringLiteral("F5")));
    SavePaneCommandBars(view);
    LayoutXmlFile x;
    ASSERT_TRUE(x.open(file));
    EXPECT_TRUE(x.section(QStringLiteral("XTPCFrameRSS")));
    // The profile here is a file path, and its slashes are not allowed in an XML element name, so
    // the name is converted first. The state is then spread over three sections with this common
    // start.
    const QString base = xmlSectionName(QStringLiteral("XTP") + view->GetPaneProfile());
    EXPECT_TRUE(x.section(base + QStringLiteral("CommandBars")));
    EXPECT_TRUE(x.section(base + QStringLiteral("Shortcuts")));
    EXPECT_TRUE(x.section(base + QStringLiteral("Options")));
    // Written by CreatePaneView(), before the shortcut was set.
    EXPECT_TRUE(x.section(base + QStringLiteral("_defaultCommandBars")));
    view->GetCommandBars()->SetShortcuts({});
    LoadPaneCommandBars(view);
    EXPECT_EQ(view->GetCommandBars()->shortcuts().value(33002), QKeySequence(QStringLiteral("F5")));
}

TEST_F(CommandBarsViewTest, MissingProfilesLeaveTheBarsAsCreated)
{
    CViewRssTree view; // never created as a pane view: it has no command bars profile of its own
    view.CreateCommandBars();
    EXPECT_FALSE(view.LoadState(QStringLiteral("Interface\\CommandBars\\Nowhere")));
    EXPECT_FALSE(view.LoadStateFromXml(QStringLiteral("p"), home().path(QStringLiteral("none.layout"))));
    EXPECT_EQ(view.GetCommandBars()->toolBars().size(), 1);
    // isHidden() and not isVisible(): the view is never shown, so isVisible() would be false for a
    // bar that nobody hid.
    EXPECT_FALSE(view.GetCommandBars()->GetToolBar(140)->isHidden());
}

TEST_F(CommandBarsViewTest, CommandsReachTheSetAndTheFocusTheInnerControl)
{
    CViewRssTree view;
    view.CreateCommandBars();
    QList<int> ran;
    QObject::connect(view.GetCommandBars(), &CommandBars::commandExecuted, [&](int id) { ran.append(id); });
    view.GetCommandBars()->FindControl(33002)->trigger();
    // A disabled command must stay silent even when it is run by id, so only 33002 ends up in the
    // list.
    view.GetCommandBars()->FindControl(33001)->setEnabled(false);
    view.GetCommandBars()->Execute(33001);
    EXPECT_EQ(ran, QList<int>{33002});
    EXPECT_EQ(view.focusProxy(), view.GetInnerControl());
}

TEST_F(CommandBarsViewTest, PlaceViewPopupPutsTheSecondBarBesideTheFirst)
{
    CViewRssTree view;
    view.CreateCommandBars();
    CommandBar* first = view.GetCommandBars()->GetToolBar(140);
    // Starts in the bottom area, so the call below has to move it to the area of the first bar.
    CommandBar* second = view.GetCommandBars()->Add(QStringLiteral("Mode"), Qt::BottomToolBarArea, 217, BAR_TREE_PANE);
    second->AddButton(1, QStringLiteral("x"));
    // Wide enough for both bars to fit in one row; the check for equal tops relies on it.
    view.resize(600, 300);
    view.show();
    PlaceViewPopup(first, &view, second);
    settle();
    EXPECT_EQ(view.toolBarArea(second), view.toolBarArea(first));
    EXPECT_EQ(second->geometry().top(), first->geometry().top());
    EXPECT_GT(second->geometry().left(), first->geometry().left());
}

#include "command_bars_view_test.moc"
