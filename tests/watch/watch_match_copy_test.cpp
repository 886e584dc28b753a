// New items into the watches they match, and a watch filled from the stored news with the pages
// of its preloaded items.
#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/sqlite_connection.h"
#include "news/rss_channels.h"
#include "news/store_support.h"
#include "tests/watch/watch_fixture.h"
#include "watch/watch_keyword_matcher.h"

#include <QFile>

using namespace watchtest;
using watch::RSSWatch;
using watch::WatchChannels;
#include <sys/stat.h>

namespace WatchDB = watch::WatchDB;

namespace {

class WatchMatching : public WatchStoreTest {
protected:
    void SetUp() override
    {
        WatchStoreTest::SetUp();
        channel.id = 3;
        channel.title = QStringLiteral("Feed");
        watch::SetWatchRoot(&root);
    }
    news::RSSNews item(const QString& link, const QString& title, const QString& desc = QString()) const
    {
        news::RSSNews n;
        n.link = link;
        n.title = title;
        n.description = desc;
        n.channel = const_cast<news::RSSChannels*>(&channel);
        return n;
    }
    // Stored items "Art 0".."Art <count-1>" of links http://x/<i>, ids from 100.
    news::RSSNewsList storedArtItems(int count) const
    {
        news::RSSNewsList items;
        for (int i = 0; i < count; ++i) {
            news::RSSNews n = item(QStringLiteral("http://x/%1").arg(i), QStringLiteral("Art %1").arg(i), QString());
            n.storeKind = news::RSS_STORE_NEWS;
            n.id = 100 + i;
            n.createTime = 1700000100;
            items << n;
        }
        return items;
    }
    WatchChannels* stored(const QString& keywordText, const QStringList& keywords)
    {
        return addToRoot(root, insertWatch(keywordText, keywords), keywords);
    }

    news::RSSChannels channel;
    RSSWatch root;
};

} // namespace

TEST_F(WatchMatching, EachCopyIsReportedOnceWithItsWatch)
{
    WatchChannels* art = stored("art;music;", {"art", "music"});
    WatchChannels* city = stored("city;", {"city"});
    WatchChannels* none = stored("zzz;", {"zzz"});
    WatchChannels* markup = stored("img;", {"img"});

    news::RSSNewsList items;
    items << item("http://x/1", "Art and music", "<img src=\"a.jpg\">") // two keywords of one watch: one copy
          << item("http://x/2", "Party in the city", "<p>smart</p>")
          << item("http://x/3", "City art", "")
          << item("", "art without a link", "");
    news::RSSNewsList result;
    std::vector<watch::WatchPtr> grown;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, result, city, &grown), 1);
    ASSERT_EQ(result.size(), 4);
    QStringList seen;
    for (const news::RSSNews& r : result) {
        EXPECT_EQ(r.storeKind, news::RSS_STORE_WATCH);
        EXPECT_GT(r.id, 0);
        seen << QStringLiteral("%1:%2").arg(r.watch->id).arg(r.link);
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("%1:http://x/1").arg(art->id), QStringLiteral("%1:http://x/3").arg(art->id),
                                 QStringLiteral("%1:http://x/2").arg(city->id), QStringLiteral("%1:http://x/3").arg(city->id)}));
    EXPECT_EQ(result[2].watch, city); // the shown watch's own node
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_EQ(art->totalCount.load(), 2);
    EXPECT_EQ(none->totalCount.load(), 0);
    EXPECT_EQ(markup->totalCount.load(), 0); // markup never matches
    EXPECT_EQ(q("SELECT COUNT(*) FROM WatchNews WHERE source_channel_id=3 AND source_channel_title='Feed'"), "4");

    // The same items again: every link is known, nothing is stored or reported.
    news::RSSNewsList again;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, again, nullptr), 1);
    EXPECT_TRUE(again.isEmpty());
}

