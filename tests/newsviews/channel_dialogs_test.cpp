// The channel, folder, move and rename dialogs over a real store: destinations a move may take,
// the ancestors' counts after a move, names cut to 80 characters, blank names refused, moves of
// a channel that a refresh holds refused, and a folder the store refuses inserting nothing.
#include "core/db_files.h"
#include "newsviews/dialog_rss_channels.h"
#include "newsviews/dialog_rss_properties.h"
#include "tests/newsviews/subscribe_fixture.h"
#include "newsviews/dialog_rss_rename.h"
#include "newsviews/rss_tree_fill.h"
#include "ui/tree_combo_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <sqlite3.h>

using namespace viewstest;
using newsviews::CDialogRss03;
using newsviews::CDialogRss04;
using newsviews::CDialogRss06;
using newsviews::CDialogRssMove;

namespace {

// Fixture for the tests below. The members hold database ids, not pointers, and stay 0 until
// buildTree() fills them; channel(id) and folder(id) turn an id into the node in memory. A test
// that uses the tree therefore calls buildTree() first.
class ChannelDialogs : public SubscribeTest {
protected:
    // A/B with channel c1 (2 of 3 unread) in A/B, A with c2 (1 unread of 1), C at the top.
    void buildTree()
    {
        // Parents go in before their children because the id returned here is the parent argument
        // of the next call. The 1 given for A and C is the root's id.
        a = insertFolder(QStringLiteral("A"), 1);
        b = insertFolder(QStringLiteral("B"), a);
        c = insertFolder(QStringLiteral("C"), 1);
        c1 = insertChannel(QStringLiteral("c1"), b);
        c2 = insertChannel(QStringLiteral("c2"), a);
        // The trailing 1 marks this item as read, which matches the channel_rcnt=1 written below.
        insertNews(c1, item(QStringLiteral("x"), QStringLiteral("http://x/1"), 1));
        insertNews(c1, item(QStringLiteral("y"), QStringLiteral("http://x/2")));
        insertNews(c1, item(QStringLiteral("z"), QStringLiteral("http://x/3")));
        insertNews(c2, item(QStringLiteral("w"), QStringLiteral("http://x/4")));
        // The counters are written by hand to agree with the items above. Unread is total minus
        // read, so 3 and 1 give c1 its 2 unread.
        exec(QStringLiteral("UPDATE RSSChannel SET channel_tcnt=3, channel_rcnt=1 WHERE channel_id=%1").arg(c1));
        exec(QStringLiteral("UPDATE RSSChannel SET channel_tcnt=1, channel_rcnt=0 WHERE channel_id=%1").arg(c2));
        // This comes last so that the rows and their counters are in place when the view is made.
        makeView();
    }
    int a = 0, b = 0, c = 0, c1 = 0, c2 = 0;
};

} // namespace

TEST_F(ChannelDialogs, MoveDestinationsRefuseTheOwnFolderAndAFolderInsideItself)
{
    buildTree();
    struct Case {
        const char* name;
        news::RSSCommon* node;
        news::RSSFolders* destination;
        bool valid;
    };
    // The table is built after buildTree() because it holds live node pointers. A destination is
    // refused when the node already sits there, as with B to A or A to the root, or when it would
    // put a folder under itself, as with A to B. B to the root is valid because B's parent is A.
    const QList<Case> cases = {
        {"channel to its own folder", channel(c1), folder(b), false},
        {"channel to another folder", channel(c1), folder(c), true},
        {"channel to the root", channel(c1), root.get(), true},
        {"folder into itself", folder(a), folder(a), false},
        {"folder below itself", folder(a), folder(b), false},
        {"folder to its parent", folder(b), folder(a), false},
        {"folder to the root from below", folder(b), root.get(), true},
        {"top folder to the root", folder(a), root.get(), false},
        {"folder to a sibling", folder(a), folder(c), true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(CDialogRssMove::IsValidDestination(t.node, t.destination), t.valid);
    }

    // The dialog's OK follows the selection; the root is selected at first.
    CDialogRssMove dialog(folder(a), root.get());
    // A already lies directly under the root, so the initial selection is no move and OK is off.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Tree items are matched by the node they carry, not by their text. The loop stops at the
    // first match.
    for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it) {
        if (coreui::RssNodeOf(*it) == folder(c)) {
            dialog.Tree()->setCurrentItem(*it);
            break;
        }
    }
    // The button has to follow the selection at once, since no events are processed between the
    // selection and this check.
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.OnOK());
    EXPECT_EQ(dialog.Destination(), folder(c));
}

