/*
 * Checks the text filter on stored news items, for one channel and for a folder tree. Rows are
 * written with the fixture's plain SQL helpers, the filter runs on a channel or folder object, and
 * the test reads the list it fills. The return value tells whether the search could run, not
 * whether something matched, so the two are checked apart.
 */
#include "tests/news/news_fixture.h"

using namespace newstest;
namespace RSSDB = news::RSSDB;

namespace {

class NewsFilter : public NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        c = insertChannel("c", 1);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
    }
    // Whether a single stored item with this title and description passes the filter.
    bool passes(const QString& text, const QString& title, const QString& desc)
    {
        // Rows of earlier cases would add to the list, and the size test below counts on one
        // stored row at most.
        exec("DELETE FROM RSSNews");
        Item item;
        item.title = title;
        item.desc = desc;
        insertNews(c, item);
        RSSNewsList list;
        EXPECT_TRUE(RSSDB::FilterNews(root->LookupChannel(c), text, list));
        return list.size() == 1;
    }
    int c = 0;
    std::unique_ptr<RSSFolders> root;
};

} // namespace

TEST_F(NewsFilter, WordTestCases)
{
    // For "art" the neighbours decide: "(art)" and "art," match, "art2" and "art_deco" do not, and
    // a Chinese character beside the word does no harm. The rows with "50%" and "a_c" show that %
    // and _ stand for themselves: as LIKE wildcards they would accept "up 500 today" and "abc".
    struct Case {
        const char* text;
        const char* title;
        const char* desc;
        bool accepted;
    } cases[] = {
        {"art", "Modern Art", "", true},
        {"art", "Start the party", "", false},
        {"art", "art, and more", "", true},
        {"art", "(art)", "", true},
        {"art", "art2", "", false},
        {"art", "art_deco", "", false},
        {"art", "\tart", "", false},
        {"art", "nothing here", "<b>art</b>", true},
        {"art", "nothing here", "<a title=\"art\">link</a>", false},
        {"art", "Start", "<a title=\"art\">link</a>", true},
        {"r&d", "news from r&d today", "", true},
        {"art", "中art here", "", true},
        {"艺术", "现代艺术展", "", true},
        {"50%", "up 50% today", "", true},
        {"50%", "up 500 today", "", false},
        {"a_c", "abc", "", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(passes(QString::fromUtf8(k.text), QString::fromUtf8(k.title), QString::fromUtf8(k.desc)), k.accepted)
            << k.text << " in \"" << k.title << "\" / \"" << k.desc << "\"";
    }
}

TEST_F(NewsFilter, AcceptedItemsAreCompleteCopies)
{
    Item item;
    item.title = "Modern Art";
    item.guid = "g";
    const int n = insertNews(c, item);
    RSSNewsList list;
    // "ART" finds "Modern Art", so case is ignored.
    ASSERT_TRUE(RSSDB::FilterNews(root->LookupChannel(c), "ART", list));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().id, n);
    EXPECT_EQ(list.front().source, "c");
    EXPECT_TRUE(list.front().Guid().isEmpty()); // not read by the filter
    EXPECT_FALSE(RSSDB::FilterNews(root->LookupChannel(c), QString(), list));
}

TEST_F(NewsFilter, FolderFilterWalksChannelsThenChildFolders)
{
    const int f = root->AddNewFolder("F");
    RSSFolders* folder = root->LookupFolder(f);
    const int inner = folder->AddNewChannel("inner", "http://inner/", QString());
    Item a;
    a.title = "art one";
    insertNews(c, a);
    a.title = "art two";
    a.link = "http://x/2";
    insertNews(inner, a);
    RSSNewsList list;
    ASSERT_TRUE(root->FilterNews("art", list));
    // The root's own channel comes first here, then folder F. A whole-tree LoadNews lists child
    // folders first.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).title, "art one");
    EXPECT_EQ(list.at(1).title, "art two");

    RSSFolders empty(false);
    RSSNewsList none;
    core::SQLiteConnection db;
    ASSERT_TRUE(db.Open(rssDb()));
    EXPECT_TRUE(RSSDB::FilterChildNodes(db, &empty, "art", none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(NewsFilter, AFailingSelectionIsReportedNotAnEmptyResult)
{
    // Without the table the SELECT itself fails, which must answer false and raise the fatal flag.
    ASSERT_EQ(exec("DROP TABLE RSSNews"), SQLITE_OK);
    RSSNewsList list;
    EXPECT_FALSE(RSSDB::FilterNews(root->LookupChannel(c), "art", list));
    EXPECT_FALSE(root->FilterNews("art", list));
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
}
