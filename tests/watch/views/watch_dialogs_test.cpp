// The watch dialogs: the keyword rules, a new watch filled from the stored news, modify with
// its failure paths, and the management dialog's delete.
#include "tests/watch/views/watch_views_fixture.h"
#include "watch/views/dialog_watch02.h"
#include "watch/views/dialog_watch04.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace watchviewstest;
using watchviews::CDialogWatch02;
using watchviews::CDialogWatch04;

namespace {

class WatchDialogs : public WatchViewsTest {
protected:
    // The titles begin with capitals while the tests type "solar" and "tide" in small letters, so
    // the matches below also depend on case being ignored. Each keyword used fits exactly one
    // title.
    void SetUp() override
    {
        WatchViewsTest::SetUp();
        channel = insertChannel("Energy");
        insertNews(channel, "Solar power grows", "", "http://127.0.0.1:9/n1");
        insertNews(channel, "A wind farm", "", "http://127.0.0.1:9/n2");
        insertNews(channel, "Tide tables", "", "http://127.0.0.1:9/n3");
    }
    // Calls the Add handler directly instead of clicking. setText replaces the field's content, so
    // text left there by a refused keyword does not mix with the next one.
    static void type(CDialogWatch04& d, const QString& text)
    {
        d.KeywordEdit()->setText(text);
        d.OnAddKeyword();
    }
    int channel = 0;
};

} // namespace

TEST_F(WatchDialogs, KeywordRules)
{
    makePane();
    struct Case {
        QStringList typed;
        QStringList kept;
        int alerts;
    };
    // The limit is on all keywords together: 2 + 2 + 76 = 80 characters pass, 2 + 2 + 77 = 81 are
    // refused with one alert. Blank text is dropped silently, outer spaces are trimmed, duplicates
    // are kept, and a semicolon inside a keyword does not split it.
    const QList<Case> cases{
        {{"ab", "cd", QString(76, 'x')}, {"ab", "cd", QString(76, 'x')}, 0},
        {{"ab", "cd", QString(77, 'x')}, {"ab", "cd"}, 1},
        {{"   ", "  solar  "}, {"solar"}, 0},
        {{"solar", "solar"}, {"solar", "solar"}, 0},
        {{"a;b c"}, {"a;b c"}, 0},
    };
    for (const Case& c : cases) {
        CDialogWatch04 d;
        d.SetPane(pane);
        d.OnInitDialog();
        EXPECT_FALSE(d.OkButton()->isEnabled());
        // The recorded boxes pile up over the cases, so each case counts from where the last one
        // ended.
        const size_t before = boxes().size();
        for (const QString& t : c.typed)
            type(d, t);
        EXPECT_EQ(d.Keywords(), c.kept) << c.typed.join('|').toStdString();
        EXPECT_EQ(int(boxes().size() - before), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(boxes().back().content, "Keyword's total length exceeding its limit.");
            EXPECT_EQ(d.KeywordEdit()->text(), QString(77, 'x')) << "the refused text stays";
        }
        // Holds for the refused case too, since "ab" and "cd" are still listed.
        EXPECT_TRUE(d.OkButton()->isEnabled());
        d.KeywordList()->selectAll();
        d.OnRemoveKeywords();
        EXPECT_FALSE(d.OkButton()->isEnabled());
    }
}

TEST_F(WatchDialogs, ANewWatchOfTwoKeywordsFillsItselfFromTheStoredNews)
{
    makePane();
    // The runner stands in for the modal loop: the pane builds the dialog and hands it over, and
    // the returned result tells the pane whether it was accepted. The cast holds because New and
    // Modify both open a CDialogWatch04.
    watchviews::CViewWatchTree::SetDialogRunner([this](QDialog& dialog) {
        auto& d = static_cast<CDialogWatch04&>(dialog);
        EXPECT_EQ(d.windowTitle(), "New Watch Item");
        type(d, "solar");
        type(d, "wind");
        EXPECT_TRUE(d.OnOK());
        return d.result();
    });
    pane->OnCommand(watchviews::ID_WATCH_NEW);
    ASSERT_EQ(root->Count(), 1u);
    const int id = root->Snapshot().front()->id;
    // Two of the three stored titles match, and both are unread.
    EXPECT_EQ(label(id), "solar;wind (2/2)");
    EXPECT_TRUE(root->Find(id)->showCounts.load()) << "the labels keep updating after OK";
    // The tool's answer joins columns with | and rows with a line break. The dialog stores the
    // title without a closing semicolon, unlike the rows the fixture inserts by hand.
    EXPECT_EQ(tool("SELECT channel_title, channel_tcnt FROM WatchChannel;"), "solar;wind|2");
    EXPECT_EQ(tool("SELECT keyword FROM WatchKeys ORDER BY rowid;"), "solar\nwind");
    EXPECT_EQ(tool("SELECT news_title FROM WatchNews ORDER BY news_title;"), "A wind farm\nSolar power grows");

    // Modify: the keywords are replaced and the watch is filled again.
    watchviews::CViewWatchTree::SetDialogRunner([this](QDialog& dialog) {
        auto& d = static_cast<CDialogWatch04&>(dialog);
        EXPECT_EQ(d.windowTitle(), "Modify Watch Item");
        EXPECT_EQ(d.Keywords(), (QStringList{"solar", "wind"}));
        // Row 1 is "wind"; "solar" stays, so the new list is solar, tide.
        d.KeywordList()->item(1)->setSelected(true);
        d.OnRemoveKeywords();
        type(d, "tide");
        EXPECT_TRUE(d.OnOK());
        return d.result();
    });
    // Modify works on the context watch, so the id is set before the command.
    pane->SetContextId(id);
    pane->OnCommand(watchviews::ID_WATCH_MODIFY);
    EXPECT_EQ(tool("SELECT keyword FROM WatchKeys ORDER BY rowid;"), "solar\ntide");
    // Three, not two: "A wind farm" stays from the old keywords, "Tide tables" is added, and
    // "Solar power grows" is not taken a second time.
    EXPECT_EQ(label(id), "solar;tide (3/3)");
}