// Asked for the list's rows, a call stores the same copies and hands back each as the news
// list's row takes it: the full record's row fields, without its other texts.
TEST_F(WatchMatching, CopiesAsListRowsHoldTheRowsFields)
{
    WatchChannels* art = stored("art;", {"art"});
    WatchChannels* city = stored("city;", {"city"});
    const auto batch = [this](const QString& prefix) {
        news::RSSNewsList items;
        items << item(prefix + "1", "Art in the city", "<p>one</p>") << item(prefix + "2", "City", "two")
              << item(prefix + "3", "art", "");
        items[0].isRead = true;
        items[1].updateTime = 1234;
        items[0].source = QStringLiteral("Feed");
        for (int i = 0; i < items.size(); ++i)
            items[i].createTime = 500 + i;
        return items;
    };
    const news::RSSNewsList fullItems = batch("http://x/f");
    const news::RSSNewsList rowItems = batch("http://x/r");
    news::RSSNewsList full;
    news::RSSNewsList rows;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(fullItems, full, city), 1);
    ASSERT_EQ(WatchDB::AddMatchingNewsList(rowItems, rows, city, nullptr, nullptr, /*listRows*/ true), 1);
    ASSERT_EQ(rows.size(), 4);
    ASSERT_EQ(full.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const news::RSSNews& f = full[i];
        const news::RSSNews& r = rows[i];
        EXPECT_EQ(r.watch, f.watch) << i;
        EXPECT_EQ(r.channel, f.channel);
        EXPECT_EQ(r.storeKind, news::RSS_STORE_WATCH);
        EXPECT_GT(r.id, f.id);
        EXPECT_EQ(QString(r.title), QString(f.title));
        EXPECT_EQ(QString(r.source), QString(f.source));
        EXPECT_EQ(r.updateTime, f.updateTime);
        EXPECT_EQ(r.createTime, f.createTime);
        EXPECT_EQ(r.isRead, f.isRead);
        EXPECT_EQ(r.isPreload, f.isPreload);
        EXPECT_TRUE(r.link.isNull());
        EXPECT_TRUE(r.description.isNull());
        EXPECT_FALSE(r.HasExtras());
    }
    EXPECT_EQ(rows[2].watch, city); // the shown watch's own node
    EXPECT_EQ(art->totalCount.load(), 4);
    EXPECT_EQ(city->totalCount.load(), 4);
    // The rows stored are whole.
    EXPECT_EQ(q("SELECT news_desc FROM WatchNews WHERE news_htmlURL='http://x/r1' ORDER BY news_id LIMIT 1"),
              "<p>one</p>");
}

TEST_F(WatchMatching, ACallsCopiesCountsAndRowsCommitTogether)
{
    WatchChannels* art = stored("art;", {"art"});
    WatchChannels* city = stored("city;", {"city"});
    const auto tcnt = [this](const WatchChannels* w) {
        return count(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(w->id));
    };

    news::RSSNewsList items;
    items << item("http://x/1", "Art") << item("http://x/1", "Art again") // one link, one copy
          << item("http://x/2", "City art");
    news::RSSNewsList result;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, result, nullptr), 1);
    EXPECT_EQ(result.size(), 3);
    EXPECT_EQ(art->totalCount.load(), 2);
    EXPECT_EQ(city->totalCount.load(), 1);
    EXPECT_EQ(tcnt(art), 2); // the rows carry the counts of the copies they committed with
    EXPECT_EQ(tcnt(city), 1);

    // A later call adds to the counts it found.
    news::RSSNewsList more;
    more << item("http://x/3", "art");
    result.clear();
    ASSERT_EQ(WatchDB::AddMatchingNewsList(more, result, nullptr), 1);
    EXPECT_EQ(art->totalCount.load(), 3);
    EXPECT_EQ(tcnt(art), 3);

    // A refused copy is skipped; the call goes on with the others.
    ASSERT_EQ(exec("CREATE TRIGGER refuse BEFORE INSERT ON WatchNews WHEN NEW.news_htmlURL='http://x/4' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    news::RSSNewsList some;
    some << item("http://x/4", "art") << item("http://x/5", "art");
    result.clear();
    ASSERT_EQ(WatchDB::AddMatchingNewsList(some, result, nullptr), 1);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].link, "http://x/5");
    EXPECT_EQ(art->totalCount.load(), 4);
    EXPECT_EQ(tcnt(art), 4);

    // A failure that ends the transaction takes the whole call: no copy, count or row moved.
    ASSERT_EQ(exec("DROP TRIGGER refuse;"), SQLITE_OK);
    ASSERT_EQ(exec("CREATE TRIGGER undo BEFORE INSERT ON WatchNews WHEN NEW.news_htmlURL='http://x/7' "
                   "BEGIN SELECT RAISE(ROLLBACK, 'undone'); END;"),
              SQLITE_OK);
    news::RSSNewsList lost;
    lost << item("http://x/6", "art") << item("http://x/7", "city art");
    result.clear();
    EXPECT_EQ(WatchDB::AddMatchingNewsList(lost, result, nullptr), 0);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(art->totalCount.load(), 4);
    EXPECT_EQ(city->totalCount.load(), 1);
    EXPECT_EQ(tcnt(art), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews WHERE news_htmlURL='http://x/6'"), 0);
}

