// Adding a fetched feed's items to a channel: duplicates by guid or link, one transaction, the
// channel's times and counts, and a rolled-back batch that changes nothing.
#include "core/db_thread.h"
#include "core/file_helpers.h"
#include "core/sqlite_connection.h"
#include "news/store_support.h"
#include "news/feed_channel.h"
#include "news/filter_controller.h"
#include "news/rss_db_add_items.h"
#include "tests/core/task_test_support.h"
#include "tests/news/news_fixture.h"

using namespace newstest;
using news::FeedChannel;
using news::FeedItem;
namespace RSSDB = news::RSSDB;

namespace {

class AddItems : public NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        c = insertChannel("chan", 1);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        channel = root->LookupChannel(c);
        ASSERT_TRUE(channel);
    }
    void TearDown() override
    {
        root.reset();
        NewsStoreTest::TearDown();
    }

    FeedItem* add(const QString& title, const QString& link, const QString& guid = QString(), qint64 date = 1000)
    {
        auto item = std::make_unique<FeedItem>();
        item->title = title;
        item->link = link;
        item->guid = guid;
        item->date = date;
        item->author = QStringLiteral("au");
        item->commentsCount = 3;
        FeedItem* raw = item.get();
        feed.AppendItem(std::move(item));
        return raw;
    }
    // A second channel, "other", with the tree made again to hold it.
    RSSChannels* otherChannel(int& id)
    {
        id = insertChannel("other", 1);
        root = RSSFolders::Create();
        if (!root)
            return nullptr;
        channel = root->LookupChannel(c);
        return channel ? root->LookupChannel(id) : nullptr;
    }
    // The feed's items into `into`, as the refresh's shared transaction stores them.
    bool addShared(RSSNewsList& out, RSSChannels* into)
    {
        core::SharedTransaction tx;
        return news::store::BeginSharedStores(tx) && RSSDB::AddNewsList(out, feed.FirstItem(), into) && tx.Commit();
    }
    // The same call with the statements of several rows refused (more values than the
    // connection takes), so its rows go in one by one, as the oracle of the grouped ones: a
    // group's last single row, if any, still goes in a statement of its own.
    bool addRowByRow(RSSNewsList& out, RSSChannels* into)
    {
        core::KeptConnections kept;
        {
            core::SQLiteConnection db;
            if (!news::store::OpenQuiet(db, core::RssDbPath()))
                return false;
            sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 21); // one row takes 11
        }
        return RSSDB::AddNewsList(out, feed.FirstItem(), into);
    }
    QStringList titles(const RSSNewsList& list) const
    {
        QStringList out;
        for (const RSSNews& n : list)
            out << n.title;
        return out;
    }

    int c = 0;
    std::unique_ptr<RSSFolders> root;
    RSSChannels* channel = nullptr;
    FeedChannel feed;
};

} // namespace

TEST_F(AddItems, StoresNewItemsOnceInFeedOrder)
{
    Item known;
    known.title = "known";
    known.link = "http://x/known";
    known.guid = "gk";
    insertNews(c, known);
    add("no link", "", "g0");
    add("a", "http://x/a", "", 2000);
    add("a again", "http://x/a");              // same link, no guid: stored once
    add("g1", "http://x/g1", "guid1", 3000);
    add("g1 again", "http://x/other", "guid1"); // same guid: stored once
    add("known guid", "http://x/new-link", "gk"); // guid decides: known
    add("known link", "http://x/known", "fresh");  // new guid, stored again
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    RSSNewsList out;
    ASSERT_TRUE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
    EXPECT_EQ(titles(out), (QStringList{"a", "g1", "known link"}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c)), 4);
    EXPECT_EQ(q(QStringLiteral("SELECT news_author, news_comments_cnt, news_isRead, news_isPreload, news_guid, news_lastUpdateTime "
                               "FROM RSSNews WHERE news_title='g1'")),
              "au|3|0|0|guid1|3000");
    const RSSNews& a = out.front();
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(a.source, "chan");
    EXPECT_EQ(a.channel, channel);
    EXPECT_EQ(a.storeKind, news::RSS_STORE_NEWS);
    EXPECT_GE(a.createTime, before);
    EXPECT_EQ(channel->lastNewsTime, 3000);
    EXPECT_EQ(channel->totalCount.load(), 4);
    EXPECT_GE(channel->lastUpdateTime, before);
}

