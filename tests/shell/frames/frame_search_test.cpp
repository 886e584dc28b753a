// The Search frame: the search-history store at creation, "Smart Search" and "Try others", and
// the layout reset that keeps the input panel in front; and the history file's check and repair.
#include "core/shared_utils.h"
#include "newsviews/member_service_link.h"
#include "newsviews/smart_search.h"
#include "newsviews/dialog_web_view_find_next.h"
#include "newsviews/view_web_browser.h"
#include "newsviews/web_view.h"
#include "platform/web/web_view.h"
#include "search/search_history_db.h"
#include "search/search_report_model.h"
#include "search/views/search_workspace.h"
#include "search/views/view_advanced_search.h"
#include "search/views/view_search_panels.h"
#include "search/views/view_search_report.h"
#include "search/views/view_search_reports.h"
#include "ui/combo_input.h"
#include "newsviews/zemtu_scheme_handler.h"

#include <QDir>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEnginePage>
#include "ui/command_bars.h"
#include "search/search_request.h"
#include "shell/frames/frame_search.h"
#include "tests/shell/frames/frame_fixtures.h"

using namespace shell;
using namespace frametest;

namespace {

// Kept in alphabetical order, because the list is compared as one text with a query that sorts by
// name. A new table has to be entered at its sorted place.
const char* const kTables[] = {"feedurl", "keyword", "language", "newstime", "querylist", "reportmapping",
                               "reportrank", "searchenginecountry", "searchengineoptions", "searchhistoryreport",
                               "searchhistorysort", "searchhistorytree"};

// Adds access to the history file and to the frame's commands. The database is read directly
// through dbtest, so what the checks find does not depend on the code being tested.
class FrameSearchTest : public FrameStoreTest {
protected:
    QString historyDb() const { return core::SearchHistoryDbPath(); }
    void makeHistory()
    {
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        // Boxes from making the file are dropped, so that a test counts only those its frame
        // opens.
        dialogs.boxes.clear();
    }
    QString tables() const
    {
        // SQLite's own tables, whose names start with sqlite_, are left out; they come and go with
        // the schema and are not the program's.
        return dbtest::rawQuery(historyDb(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                                            "name NOT LIKE 'sqlite_%' ORDER BY name"));
    }
    QString count(const char* table) const
    {
        // A table name can't be bound as an SQL parameter, so it is put into the text; the callers
        // pass fixed names.
        return dbtest::rawQuery(historyDb(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
    }
    void run(ModeFrame& f, int id)
    {
        // The command must be taken by the frame even when it is disabled and changes nothing;
        // "Try others" is run that way further down.
        EXPECT_TRUE(f.OnFrameCommand(id)) << id;
        // Pane changes may take effect only in the event loop, so the states are read after it has
        // come to rest.
        shelltest::settle();
    }
    static CommandState state(const ModeFrame& f, int id)
    {
        CommandState s;
        // True means that the frame knows the command; whether it is enabled or checked is found
        // in the returned state.
        EXPECT_TRUE(f.UpdateFrameCommand(id, s)) << id;
        return s;
    }
    // The input panels open now, of basic, news, blog and feed.
    static QList<int> inputs(BaseFrame& f)
    {
        QList<int> ids;
        // The fixed order makes the result comparable: with the news and feed panels open it is
        // always 2, 4, whichever was opened first.
        for (int id : {1105, 2, 3, 4})
            if (!pane(f, id)->isClosed())
                ids << id;
        return ids;
    }
};

QString allTables()
{
    QStringList t;
    for (const char* n : kTables)
        t << QLatin1String(n);
    // One name a line, the form in which the query for the tables returns its rows.
    return t.join(QLatin1Char('\n'));
}

} // namespace

// Unlike a missing news store, a missing history file raises no question: the frame makes it and
// goes on.
TEST_F(FrameSearchTest, MissingHistoryFileIsMadeSilentlyWithEveryTableAndIndex)
{
    auto f = makeFrame<CFrameSEARCH>();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(f->LoadFailed());
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 0);
    // Pane 146 holds the browser with the search's one item controller.
    for (DockingPane* p : f->GetDockingPaneManager()->panes())
        if (p->id() == 146) {
            EXPECT_EQ(f->AttachPaneContent(p), f->GetBrowserPane());
        }
    ASSERT_NE(f->GetBrowserPane(), nullptr);
    EXPECT_EQ(f->GetBrowserControllers().controllers.size(), 1u);
    EXPECT_EQ(tables(), allTables());
    // Indexes that SQLite creates by itself for keys are not counted, only those the program
    // names.
    EXPECT_EQ(dbtest::rawQuery(historyDb(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND "
                                                           "name NOT LIKE 'sqlite_%'")),
              QStringLiteral("13"));
    EXPECT_TRUE(search::SearchHistoryDB::CheckTables());
    // 0 means that the check found nothing wrong; any other code tells the first thing it stumbled
    // on.
    EXPECT_EQ(search::HistoryCheckCode().load(), 0);
    // The default for a parent id of a keyword is the cluster mark.
    dbtest::rawExec(historyDb(), QStringLiteral("INSERT INTO keyword(treeid, keyword) VALUES (1, 'k')"));
    // The insert left parentid out, so the value read back is the default of the column.
    EXPECT_EQ(dbtest::rawQuery(historyDb(), QStringLiteral("SELECT parentid FROM keyword")), QStringLiteral("-1"));