TEST_F(WatchMatching, NothingToMatchAnswersOne)
{
    news::RSSNewsList result;
    EXPECT_EQ(WatchDB::AddMatchingNewsList({}, result, nullptr), 1);
    news::RSSNewsList items;
    items << item("http://x/1", "art");
    EXPECT_EQ(WatchDB::AddMatchingNewsList(items, result, nullptr), 1); // no watches
    watch::SetWatchRoot(nullptr);
    stored("art;", {"art"});
    EXPECT_EQ(WatchDB::AddMatchingNewsList(items, result, nullptr), 1); // no root
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(WatchMatching, OneItemGoesIntoEveryWatchWithItsPage)
{
    WatchChannels* a = stored("art;", {"art"});
    WatchChannels* b = stored("fair;", {"fair"});
    stored("zzz;", {"zzz"});
    news::RSSNews n = item("http://x/1", "Art fair");
    int flag = 0;
    ASSERT_EQ(WatchDB::AddMatchingNewsWithFiles(&n, nullptr, 4, "page", "htm", &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(n.watch, b); // the last watch that stored it
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 2);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM WatchFile"), "2");
    EXPECT_EQ(a->totalCount.load(), 1);

    int untouched = 0;
    news::RSSNews again = item("http://x/1", "Art fair");
    ASSERT_EQ(WatchDB::AddMatchingNews(&again, nullptr, &untouched), 1);
    EXPECT_EQ(untouched, 0);
    news::RSSNews noLink = item("", "Art");
    EXPECT_EQ(WatchDB::AddMatchingNews(&noLink, nullptr, &untouched), 0);
    EXPECT_EQ(WatchDB::AddMatchingNews(nullptr, nullptr, &untouched), 0);
}

TEST_F(WatchMatching, ANewWatchFillsFromStoredNewsWithPages)
{
    const int art = insertNews(3, "Art fair", "", "http://n/1", 1);
    insertNewsPage(art, "61626364", "htm");
    insertNews(3, "Smart phones", "", "http://n/2");                     // LIKE finds it; the rule does not
    insertNews(3, "Links", "<a href=\"http://art.example/\">x</a>", "http://n/3"); // only inside a tag
    const int noPage = insertNews(3, "Art without a page", "", "http://n/4", 1);
    insertNews(3, "art and ART", "", "http://n/5");                      // two keywords, one copy
    insertNews(3, "Its art", "", "http://n/6");

    WatchChannels* w = WatchDB::AddWatch(&root, {"art", "ART"});
    ASSERT_TRUE(w);
    EXPECT_EQ(q("SELECT channel_title FROM WatchChannel"), "art;ART;");
    EXPECT_EQ(q(QStringLiteral("SELECT news_htmlURL FROM WatchNews WHERE news_channelid=%1 ORDER BY news_htmlURL").arg(w->id)),
              "http://n/1\nhttp://n/4\nhttp://n/5\nhttp://n/6");
    EXPECT_EQ(w->totalCount.load(), 4);
    const QString copyOfArt = q("SELECT news_id FROM WatchNews WHERE news_htmlURL='http://n/1'");
    EXPECT_EQ(qp("SELECT news_id || ':' || hex(file_content) || ':' || file_type FROM WatchFile"), copyOfArt + ":61626364:htm");
    EXPECT_EQ(q("SELECT news_isPreload FROM WatchNews WHERE news_htmlURL='http://n/4'"), "1");
    (void)noPage;

    // A refill after new keywords adds only what is missing; the old items stay.
    insertNews(3, "Music night", "", "http://n/7");
    w->ReplaceKeywords({"music"});
    ASSERT_EQ(WatchDB::ImportRssNews(w), 1);
    EXPECT_EQ(w->totalCount.load(), 5);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM WatchFile"), "1");
}

TEST_F(WatchMatching, AFailedFillLeavesNeitherWatchNorCopiesNorPages)
{
    const int art = insertNews(3, "Art fair", "", "http://n/1", 1);
    insertNewsPage(art);
    insertNews(3, "Art two", "", "http://n/2", 1);
    // The second copy is refused: the watch, its first copy and every page are gone with it.
    ASSERT_EQ(exec("CREATE TRIGGER refuse BEFORE INSERT ON WatchNews WHEN NEW.news_htmlURL='http://n/2' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    EXPECT_EQ(WatchDB::AddWatch(&root, {"art"}), nullptr);
    EXPECT_EQ(root.Count(), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchChannel"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM WatchNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM WatchFile"), "0");

    // Without RSS.db nothing can fill a watch: it is not added.
    ASSERT_EQ(exec("DROP TRIGGER refuse;"), SQLITE_OK);
    ASSERT_TRUE(QFile::remove(core::RssDbPath()));
    EXPECT_EQ(WatchDB::AddWatch(&root, {"art"}), nullptr);
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

// The refresh matches a feed before its items are stored; what it matched serves only the
// watches still in the root with the keywords it saw. A watch deleted since gets no copy (its
// rows are gone and nothing would purge one), and one added or given other keywords since is
// matched by the store.
TEST_F(WatchMatching, EarlierMatchesServeOnlyTheWatchesAsTheyStillAre)
{
    WatchChannels* art = stored("art;", {"art"});
    const int goneId = stored("city;", {"city"})->id;
    WatchChannels* edited = stored("zzz;", {"zzz"});
    news::RSSNewsList items;
    items << item("http://x/1", "City art") << item("http://x/2", "Music in the city");

    auto walk = std::make_unique<WatchDB::PrematchedWatches>();
    walk->watches = root.Snapshot();
    for (const watch::WatchPtr& w : walk->watches)
        walk->keywords.push_back(w->Keywords());
    walk->matches = watch::MatchItemsToWatches(walk->keywords, items);

    ASSERT_TRUE(WatchDB::DeleteWatch(&root, goneId));
    WatchChannels* added = WatchDB::AddWatch(&root, {"music"});
    ASSERT_TRUE(added);
    edited->ReplaceKeywords({"city"});

    news::RSSNewsList result;
    std::vector<watch::WatchPtr> grown;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, result, nullptr, &grown, walk.get()), 1);
    walk.reset(); // the walk's hold on its watches ends with its step; the result's lives on
    QStringList seen;
    for (const news::RSSNews& r : result)
        seen << QStringLiteral("%1:%2").arg(r.watch->id).arg(r.link);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("%1:http://x/1").arg(art->id), QStringLiteral("%1:http://x/1").arg(edited->id),
                                 QStringLiteral("%1:http://x/2").arg(edited->id),
                                 QStringLiteral("%1:http://x/2").arg(added->id)}));
    EXPECT_EQ(grown.size(), 3u);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(goneId)), 0);
    EXPECT_EQ(added->totalCount.load(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(edited->id)), 2);
}

