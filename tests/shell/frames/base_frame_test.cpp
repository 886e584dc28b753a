// Mode frames: their panes as the layout managers make them, the layouts they keep in the
// registry and read from the preset files, the last-pane rule and the full-window tools.
#include "core/settings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shell/frames/auto_hide_strip.h"
#include "ui/layout_xml_file.h"
#include "tests/shell/frames/shell_fixtures.h"
#include "tests/support/temp_home.h"

#include <QFile>

using namespace shell;
using namespace shelltest;

namespace {

// Each test starts with pane mode 0, so frames that have no stored layout come up in the standard
// arrangement whatever mode was set before. The pane ids and sizes expected below depend on that.
class FrameTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Set after the base SetUp, so that nothing done there can replace it, and before any
        // frame is created.
        core::settings().general.PaneMode = 0;
    }

    // Hands a created and shown frame to the test, which owns it: the layout is saved when the
    // pointer goes out of scope. Create() has to come before show(), as the panes must exist for
    // the first show to load a layout into them. The size of 1000 by 700 is the base for the width
    // checks.
    template <class F>
    std::unique_ptr<F> shownFrame()
    {
        auto f = std::make_unique<F>();
        // EXPECT and not ASSERT, because the fatal gtest macros only compile in functions that
        // return void.
        EXPECT_TRUE(f->Create());
        f->resize(1000, 700);
        f->show();
        // Lets the pending layout work finish, so callers can read geometry and visibility at
        // once.
        settle();
        return f;
    }

    // The id has to be one the frame registered, since callers use the result without a null
    // check. Closed and auto-hidden panes are found too, not just docked ones.
    static DockingPane* pane(BaseFrame& f, int id) { return f.GetDockingPaneManager()->findPane(id); }

    static QString copyPreset(const QString& to)
    {
        // QFile::copy does not overwrite, so an old file at the target has to go first.
        QFile::remove(to);
        QFile::copy(BaseFrame::PresetLayoutPath(0), to);
        // QFile::copy carries the permissions over as well. A read-only preset would give a
        // read-only copy, and SaveLayout could not write to it.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
};

// Gives one section as text for comparing before and after a save. A file that can't be opened
// gives an empty string, so callers check the first text for content; otherwise two failures would
// compare as equal.
QString sectionText(const QString& file, const QString& section)
{
    LayoutXmlFile f;
    if (!f.open(file))
        return QString();
    return f.section(section).xml();
}

} // namespace

TEST_F(FrameTest, PresetFilesPlaceEveryFrameInEveryMode)
{
    for (int mode = 0; mode <= 2; ++mode) {
        ASSERT_TRUE(QFile::exists(BaseFrame::PresetLayoutPath(mode))) << mode;
        LayoutXmlFile f;
        ASSERT_TRUE(f.open(BaseFrame::PresetLayoutPath(mode)));
        for (const char* frame : {"CFrameRSS", "CFrameRPT", "CFrameSEARCH", "CFramePodcast"}) {
            // Sections are named "XTP" plus the class name of the frame, for example XTPCFrameRSS.
            const auto l = DockingLayout::readXml(f.section(QStringLiteral("XTP") + QLatin1String(frame)));
            ASSERT_TRUE(l.has_value()) << mode << frame;
            EXPECT_FALSE(l->dockedPanes().isEmpty());
        }
    }
    EXPECT_TRUE(BaseFrame::PresetLayoutPath(0).endsWith(QStringLiteral("/config/Layout/Standard.layout")));
}

TEST_F(FrameTest, NewsFrameStartsWithItsPanesAndTheFavouritesClosed)
{
    auto f = shownFrame<CFrameRSS>();
    // The list holds the open panes only, so 32853 is missing here, yet the manager still knows
    // it, as the next check shows.
    EXPECT_EQ(openPanes(*f), (QList<int>{106, 145, 1101, 1102}));
    EXPECT_TRUE(pane(*f, 32853)->isClosed());
    // Options are compared as a whole: an extra flag fails the test just as a missing one does.
    EXPECT_EQ(pane(*f, 1101)->options(), DockingPane::NoFloatable);
    EXPECT_EQ(pane(*f, 106)->options(), DockingPane::NoFloatable | DockingPane::NoCaption);
    EXPECT_EQ(pane(*f, 32853)->options(), 14);
    // Every open pane got its content from the frame.
    for (int id : openPanes(*f))
        EXPECT_EQ(pane(*f, id)->content(), f->contents.value(id)) << id;
    // The tree column is about a quarter of the width, as the preset sizes it.
    EXPECT_NEAR(double(pane(*f, 1101)->width()) / f->width(), 0.25, 0.05);
    // The list stands above the browser and gets the smaller share of the height.
    EXPECT_LT(pane(*f, 106)->height(), pane(*f, 145)->height());
}