// A channel's first refresh tells duplicates from the batch itself, without a lookup per item:
// the same items as for a channel that already holds an unrelated one, whatever other channels hold.
TEST_F(AddItems, AnEmptyChannelKeepsTheSameDuplicateRules)
{
    const int other = insertChannel("other", 1);
    Item elsewhere;
    elsewhere.title = "elsewhere";
    elsewhere.link = "http://x/g1";
    elsewhere.guid = "guid1";
    insertNews(other, elsewhere);
    // Also with the items' texts made ahead, as the refresh's fetchers make them: the batch's
    // keys then come from those bytes.
    for (const auto& [holdsOne, made] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(QStringLiteral("%1, texts %2").arg(holdsOne ? "channel holds an item" : "empty channel",
                                                         made ? "made ahead" : "as read").toStdString());
        exec(QStringLiteral("DELETE FROM RSSNews WHERE news_channelid=%1").arg(c));
        if (holdsOne)
            insertNews(c, "unrelated");
        feed.ClearItems();
        add("a", "http://x/a");
        add("a again", "http://x/a");               // same link, no guid
        add("g1", "http://x/g1", "guid1");           // held by another channel only
        add("g1 again", "http://x/other", "guid1");  // same guid
        add("g1's link", "http://x/g1");             // no guid: the link of a stored item
        add("g2", "http://x/g1", "guid2");           // new guid, same link: stored
        add("g2 again", "http://x/a", "guid2");
        const QString wide = QString::fromUtf8("guid-\xc3\xa9-\xe2\x82\xac");
        add("wide", QString::fromUtf8("http://x/\xc3\xa9"), wide);
        add("wide again", "http://x/w2", wide);                       // same guid beyond ASCII
        add("wide link", QString::fromUtf8("http://x/\xc3\xa9"));      // its link, no guid
        const QString lone = QString(QChar(0xd800)) + "g";
        add("lone", "http://x/l", lone);                               // kept as UTF-16 when made
        add("lone again", "http://x/l2", lone);
        if (made) {
            for (FeedItem* item = feed.FirstItem(); item; item = item->Next()) {
                item->MakeRecordTexts();
                item->MakeRecord(); // the duplicates' records stay untaken
            }
        }
        RSSNewsList out;
        ASSERT_TRUE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
        EXPECT_EQ(titles(out), (QStringList{"a", "g1", "g2", "wide", "lone"}));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c)), holdsOne ? 6 : 5);
        // Offered again, nothing is new either way.
        RSSNewsList again;
        ASSERT_TRUE(RSSDB::AddNewsList(again, feed.FirstItem(), channel));
        EXPECT_TRUE(again.isEmpty());
    }
}