// A refresh marks how far RSS.db's items had gone before it stores any; one that ends with all
// it stored matched clears the mark, and one that did not leaves it for the next, which first
// matches every item after it (those already copied are known by link).
TEST_F(WatchMatching, ItemsLeftUnmatchedAreMatchedByTheNextRefresh)
{
    WatchChannels* art = stored("art;", {"art"});
    const int channelId = insertRow(core::RssDbPath(), "INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                       "channel_xmlURL, channel_parentid, channel_kind) VALUES "
                                                       "('Arts desk', 0, 0, 'http://f/', 1, 0)");
    insertNews(channelId, "Art before", "", "http://n/0");
    const QString mark = WatchDB::PendingMatchMarkPath();
    const auto copies = [this] { return q("SELECT group_concat(news_htmlURL, ' ') FROM (SELECT news_htmlURL FROM WatchNews "
                                          "ORDER BY news_htmlURL)"); };

    // Nested refreshes: the mark stays until the last has ended.
    EXPECT_EQ(WatchDB::BeginRefreshStores(), 0);
    ASSERT_TRUE(QFile::exists(mark));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(mark).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "user-only, as every file of the program";
    EXPECT_EQ(WatchDB::BeginRefreshStores(), 0);
    WatchDB::EndRefreshStores(true);
    EXPECT_TRUE(QFile::exists(mark));
    WatchDB::EndRefreshStores(true);
    EXPECT_FALSE(QFile::exists(mark));

    // Stored, and left: two items without their copies, one with it.
    EXPECT_EQ(WatchDB::BeginRefreshStores(), 0);
    insertNews(channelId, "Art one", "", "http://n/1");
    insertNews(channelId, "Weather", "", "http://n/2");
    insertNews(channelId, "Pop art", "", "http://n/3");
    news::RSSNewsList one;
    one << item("http://n/3", "Pop art");
    news::RSSNewsList result;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(one, result, nullptr), 1);
    insertNews(channelId, "Art four", "", "http://n/4");
    WatchDB::EndRefreshStores(false);
    ASSERT_TRUE(QFile::exists(mark));

    EXPECT_EQ(WatchDB::BeginRefreshStores(), 2);
    EXPECT_EQ(copies(), "http://n/1 http://n/3 http://n/4"); // nothing before the mark
    EXPECT_EQ(q("SELECT source_channel_id || ':' || source_channel_title FROM WatchNews WHERE news_htmlURL='http://n/1'"),
              QStringLiteral("%1:Arts desk").arg(channelId));
    EXPECT_EQ(count(QStringLiteral("SELECT channel_tcnt FROM WatchChannel WHERE channel_id=%1").arg(art->id)), 3);
    EXPECT_EQ(art->totalCount.load(), 3);
    WatchDB::EndRefreshStores(true);
    EXPECT_FALSE(QFile::exists(mark));

    // A mark beyond RSS.db's ids (the file made anew since) matches nothing.
    EXPECT_EQ(WatchDB::BeginRefreshStores(), 0);
    WatchDB::EndRefreshStores(false);
    ASSERT_TRUE(QFile::exists(mark));
    {
        QFile file(mark);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("999999");
    }
    EXPECT_EQ(WatchDB::BeginRefreshStores(), 0);
    WatchDB::EndRefreshStores(true);
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(copies(), "http://n/1 http://n/3 http://n/4");
}