    ASSERT_NE(f->GetClientView(), nullptr);
    // The basic and the feed panel carry the same caption, so panes have to be told apart by id
    // and never by title.
    EXPECT_EQ(pane(*f, 1105)->title(), QStringLiteral("Smart Search"));
    EXPECT_EQ(pane(*f, 4)->title(), QStringLiteral("Smart Search"));
    EXPECT_EQ(pane(*f, 5)->title(), QStringLiteral("Try others"));
    EXPECT_EQ(pane(*f, 1107)->title(), QStringLiteral("Keyword Proposition"));
    EXPECT_EQ(pane(*f, 1108)->title(), QStringLiteral("Search History"));
    EXPECT_EQ(pane(*f, 110)->title(), QStringLiteral("Search Result List"));
    EXPECT_EQ(pane(*f, 146)->title(), QStringLiteral("Web Browser"));
    f.reset();
    EXPECT_EQ(int(core::settings().interface_.MSCounter), 11);
}

// The history file has to exist before it can be made read-only; a missing one would simply be
// created.
TEST_F(FrameSearchTest, ReadOnlyHistoryFileShowsTheMessageAndEndsTheProgram)
{
    makeHistory();
    makeReadOnly(historyDb());
    auto f = makeFrame<CFrameSEARCH>();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].style, 0);
    EXPECT_TRUE(dialogs.boxes[0].content.startsWith(QStringLiteral("Error! System is unable to access your data!!\n")));
    // As with the news stores, the path may be broken over lines in the message.
    EXPECT_TRUE(QString(dialogs.boxes[0].content).remove(QLatin1Char('\n')).contains(historyDb()));
    EXPECT_TRUE(f->LoadFailed());
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
    ::chmod(QFile::encodeName(historyDb()).constData(), 0600);
}

TEST_F(FrameSearchTest, HistoryFileThatCannotBeMadeEndsAfterTheLastPass)
{
    // The folder setting names a plain file: nothing can be made below it.
    const QString blocker = home().path(QStringLiteral("blocker"));
    ASSERT_TRUE(testsupport::writeFile(blocker, "x"));
    // Set before the frame is made, because the history file is checked and created during its
    // creation.
    core::settings().root.GSHISTORYPATH = blocker;
    auto f = makeFrame<CFrameSEARCH>();
    ASSERT_EQ(dialogs.boxes.size(), 1u); // not the read-only message as well
    // Creating has its own text, which speaks of folder permissions, since there is no existing
    // data file to name.
    EXPECT_EQ(dialogs.boxes[0].content,
              QStringLiteral("Error! System is not able to create your data file!!\n"
                             "Please make sure you have read/write permissions on your data folders before restart "
                             "Zemtu."));
    ASSERT_EQ(dialogs.boxes[0].buttons.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].buttons[0].text, QStringLiteral("End"));
    EXPECT_TRUE(f->LoadFailed());
    EXPECT_EQ(mainWindow->count(WM_FORCED_EXIT), 1);
    // The plain file in the way must be left as it was, neither replaced by a folder nor emptied.
    EXPECT_EQ(testsupport::readFile(blocker), QByteArray("x"));
}