TEST_F(FrameTest, PresetChangesLayoutAndPaneModeOnlyForModesZeroToTwo)
{
    auto f = shownFrame<CFrameRSS>();
    // Despite its name this call applies the preset of the given mode: it replaces the layout,
    // switches the pane mode and tells whether it could.
    ASSERT_TRUE(f->GetLayoutFilePath(LayoutManager::PANE_MODE_SIMPLE));
    EXPECT_EQ(f->GetLayoutManager()->GetCurrentPaneMode(), 2);
    // Simple puts both trees into one tab group.
    EXPECT_TRUE(f->tabifiedDockWidgets(pane(*f, 1101)).contains(pane(*f, 1102)));
    const DockingLayout before = f->GetDockingPaneManager()->layout();
    // The nearest values on either side of the valid range 0 to 2. A refused mode must leave both
    // the current mode and the whole layout alone, not just return false.
    for (int mode : {3, -1}) {
        EXPECT_FALSE(f->GetLayoutFilePath(mode));
        EXPECT_EQ(f->GetLayoutManager()->GetCurrentPaneMode(), 2);
        EXPECT_EQ(f->GetDockingPaneManager()->layout(), before);
    }
    ASSERT_TRUE(f->GetLayoutFilePath(LayoutManager::PANE_MODE_SIDE_BY_SIDE));
    // Side by side: list and browser stand next to each other.
    EXPECT_EQ(pane(*f, 106)->geometry().top(), pane(*f, 145)->geometry().top());
}

TEST_F(FrameTest, BrokenMissingOrSectionlessLayoutFilesChangeNothing)
{
    auto f = shownFrame<CFrameRSS>();
    // Compared once after all the loads, so a single refused file that still moved a pane would
    // show.
    const DockingLayout before = f->GetDockingPaneManager()->layout();
    const QString broken = home().path(QStringLiteral("broken.layout"));
    testsupport::writeFile(broken, "<zemtu2><XTPCFrameRSS>");
    const QString otherRoot = home().path(QStringLiteral("other.layout"));
    testsupport::writeFile(otherRoot, "<layout><XTPCFrameRSS/></layout>");
    const QString noSection = home().path(QStringLiteral("nosection.layout"));
    testsupport::writeFile(noSection, "<zemtu2><XTPCFrameRPT/></zemtu2>");
    // Five ways to fail: XML that is never closed, a wrong root element, a root without the
    // section of this frame, a path that was never written, and the home directory itself in place
    // of a file.
    for (const QString& file : {broken, otherRoot, noSection, home().path(QStringLiteral("missing.layout")), home().root()})
        EXPECT_FALSE(f->LoadLayout(QStringLiteral("CFrameRSS"), file)) << file.toStdString();
    EXPECT_EQ(f->GetDockingPaneManager()->layout(), before);
}

TEST_F(FrameTest, SavingOneSectionKeepsTheOthersAndRefusesForeignFiles)
{
    auto f = shownFrame<CFrameRSS>();
    const QString file = copyPreset(home().path(QStringLiteral("mine.layout")));
    const QString rptBefore = sectionText(file, QStringLiteral("XTPCFrameRPT"));
    // Without this, a copy that failed would make the later comparison one of two empty texts.
    ASSERT_FALSE(rptBefore.isEmpty());
    // Makes the live layout differ from the preset, so the saved section can be told from the one
    // that was copied.
    f->GetDockingPaneManager()->closePane(pane(*f, 1102));
    ASSERT_TRUE(f->SaveLayout(QStringLiteral("CFrameRSS"), file));
    EXPECT_EQ(sectionText(file, QStringLiteral("XTPCFrameRPT")), rptBefore);
    LayoutXmlFile saved;
    ASSERT_TRUE(saved.open(file));
    const auto layout = DockingLayout::readXml(saved.section(QStringLiteral("XTPCFrameRSS")));
    ASSERT_TRUE(layout.has_value());
    // Shows that the section was really rewritten: in the preset 1102 is open.
    EXPECT_FALSE(layout->dockedPanes().contains(1102));
    // Written indented, one section a line at the first level.
    EXPECT_TRUE(testsupport::readFile(file).contains("\n  <XTPCFrameRPT>"));

    // A file that is not ours is never written over.
    const QString foreign = home().path(QStringLiteral("foreign.layout"));
    // The refusal must come before the file is opened for writing, so the bytes are compared and
    // not just the return value.
    testsupport::writeFile(foreign, "not xml at all");
    EXPECT_FALSE(f->SaveLayout(QStringLiteral("CFrameRSS"), foreign));
    EXPECT_EQ(testsupport::readFile(foreign), QByteArray("not xml at all"));
}