TEST_F(WatchDialogs, FailuresAreSaidAndTheDialogStaysOpen)
{
    const int id = insertWatch("solar;", {"solar"});
    makePane();

    // 1165 refuses the new keyword: the old ones come back, nothing else changes.
    refuseKeyword("tide");
    {
        CDialogWatch04 d;
        d.SetPane(pane);
        d.SetMode(CDialogWatch04::MODE_MODIFY);
        d.SetWatchId(id);
        d.OnInitDialog();
        // The dialog now holds solar and tide, so the save has to get past a good keyword before
        // it meets the refused one.
        type(d, "tide");
        EXPECT_FALSE(d.OnOK());
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(boxes().back().content, "The keywords of the watch item could not be changed; they are as before.");
    }
    // File, watch object and label are checked one by one, as an incomplete rollback could leave
    // them disagreeing.
    EXPECT_EQ(tool("SELECT keyword FROM WatchKeys ORDER BY rowid;"), "solar");
    EXPECT_EQ(root->Find(id)->Keywords(), QStringList{"solar"});
    EXPECT_EQ(label(id), "solar (0/0)");

    // 1117 answers no watch.
    makeFilesReadOnly();
    // No mode is set, so this dialog makes a new watch. After the failure the root still has its
    // one watch, and the typed keyword stays in the list for another try.
    CDialogWatch04 d;
    d.SetPane(pane);
    d.OnInitDialog();
    type(d, "wind");
    EXPECT_FALSE(d.OnOK());
    EXPECT_EQ(boxes().back().content, "The watch item could not be stored.");
    EXPECT_EQ(root->Count(), 1u);
    EXPECT_EQ(d.Keywords(), QStringList{"wind"});
}

TEST_F(WatchDialogs, CancelAfterRemovingTheLastKeywordChangesNothing)
{
    const int id = insertWatch("solar;", {"solar"});
    makePane();
    CDialogWatch04 d;
    d.SetPane(pane);
    d.SetMode(CDialogWatch04::MODE_MODIFY);
    d.SetWatchId(id);
    d.OnInitDialog();
    EXPECT_TRUE(d.OkButton()->isEnabled());
    d.KeywordList()->selectAll();
    // Removing changes only the dialog's own list; the store is not touched until OnOK, so
    // reject() has nothing to undo.
    d.OnRemoveKeywords();
    EXPECT_FALSE(d.OkButton()->isEnabled());
    d.reject();
    EXPECT_EQ(tool("SELECT keyword FROM WatchKeys;"), "solar");
}

TEST_F(WatchDialogs, DeletingTheShownWatchInTheManagementDialogShowsTheRootSummary)
{
    const int solar = insertWatch("solar;", {"solar"});
    const int wind = insertWatch("wind;", {"wind"});
    makePane();
    // Shows solar first, because the dialog's picker starts on the pane's selection and OnDelete
    // acts on that entry.
    pane->ShowItemNews(pane->ItemOfWatch(solar));

    CDialogWatch02 d;
    d.SetPane(pane);
    d.OnInitDialog();
    EXPECT_EQ(d.windowTitle(), "Edit My Monitored Channels");
    ASSERT_TRUE(d.PickerItemOf(solar));
    EXPECT_EQ(d.PickerItemOf(solar)->text(0), "solar");
    EXPECT_EQ(d.Picker()->currentItem(), d.PickerItemOf(solar)) << "the pane's selection";
    d.OnDelete();
    EXPECT_EQ(d.PickerItemOf(solar), nullptr);
    EXPECT_EQ(pane->ItemOfWatch(solar), nullptr);
    EXPECT_EQ(label(wind), "wind (0/0)");
    // The list was showing the watch that is now gone, so it must have moved to the root and not
    // keep a pointer to the deleted one.
    EXPECT_EQ(list.current, root.get());
    EXPECT_EQ(list.emptyText, "Please select watch item in \"Channel Watch\" panel.");
    EXPECT_EQ(tool("SELECT channel_title FROM WatchChannel;"), "wind;");
}