TEST_F(ChannelDialogs, MovesKeepTheAncestorsCountsRight)
{
    buildTree();
    // Labels read unread/total, and a folder sums everything below it: A has c2's 1/1 plus c1's
    // 2/3 through B, which makes 3/4.
    EXPECT_EQ(label(folder(a)), QStringLiteral("A (3/4)"));
    EXPECT_EQ(label(folder(b)), QStringLiteral("B (2/3)"));

    // A channel from A/B to C: B and A lose its 2 unread of 3, C gains them.
    ASSERT_TRUE(view->MoveChannelNode(channel(c1), folder(c)));
    // c1 takes 2/3 with it. B drops from 2/3 to 0/0 and A from 3/4 to 1/1, which is c2 alone.
    EXPECT_EQ(label(folder(b)), QStringLiteral("B (0/0)"));
    EXPECT_EQ(label(folder(a)), QStringLiteral("A (1/1)"));
    EXPECT_EQ(label(folder(c)), QStringLiteral("C (2/3)"));
    EXPECT_EQ(label(channel(c1)), QStringLiteral("c1 (2/3)"));
    EXPECT_EQ(view->ItemOf(channel(c1))->parent(), view->ItemOf(folder(c)));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_parentid FROM RSSChannel WHERE channel_id=%1").arg(c1)), QString::number(c));

    // A folder with its channel, C into A/B.
    ASSERT_TRUE(view->MoveFolderNode(folder(c), folder(b)));
    // C brings its 2/3 along, so B goes from 0/0 to 2/3 and A from 1/1 back to 3/4. The count has
    // to reach the grandparent, not just the new parent.
    EXPECT_EQ(label(folder(b)), QStringLiteral("B (2/3)"));
    EXPECT_EQ(label(folder(a)), QStringLiteral("A (3/4)"));
    EXPECT_EQ(view->ItemOf(folder(c))->parent(), view->ItemOf(folder(b)));
    EXPECT_EQ(view->ItemOf(channel(c1))->parent(), view->ItemOf(folder(c)));
    EXPECT_EQ(q(QStringLiteral("SELECT folder_parentid FROM RSSFolder WHERE folder_id=%1").arg(c)), QString::number(b));
    // The rows carry the counts the labels show.
    EXPECT_EQ(q(QStringLiteral("SELECT folder_rcnt || '/' || folder_tcnt FROM RSSFolder WHERE folder_id=%1").arg(a)),
              QStringLiteral("1/4"));

    // A folder into itself is refused and nothing changes.
    EXPECT_FALSE(view->MoveFolderNode(folder(a), folder(c)));
    // C now lies at A/B/C, so the refused move would have closed a loop. A's item still hangs
    // under the root.
    EXPECT_EQ(view->ItemOf(folder(a))->parent(), view->ItemOf(root.get()));
}