// In the refresh's shared transaction the copies are made from the stored rows by SQLite; the
// rows must be those the records give outside it, field for field, and a link the watch holds
// already still gets no second copy.
TEST_F(WatchMatching, CopiesFromStoredRowsEqualCopiesFromRecords)
{
    ASSERT_TRUE(core::CreateRssDb());
    WatchChannels* art = stored("art;", {"art"});
    news::RSSNewsList items;
    // The fourth item repeats the first one's link under another id: one copy of the link.
    for (int i = 1; i <= 4; ++i) {
        news::RSSNews n = item(QStringLiteral("http://x/%1").arg(i == 4 ? 1 : i), QStringLiteral("Art %1").arg(i),
                               i == 2 ? QString() : QStringLiteral("<p>desc %1</p>").arg(i));
        n.storeKind = news::RSS_STORE_NEWS;
        n.updateTime = 1700000000 + i;
        n.createTime = 1700000100;
        n.extras().author = QStringLiteral("author %1").arg(i);
        n.extras().subject = i == 3 ? QString() : QStringLiteral("subject");
        n.extras().commentsLink = QStringLiteral("http://x/%1#c").arg(i);
        n.SetCommentsCount(i);
        ASSERT_EQ(dbtest::rawExec(core::RssDbPath(),
                                  QStringLiteral("INSERT INTO RSSNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, "
                                                 "news_createTime, news_desc, news_channelid, news_isRead, news_isPreload, "
                                                 "news_guid, news_author, news_subject, news_comments_link, news_comments_cnt) "
                                                 "VALUES (%1, '%2', '%3', %4, %5, '%6', 3, 0, 0, '', '%7', '%8', '%9', %10)")
                                      .arg(QString::number(10 + i), n.title, n.link, QString::number(n.updateTime),
                                           QString::number(n.createTime), n.description, n.Author(), n.Subject(),
                                           n.CommentsLink(), QString::number(i))),
                  SQLITE_OK);
        n.id = 10 + i;
        items << n;
    }
    const QString dump = QStringLiteral(
        "SELECT news_title, news_htmlURL, news_lastUpdateTime, typeof(news_lastUpdateTime), news_createTime, "
        "news_desc, news_channelid, news_isRead, news_isPreload, source_channel_id, source_channel_title, news_author, "
        "news_subject, news_comments_cnt, news_comments_link FROM WatchNews ORDER BY news_htmlURL");
    news::RSSNewsList fromRecords;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, fromRecords, nullptr), 1);
    ASSERT_EQ(fromRecords.size(), 3);
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_htmlURL='http://x/1'")), 1);
    const QString recordRows = q(dump);
    ASSERT_EQ(exec(QStringLiteral("DELETE FROM WatchNews WHERE news_htmlURL <> 'http://x/2'")), SQLITE_OK);

    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedStores(shared));
    news::RSSNewsList fromRows;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, fromRows, nullptr), 1);
    ASSERT_TRUE(shared.Commit());
    // The link the watch kept is not copied again.
    ASSERT_EQ(fromRows.size(), 2);
    for (const news::RSSNews& copy : fromRows)
        EXPECT_EQ(q(QStringLiteral("SELECT news_htmlURL FROM WatchNews WHERE news_id=%1").arg(copy.id)), copy.link);
    EXPECT_EQ(q(dump), recordRows);
    EXPECT_GT(art->id, 0);
}