// Each case damages a sound file in one way, then checks three things: which fault is reported
// first, that one call makes the file whole, and that rows of a table not involved survive.
TEST_F(FrameSearchTest, HistoryRepairsOneTableAPassAndKeepsWhatItTakesOut)
{
    struct Case {
        const char* name;
        QString damage;       // SQL run on a sound file
        int code;             // what the check finds first
        const char* keptRows; // a table whose rows must stay
        const char* keptCount;
    };
    // With language and querylist both gone the check reports 27, the code for the first one it
    // meets. The single call to CreateTables still has to bring back both, since it goes on pass
    // by pass until nothing is missing. The last case keeps the table but without its reportid
    // column, so finding the name alone is not enough.
    const Case cases[] = {
        {"only the sort table missing", QStringLiteral("DROP TABLE searchhistorysort"), 34, "newstime", "1"},
        {"tree table missing", QStringLiteral("DROP TABLE searchhistorytree"), 24, "newstime", "1"},
        {"keyword table missing", QStringLiteral("DROP TABLE keyword"), 26, "searchhistoryreport", "1"},
        {"two tables missing", QStringLiteral("DROP TABLE language; DROP TABLE querylist"), 27, "newstime", "1"},
        {"table without its probe column",
         QStringLiteral("DROP TABLE feedurl; CREATE TABLE feedurl(treeid integer, url text);"
                        "INSERT INTO feedurl VALUES (1, 'http://a/')"),
         29, "searchhistoryreport", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a new file, so the damage of one can't carry over. In the first
        // round there may be nothing to remove, and that is fine.
        QFile::remove(historyDb());
        makeHistory();
        // One row each in five tables, so that a table wrongly emptied or made anew shows up as a
        // count of 0.
        ASSERT_EQ(dbtest::rawExec(historyDb(),
                                  QStringLiteral("INSERT INTO searchhistorytree(querytitle) VALUES ('q');"
                                                 "INSERT INTO searchhistoryreport(treeid, linkurl) VALUES (1, 'u');"
                                                 "INSERT INTO keyword(treeid, keyword) VALUES (1, 'k');"
                                                 "INSERT INTO newstime(treeid, reportid, time) VALUES (1, 1, 't');"
                                                 "INSERT INTO querylist(treeid, tabid, querystr) VALUES (1, 0, 'w');")),
                  0);
        ASSERT_EQ(dbtest::rawExec(historyDb(), c.damage), 0);
        // This check is not only a precondition: it also sets the code that the next line reads.
        EXPECT_FALSE(search::SearchHistoryDB::CheckTables());
        EXPECT_EQ(search::HistoryCheckCode().load(), c.code);
        ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
        // Repairs happen without a word to the user.
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_TRUE(search::SearchHistoryDB::CheckTables());
        // A case may leave keptRows null when it has no table to watch.
        if (c.keptRows) {
            EXPECT_EQ(count(c.keptRows), QLatin1String(c.keptCount));
        }
        // Lets SQLite itself confirm that the repaired file is consistent, beyond the presence of
        // the tables.
        EXPECT_EQ(dbtest::sqliteTool(historyDb(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }

    // A database without any table is made whole like a missing file.
    QFile::remove(historyDb());
    // SQLite writes a new file only when something is stored. Setting user_version does that, and
    // the result is a valid database without a single table.
    ASSERT_EQ(dbtest::rawExec(historyDb(), QStringLiteral("PRAGMA user_version=1")), 0);
    EXPECT_FALSE(search::SearchHistoryDB::CheckTables());
    // 23 stands for a file with none of the tables in it; a file that is no database at all gets
    // the same code.
    EXPECT_EQ(search::HistoryCheckCode().load(), 23);
    ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
    EXPECT_EQ(tables(), allTables());
}

// Rows of reports and keywords point to a tree row by its id. Once the tree is new and empty they
// belong to nothing, and a later search could be given the same id and inherit them. So they are
// moved to side tables instead of being left or deleted.
TEST_F(FrameSearchTest, LostTreeTableTakesItsRowsOutIntoSideTablesNotAway)
{
    makeHistory();
    ASSERT_EQ(dbtest::rawExec(historyDb(), QStringLiteral("INSERT INTO searchhistoryreport(treeid, linkurl) VALUES (1, 'u');"
                                                          "INSERT INTO keyword(treeid, keyword) VALUES (1, 'k');"
                                                          "INSERT INTO feedurl(treeid, reportid, url) VALUES (1, 1, 'f');"
                                                          "DROP TABLE searchhistorytree;")),
              0);
    ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
    EXPECT_EQ(count("searchhistoryreport"), QStringLiteral("0"));
    EXPECT_EQ(count("keyword"), QStringLiteral("0"));
    // The feed addresses stay in place even though their tree row is gone too; only the reports
    // and keywords are moved.
    EXPECT_EQ(count("feedurl"), QStringLiteral("1"));
    // Only the middle of the name is matched, because the part after "_removed_" is not fixed.
    const QString side = dbtest::rawQuery(
        historyDb(), QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%_removed_%' ORDER BY name"));
    EXPECT_TRUE(side.contains(QStringLiteral("searchhistoryreport_removed_"))) << dbtest::str(side);
    EXPECT_TRUE(side.contains(QStringLiteral("keyword_removed_"))) << dbtest::str(side);
    // Picks the keyword table's line out of the list. value(0) gives an empty text when there is
    // none, so the next check fails instead of the program.
    const QString keywordSide = side.split(QLatin1Char('\n')).filter(QStringLiteral("keyword_removed_")).value(0);
    EXPECT_EQ(dbtest::rawQuery(historyDb(), QStringLiteral("SELECT keyword FROM \"%1\"").arg(keywordSide)),
              QStringLiteral("k"));
}

// The check can't tell this file from an empty database by its code, yet the repair must: here
// there is content to preserve, so the file is renamed before a new one is made.
TEST_F(FrameSearchTest, HistoryFileThatIsNoDatabaseIsKeptAsideAndMadeAnew)
{
    ASSERT_TRUE(testsupport::writeFile(historyDb(), "saved searches of another program"));
    EXPECT_FALSE(search::SearchHistoryDB::CheckTables());
    EXPECT_EQ(search::HistoryCheckCode().load(), 23);
    ASSERT_TRUE(search::SearchHistoryDB::CreateTables());
    EXPECT_EQ(tables(), allTables());
    const QStringList kept = filesLike(core::SearchHistoryDbFolder(), QStringLiteral("SearchHistory.db.damaged-"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testsupport::readFile(core::SearchHistoryDbFolder() + QLatin1Char('/') + kept[0]),
              QByteArray("saved searches of another program"));
}

// One command closes the open input panel and opens the same one again. The frame remembers which
// it closed as pane id plus one, with 0 for the basic panel, so that 0 can also mean that nothing
// special is remembered.
TEST_F(FrameSearchTest, SmartSearchCyclesThroughTheInputPanels)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    DockingPaneManager* m = f->GetDockingPaneManager();
    ASSERT_EQ(inputs(*f), QList<int>{1105});
    EXPECT_TRUE(state(*f, ID_VIEW_SMART_SEARCH).checked);

    // The basic panel goes and comes back.
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_TRUE(inputs(*f).isEmpty());
    EXPECT_FALSE(state(*f, ID_VIEW_SMART_SEARCH).checked);
    // 0 sends the next press to the basic panel.
    EXPECT_EQ(f->GetHiddenInputPanel(), 0);
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_EQ(inputs(*f), QList<int>{1105});

    // Only the feed panel open: it goes, and the next press selects it again.
    m->showPane(pane(*f, 4));
    // The panes are switched through the manager and not by the command, so the frame has to find
    // out by itself which panel is open.
    m->closePane(pane(*f, 1105));
    shelltest::settle();
    ASSERT_EQ(inputs(*f), QList<int>{4});
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_TRUE(inputs(*f).isEmpty());
    // The feed panel has id 4, so 5 is remembered.
    EXPECT_EQ(f->GetHiddenInputPanel(), 5);
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_EQ(inputs(*f), QList<int>{4});
    // Once used, the memory is cleared; otherwise a later press could bring back a panel the user
    // has since left.
    EXPECT_EQ(f->GetHiddenInputPanel(), 0);

    // News and blog panels are remembered the same way.
    for (int id : {2, 3}) {
        // Each round expects the feed panel to be open at its start, which is why the last two
        // lines of the loop restore that state.
        m->closePane(pane(*f, 4));
        m->showPane(pane(*f, id));
        shelltest::settle();
        run(*f, ID_VIEW_SMART_SEARCH);
        // Panel 2 is remembered as 3 and panel 3 as 4.
        EXPECT_EQ(f->GetHiddenInputPanel(), id + 1);
        run(*f, ID_VIEW_SMART_SEARCH);
        EXPECT_EQ(inputs(*f), QList<int>{id});
        m->closePane(pane(*f, id));
        m->showPane(pane(*f, 4));
    }
}

TEST_F(FrameSearchTest, BasicPanelBringsTheRelatedSearchesWhenTheRequestAsks)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    // Closed by hand first, so that finding it open later can only come from the command.
    f->GetDockingPaneManager()->closePane(pane(*f, 5));
    // The search request's related-pane flag decides.
    search::GetSearchRequest().m_bRelatedPaneOpen = 0;
    // Two presses make one full round: the first closes the basic panel and the second brings it
    // back, and only the return looks at the flag.
    run(*f, ID_VIEW_SMART_SEARCH);
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_FALSE(pane(*f, 1105)->isClosed());
    EXPECT_TRUE(pane(*f, 5)->isClosed());

    // The request is shared by the whole program, so the frame sees the change without being told.
    search::GetSearchRequest().m_bRelatedPaneOpen = 1;
    run(*f, ID_VIEW_SMART_SEARCH);
    run(*f, ID_VIEW_SMART_SEARCH);
    EXPECT_FALSE(pane(*f, 1105)->isClosed());
    EXPECT_FALSE(pane(*f, 5)->isClosed());
}

// The related searches belong to the basic panel, so their command is dead while that panel is
// closed.
TEST_F(FrameSearchTest, TryOthersIsEnabledOnlyWithTheBasicPanel)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    EXPECT_TRUE(state(*f, ID_VIEW_TRY_OTHERS).enabled);
    // The first state is read rather than assumed, so the test holds for either default of the
    // layout.
    const bool relatedOpen = !pane(*f, 5)->isClosed();
    EXPECT_EQ(state(*f, ID_VIEW_TRY_OTHERS).checked, relatedOpen);
    run(*f, ID_VIEW_TRY_OTHERS);
    // A toggle: a pane that was open has to be closed now, so isClosed() must equal the old open
    // state.
    EXPECT_EQ(pane(*f, 5)->isClosed(), relatedOpen);
    EXPECT_EQ(state(*f, ID_VIEW_TRY_OTHERS).checked, !relatedOpen);

    run(*f, ID_VIEW_SMART_SEARCH); // the basic panel goes
    ASSERT_TRUE(pane(*f, 1105)->isClosed());
    EXPECT_FALSE(state(*f, ID_VIEW_TRY_OTHERS).enabled);
    // Closing the basic panel may have changed this pane as well, so its state is taken again
    // before the refused command.
    const bool now = pane(*f, 5)->isClosed();
    run(*f, ID_VIEW_TRY_OTHERS); // refused while disabled
    EXPECT_EQ(pane(*f, 5)->isClosed(), now);

    // The other pane toggles.
    for (int id : {32794, 32792, 32811}) {
        // These toggles are checked only for a change, as their first states differ with the
        // layout.
        const CommandState before = state(*f, id);
        run(*f, id);
        EXPECT_NE(state(*f, id).checked, before.checked) << id;
    }
    EXPECT_FALSE(state(*f, ID_TOOLBAR_SEARCH_TOOLS).enabled);
}

// A reset normally brings up the basic panel. When another input panel was in front, that one has
// to stay and the basic one has to make way.
TEST_F(FrameSearchTest, LayoutResetBringsBackTheInputPanelThatWasInFront)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    DockingPaneManager* m = f->GetDockingPaneManager();
    m->showPane(pane(*f, 2));
    shelltest::settle();
    ASSERT_TRUE(pane(*f, 2)->isSelected());
    // Full window is switched on first so that the reset has something to undo, both in the frame
    // and in the setting.
    run(*f, ID_TOGGLE_FULL_WINDOW);
    ASSERT_TRUE(f->IsBrowserFullWindow());

    f->ResetLayout(LayoutManager::PANE_MODE_STANDARD);
    shelltest::settle();
    EXPECT_FALSE(f->IsBrowserFullWindow());
    EXPECT_EQ(int(core::settings().general.SCHWebViewMax), 0);
    EXPECT_TRUE(pane(*f, 2)->isSelected());
    EXPECT_TRUE(pane(*f, 1105)->isClosed());
    // The related searches go with the basic panel, so they stay closed when another panel is
    // kept.
    EXPECT_TRUE(pane(*f, 5)->isClosed());
    EXPECT_FALSE(state(*f, ID_VIEW_TRY_OTHERS).enabled);
    // Counted since the frame was made, so the single message also shows that switching to full
    // window sent none.
    EXPECT_EQ(mainWindow->count(WM_RECALC_COMMAND_BARS), 1);
}

TEST_F(FrameSearchTest, SelectedTextFromAPageGoesIntoTheOpenInputPanels)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    searchviews::SearchWorkspace* ws = f->GetWorkspace();
    ASSERT_NE(ws, nullptr);
    DockingPaneManager* m = f->GetDockingPaneManager();
    shell::CComboInput* advanced = ws->AdvancedPanel()->WordField(167);
    // The advanced panel is not open at first. Its old words are there to show that they are
    // cleared when another panel takes over the search.
    advanced->setEditText(QStringLiteral("old words"));
    // The closed news panel is the opposite case: its text is not touched.
    ws->NewsPanel()->SetQueryText(QStringLiteral("closed panel keeps this"));

    // What the browser pane does with a selection when its frame gives no handler of its own.
    EXPECT_TRUE(newsviews::RunSmartSearch(QStringLiteral("harbour pier")));
    // The web panel is the open one, so it takes the text. The advanced panel is emptied, because
    // old words left there would mix with the new query.
    EXPECT_EQ(ws->WebPanel()->QueryText(), QStringLiteral("harbour pier"));
    EXPECT_EQ(advanced->currentText(), QString());
    EXPECT_EQ(ws->NewsPanel()->QueryText(), QStringLiteral("closed panel keeps this"));

    // The news and advanced panels open, the web panel closed: the advanced one takes the text
    // and the web panel's query goes.
    m->showPane(pane(*f, 2));
    m->showPane(pane(*f, 1106));
    m->closePane(pane(*f, 1105));
    shelltest::settle();
    // The text goes only to open panels, so the layout is confirmed before the result is judged.
    ASSERT_TRUE(ws->IsPaneOpen(2) && ws->IsPaneOpen(1106) && !ws->IsPaneOpen(1105));
    EXPECT_TRUE(newsviews::RunSmartSearch(QStringLiteral("tide")));
    EXPECT_EQ(ws->NewsPanel()->QueryText(), QStringLiteral("tide"));
    EXPECT_EQ(advanced->currentText(), QStringLiteral("tide"));
    // The roles are swapped now: the advanced panel holds the query and the closed web panel is
    // emptied.
    EXPECT_EQ(ws->WebPanel()->QueryText(), QString());
    // Text of blanks alone is no query, and false tells the caller that nothing was started.
    EXPECT_FALSE(newsviews::RunSmartSearch(QStringLiteral("   ")));

    // Once the frame is gone the command reaches nothing.
    f.reset();
    // The result is left unchecked; the call only has to stay away from the destroyed panels.
    newsviews::RunSmartSearch(QStringLiteral("after"));
    // The sink is program-wide, so it is emptied for the tests that follow.
    newsviews::SetSmartSearchSink({});
}

TEST_F(FrameSearchTest, TheBrowserPaneHighlightsTheResultTabsQueries)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    searchviews::SearchWorkspace* ws = f->GetWorkspace();
    searchviews::CViewSearchReports* reports = ws->Reports();
    newsviews::CViewWebBrowser* browser = f->GetBrowserPane();
    EXPECT_EQ(browser->GetSearchKeywords(), QString());
    // The pane is not told about the new query; it has to find it in the front tab's model when
    // asked.
    reports->MainReport()->Model().SetQuery(QStringLiteral("harbour"));
    EXPECT_EQ(browser->GetSearchKeywords(), QStringLiteral("harbour"));
    // A word-filter tab in front: its own query is empty, so the first tab's query and its words.
    searchviews::CViewSearchReport* second = reports->NewSecondaryTab();
    second->Model().AddFilterWord(QStringLiteral("pier"));
    second->Model().AddFilterWord(QStringLiteral("tide"));
    // The tab just added is the last one, so its index is the count less one.
    reports->Tabs()->setCurrentIndex(reports->TabCount() - 1);
    ASSERT_EQ(reports->SelectedReport(), second);
    // "harbour" from the first tab, then "pier" and "tide" in the order they were added, separated
    // by single blanks.
    EXPECT_EQ(browser->GetSearchKeywords(), QStringLiteral("harbour pier tide"));
}

