// The watch store's items and pages: inserting with the duplicate rule, listing, reading,
// filtering, deleting items before their pages, and extracting a page into the temporary folder.
#include "news/rss_channels.h"
#include "tests/watch/watch_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
namespace WatchDB = watch::WatchDB;

namespace {

// Runs the store's item and page calls on real files and checks their results from several sides:
// the return value, the rows read by direct SQL, the in-memory watch and the status words. The
// fixture holds one source channel and one root, and registers the root with the store before the
// test body runs. A test usually inserts a watch row, adds a watch with the same id to the root,
// and then calls the store, so that links and counts in the model can be compared with the file.
// Pages go from StoreFile into their own database and out again as temporary files.
class WatchItems : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        channel.id = 7;
        channel.title = QStringLiteral("Source");
        watch::SetWatchRoot(&root);
    }

    news::RSSNews item(const QString& link, const QString& title = QStringLiteral("t"), qint64 updated = 1000) const
    {
        // The default description and author both contain a single quote, so every insert made
        // from this item also shows that the texts reach the table unchanged.
        news::RSSNews n;
        n.link = link;
        n.title = title;
        n.description = QStringLiteral("d 'quoted'");
        n.updateTime = updated;
        n.extras().author = QStringLiteral("it's me");
        // This method is const, so the address of the member is a pointer to const, which the
        // field does not take. The fixture object itself is not const, so the cast is valid. The
        // item must not outlive the fixture.
        n.channel = const_cast<news::RSSChannels*>(&channel);
        return n;
    }

    static int mode(const QString& path)
    {
        struct stat st {};
        // A path that cannot be examined gives -1, which no permission value can equal, so a
        // missing file fails the comparison too.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

    news::RSSChannels channel;
    RSSWatch root;
};

} // namespace

TEST_F(WatchItems, InsertKeepsOneCopyPerLinkInEachWatch)
{
    const int a = insertWatch("a;", {"a"});
    const int b = insertWatch("b;", {"b"});
    // Only watch a gets a model object. The later insert into b shows that a watch row without one
    // in the root still takes items.
    WatchChannels* wa = addToRoot(root, a, {"a"});

    news::RSSNews n = item(QStringLiteral("http://x/1'"));
    // Starting at -1, a value the store is not expected to give, makes it visible when the call
    // leaves the counter untouched.
    int inserted = -1;
    ASSERT_EQ(WatchDB::InsertNews(inserted, &n, a, &channel), 1);
    EXPECT_EQ(inserted, 1);
    EXPECT_GT(n.id, 0);
    EXPECT_EQ(n.watch, wa);
    EXPECT_EQ(n.storeKind, news::RSS_STORE_WATCH);
    EXPECT_EQ(wa->totalCount.load(), 1);
    // In SQLite, joining with || gives NULL as soon as one part is NULL, so this one comparison
    // checks that all four columns were filled.
    EXPECT_EQ(q(QStringLiteral("SELECT source_channel_id || '|' || source_channel_title || '|' || news_author || '|' || news_desc "
                               "FROM WatchNews WHERE news_id=%1").arg(n.id)),
              "7|Source|it's me|d 'quoted'");

    news::RSSNews again = item(QStringLiteral("http://x/1'"));
    // A duplicate link is a success that adds nothing: the call answers 1 and only the counter,
    // now 0, tells it from a real insert.
    ASSERT_EQ(WatchDB::InsertNews(inserted, &again, a, &channel), 1);
    EXPECT_EQ(inserted, 0);
    ASSERT_EQ(WatchDB::InsertNews(inserted, &again, b, &channel), 1); // another watch takes it
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 2);
}

TEST_F(WatchItems, InsertRefusesBadInputBeforeItOpensAnything)
{
    const int a = insertWatch("a;", {"a"});
    int inserted = -1;
    news::RSSNews noLink = item(QString());
    news::RSSNews ok = item(QStringLiteral("http://x/1"));
    EXPECT_EQ(WatchDB::InsertNews(inserted, &noLink, a, &channel), 0);
    EXPECT_EQ(WatchDB::InsertNews(inserted, &ok, 0, &channel), 0);
    EXPECT_EQ(WatchDB::InsertNews(inserted, nullptr, a, &channel), 0);
    EXPECT_EQ(WatchDB::InsertNews(inserted, &ok, a, nullptr), 0);
    // The counter began at -1, so the 0 shows that it is set even when the call is refused.
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);
}