TEST_F(WatchMatching, CopiesBesideTheItemsEqualCopiesFromRecords)
{
    // Two watches, 37 matching items (statements of 32, 4 and 1 rows), texts of every kind, a
    // link twice in the call and one the first watch holds already.
    WatchChannels* art = stored("art;", {"art"});
    WatchChannels* odd = stored("odd;", {"odd"});
    const QString held = QStringLiteral("http://x/held");
    news::RSSNewsList items;
    for (int i = 0; i < 37; ++i) {
        const QString link = i == 36 ? QStringLiteral("http://x/3") : i == 5 ? held : QStringLiteral("http://x/%1").arg(i);
        QString title = QStringLiteral("Art %1%2").arg(i).arg(i % 2 ? QStringLiteral(" odd") : QString());
        if (i == 7)
            title += QStringLiteral(" 中文 ü");
        if (i == 8)
            title += QChar(0xD800); // not valid UTF-16: kept as it is
        news::RSSNews n = item(link, title, i % 3 == 0 ? QString() : QStringLiteral("<p>desc %1</p>").arg(i));
        n.storeKind = news::RSS_STORE_NEWS;
        n.id = 100 + i;
        n.updateTime = 1700000000 + i;
        n.createTime = 1700000100;
        n.extras().author = i == 9 ? QString() : QStringLiteral("author %1").arg(i);
        n.SetCommentsCount(i);
        items << n;
    }
    const QString dump = QStringLiteral(
        "SELECT news_title, news_htmlURL, news_lastUpdateTime, typeof(news_lastUpdateTime), news_createTime, "
        "typeof(news_createTime), news_desc, news_channelid, typeof(news_channelid), news_isRead, news_isPreload, "
        "source_channel_id, typeof(source_channel_id), source_channel_title, news_author, news_subject, "
        "news_comments_cnt, typeof(news_comments_cnt), news_comments_link FROM WatchNews "
        "ORDER BY news_htmlURL, news_channelid");
    const auto holdOne = [&] {
        ASSERT_EQ(exec(QStringLiteral("DELETE FROM WatchNews")), SQLITE_OK);
        ASSERT_EQ(exec(QStringLiteral("INSERT INTO WatchNews(news_title, news_htmlURL, news_createTime, news_channelid, "
                                      "news_isRead, news_isPreload, source_channel_id, source_channel_title) "
                                      "VALUES ('kept', '%1', 1, %2, 0, 0, 3, 'Feed')")
                           .arg(held)
                           .arg(art->id)),
                  SQLITE_OK);
    };

    holdOne();
    news::RSSNewsList fromRecords;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, fromRecords, nullptr), 1);
    const QString recordRows = q(dump);

    holdOne();
    WatchDB::ForgetCountedWatches(); // the rows went behind the counts' back
    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedWatchStore(shared));
    news::RSSNewsList beside;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, beside, nullptr), 1);
    ASSERT_TRUE(shared.Commit());

    EXPECT_EQ(q(dump), recordRows);
    // 36 links for "art" less the one it held, 18 odd ones for "odd".
    EXPECT_EQ(fromRecords.size(), 35 + 18);
    ASSERT_EQ(beside.size(), fromRecords.size());
    for (const news::RSSNews& copy : beside) {
        EXPECT_EQ(q(QStringLiteral("SELECT news_htmlURL || ' ' || news_channelid FROM WatchNews WHERE news_id=%1").arg(copy.id)),
                  copy.link.toString() + QLatin1Char(' ') + QString::number(copy.watch->id));
    }
    EXPECT_EQ(art->totalCount.load(), 36);
    EXPECT_EQ(odd->totalCount.load(), 18);
}