TEST_F(FrameSearchTest, CloseResultTabClosesTheSelectedResultTabButNeverTheSearchItself)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    searchviews::CViewSearchReports* reports = f->GetWorkspace()->Reports();
    reports->MainReport()->Model().SetQuery(QStringLiteral("harbour"));
    reports->NewSecondaryTab();
    reports->NewSecondaryTab();
    // Later counts are compared with this one, so the test does not depend on how many tabs the
    // frame starts with.
    const int tabs = reports->TabCount();
    // Asks the frame anew each time, since the answer depends on the tab selected at that moment.
    auto enabled = [&] {
        CommandState s;
        EXPECT_TRUE(f->UpdateFrameCommand(ID_CLOSE_RESULT_TAB, s));
        return s.enabled;
    };
    reports->Tabs()->setCurrentIndex(tabs - 1);
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(f->OnFrameCommand(ID_CLOSE_RESULT_TAB));
    EXPECT_EQ(reports->TabCount(), tabs - 1);

    reports->Tabs()->setCurrentIndex(0);
    EXPECT_FALSE(enabled());
    // Sent although the command is disabled, to show that the frame itself refuses and does not
    // rely on a greyed-out button.
    f->OnFrameCommand(ID_CLOSE_RESULT_TAB);
    EXPECT_EQ(reports->TabCount(), tabs - 1);
    EXPECT_EQ(reports->MainReport()->Model().Query(), QStringLiteral("harbour")) << "the search stays";
}