TEST_F(WatchItems, ARefusedWriteLeavesFileAndModelAsTheyWere)
{
    const int a = insertWatch("a;", {"a"});
    WatchChannels* wa = addToRoot(root, a, {"a"});
    // Five matches neither the empty table nor a fresh count, so both a reset to 0 and a stray
    // increment to 6 would be noticed.
    wa->totalCount = 5;
    makeFilesReadOnly();
    news::RSSNews n = item(QStringLiteral("http://x/1"));
    int inserted = -1;
    EXPECT_EQ(WatchDB::InsertNews(inserted, &n, a, &channel), 0);
    EXPECT_EQ(n.id, 0);
    EXPECT_EQ(wa->totalCount.load(), 5);
    EXPECT_EQ(WatchDB::StoreFile(4, 3, "abcd", "htm"), 0);
    EXPECT_EQ(WatchDB::SetNewsPreload(1, 1), 0);
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM WatchFile"), "0");
}

TEST_F(WatchItems, ListingIsNewestFirstWithTiesByIdAndALimit)
{
    const int a = insertWatch("a;", {"a"});
    WatchChannels* wa = addToRoot(root, a, {"a"});
    int inserted = 0;
    for (int i = 0; i < 25; ++i) {
        // The 25 items share five times, 1000 to 1004, five items each. The list must therefore
        // start with n4, n9 and n14, which all have 1004 and follow each other by rising id.
        news::RSSNews n = item(QStringLiteral("http://x/%1").arg(i), QStringLiteral("n%1").arg(i), 1000 + (i % 5));
        ASSERT_EQ(WatchDB::InsertNews(inserted, &n, a, &channel), 1);
    }
    news::RSSNewsList all;
    // A limit of 0 means no limit: all 25 items come back, while the limit of 20 below cuts the
    // list.
    ASSERT_EQ(WatchDB::LoadNews(wa, all, 0), 1);
    ASSERT_EQ(all.size(), 25);
    for (int i = 1; i < all.size(); ++i) {
        // Checking neighbours is enough, because an order that holds for each adjacent pair holds
        // for the whole list.
        ASSERT_TRUE(all[i - 1].updateTime > all[i].updateTime ||
                    (all[i - 1].updateTime == all[i].updateTime && all[i - 1].id < all[i].id));
    }
    EXPECT_EQ(all.front().watch, wa);
    EXPECT_EQ(all.front().source, "Source");
    news::RSSNewsList some;
    ASSERT_EQ(WatchDB::LoadNews(wa, some, 20), 1);
    EXPECT_EQ(some.size(), 20);
    EXPECT_EQ(WatchDB::LoadNews(nullptr, some, 0), 0);
}

TEST_F(WatchItems, ReadingOneItemFillsEveryFieldAndLeavesAMissingOneAlone)
{
    const int a = insertWatch("a;", {"a"});
    WatchChannels* wa = addToRoot(root, a, {"a"});
    news::RSSNews n = item(QStringLiteral("http://x/1"));
    n.extras().subject = QStringLiteral("subj");
    n.SetCommentsCount(3);
    int inserted = 0;
    ASSERT_EQ(WatchDB::InsertNews(inserted, &n, a, &channel), 1);

    news::RSSNews read;
    // Only the id is passed in, so the link to wa has to be found through the registered root.
    ASSERT_EQ(WatchDB::LoadNewsDetail(n.id, read), 1);
    EXPECT_EQ(read.id, n.id);
    EXPECT_EQ(read.watch, wa);
    EXPECT_EQ(read.Author(), "it's me");
    EXPECT_EQ(read.Subject(), "subj");
    EXPECT_EQ(read.CommentsCount(), 3);
    EXPECT_EQ(read.storeKind, news::RSS_STORE_WATCH);

    news::RSSNews none;
    none.title = QStringLiteral("kept");
    // An id with no row also answers 1 and leaves the object as it was. A caller must look at the
    // object, not at the result, to learn whether the item exists.
    EXPECT_EQ(WatchDB::LoadNewsDetail(n.id + 100, none), 1);
    EXPECT_EQ(none.title, "kept");
    EXPECT_EQ(WatchDB::LoadNewsDetail(0, none), 0);
}