// Rows go in statements of several, in the refresh's shared transaction and outside it: the
// same values, of the same types, as the insert of one row writes, for every kind of text.
TEST_F(AddItems, TheSharedCommitStoresTheSameRows)
{
    int other = 0;
    RSSChannels* second = otherChannel(other);
    ASSERT_TRUE(second);
    auto fill = [this] {
        feed.ClearItems();
        add("plain", "http://x/1", "g1", 1234);
        add(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb0"), "http://x/2", "", -5);
        FeedItem* odd = add(QString(QChar(0xd800)) + "lone", "http://x/3", "g3", 0);
        odd->description = QStringLiteral("<p>desc</p>");
        odd->subject = QStringLiteral("subj");
        odd->commentsLink = QStringLiteral("http://x/3#c");
        FeedItem* wide = add("", "http://x/4", QString::fromUtf8("g\xc3\xa9"));
        wide->author = QString::fromUtf8("\xe2\x82\xac") + QChar(0xdc00);
        wide->subject = QString::fromUtf8("s\xc3\xa9");
        wide->commentsLink = QString::fromUtf8("http://x/\xc3\xa9");
    };
    fill();
    RSSNewsList plain;
    ASSERT_TRUE(addRowByRow(plain, channel));
    fill();
    RSSNewsList shared;
    ASSERT_TRUE(addShared(shared, second));
    ASSERT_EQ(plain.size(), 4);
    ASSERT_EQ(shared.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(shared[i].id, plain[i].id);
    const QString columns = QStringLiteral(
        "quote(news_title), quote(news_htmlURL), quote(news_lastUpdateTime), typeof(news_createTime), quote(news_desc), "
        "typeof(news_channelid), news_isRead, news_isPreload, quote(news_guid), quote(news_author), quote(news_subject), "
        "quote(news_comments_link), quote(news_comments_cnt)");
    const QString rowsOf = QStringLiteral("SELECT group_concat(r, '/') FROM (SELECT %1 AS r FROM RSSNews WHERE "
                                          "news_channelid=%2 ORDER BY news_id)");
    const QString expected = q(rowsOf.arg(columns.split(", ").join(" || '|' || ")).arg(c));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(q(rowsOf.arg(columns.split(", ").join(" || '|' || ")).arg(other)), expected);
    // And the ordinary call's own statements of several, beside no shared transaction.
    int third = 0;
    RSSChannels* own = otherChannel(third);
    ASSERT_TRUE(own);
    fill();
    RSSNewsList grouped;
    ASSERT_TRUE(RSSDB::AddNewsList(grouped, feed.FirstItem(), own));
    ASSERT_EQ(grouped.size(), 4);
    EXPECT_EQ(q(rowsOf.arg(columns.split(", ").join(" || '|' || ")).arg(third)), expected);
    // And with the texts made ahead on the fetcher's thread, bound from those bytes.
    int fourth = 0;
    RSSChannels* made = otherChannel(fourth);
    ASSERT_TRUE(made);
    fill();
    for (FeedItem* item = feed.FirstItem(); item; item = item->Next())
        item->MakeRecordTexts();
    RSSNewsList fromMade;
    ASSERT_TRUE(addShared(fromMade, made));
    ASSERT_EQ(fromMade.size(), 4);
    EXPECT_EQ(q(rowsOf.arg(columns.split(", ").join(" || '|' || ")).arg(fourth)), expected);
    // And with the items' records made there too: the store takes them, the same rows and
    // records either way.
    int fifth = 0;
    RSSChannels* recorded = otherChannel(fifth);
    ASSERT_TRUE(recorded);
    fill();
    for (FeedItem* item = feed.FirstItem(); item; item = item->Next()) {
        item->MakeRecordTexts();
        item->MakeRecord();
    }
    RSSNewsList fromRecords;
    ASSERT_TRUE(addShared(fromRecords, recorded));
    ASSERT_EQ(fromRecords.size(), 4);
    EXPECT_EQ(q(rowsOf.arg(columns.split(", ").join(" || '|' || ")).arg(fifth)), expected);
    for (FeedItem* item = feed.FirstItem(); item; item = item->Next())
        EXPECT_FALSE(item->recordMade); // each stored item's record was taken
    const auto fields = [](const RSSNews& n) {
        return QStringList{n.title, n.link, n.description, n.Guid(), n.Author(), n.Subject(), n.CommentsLink(),
                           QString::number(n.CommentsCount()), QString::number(n.updateTime),
                           QString::number(n.storeKind), QString::number(n.isRead), QString::number(n.isPreload),
                           QString::number(n.HasExtras())};
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fields(fromRecords[i]), fields(fromMade[i])) << i;
        EXPECT_EQ(fromRecords[i].channel, recorded);
        EXPECT_EQ(QString(fromRecords[i].source), recorded->title);
        EXPECT_GT(fromRecords[i].id, fromMade[i].id);
    }
}

TEST_F(AddItems, NothingNewWritesNothing)
{
    insertNews(c, "a");
    add("a", "http://example.com/a");
    add("no link", "");
    channel->lastUpdateTime = 77;
    RSSNewsList out;
    // Read-only files: a write transaction would fail, the first pass only reads.
    makeFilesReadOnly();
    ASSERT_TRUE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(channel->lastUpdateTime, 77);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 1);
}

TEST_F(AddItems, NoItemsNeedsNoDatabase)
{
    QFile::remove(rssDb());
    RSSNewsList out;
    EXPECT_TRUE(RSSDB::AddNewsList(out, nullptr, channel));
    add("a", "http://x/a");
    EXPECT_FALSE(RSSDB::AddNewsList(out, feed.FirstItem(), channel)); // answers, never throws
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
}