TEST_F(FrameSearchTest, ShareOfAResultWaitsForTheMemberServiceHost)
{
    makeHistory();
    auto f = makeFrame<CFrameSEARCH>();
    QWebEnginePage* page = f->GetBrowserPane()->GetWebView()->Browser()->webPage();
    ASSERT_TRUE(f->GetWorkspace()->Hooks().showSharePage);
    // The address before the call is the yardstick: without a host the pane must not go anywhere.
    const QUrl before = page->requestedUrl();
    f->GetWorkspace()->Hooks().showSharePage(QStringLiteral("mediaType=Link&title=a1"));
    shelltest::settle();
    EXPECT_EQ(page->requestedUrl(), before);

    // A loopback port nobody answers: only where the pane goes matters here.
    newsviews::SetMemberServiceHost([] { return QStringLiteral("127.0.0.1:9"); });
    f->GetWorkspace()->Hooks().showSharePage(QStringLiteral("mediaType=Link&title=a1"));
    // Taken back right after the call, since the host is a program-wide setting. The share page
    // must therefore read it during the call and not later from the event loop.
    newsviews::SetMemberServiceHost({});
    shelltest::settle();
    // The title and media type passed to the hook must not appear in the address. Without a
    // network the pane shows the error page, so the expected value follows the state of the
    // machine.
    const QString expected = core::IsNetworkUp() ? QStringLiteral("https://127.0.0.1:9/share/share.jsp")
                                                 : shell::ErrorPageUrl();
    EXPECT_EQ(page->requestedUrl().toString(), expected);
}