TEST_F(WatchItems, TheFilterFindsWholeWordsOutsideMarkup)
{
    const int a = insertWatch("a;", {"a"});
    const int b = insertWatch("b;", {"b"});
    WatchChannels* wa = addToRoot(root, a, {"a"});
    addToRoot(root, b, {"b"});
    auto add = [&](int w, const QString& link, const QString& title, const QString& desc) {
        news::RSSNews n = item(link, title);
        n.description = desc;
        int inserted = 0;
        // A fatal assertion leaves only this lambda, not the test, so a failed insert is reported
        // and the lines after the call still run.
        ASSERT_EQ(WatchDB::InsertNews(inserted, &n, w, &channel), 1);
    };
    add(a, "http://x/1", "Google IPO", "");
    add(a, "http://x/2", "tipoff", "");
    add(a, "http://x/3", "x", "<a href=\"ipo\">y</a>");
    add(b, "http://x/4", "ipo day", "");
    add(b, "http://x/5", "今日新聞網", "");

    news::RSSNewsList one;
    // Of the three items in watch a, only the first counts: "tipoff" holds the letters inside a
    // longer word, and the third has them only in an attribute.
    ASSERT_EQ(WatchDB::FilterNews(wa, QStringLiteral("ipo"), one), 1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.front().title, "Google IPO");

    news::RSSNewsList all;
    ASSERT_EQ(WatchDB::FilterAllNews(&root, QStringLiteral("IPO"), all), 1);
    // The two are "Google IPO" from watch a and "ipo day" from watch b, so the search spans the
    // watches and ignores ASCII letter case.
    EXPECT_EQ(all.size(), 2);
    news::RSSNewsList cjk;
    ASSERT_EQ(WatchDB::FilterAllNews(&root, QStringLiteral("新聞"), cjk), 1);
    EXPECT_EQ(cjk.size(), 1);
    news::RSSNewsList quoted;
    EXPECT_EQ(WatchDB::FilterAllNews(&root, QStringLiteral("it's"), quoted), 1); // bound, not spliced into SQL

    // With the file gone, the open-failed flag shows how far a call got: it stays 0 when the text
    // is refused first and becomes 1 once an open is tried. The reset clears what earlier steps
    // may have set.
    ASSERT_TRUE(QFile::remove(watchDb()));
    resetFlags();
    EXPECT_EQ(WatchDB::FilterNews(wa, QString(), one), 0); // an empty text fails before the file is looked for
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 0);
    EXPECT_EQ(WatchDB::FilterNews(wa, QStringLiteral("x"), one), 0);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(WatchItems, DeletingRemovesItemsBeforePagesAndAFailureKeepsBoth)
{
    const int a = insertWatch("a;", {"a"});
    const int i1 = insertItem(a, "http://x/1", 0, 1);
    const int i2 = insertItem(a, "http://x/2", 0, 1);
    const int i3 = insertItem(a, "http://x/3", 0, 0);
    insertPage(i1);
    insertPage(i2);

    EXPECT_EQ(WatchDB::DeleteNewsItems({}), 0);
    // A trigger refuses the second deletion: nothing goes, neither items nor pages.
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON WatchNews WHEN OLD.news_id=%1 "
                                  "BEGIN SELECT RAISE(ABORT, 'kept'); END;").arg(i2)),
              SQLITE_OK);
    // i1 alone could be deleted, as the trigger guards only i2. All three rows remaining shows
    // that the ids of one call are deleted together or not at all.
    EXPECT_EQ(WatchDB::DeleteNewsItems({i1, i2}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 3);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM WatchFile"), "2");
    ASSERT_EQ(exec("DROP TRIGGER keep;"), SQLITE_OK);

    // i3 never had a page, and that does not make the call fail.
    EXPECT_EQ(WatchDB::DeleteNewsItems({i1, i3}), 1);
    EXPECT_EQ(q("SELECT news_id FROM WatchNews"), QString::number(i2));
    EXPECT_EQ(qp("SELECT news_id FROM WatchFile"), QString::number(i2));

    // Without WatchFile.db the items still go.
    ASSERT_TRUE(QFile::remove(pagesDb()));
    EXPECT_EQ(WatchDB::DeleteNewsItems({i2}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);
}

TEST_F(WatchItems, FlagsOnlyEverMarkReadAndIgnoreBadIds)
{
    const int a = insertWatch("a;", {"a"});
    const int i1 = insertItem(a, "http://x/1", 1, 0);
    // The item was inserted as already read, and marking it again still counts as success.
    EXPECT_EQ(WatchDB::SetNewsRead(i1), 1);
    EXPECT_EQ(q("SELECT news_isRead FROM WatchNews"), "1");
    EXPECT_EQ(WatchDB::SetNewsRead(0), 0);
    EXPECT_EQ(WatchDB::SetNewsPreload(i1, 1), 1);
    EXPECT_EQ(q("SELECT news_isPreload FROM WatchNews"), "1");
    // Unlike the read mark, the preload flag takes a value and can be cleared again.
    EXPECT_EQ(WatchDB::SetNewsPreload(i1, 0), 1);
    EXPECT_EQ(q("SELECT news_isPreload FROM WatchNews"), "0");
    EXPECT_EQ(WatchDB::SetNewsPreload(-1, 1), 0);
}

TEST_F(WatchItems, PagesAreStoredOnceAndExtractedWholeIntoAPrivateFolder)
{
    // The arguments are length, item id, bytes and type. These four calls each spoil one of them:
    // a zero length, null bytes, a zero id and an empty type. None may leave a row, or the valid
    // store of id 42 that follows would be refused.
    EXPECT_EQ(WatchDB::StoreFile(0, 42, "x", "htm"), 0);
    EXPECT_EQ(WatchDB::StoreFile(4, 42, nullptr, "htm"), 0);
    EXPECT_EQ(WatchDB::StoreFile(4, 0, "abcd", "htm"), 0);
    EXPECT_EQ(WatchDB::StoreFile(4, 42, "abcd", ""), 0);
    ASSERT_EQ(WatchDB::StoreFile(4, 42, "abcd", "htm"), 1);
    EXPECT_EQ(WatchDB::StoreFile(4, 42, "efgh", "htm"), 0); // one page per item
    // The refused second page leaves -100 in the status word; the extraction below must then give
    // the first page's bytes.
    EXPECT_EQ(core::DbStatusWord(core::DbFile::WatchFile).load(), -100);

    QString path;
    ASSERT_EQ(WatchDB::LoadFileToTemp(42, path), 1);
    // The file name is the item id padded with zeros to ten digits, followed by the stored type as
    // its extension.
    EXPECT_EQ(QFileInfo(path).fileName(), "0000000042.htm");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(WatchDB::TempPageFolder()).absoluteFilePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "abcd");
    f.close();
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(mode(WatchDB::TempPageFolder()), 0700);

    // A second extraction reuses the file as it is.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    ASSERT_EQ(WatchDB::LoadFileToTemp(42, path), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "kept");

    QString none;
    EXPECT_EQ(WatchDB::LoadFileToTemp(43, none), 0);
    // A page that is not stored is told apart by -99, and the path stays empty so that no caller
    // opens a wrong file.
    EXPECT_EQ(core::DbStatusWord(core::DbFile::WatchFile).load(), -99);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(WatchDB::LoadFileToTemp(0, none), 0);
}