// A statement of several copies that stops part-way keeps the rows before the failed one: the
// worker's transaction, whose calls take no savepoint each, then goes back whole, so none is
// left twice or without its count, and the items wait for the next refresh's catch-up.
TEST_F(WatchMatching, ACopyStatementStoppedPartWayTakesTheWholeWindowBack)
{
    WatchChannels* art = stored("art;", {"art"});
    news::RSSNewsList items = storedArtItems(40);
    ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON WatchNews WHEN NEW.news_title='Art 20' "
                                  "BEGIN SELECT RAISE(FAIL, 'refused'); END;")),
              SQLITE_OK);
    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedWatchStore(shared));
    news::RSSNewsList copies;
    EXPECT_EQ(WatchDB::AddMatchingNewsList(items, copies, nullptr), 0);
    EXPECT_TRUE(shared.Lost());
    EXPECT_FALSE(shared.Commit());
    EXPECT_TRUE(copies.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews")), 0);
    EXPECT_EQ(art->totalCount.load(), 0);
}

// In the worker's transaction a call that finds every link held already writes nothing and
// leaves the transaction as it was: the copies of the calls before it commit.
TEST_F(WatchMatching, ACallWithNothingNewLeavesTheWorkersWindowWhole)
{
    WatchChannels* art = stored("art;", {"art"});
    news::RSSNewsList items = storedArtItems(3);
    core::SharedTransaction shared;
    ASSERT_TRUE(news::store::BeginSharedWatchStore(shared));
    news::RSSNewsList first, again;
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, first, nullptr), 1);
    ASSERT_EQ(WatchDB::AddMatchingNewsList(items, again, nullptr), 1);
    EXPECT_EQ(first.size(), 3);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_FALSE(shared.Lost());
    ASSERT_TRUE(shared.Commit());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WatchNews")), 3);
    EXPECT_EQ(art->totalCount.load(), 3);
}