TEST_F(ChannelDialogs, AChannelBeingFetchedIsNeitherMovedNorDeleted)
{
    buildTree();
    // Claiming the refresh flag puts the channel in the state of a running fetch without any
    // network. The claim lasts until ReleaseRefresh() below.
    ASSERT_TRUE(channel(c1)->updating.TryClaimRefresh());
    EXPECT_FALSE(view->MoveChannelNode(channel(c1), folder(c)));
    // B itself is not claimed. The move is refused because of the held channel inside it.
    EXPECT_FALSE(view->MoveFolderNode(folder(b), folder(c)));
    // Both the node's parent and the tree item's parent are checked, since a half-done move could
    // change one without the other.
    EXPECT_EQ(channel(c1)->parent, folder(b));
    EXPECT_EQ(view->ItemOf(channel(c1))->parent(), view->ItemOf(folder(b)));
    EXPECT_EQ(label(folder(c)), QStringLiteral("C (0/0)"));

    // The channel manager's Delete asks nothing while it is held, and keeps it.
    CDialogRss04 manager(view);
    for (QTreeWidgetItemIterator it(manager.Tree()); *it; ++it) {
        if (coreui::RssNodeOf(*it) == channel(c1))
            manager.Tree()->setCurrentItem(*it);
    }
    manager.OnDelete();
    // No box at all means the refusal comes before the confirmation, not after the user has
    // agreed.
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(channel(c1));
    // The claim has to go before the second Delete, or that one would be refused as well.
    channel(c1)->updating.ReleaseRefresh();

    // Once free, the same Delete asks and removes it.
    boxes.answer(core::IDC_BASICDIALOG_OK);
    // c1 is selected again so that the second Delete acts on it whatever the first one left
    // selected.
    for (QTreeWidgetItemIterator it(manager.Tree()); *it; ++it) {
        if (coreui::RssNodeOf(*it) == channel(c1))
            manager.Tree()->setCurrentItem(*it);
    }
    manager.OnDelete();
    // The recorder still covers the first attempt, so a size of one also shows that the refused
    // Delete added no box.
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(channel(c1));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_id=%1").arg(c1)), 0);
    // Deleting c1 takes its 2/3 from A's 3/4 and leaves c2's 1/1.
    EXPECT_EQ(label(folder(a)), QStringLiteral("A (1/1)"));
}

TEST_F(ChannelDialogs, ChannelPropertiesRenameAndMoveTogether)
{
    buildTree();
    CDialogRss03 dialog(view, channel(c2));
    EXPECT_EQ(dialog.AddressEdit()->text(), QStringLiteral("http://example.com/c2.xml"));
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("c2"));
    // Choosing C in the picker only sets the destination. The move and the rename both happen in
    // OnFinish().
    for (QTreeWidgetItemIterator it(dialog.FolderPicker()->GetTree()); *it; ++it) {
        if (coreui::RssNodeOf(*it) == folder(c))
            dialog.FolderPicker()->GetTree()->setCurrentItem(*it);
    }
    dialog.TitleEdit()->setText(QString(100, QLatin1Char('n')));
    dialog.OnFinish();
    // The dots come on top of the 80 characters kept, so the stored title is 83 long.
    const QString cut = QString(80, QLatin1Char('n')) + QStringLiteral("...");
    EXPECT_EQ(channel(c2)->title, cut);
    EXPECT_EQ(channel(c2)->parent, folder(c));
    EXPECT_EQ(label(channel(c2)), cut + QStringLiteral(" (1/1)"));
    // c2's 1/1 leaves A, 3/4 to 2/3, and arrives in C, 0/0 to 1/1.
    EXPECT_EQ(label(folder(a)), QStringLiteral("A (2/3)"));
    EXPECT_EQ(label(folder(c)), QStringLiteral("C (1/1)"));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel WHERE channel_id=%1").arg(c2)), cut);

    // An emptied title box keeps the title.
    CDialogRss03 again(view, channel(c2));
    again.TitleEdit()->setText(QStringLiteral("   "));
    again.OnFinish();
    EXPECT_EQ(channel(c2)->title, cut);
}