TEST_F(AddItems, ARolledBackBatchChangesNothingAndIsOfferedAgain)
{
    add("first", "http://x/1", "", 5000);
    add("boom", "http://x/2", "", 6000);
    ASSERT_EQ(exec("CREATE TRIGGER refuse BEFORE INSERT ON RSSNews WHEN NEW.news_title='boom' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    channel->lastNewsTime = 100;
    RSSNewsList out;
    EXPECT_FALSE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    EXPECT_EQ(channel->lastNewsTime, 100); // memory follows only a commit
    EXPECT_EQ(rssStatus(), core::DBSTATUS_STATEMENT_FAILED);

    // The next refresh still finds both items new.
    ASSERT_EQ(exec("DROP TRIGGER refuse;"), SQLITE_OK);
    news::CRSSFilterController filter(feed, *channel);
    feed.pubDate = channel->pubDate;
    EXPECT_EQ(filter.Execute(), 0);
    EXPECT_EQ(feed.ItemCount(), 2);
    ASSERT_TRUE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
    EXPECT_EQ(titles(out), (QStringList{"first", "boom"}));
    EXPECT_EQ(channel->lastNewsTime, 6000);
}

namespace {

class AddItemsOperation : public AddItems {
protected:
    void SetUp() override
    {
        AddItems::SetUp();
        core::setDialogHost(&host);
        news::RegisterAddNewsItemsOperation();
        ASSERT_TRUE(core::CDbThread::Start());
    }
    void TearDown() override
    {
        core::CDbThread::Quit();
        EXPECT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
        core::UnregisterDbOperation(core::DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS);
        core::PostTaskAgentMessage(core::TaskAgentMessage::WM_TASK_SHUTDOWN);
        EXPECT_TRUE(core::WaitTaskAgentEnded(std::chrono::seconds(20)));
        core::setDialogHost(nullptr);
        AddItems::TearDown();
    }
    tasktest::ScriptedDialogHost host;
};

} // namespace

TEST_F(AddItemsOperation, TheHandlerRecountsAndWritesTheChannelRow)
{
    insertNews(c, "old");
    add("a", "http://x/a", "", 4000);
    news::RssAddNewsItemsRecord record;
    record.channel = channel;
    record.firstItem = feed.FirstItem();
    ASSERT_EQ(core::CDbThread::DoDbAction(core::DbOperation::WM_DB_RSS_CHANNEL_ADD_NEWS_ITEMS, &record), 1);
    EXPECT_TRUE(record.result);
    ASSERT_EQ(record.list.size(), 1);
    EXPECT_EQ(channel->totalCount.load(), 2);
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt, channel_lastPNewsTime FROM RSSChannel WHERE channel_id=%1").arg(c)), "2|4000");
}

// Rows go in statements of several: duplicates across a statement's bounds, in the feed and in
// the store, are told apart as one by one, and every record gets its own row's id, in the
// shared transaction and outside it.
TEST_F(AddItems, GroupedRowsAreTheItemsTheOrdinaryPathStores)
{
    int other = 0;
    RSSChannels* second = otherChannel(other);
    ASSERT_TRUE(second);
    for (int holder : {c, other}) {
        Item known;
        known.title = "known";
        known.link = "http://x/known";
        known.guid = "gk";
        insertNews(holder, known);
    }
    const auto fill = [this] {
        feed.ClearItems();
        for (int i = 0; i < 45; ++i) {
            const QString n = QString::number(i);
            if (i == 20)
                add("known guid", "http://x/k2", "gk"); // held by the store
            else if (i == 34)
                add("dup link", "http://x/2"); // item 2's link, a statement before
            else if (i == 38)
                add("dup pending", "http://x/36"); // item 36's link, in the same statement
            else if (i == 40)
                add("dup guid", "http://x/d", "guid31"); // item 31's guid
            else
                add("t" + n, "http://x/" + n, i % 3 ? "guid" + n : QString(), 1000 + i);
        }
    };
    fill();
    RSSNewsList plain;
    ASSERT_TRUE(addRowByRow(plain, channel));
    EXPECT_EQ(plain.size(), 41);
    const auto expectGrouped = [&](const RSSNewsList& grouped, RSSChannels* into, int id) {
        EXPECT_EQ(titles(grouped), titles(plain));
        for (const RSSNews& n : grouped)
            EXPECT_EQ(q(QStringLiteral("SELECT news_title FROM RSSNews WHERE news_id=%1 AND news_channelid=%2").arg(n.id).arg(id)),
                      n.title.toString());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(id)), 42);
        EXPECT_EQ(into->totalCount.load(), 42);
    };
    fill();
    RSSNewsList shared;
    ASSERT_TRUE(addShared(shared, second));
    expectGrouped(shared, second, other);
    int third = 0;
    RSSChannels* own = otherChannel(third);
    ASSERT_TRUE(own);
    Item known;
    known.title = "known";
    known.link = "http://x/known";
    known.guid = "gk";
    insertNews(third, known);
    fill();
    RSSNewsList grouped;
    ASSERT_TRUE(RSSDB::AddNewsList(grouped, feed.FirstItem(), own));
    expectGrouped(grouped, own, third);
}