TEST_F(FrameSearchTest, FindWithoutASelectionStartsFromTheCurrentQueryAndItsToggleShowsItsState)
{
    auto f = makeFrame<CFrameSEARCH>();
    // This local name hides the fixture function pane() for the rest of the test.
    newsviews::CViewWebBrowser* pane = f->GetBrowserPane();
    ASSERT_TRUE(pane && pane->GetToolBar());
    search::SearchRequest& request = search::GetSearchRequest();
    // The request outlives the test, so its query is saved here and put back at the end.
    const QString before = request.m_strQuery;
    request.m_strQuery = QStringLiteral("evening tide");
    QAction* find = pane->GetToolBar()->FindControl(newsviews::CViewWebBrowser::ID_FIND);
    ASSERT_TRUE(find && find->isEnabled());
    // Triggered through the toolbar's action, the way a user would do it, so the connection from
    // button to find bar is tested as well.
    find->trigger();
    newsviews::CDialogWebViewFindNext* bar = pane->GetWebView()->FindDialog();
    ASSERT_TRUE(bar && bar->isVisible());
    EXPECT_EQ(bar->FindBox()->text(), QStringLiteral("evening tide"));

    // The toggle's picture follows its state.
    using Bar = newsviews::CDialogWebViewFindNext;
    // Icons can't be compared directly, so they are drawn to images. Both sides are brought to one
    // format, because images that differ in format do not count as equal.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage on = Bar::HighlightPicture(Bar::IDI_HIGHLIGHT_ON).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage off = Bar::HighlightPicture(Bar::IDI_HIGHLIGHT_OFF).toImage().convertToFormat(QImage::Format_ARGB32);
    // Makes sure the two pictures differ at all; otherwise the checks of the toggle below would
    // prove nothing.
    EXPECT_NE(on, off);
    EXPECT_EQ(picture(bar->HighlightToggle()->icon()), on);
    const QString folder = QStringLiteral(ZEMTU_TEST_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    // The saved pictures are for looking at; whether saving worked does not affect the result.
    bar->grab().save(folder + QStringLiteral("/find_bar_search_seed.png"));
    bar->HighlightToggle()->click();
    EXPECT_FALSE(bar->IsHighlightOn());
    EXPECT_EQ(picture(bar->HighlightToggle()->icon()), off);
    bar->grab().save(folder + QStringLiteral("/find_bar_highlight_off.png"));
    bar->close();
    request.m_strQuery = before;
}