TEST_F(ChannelDialogs, NewFolderNamesAreCutAndBlanksRefused)
{
    buildTree();
    // Row counts are compared with this baseline, because the tree has already added three
    // folders.
    const int before = folderRows();
    {
        CDialogRss06 dialog(view, folder(a), view);
        dialog.NameEdit()->setText(QStringLiteral("    "));
        EXPECT_FALSE(dialog.OnAdd());
        EXPECT_EQ(folderRows(), before);
        // The same dialog is used again after the refusal, so a blank name must leave it able to
        // add a folder.
        dialog.NameEdit()->setText(QString(100, QLatin1Char('f')));
        ASSERT_TRUE(dialog.OnAdd());
        ASSERT_TRUE(dialog.CreatedFolder());
        EXPECT_EQ(dialog.CreatedFolder()->parent, folder(a));
        EXPECT_EQ(dialog.CreatedFolder()->title, QString(80, QLatin1Char('f')) + QStringLiteral("..."));
        EXPECT_EQ(label(dialog.CreatedFolder()), QString(80, QLatin1Char('f')) + QStringLiteral("... (0/0)"));
        EXPECT_EQ(view->ItemOf(dialog.CreatedFolder())->parent(), view->ItemOf(folder(a)));
    }
    EXPECT_EQ(folderRows(), before + 1);

    // A store that refuses the folder: a message, and nothing in the tree.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(core::RssDbPath().toUtf8().constData(), &other), SQLITE_OK);
    // A second connection takes the write lock at once, so the dialog's insert fails inside SQLite
    // itself and not in a stub.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    CDialogRss06 refused(view, folder(c), view);
    refused.NameEdit()->setText(QStringLiteral("locked"));
    // Taken before OnAdd(), so the check below can tell whether an item was added to the tree.
    const int children = view->ItemOf(folder(c))->childCount();
    EXPECT_FALSE(refused.OnAdd());
    // The lock is given up before folderRows() queries the store, because an exclusive lock can
    // keep other connections from reading too.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(boxes.texts().contains(LoadText(30702)));
    // The tree item, the node map and the table are checked separately; a refused insert must
    // leave no trace in any of them.
    EXPECT_EQ(view->ItemOf(folder(c))->childCount(), children);
    EXPECT_TRUE(folder(c)->folderMap().empty());
    EXPECT_EQ(folderRows(), before + 1);
}

TEST_F(ChannelDialogs, RenameCutsBeforeItTrimsAndRefusesBlanks)
{
    struct Case {
        const char* name;
        QString typed;
        bool confirmed;
        QString title;
    };
    // The third row fixes the order of the steps. Of 10 blanks and 85 letters, the first 80
    // characters are 10 blanks and 70 letters; the dots are added and the blanks trimmed, leaving
    // 70 letters and the dots. Trimming first would have kept 80 letters. A refused name leaves
    // Title() at the old one.
    const QList<Case> cases = {
        {"blanks", QStringLiteral("     "), false, QStringLiteral("old")},
        {"90 characters", QString(90, QLatin1Char('r')), true, QString(80, QLatin1Char('r')) + QStringLiteral("...")},
        {"leading blanks", QString(10, QLatin1Char(' ')) + QString(85, QLatin1Char('s')), true,
         QString(70, QLatin1Char('s')) + QStringLiteral("...")},
        {"plain", QStringLiteral("  new  "), true, QStringLiteral("new")},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        coreui::CDialogRssRename dialog(QStringLiteral("old"));
        EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("old"));
        dialog.Edit()->setText(t.typed);
        EXPECT_EQ(dialog.OnOK(), t.confirmed);
        EXPECT_EQ(dialog.Title(), t.title);
    }
}