TEST_F(WatchItems, AStoredTypeCannotLeaveTheTemporaryFolder)
{
    // The row is written by direct SQL so that the type reaches the table exactly as spelled here,
    // without passing through StoreFile.
    ASSERT_EQ(dbtest::rawExec(pagesDb(), "INSERT INTO WatchFile(news_id, file_length, file_content, file_type) "
                                         "VALUES (5, 2, X'6869', '../../evil/sh')"),
              SQLITE_OK);
    QString path;
    ASSERT_EQ(WatchDB::LoadFileToTemp(5, path), 1);
    // Dots and slashes are dropped from the type and the letters stay, so "../../evil/sh" becomes
    // "evilsh" and the path keeps a single file name inside the folder.
    EXPECT_EQ(QFileInfo(path).fileName(), "0000000005.evilsh");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(WatchDB::TempPageFolder()).absoluteFilePath());

    QByteArray content;
    QString type;
    // Reading the page straight from the store gives the same cleaned type, so both ways out of
    // the database agree.
    ASSERT_TRUE(WatchDB::ReadStoredPage(5, content, type));
    EXPECT_EQ(content, "hi");
    EXPECT_EQ(type, "evilsh");
    EXPECT_FALSE(WatchDB::ReadStoredPage(6, content, type));
}

TEST_F(WatchItems, AnUnwritableTemporaryFolderFailsWithStatusMinus98)
{
    ASSERT_EQ(WatchDB::StoreFile(4, 9, "abcd", "htm"), 1);
    // A plain file where the folder should be: nothing can be written into it.
    const QString folder = WatchDB::TempPageFolder();
    // Only the parent is created, which leaves the folder's own name free for the blocking file. A
    // file in its place stops the write even for a user whom permission bits would not stop.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString path;
    EXPECT_EQ(WatchDB::LoadFileToTemp(9, path), 0);
    // The page itself is stored, so -98 stands for the failed write and differs from the -99 of a
    // page that is not there.
    EXPECT_EQ(core::DbStatusWord(core::DbFile::WatchFile).load(), -98);
    EXPECT_TRUE(path.isEmpty());
}