TEST_F(FrameTest, OwnLayoutReloadsOnShowAndHideWithoutLosingTheSessionsChanges)
{
    {
        // The inner scope ends the first frame before a second one is made, because its
        // destruction is what stores the layout.
        auto f = shownFrame<CFrameRSS>();
        f->GetDockingPaneManager()->closePane(pane(*f, 1102));
        // Hiding (a change of mode) keeps what the user did, and showing again too.
        f->hide();
        settle();
        f->show();
        settle();
        EXPECT_TRUE(pane(*f, 1102)->isClosed());
    } // destroyed: the layout is saved

    auto key = platform::registry::Key::open(platform::registry::Root::CurrentUser,
                                             BaseFrame::LayoutRegistryKey(QStringLiteral("CFrameRSS")));
    // Makes sure the layout went through the registry before the next frame is expected to read it
    // there.
    ASSERT_TRUE(key.has_value());
    auto f = shownFrame<CFrameRSS>();
    EXPECT_TRUE(pane(*f, 1102)->isClosed()); // the stored layout came back at the first show

    // A layout written to the registry while the frame was hidden is what its next show loads.
    f->hide();
    settle();
    {
        // A second frame of the same class shares the registry key. It starts from the stored
        // layout with 1102 closed, then swaps the two trees: 1102 open and 1101 closed, the
        // reverse of what the hidden frame holds.
        auto other = shownFrame<CFrameRSS>();
        other->GetDockingPaneManager()->showPane(pane(*other, 1102));
        other->GetDockingPaneManager()->closePane(pane(*other, 1101));
        ASSERT_TRUE(other->SaveClassLayout());
        other->hide(); // saves its own layout again: the same
    }
    f->show();
    settle();
    // Both values differ from what the frame had when it was hidden, so they can only come from
    // reloading the stored layout.
    EXPECT_TRUE(pane(*f, 1101)->isClosed());
    EXPECT_FALSE(pane(*f, 1102)->isClosed());
}

TEST_F(FrameTest, TheLastOpenPaneCannotBeClosed)
{
    auto f = shownFrame<CFrameRSS>();
    // requestClose() asks the frame first and can be refused, unlike closePane(), which other
    // tests use to close a pane directly.
    DockingPaneManager* m = f->GetDockingPaneManager();
    for (int id : {1101, 1102, 106})
        m->requestClose(pane(*f, id));
    EXPECT_EQ(openPanes(*f), QList<int>{145});
    m->requestClose(pane(*f, 145));
    EXPECT_EQ(openPanes(*f), QList<int>{145});
    EXPECT_TRUE(f->AnyPaneClosed(1));
    // The same rule asked of the handler directly. It answers -1 to refuse closing the last pane,
    // 1 for an action it has no objection to, and 0 for a notification code it does not handle.
    DockingPaneNotification closing{pane(*f, 145), PaneActionClosing, false};
    EXPECT_EQ(f->OnDockingPaneNotify(PaneNotifyAction, closing), -1);
    DockingPaneNotification other{pane(*f, 145), 99, false};
    EXPECT_EQ(f->OnDockingPaneNotify(PaneNotifyAction, other), 1);
    EXPECT_EQ(f->OnDockingPaneNotify(77, other), 0);
    // An auto-hidden pane counts as open: with one hidden, the docked one may close.
    m->showPane(pane(*f, 1101));
    // Now 1101 is auto-hidden and 145 is the only docked pane, so the next request tests the count
    // of open panes and not of docked ones.
    m->hidePane(pane(*f, 1101));
    m->requestClose(pane(*f, 145));
    EXPECT_TRUE(pane(*f, 145)->isClosed());
}

TEST_F(FrameTest, AutoHideButtonHidesOnlyThatPaneOfItsTabGroup)
{
    auto f = shownFrame<CFrameRSS>();
    ASSERT_TRUE(f->GetLayoutFilePath(LayoutManager::PANE_MODE_SIMPLE)); // 1101 and 1102 as tabs
    DockingPaneManager* m = f->GetDockingPaneManager();
    m->requestAutoHide(pane(*f, 1101));
    EXPECT_TRUE(pane(*f, 1101)->isAutoHidden());
    // The other tab must stay docked and open, although both share one group.
    EXPECT_FALSE(pane(*f, 1102)->isAutoHidden());
    EXPECT_FALSE(pane(*f, 1102)->isClosed());
    auto* strip = f->findChild<AutoHideStrip*>(QStringLiteral("autoHideStrip_left"));
    ASSERT_NE(strip, nullptr);
    EXPECT_NE(strip->tabFor(pane(*f, 1101)), nullptr);

    // A frame without the base's handling hides the whole group (the docking layer's own way).
    DockingPaneNotification data{pane(*f, 1102), PaneActionAutoHide, false};
    // The answer 1 with cancel set means the frame has dealt with the request itself and the
    // docking layer must not go on to hide the group.
    EXPECT_EQ(f->OnDockingPaneNotify(PaneNotifyAction, data), 1);
    EXPECT_TRUE(data.cancel);

    // Sliding out from the strip gives the pane its content; putting it back docks it again.
    m->showPane(pane(*f, 1101));
    EXPECT_TRUE(pane(*f, 1101)->isSelected());
    m->restorePane(pane(*f, 1101));
    EXPECT_FALSE(pane(*f, 1101)->isAutoHidden());
    EXPECT_TRUE(pane(*f, 1101)->content()->isVisibleTo(f.get()));
    EXPECT_TRUE(strip->isEmpty());
}