TEST_F(ChannelDialogs, TheManagerRenamesAndKeepsTheRootFixed)
{
    buildTree();
    // The manager takes its first selection from the view's, so B is selected there before the
    // manager is made.
    view->ShowSelectedNode(view->ItemOf(folder(b)));
    CDialogRss04 manager(view);
    EXPECT_EQ(manager.SelectedNode(), folder(b));
    // The first top-level item is the root. With it selected, moving, deleting and renaming are
    // all off.
    manager.Tree()->setCurrentItem(manager.Tree()->topLevelItem(0));
    EXPECT_EQ(manager.SelectedNode(), root.get());
    EXPECT_FALSE(manager.MoveButton()->isEnabled());
    EXPECT_FALSE(manager.DeleteButton()->isEnabled());
    EXPECT_FALSE(manager.RenameButton()->isEnabled());

    for (QTreeWidgetItemIterator it(manager.Tree()); *it; ++it) {
        if (coreui::RssNodeOf(*it) == channel(c1))
            manager.Tree()->setCurrentItem(*it);
    }
    manager.SetRenameAskForTesting([](const QString&) { return QStringLiteral("renamed"); });
    manager.OnRename();
    EXPECT_EQ(channel(c1)->title, QStringLiteral("renamed"));
    // The view's label carries the counts while the manager's item shows the bare title, so a
    // rename has to refresh two trees in different forms.
    EXPECT_EQ(label(channel(c1)), QStringLiteral("renamed (2/3)"));
    EXPECT_EQ(manager.Tree()->currentItem()->text(0), QStringLiteral("renamed"));
    EXPECT_EQ(q(QStringLiteral("SELECT channel_title FROM RSSChannel WHERE channel_id=%1").arg(c1)), QStringLiteral("renamed"));

    // As with the rename, the destination comes from a function instead of the move dialog.
    manager.SetMoveChooserForTesting([this](news::RSSCommon*) { return folder(c); });
    manager.OnMove();
    EXPECT_EQ(channel(c1)->parent, folder(c));
    // The moved channel stays selected, so a further command in the manager still applies to it.
    EXPECT_EQ(manager.SelectedNode(), channel(c1));
    EXPECT_EQ(label(folder(c)), QStringLiteral("C (2/3)"));
}

namespace {

// Counts the re-arm calls and starts no timer, so a test can tell an unneeded call from a needed
// one.
class TimerOwner : public newsviews::RefreshTimerOwner {
public:
    void RearmRefreshTimer() override { ++rearms; }
    int rearms = 0;
};

} // namespace