// A statement of several rows that cannot even be prepared (here: more values than the
// connection allows) writes nothing: every row of its group goes in the ordinary way.
TEST_F(AddItems, AGroupThatCannotBePreparedGoesInRowByRow)
{
    for (int i = 0; i < 40; ++i)
        add("t" + QString::number(i), "http://x/" + QString::number(i));
    core::SharedTransaction tx;
    ASSERT_TRUE(news::store::BeginSharedStores(tx));
    {
        core::SQLiteConnection db;
        ASSERT_TRUE(news::store::OpenQuiet(db, core::RssDbPath()));
        ASSERT_TRUE(db.isShared());
        sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 100); // 32 and 16 rows need more
    }
    RSSNewsList out;
    ASSERT_TRUE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
    ASSERT_TRUE(tx.Commit());
    ASSERT_EQ(out.size(), 40);
    for (const RSSNews& n : out)
        EXPECT_EQ(q(QStringLiteral("SELECT news_title FROM RSSNews WHERE news_id=%1").arg(n.id)), n.title.toString());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c)), 40);
}

// An index whose leaves hold a copy of an items page: the quick check passes, the first row
// that the index must take fails as damage. The failed store is logged, the file is marked for
// the next start's repair and the user is told once, whether the items go in their own
// transaction or in the refresh's shared one.
TEST_F(AddItems, DamageMetByGroupedRowsIsLoggedMarkedAndToldOnce)
{
    struct Case {
        const char* name;
        bool shared;
    } cases[] = {{"own transaction", false}, {"shared transaction", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        core::ForgetDbFaults();
        core::ClearDamageMark(rssDb());
        QFile::remove(logPath());
        ASSERT_EQ(exec("DELETE FROM RSSNews; DROP INDEX IF EXISTS idx_rss_news_htmlURL; "
                       "CREATE INDEX idx_rss_news_htmlURL ON RSSNews(news_htmlURL);"),
                  SQLITE_OK);
        int other = 0;
        RSSChannels* holder = otherChannel(other);
        ASSERT_TRUE(holder);
        // Another channel's items fill the index; the refreshed channel holds none, so nothing
        // is looked up before the insert.
        ASSERT_EQ(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                                      "INSERT INTO RSSNews(news_title, news_htmlURL, news_createTime, news_desc, "
                                      "news_channelid, news_isRead, news_isPreload) SELECT 'old ' || i, "
                                      "'http://x/' || i || '/' || hex(randomblob(40)), i, '', %1, 0, 0 FROM n;")
                           .arg(other)),
                  SQLITE_OK);
        // The last leaf of the link index, where the new links ("http://x/~...") belong.
        ASSERT_GT(count("SELECT COUNT(*) FROM dbstat WHERE name='idx_rss_news_htmlURL' AND pagetype='leaf'"), 1);
        const int indexLeaf =
            count("SELECT pageno FROM dbstat WHERE name='idx_rss_news_htmlURL' AND pagetype='leaf' ORDER BY path DESC LIMIT 1");
        const int itemsLeaf = count("SELECT pageno FROM dbstat WHERE name='RSSNews' AND pagetype='leaf' LIMIT 1");
        ASSERT_GT(indexLeaf, 0);
        ASSERT_GT(itemsLeaf, 0);
        ASSERT_TRUE(dbtest::copyPageOver(rssDb(), itemsLeaf, indexLeaf));
        ASSERT_EQ(q("PRAGMA quick_check;"), "ok");
        resetFlags();

        feed.ClearItems();
        for (int i = 0; i < 40; ++i)
            add("new " + QString::number(i), "http://x/~new" + QString::number(i));
        RSSNewsList out;
        EXPECT_FALSE(k.shared ? addShared(out, channel) : RSSDB::AddNewsList(out, feed.FirstItem(), channel));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RSSNews WHERE news_channelid=%1").arg(c)), 0);
        EXPECT_TRUE(logText().contains(rssDb())) << dbtest::str(logText());
        EXPECT_TRUE(logText().contains("INSERT OR FAIL INTO RSSNews")) << dbtest::str(logText());
        EXPECT_TRUE(core::IsMarkedDamaged(rssDb()));
        EXPECT_TRUE(core::TakeDbNotice().contains(core::InsertLineBreaks(rssDb()).left(20)));
        // A second refresh into the same file tells nothing new.
        feed.ClearItems();
        add("again", "http://x/~again0");
        add("again 1", "http://x/~again1");
        EXPECT_FALSE(RSSDB::AddNewsList(out, feed.FirstItem(), channel));
        EXPECT_FALSE(core::HasPendingDbNotice());
    }
}