TEST_F(FrameTest, FullWindowToolsBringThePanesBack)
{
    auto f = shownFrame<CFrameRSS>();
    DockingPaneManager* m = f->GetDockingPaneManager();
    // One pane is auto-hidden before saving, so that the restore has to bring back a hidden state
    // and not only open panes.
    m->hidePane(pane(*f, 1102));
    ASSERT_TRUE(f->SaveFullWinLayout());
    // The list names the panes to keep, not those to close: 145 stays while 106 and 1101 go.
    f->ClosePanes({145});
    EXPECT_EQ(openPanes(*f), (QList<int>{145, 1102})); // the hidden pane stays
    f->RestoreFullWinLayout();
    EXPECT_EQ(openPanes(*f), (QList<int>{106, 145, 1101, 1102}));
    // Restored as hidden, not docked: openPanes() counts both, so the list alone would not tell.
    EXPECT_TRUE(pane(*f, 1102)->isAutoHidden());

    // Also opens 32853, which was closed from the start and which the restore rightly left closed.
    f->ShowClosedPanes();
    EXPECT_EQ(openPanes(*f), (QList<int>{106, 145, 1101, 1102, 32853}));
}

TEST_F(FrameTest, LayoutsOfFramesAreNotReadBeforeThePanesAreSetUp)
{
    // Without Create() there are no panes to fill or to capture, so the layout calls must return
    // false. The class name has to work even then.
    CFrameRSS f; // not created
    EXPECT_FALSE(f.LoadClassLayout());
    EXPECT_FALSE(f.SaveClassLayout());
    EXPECT_FALSE(f.GetLayoutFilePath(0));
    EXPECT_EQ(f.GetRuntimeClassName(), QStringLiteral("CFrameRSS"));
}

TEST_F(FrameTest, ApplyingALayoutThatPlacesNoPaneOfTheFrameIsRefused)
{
    auto f = shownFrame<CFrameRSS>();
    const DockingLayout before = f->GetDockingPaneManager()->layout();
    DockingLayout foreign;
    // A valid tree, but its only pane is unknown to the frame.
    foreign.root = LayoutNode::tabs(4711);
    EXPECT_FALSE(f->GetDockingPaneManager()->applyLayout(foreign));
    // Here each pane is known but listed as closed, and there is no root. Applying it would leave
    // an empty frame.
    DockingLayout allClosed;
    for (DockingPane* p : f->GetDockingPaneManager()->panes())
        allClosed.closed.append(ClosedPane{p->id(), PanePlace()});
    EXPECT_FALSE(f->GetDockingPaneManager()->applyLayout(allClosed));
    EXPECT_EQ(f->GetDockingPaneManager()->layout(), before);
}

TEST_F(FrameTest, CapturedLayoutMatchesTheOneApplied)
{
    auto f = shownFrame<CFrameSEARCH>();
    const DockingLayout l = f->GetDockingPaneManager()->layout();
    // The root is dereferenced below, and a layout without docked panes has none.
    ASSERT_TRUE(l.root.has_value());
    // Not made with shownFrame(), because the layout has to be applied before the first show. This
    // checks that showing keeps it.
    auto g = std::make_unique<CFrameSEARCH>();
    ASSERT_TRUE(g->Create());
    g->resize(1000, 700);
    ASSERT_TRUE(g->GetDockingPaneManager()->applyLayout(l));
    g->show();
    settle();
    const DockingLayout back = g->GetDockingPaneManager()->layout();
    EXPECT_EQ(back.dockedPanes(), l.dockedPanes());
    EXPECT_EQ(back.root->orientation, l.root->orientation);
    for (int id : l.dockedPanes())
        EXPECT_NEAR(pane(*g, id)->width(), pane(*f, id)->width(), 12) << id;
}