TEST_F(ChannelDialogs, PropertiesKeepWhatTheUserLeftAlone)
{
    using newsviews::CDialogRssProperties;
    // Stored value, the position shown, what OK writes back untouched.
    struct Case {
        const char* name;
        int maxAge, maxAmount, watchAge, watchAmount, period;
        int shownAge, shownAmount, shownWatchAge, shownWatchAmount, shownPeriod;
    };
    // Position -1 means that no entry is selected. It stands for a stored 0 in the age and amount
    // lists, and for a value missing from a list, such as 250. In the period list 0 is an entry of
    // its own at position 0, while 90 is missing and shows -1.
    const Case cases[] = {
        {"defaults", 0, 200, 0, 200, 0, -1, 2, -1, 2, 0},
        {"no limits", 0, 0, 0, 0, 0, -1, -1, -1, -1, 0},
        {"listed", 14, 1000, 60, 50, 120, 4, 5, 3, 0, 3},
        {"outside the lists", 9, 250, 45, 7000, 90, -1, -1, -1, -1, -1},
    };
    // Inside this loop c is the table row and hides the fixture's folder id of the same name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::RssSettings& rss = core::settings().rss;
        rss.MAXAGE = c.maxAge;
        rss.MAXAMT = c.maxAmount;
        rss.WCHMAXAGE = c.watchAge;
        rss.WCHMAXAMT = c.watchAmount;
        rss.AUTOUPT = c.period;
        TimerOwner timer;
        // The settings are written before the sheet is made, because its boxes are filled from
        // them on construction.
        CDialogRssProperties sheet(nullptr, &timer);
        EXPECT_EQ(sheet.AgeCombo()->currentIndex(), c.shownAge);
        EXPECT_EQ(sheet.AmountCombo()->currentIndex(), c.shownAmount);
        EXPECT_EQ(sheet.WatchAgeCombo()->currentIndex(), c.shownWatchAge);
        EXPECT_EQ(sheet.WatchAmountCombo()->currentIndex(), c.shownWatchAmount);
        EXPECT_EQ(sheet.PeriodCombo()->currentIndex(), c.shownPeriod);
        EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
        EXPECT_FALSE(sheet.AskAtStartBox()->isChecked());
        EXPECT_FALSE(sheet.PurgeAtStartBox()->isChecked());
        // OK with nothing touched must not write the shown positions back. With 9 days stored the
        // box shows -1, and turning that into a value would lose the 9.
        sheet.OnOK();
        EXPECT_EQ(int(rss.MAXAGE), c.maxAge);
        EXPECT_EQ(int(rss.MAXAMT), c.maxAmount);
        EXPECT_EQ(int(rss.WCHMAXAGE), c.watchAge);
        EXPECT_EQ(int(rss.WCHMAXAMT), c.watchAmount);
        EXPECT_EQ(int(rss.AUTOUPT), c.period);
        EXPECT_EQ(timer.rearms, 0) << "an unchanged period leaves the timer alone";
    }
    // The settings are global and the last row left 250 and 7000 in them, so the amounts go back
    // to 200 for what follows.
    core::settings().rss.MAXAMT = 200;
    core::settings().rss.WCHMAXAMT = 200;

    // Chosen positions write their values; a new period re-arms the timer.
    core::settings().rss.AUTOUPT = 0;
    TimerOwner timer;
    CDialogRssProperties sheet(nullptr, &timer);
    sheet.PeriodCombo()->setCurrentIndex(1);
    // In Qt, setCurrentIndex() does not emit activated(), which is sent for a user's choice. The
    // test emits it itself so that the sheet counts the box as changed.
    emit sheet.PeriodCombo()->activated(1);
    sheet.AmountCombo()->setCurrentIndex(1);
    emit sheet.AmountCombo()->activated(1);
    EXPECT_TRUE(sheet.ApplyButton()->isEnabled());
    sheet.OnApply();
    EXPECT_EQ(int(core::settings().rss.AUTOUPT), 30);
    EXPECT_EQ(int(core::settings().rss.MAXAMT), 100);
    // Two settings changed but the timer is re-armed once, for the period alone.
    EXPECT_EQ(timer.rearms, 1);
    EXPECT_FALSE(sheet.ApplyButton()->isEnabled());
    sheet.PeriodCombo()->setCurrentIndex(0);
    emit sheet.PeriodCombo()->activated(0);
    sheet.OnOK();
    EXPECT_EQ(int(core::settings().rss.AUTOUPT), 0);
    // OK compares with the 30 that Apply stored, not with the 0 the sheet opened with. Going back
    // to 0 is therefore a change and re-arms the timer a second time.
    EXPECT_EQ(timer.rearms, 2);
    core::settings().rss.MAXAMT = 200;

    // The mapping of the period list.
    EXPECT_EQ(newsviews::IndexToUpdateInterval(-1), 0);
    EXPECT_EQ(newsviews::IndexToUpdateInterval(6), 720);
    EXPECT_EQ(newsviews::UpdateIntervalToIndex(480), 5);
    // The function gives position 0 for an interval it does not list, whereas the sheet above
    // shows -1 for the unlisted 90.
    EXPECT_EQ(newsviews::UpdateIntervalToIndex(45), 0);
}

TEST_F(ChannelDialogs, TheManagerComesBackAtItsLastSize)
{
    buildTree();
    {
        // The inner scope destroys the first manager, so the size has to be kept outside the
        // dialog object.
        CDialogRss04 manager(view);
        manager.show();
        manager.resize(611, 433);
        // Lets the pending show and resize events arrive before the dialog is closed.
        QApplication::processEvents();
        manager.accept();
    }
    CDialogRss04 again(view);
    EXPECT_EQ(again.size(), QSize(611, 433));
}
