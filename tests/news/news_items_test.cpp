/*
 * Runs the item functions of the news store against real SQLite files: list loads, counts, adding,
 * deleting, flags, stored pages and descriptions read late. Tests write rows with plain SQL, call
 * the store or the folder tree, and then compare the answer with the rows, the status words and
 * the counts held in memory. The tree knows the channels that were stored when it was created, so
 * a test that adds channels by SQL builds it again. A second fixture swaps the small tree for one
 * with 110000 items.
 */
#include "tests/news/news_fixture.h"

#include "core/db_thread.h"
#include "core/sqlite_execute.h"
#include "core/sqlite_result_set.h"

#include <QDir>

#include <thread>
#include <utility>
#include <vector>

using namespace newstest;
namespace RSSDB = news::RSSDB;

namespace {

class NewsItems : public NewsStoreTest {
protected:
    void SetUp() override
    {
        NewsStoreTest::SetUp();
        c = insertChannel("c", 1);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
        channel = root->LookupChannel(c);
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
    // Points into the tree held by root. Once root is replaced, it has to be looked up again
    // before it is used.
    RSSChannels* channel = nullptr;
};

} // namespace

TEST_F(NewsItems, LoadNewsNewestFirstThenByIdWithAnOptionalLimit)
{
    // The times fall in descending order and the tie at 20 is broken by ascending id, so same1
    // comes before same2.
    insertNews(c, "old", 10);
    insertNews(c, "same1", 20);
    insertNews(c, "same2", 20);
    // This time does not fit in 32 bits; cut to that size it would read back as 705032704.
    insertNews(c, "new", 5'000'000'000LL);
    RSSNewsList list;
    ASSERT_TRUE(RSSDB::LoadNews(channel, list, 0));
    EXPECT_EQ(titles(list), (QStringList{"new", "same1", "same2", "old"}));
    EXPECT_EQ(list.front().updateTime, 5'000'000'000LL);
    EXPECT_EQ(list.front().source, "c");
    EXPECT_EQ(list.front().channel, channel);
    EXPECT_EQ(list.front().storeKind, news::RSS_STORE_NEWS);
    EXPECT_FALSE(list.front().HasExtras()); // a list load keeps its records small

    ASSERT_TRUE(RSSDB::LoadNews(channel, list, 2)); // appended, not emptied
    // Four records from the first load plus two from the limited one. A load that emptied the list
    // first would leave two.
    EXPECT_EQ(list.size(), 6);
    EXPECT_FALSE(RSSDB::LoadNews(nullptr, list, 0));
}

// The list load reads titles and links straight from the rows' UTF-8: every text reads back as
// it was stored, empty ones as empty but not null.
TEST_F(NewsItems, ListLoadsReadTextsAsStored)
{
    const QString titles[] = {QString::fromUtf8("Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"),
                              QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"), QStringLiteral("")};
    // Times 30, 29 and 28 make the newest-first order the same as the array's, so list[i] can be
    // compared with titles[i].
    qint64 update = 30;
    for (const QString& title : titles) {
        Item item;
        item.title = title;
        // The null link is stored as an empty text, and reading it back must give an empty text
        // that is not null.
        item.link = title.isEmpty() ? QString() : QStringLiteral("http://example.com/") + title;
        item.update = update--;
        insertNews(c, item);
    }
    RSSNewsList list;
    ASSERT_TRUE(RSSDB::LoadNews(channel, list, 0));
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].title.toString(), titles[i]);
        EXPECT_EQ(list[i].title.size(), titles[i].size());
        EXPECT_FALSE(list[i].title.isNull());
        EXPECT_FALSE(list[i].link.isNull());
    }
    EXPECT_EQ(list[0].link, QStringLiteral("http://example.com/") + titles[0]);
    // The channel's title is one block that its records share.
    EXPECT_EQ(list[0].source, QStringLiteral("c"));
    EXPECT_TRUE(list[0].source == list[2].source);
}

// A whole-tree load large enough to pack its texts in pools: every text reads back as stored
// (non-ASCII, empty, one too long for a pool), and texts held on, as the list's rows hold
// titles, outlive the list.
TEST_F(NewsItems, ALargeTreeLoadReadsEveryTextAndItsTextsOutliveTheList)
{
    constexpr int kItems = 24'000;
    const int other = insertChannel("d", 1);
    // The ids are set explicitly so that each expected text can be worked out from the id alone.
    // Odd ids go to channel c, even ones to d. Row 9000 gets 20000 characters: the hex form of
    // 10000 zero bytes is 20000 zeros, each replaced by an x.
    ASSERT_EQ(exec(QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                  "INSERT INTO RSSNews(news_id, news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                  "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, news_comments_cnt, "
                  "news_comments_link) SELECT i, CASE WHEN i = 5000 THEN '' WHEN i = 9000 THEN "
                  "replace(hex(zeroblob(10000)), '0', 'x') WHEN i % 7 = 0 THEN 'Caf' || char(233) || ' ' || i "
                  "ELSE 'Title ' || i END, 'http://e.example/' || i, i, i, 'd', CASE WHEN i % 2 = 1 THEN %2 ELSE %3 END, "
                  "0, 0, '', '', '', 0, '' FROM n")
                       .arg(kItems)
                       .arg(c)
                       .arg(other)),
              SQLITE_OK);
    // The counts must be right before the tree is built again, because the new tree is read from
    // these channel rows.
    ASSERT_EQ(exec(QStringLiteral(
                  "UPDATE RSSChannel SET channel_tcnt = (SELECT COUNT(*) FROM RSSNews WHERE news_channelid = channel_id)")),
              SQLITE_OK);
    root = RSSFolders::Create();
    ASSERT_TRUE(root);
    // Mirrors the CASE in the INSERT, with the tests in the same order, so the two have to be
    // changed together.
    auto title = [](int i) {
        if (i == 5000)
            return QStringLiteral("");
        if (i == 9000)
            return QString(20000, QLatin1Char('x'));
        if (i % 7 == 0)
            return QString::fromUtf8("Caf\xc3\xa9 ") + QString::number(i);
        return QStringLiteral("Title ") + QString::number(i);
    };
    auto link = [](int i) { return QStringLiteral("http://e.example/") + QString::number(i); };

    // The figure covers pools beyond this list, so the test compares with the value from before
    // the load instead of with 0.
    const std::size_t heldBefore = news::ItemTextPool::BytesHeld();
    RSSNewsList all;
    ASSERT_TRUE(root->LoadNews(all));
    ASSERT_EQ(all.size(), kItems);
    EXPECT_GT(news::ItemTextPool::BytesHeld(), heldBefore); // the texts are in pools
    // Mismatches are counted, so that a broken load gives one failure and not thousands.
    int wrong = 0;
    for (const RSSNews& n : all) {
        if (n.title.toString() != title(n.id) || n.title.size() != title(n.id).size() || n.title.isNull() ||
            n.link.toString() != link(n.id))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    {
        // This block ends the life of kept and copy before the last check, which needs every text
        // of the load to be gone.
        std::vector<std::pair<int, news::ItemText>> kept;
        // Steps of 997 over 24000 records pick 25 titles, from index 0 to 23928, spread over the
        // whole load.
        for (qsizetype i = 0; i < all.size(); i += 997)
            kept.emplace_back(all[i].id, all[i].title);
        const RSSNews copy = all[123];
        // Destroys the list's records. From here only the kept titles and the copied record hold
        // on to the pools' memory.
        all = RSSNewsList();
        for (const auto& [id, text] : kept)
            EXPECT_EQ(text.toString(), title(id)) << id;
        EXPECT_EQ(copy.title.toString(), title(copy.id));
        EXPECT_EQ(copy.link.toString(), link(copy.id));
    }
    // With the last text, the pools' memory goes.
    EXPECT_EQ(news::ItemTextPool::BytesHeld(), heldBefore);
}

TEST_F(NewsItems, LoadNewsAgainstALockedFileIsAFailureNotAnEmptyList)
{
    insertNews(c, "a");
    // The lock must be taken after the insert, which would itself be shut out by it.
    HeldLock lock(rssDb());
    ASSERT_TRUE(lock.ok());
    RSSNewsList list;
    // An exclusive lock keeps readers out as well.
    EXPECT_FALSE(RSSDB::LoadNews(channel, list, 0));
    EXPECT_EQ(rssStatus(), core::DBSTATUS_STATEMENT_FAILED);
}

// A whole-tree load large enough to be read in parts on several connections: the list is the
// one the channels' own loads make, in tree order (child folders first), also when stored
// counts are wrong in a way that keeps their sum, and inside a caller's transaction, whose
// changes other connections cannot see.
class NewsItemsLargeTree : public NewsItems {
protected:
    void SetUp() override
    {
        NewsItems::SetUp();
        // Folder 1 is the root, which also holds channel c. The tree becomes root, f inside it,
        // and g inside f.
        const int f = insertFolder("f", 1);
        const int g = insertFolder("g", f);
        const int g1 = insertChannel("g1", g), g2 = insertChannel("g2", g);
        const int f1 = insertChannel("f1", f), f2 = insertChannel("f2", f), f3 = insertChannel("f3", f);
        // The order a tree load has to follow: g lies deepest and comes first, then f's own
        // channels, and the root's c last. channelByChannel() walks it, and the test with wrong
        // counts picks its two channels by index.
        order = {g1, g2, f1, f2, f3, c};
        // Uneven channels, times with ties (the id breaks them), flags in patterns.
        ASSERT_EQ(exec(QStringLiteral(
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 110000) "
                      "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, news_desc, "
                      "news_channelid, news_isRead, news_isPreload, news_guid, news_author, news_subject, "
                      "news_comments_cnt, news_comments_link) SELECT 'T' || i, 'http://x/' || i, i % 97, i, 'd', "
                      "CASE WHEN i <= 30000 THEN %1 WHEN i % 5 = 0 THEN %2 WHEN i % 5 = 1 THEN %3 WHEN i % 5 = 2 THEN %4 "
                      "WHEN i % 5 = 3 THEN %5 ELSE %6 END, i % 3 = 0, i % 4 = 0, '', '', '', 0, '' FROM n")
                           .arg(f2)
                           .arg(g1)
                           .arg(g2)
                           .arg(f1)
                           .arg(f3)
                           .arg(c)),
                  SQLITE_OK);
        // Sets f2 to 30000 and the other five channels to 16000 each, 110000 in all. It has to run
        // before Create(), which reads the counts into the tree.
        ASSERT_EQ(exec(QStringLiteral("UPDATE RSSChannel SET channel_tcnt = "
                                      "(SELECT COUNT(*) FROM RSSNews WHERE news_channelid = channel_id)")),
                  SQLITE_OK);
        root = RSSFolders::Create();
        ASSERT_TRUE(root);
    }
    RSSChannels* find(int id) const
    {
        // The levels are asked one after the other: root, then f, then g. This fits only the tree
        // built in SetUp, where each level has one child folder.
        if (RSSChannels* own = root->LookupChannel(id))
            return own;
        RSSFolders* f = root->GetFirstFolder();
        return f->LookupChannel(id) ? f->LookupChannel(id) : f->GetFirstFolder()->LookupChannel(id);
    }
    static QStringList describe(const RSSNewsList& list)
    {
        QStringList out;
        out.reserve(list.size());
        // The flags are packed into one number in which preload counts 1, read 2, deferred 4 and
        // the store kind 8 times its value. A read item with a deferred description thus adds 6,
        // and no two combinations of flags give the same sum.
        for (const RSSNews& n : list)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                       .arg(n.id)
                       .arg(n.title.toString(), n.link.toString())
                       .arg(n.updateTime)
                       .arg(n.createTime)
                       .arg(int(n.isRead) * 2 + int(n.isPreload) + int(n.IsDescriptionDeferred()) * 4 + n.storeKind * 8)
                       .arg(n.channel ? n.channel->id : -1)
                       .arg(n.source.toString())
                       .arg(n.description.isNull());
        return out;
    }
    QStringList channelByChannel() const
    {
        RSSNewsList list;
        for (int id : order) {
            // Each call appends to the same list, so the channels end up one behind the other. A
            // failed load gives an empty answer, which the caller's size check catches.
            if (!RSSDB::LoadNews(find(id), list, 0))
                return {};
        }
        return describe(list);
    }
    std::vector<int> order;
};

TEST_F(NewsItemsLargeTree, LoadsTheListTheChannelsOwnLoadsMake)
{
    const QStringList expected = channelByChannel();
    ASSERT_EQ(expected.size(), 110000);
    struct Case {
        const char* name;
        int off; // added to one channel's stored count, taken from another's
    };
    for (const Case& k : {Case{"stored counts right", 0}, Case{"two counts wrong, their sum right", 7}}) {
        // Only the counts in memory change. With 7, f1 claims 16007 items and f3 15993 while both
        // hold 16000, so the total still matches and cannot reveal the error.
        find(order[2])->totalCount += k.off;
        find(order[4])->totalCount -= k.off;
        RSSNewsList all;
        // This record is missing from the expected list, so the tree load has to replace what the
        // list held. RSSDB::LoadNews for one channel appends instead.
        all.append(RSSNews());
        ASSERT_TRUE(root->LoadNews(all)) << k.name;
        EXPECT_TRUE(describe(all) == expected) << k.name;
        // Puts the counts back so that the next case starts from correct ones.
        find(order[2])->totalCount -= k.off;
        find(order[4])->totalCount += k.off;
    }
}

TEST_F(NewsItemsLargeTree, InsideACallersTransactionTheLoadSeesItsChanges)
{
    core::SharedTransaction shared;
    ASSERT_TRUE(shared.Begin({{rssDb(), QString()}}));
    {
        // One row gone and one come in the same channel: the stored counts still hold.
        core::SQLiteConnection db;
        ASSERT_TRUE(db.Open(rssDb()));
        core::SQLiteResultSet rs;
        ASSERT_TRUE(core::IsSqlSuccess(core::ExecuteSql(db, QStringLiteral("DELETE FROM RSSNews WHERE news_id=1"), rs)));
        ASSERT_TRUE(core::IsSqlSuccess(core::ExecuteSql(
            db, QStringLiteral("UPDATE RSSNews SET news_title='changed' WHERE news_id=2"), rs)));
        // Rows 1 and 3 both belong to f2, as do all ids up to 30000. Copying the channel of row 3
        // therefore makes up for the deleted row 1, and f2 stays at 30000.
        ASSERT_TRUE(core::IsSqlSuccess(core::ExecuteSql(
            db, QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
                               "news_desc, news_channelid, news_isRead, news_isPreload, news_guid, news_author, "
                               "news_subject, news_comments_cnt, news_comments_link) SELECT 'new', '', 1, 1, '', "
                               "news_channelid, 0, 0, '', '', '', 0, '' FROM RSSNews WHERE news_id=3"),
            rs)));
    }
    RSSNewsList all;
    // Nothing is committed yet. A separate connection would still find row 1 and the old title T2,
    // and would not find the new row.
    ASSERT_TRUE(root->LoadNews(all));
    ASSERT_EQ(all.size(), 110000);
    QStringList titles;
    for (const RSSNews& n : all) {
        // The ids SetUp gave end at 110000, so a higher one marks the row added in the
        // transaction. With rows 2 and 3 that makes three titles.
        if (n.id <= 3 || n.id > 110000)
            titles << n.title.toString();
    }
    // The titles come in list order, which depends on channel and time. After sorting, the capital
    // T comes before the small letters.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"T3", "changed", "new"}));
    shared.Rollback();
}

TEST_F(NewsItems, CountsOfAChannel)
{
    Item read;
    read.read = 1;
    read.link = "http://r/";
    insertNews(c, read);
    insertNews(c, "unread");
    EXPECT_EQ(RSSDB::GetNewsCount(channel), 2);
    EXPECT_EQ(RSSDB::GetReadCount(channel), 1);
    // Starting at -1 shows that the call wrote both values. After the failed count further down, t
    // must still hold its earlier 2.
    int r = -1, t = -1;
    ASSERT_TRUE(RSSDB::CountChannelNews(channel, r, t));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t, 2);

    ASSERT_EQ(exec("DROP TABLE RSSNews"), SQLITE_OK);
    EXPECT_EQ(RSSDB::GetNewsCount(channel), -1); // a count that failed is no 0
    EXPECT_FALSE(RSSDB::CountChannelNews(channel, r, t));
    EXPECT_EQ(t, 2);
}

TEST_F(NewsItems, RemoveChannelNewsItemsTakesPagesAndZeroesCountsOnlyOnSuccess)
{
    const int n1 = insertNews(c, "a", 1, 1, 1);
    insertPage(n1);
    insertNews(c, "b");
    // The rows were written past the tree, so the counts in memory are set by hand to give the
    // removal something to reset.
    channel->totalCount = 2;
    channel->readCount = 1;
    EXPECT_EQ(RSSDB::RemoveChannelNewsItems(channel), 2);
    EXPECT_EQ(channel->totalCount, 0);
    EXPECT_EQ(channel->readCount, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");
    EXPECT_EQ(q(QStringLiteral("SELECT channel_tcnt FROM RSSChannel WHERE channel_id=%1").arg(c)), "0");
    EXPECT_EQ(RSSDB::RemoveChannelNewsItems(channel), 0); // nothing left: still a success

    insertNews(c, "c");
    channel->totalCount = 1;
    makeFilesReadOnly();
    EXPECT_EQ(RSSDB::RemoveChannelNewsItems(channel), -1);
    // The row could not be removed, so the count must still include it.
    EXPECT_EQ(channel->totalCount, 1);
}

TEST_F(NewsItems, AddNewsTestsDuplicatesByGuidOrElseByLink)
{
    Item stored;
    stored.guid = "g1";
    stored.link = "http://a/1";
    insertNews(c, stored);
    const int other = insertChannel("other", 1);
    // The tree has to be built again to know the channel "other", and the old channel pointer
    // belongs to the tree that is replaced here.
    root = RSSFolders::Create();
    channel = root->LookupChannel(c);

    RSSNews sameGuid;
    sameGuid.extras().guid = "g1";
    sameGuid.link = "http://a/new";
    // An equal guid is enough for a duplicate, even though the link is new.
    EXPECT_FALSE(RSSDB::AddNews(&sameGuid, c));

    RSSNews sameLink;
    sameLink.link = "http://a/1";
    EXPECT_FALSE(RSSDB::AddNews(&sameLink, c));

    RSSNews newGuidOldLink;
    newGuidOldLink.extras().guid = "g2";
    newGuidOldLink.link = "http://a/1";
    newGuidOldLink.title = "fresh";
    // The reverse case: the link is already stored, but the item has a guid of its own, so only
    // the guid is compared.
    ASSERT_TRUE(RSSDB::AddNews(&newGuidOldLink, c));
    EXPECT_GT(newGuidOldLink.id, 0);
    EXPECT_EQ(newGuidOldLink.channel, channel);
    // Counts the row written by plain SQL as well as the one just added.
    EXPECT_EQ(channel->totalCount, 2);

    RSSNews otherChannel;
    otherChannel.extras().guid = "g1";
    otherChannel.link = "http://a/1";
    // Guid and link both equal a stored item's, but in another channel, and duplicates are looked
    // for within one channel only.
    EXPECT_TRUE(RSSDB::AddNews(&otherChannel, other));
}

TEST_F(NewsItems, AddNewsRefusesBeforeWriting)
{
    RSSNews item;
    item.link = "http://a/";
    EXPECT_FALSE(RSSDB::AddNews(&item, 0));
    // A bad argument is refused without raising the open-failure flag. The missing file further
    // down does raise it.
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 0);
    RSSNews noLink;
    EXPECT_FALSE(RSSDB::AddNews(&noLink, c));
    // A channel that is not in the tree: nothing is stored.
    EXPECT_FALSE(RSSDB::AddNews(&item, 999));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);

    ASSERT_TRUE(QFile::remove(rssDb()));
    EXPECT_FALSE(RSSDB::AddNews(&item, c));
    EXPECT_EQ(core::DbOpenFailedFlag().load(), 1);
    EXPECT_EQ(core::LastDbErrorFile(), rssDb());
}

TEST_F(NewsItems, StoredPagesGoToTheTemporaryFolderOnce)
{
    const int n = insertNews(c, "a");
    const QByteArray page("<html>\x01\x02 bytes</html>", 20);
    // A length of 0, a null type and item id 0 are refused. The first two must store nothing, or
    // the accepted call after them would fail as a second page for the same item.
    EXPECT_FALSE(RSSDB::StoreFile(n, page.constData(), 0, "htm"));
    EXPECT_FALSE(RSSDB::StoreFile(n, page.constData(), page.size(), QString()));
    EXPECT_FALSE(RSSDB::StoreFile(0, page.constData(), page.size(), "htm"));
    ASSERT_TRUE(RSSDB::StoreFile(n, page.constData(), page.size(), "htm"));
    // SQLite's hex() writes capital letters, hence toUpper().
    EXPECT_EQ(qp(QStringLiteral("SELECT file_length, hex(file_content) FROM NewsFile WHERE news_id=%1").arg(n)),
              QStringLiteral("%1|%2").arg(page.size()).arg(QString::fromLatin1(page.toHex().toUpper())));
    EXPECT_FALSE(RSSDB::StoreFile(n, page.constData(), page.size(), "htm")); // one page per item
    EXPECT_EQ(pagesStatus(), core::DBSTATUS_STATEMENT_FAILED);

    QString path;
    ASSERT_TRUE(RSSDB::LoadFileToTemp(n, path));
    // The file name is the id padded with zeros to ten digits, so item 1 gives 0000000001.htm.
    EXPECT_EQ(path, rssFolder() + QStringLiteral("/News/temp/%1.htm").arg(n, 10, 10, QLatin1Char('0')));
    EXPECT_EQ(testsupport::readFile(path), page);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    // A second request hands out the file already there.
    ASSERT_TRUE(testsupport::writeFile(path, "touched"));
    QString again;
    ASSERT_TRUE(RSSDB::LoadFileToTemp(n, again));
    EXPECT_EQ(again, path);
    EXPECT_EQ(testsupport::readFile(path), "touched");
}

TEST_F(NewsItems, TemporaryPageNames)
{
    EXPECT_EQ(QFileInfo(RSSDB::TempPagePath(42, "htm")).fileName(), "0000000042.htm");
    // A stored type from outside never leaves the temporary folder.
    const int n = insertNews(c, "a");
    insertPage(n, "x", "../../evil");
    QString path;
    ASSERT_TRUE(RSSDB::LoadFileToTemp(n, path));
    // Of the stored type "../../evil" only the letters remain: item 1 gives 0000000001.evil,
    // directly in the temporary folder.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("%1.evil").arg(n, 10, 10, QLatin1Char('0')));
    EXPECT_EQ(QFileInfo(path).absolutePath(), rssFolder() + "/News/temp");
}

TEST_F(NewsItems, APageThatIsNotStoredAnswersMinus99AndTheFolderIsThere)
{
    QString path;
    // No page has the id 77. The call fails with the not-found status, yet the temporary folder
    // has been made and path stays empty.
    EXPECT_FALSE(RSSDB::LoadFileToTemp(77, path));
    EXPECT_EQ(pagesStatus(), core::DBSTATUS_NOT_FOUND);
    EXPECT_TRUE(QDir(rssFolder() + "/News/temp").exists());
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(NewsItems, APageThatCannotBeWrittenAnswersMinus98)
{
    const int n = insertNews(c, "a");
    insertPage(n);
    // A file where the temporary folder must go.
    ASSERT_TRUE(testsupport::writeFile(RSSDB::TempPageFolder(), "a file, not a folder"));
    QString path;
    EXPECT_FALSE(RSSDB::LoadFileToTemp(n, path));
    EXPECT_EQ(pagesStatus(), core::DBSTATUS_READ_FAILED);
}

TEST_F(NewsItems, LoadNewsDetailFillsEverythingOrLeavesTheRecord)
{
    Item full;
    full.guid = "guid-1";
    full.desc = "body";
    const int n = insertNews(c, full);
    // insertNews stores an empty author and a comment count of 0, so other values are needed to
    // show that these columns are read.
    ASSERT_EQ(exec(QStringLiteral("UPDATE RSSNews SET news_author='ann', news_comments_cnt=4 WHERE news_id=%1").arg(n)), SQLITE_OK);
    RSSNews record;
    ASSERT_TRUE(RSSDB::LoadNewsDetail(n, record));
    EXPECT_EQ(record.Guid(), "guid-1");
    EXPECT_EQ(record.Author(), "ann");
    EXPECT_EQ(record.CommentsCount(), 4);
    EXPECT_EQ(record.channel, channel);
    EXPECT_EQ(record.source, "c");

    RSSNews untouched;
    untouched.title = "mine";
    // An item that is not stored still answers true, with the record left as it was. True
    // therefore does not mean found; here the id of 0 shows it.
    EXPECT_TRUE(RSSDB::LoadNewsDetail(n + 100, untouched));
    EXPECT_EQ(untouched.title, "mine");
    EXPECT_EQ(untouched.id, 0);
    EXPECT_FALSE(RSSDB::LoadNewsDetail(0, untouched));
}

TEST_F(NewsItems, ReadAndPreloadFlags)
{
    const int n = insertNews(c, "a");
    ASSERT_TRUE(RSSDB::SetNewsRead(n));
    ASSERT_TRUE(RSSDB::SetNewsPreload(n, 1));
    EXPECT_EQ(q(QStringLiteral("SELECT news_isRead, news_isPreload FROM RSSNews WHERE news_id=%1").arg(n)), "1|1");
    ASSERT_TRUE(RSSDB::SetNewsPreload(n, 0));
    EXPECT_EQ(q(QStringLiteral("SELECT news_isPreload FROM RSSNews WHERE news_id=%1").arg(n)), "0");
    EXPECT_FALSE(RSSDB::SetNewsRead(0));
    EXPECT_EQ(core::DbOpenFailedFlag().load() + core::DbFatalErrorFlag().load() + rssStatus(), 0);
    makeFilesReadOnly();
    EXPECT_FALSE(RSSDB::SetNewsRead(n));
    EXPECT_EQ(core::DbFatalErrorFlag().load(), 1);
}

TEST_F(NewsItems, DetectDuplicateNewsByGuidOrLink)
{
    Item stored;
    stored.guid = "g";
    stored.link = "http://l/";
    insertNews(c, stored);
    RSSNews probe;
    probe.channel = channel;
    probe.extras().guid = "g";
    EXPECT_TRUE(RSSDB::DetectDuplicateNews(probe));
    probe.extras().guid = "other";
    probe.link = "http://l/";
    EXPECT_FALSE(RSSDB::DetectDuplicateNews(probe)); // a guid is never compared by link
    // Only without a guid does the comparison fall back to the link, which is the stored one.
    probe.extras().guid.clear();
    EXPECT_TRUE(RSSDB::DetectDuplicateNews(probe));
}

TEST_F(NewsItems, DeleteNewsItemsAnswersWhatHappened)
{
    const int n1 = insertNews(c, "a", 1, 1, 1);
    const int n2 = insertNews(c, "b", 1, 1, 1);
    const int n3 = insertNews(c, "c");
    insertPage(n1);
    insertPage(n2);
    EXPECT_TRUE(RSSDB::DeleteNewsItems({}));
    // Ids that match no row are no failure, so deleting something already gone succeeds.
    EXPECT_TRUE(RSSDB::DeleteNewsItems({9998, 9999})); // not stored: nothing to do
    EXPECT_TRUE(RSSDB::DeleteNewsItems({n1, n2}));
    EXPECT_EQ(q("SELECT news_id FROM RSSNews"), QString::number(n3));
    EXPECT_EQ(qp("SELECT COUNT(*) FROM NewsFile"), "0");

    makeFilesReadOnly();
    EXPECT_FALSE(RSSDB::DeleteNewsItem(n3));
    // Ends the read-only state, so that the deletion of n3 further down can succeed.
    news::store::SetOpenPathMapper(nullptr);
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 1);
    EXPECT_FALSE(RSSDB::DeleteNewsItem(0));
    EXPECT_TRUE(RSSDB::DeleteNewsItem(n3));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
}

TEST_F(NewsItems, DeleteNewsItemsNeedsBothFiles)
{
    const int n = insertNews(c, "a");
    ASSERT_TRUE(QFile::remove(pagesDb()));
    EXPECT_FALSE(RSSDB::DeleteNewsItems({n}));
    // Even an empty list is refused when the page file is missing, while it succeeds when both
    // files are there.
    EXPECT_FALSE(RSSDB::DeleteNewsItems({}));
    EXPECT_EQ(core::LastDbErrorFile(), pagesDb());
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 1);
}

// A file held by another connection is busy: the status word says so, and neither the
// open-failure flag (which makes the main window exit) nor RSSFile.db is named.
TEST_F(NewsItems, RemovalsAgainstALockedFileAnswerBusyNotCannotOpen)
{
    const int n = insertNews(c, "a", 1, 1, 1);
    insertPage(n);
    for (const QString& held : {rssDb(), pagesDb()}) {
        SCOPED_TRACE(held.toStdString());
        // Without this, a status word left by the first round could satisfy the check of the
        // second.
        resetFlags();
        {
            // The lock has to be released before the row count below, since it keeps readers out
            // too.
            HeldLock lock(held);
            ASSERT_TRUE(lock.ok());
            EXPECT_FALSE(RSSDB::DeleteNewsItems({n}));
        }
        EXPECT_EQ(core::DbOpenFailedFlag().load(), 0);
        if (held == rssDb()) {
            EXPECT_NE(core::LastDbErrorFile(), pagesDb());
        }
        // A removal works on both files, so either status word may carry the failure.
        EXPECT_TRUE(rssStatus() == core::DBSTATUS_STATEMENT_FAILED || pagesStatus() == core::DBSTATUS_STATEMENT_FAILED);
        EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 1);
    }
    // Released, the same removal goes through.
    EXPECT_TRUE(RSSDB::DeleteNewsItems({n}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 0);
}

TEST_F(NewsItems, AFailedPageDeletionKeepsTheItemRowToo)
{
    const int n = insertNews(c, "a", 1, 1, 1);
    insertPage(n);
    // The trigger lets the file open normally and fails only the DELETE on the page. The removal
    // thus breaks off midway, and the item row must still be there afterwards.
    ASSERT_EQ(dbtest::rawExec(pagesDb(), "CREATE TRIGGER stop BEFORE DELETE ON NewsFile BEGIN SELECT RAISE(ABORT, 'no'); END;"),
              SQLITE_OK);
    EXPECT_FALSE(RSSDB::DeleteNewsItem(n));
    EXPECT_EQ(count("SELECT COUNT(*) FROM RSSNews"), 1);
}

TEST_F(NewsItems, ListLoadsLeaveDescriptionsInTheFileUntilAsked)
{
    Item a;
    a.title = "a";
    a.desc = "<p>the <b>art</b> of it</p>";
    // The later time puts this item first, so front() is a and back() is b.
    a.update = 20;
    const int idA = insertNews(c, a);
    Item b;
    b.title = "b";
    b.link = "http://example.com/b";
    b.update = 10;
    insertNews(c, b);

    RSSNewsList list;
    ASSERT_TRUE(RSSDB::LoadNews(channel, list, 0));
    ASSERT_EQ(list.size(), 2);
    const RSSNews& first = list.front();
    EXPECT_EQ(first.id, idA);
    EXPECT_EQ(first.link, "http://example.com/a");
    EXPECT_TRUE(first.IsDescriptionDeferred());
    EXPECT_TRUE(first.description.isNull());
    EXPECT_EQ(first.Description(), a.desc);
    EXPECT_EQ(list.back().Description(), "");
    EXPECT_FALSE(list.back().Description().isNull());
    // The text test reads it as well, also in a copy.
    EXPECT_TRUE(first.ContainsText("ART OF"));
    const RSSNews copy = first;
    EXPECT_TRUE(copy.IsDescriptionDeferred());
    EXPECT_EQ(copy.Description(), a.desc);

    // A text given to the record wins; the stored one is not read again.
    RSSNews held = first;
    held.SetDescription("mine");
    EXPECT_FALSE(held.IsDescriptionDeferred());
    EXPECT_EQ(held.Description(), "mine");

    // Folder-wide loads defer as well; a row gone since answers empty.
    RSSNewsList all;
    ASSERT_TRUE(root->LoadNews(all));
    ASSERT_EQ(all.size(), 2);
    // No description has been read through this list yet, so the text is looked up only now and
    // its row is gone.
    ASSERT_EQ(exec(QStringLiteral("DELETE FROM RSSNews WHERE news_id=%1").arg(idA)), SQLITE_OK);
    EXPECT_EQ(all.front().Description(), "");
}

TEST_F(NewsItems, DescriptionsComeFromTheDatabaseThreadWhenItRuns)
{
    Item a;
    a.desc = "stored text";
    insertNews(c, a);
    RSSNewsList list;
    // The list is loaded before the thread starts, and its description is still unread when the
    // thread runs.
    ASSERT_TRUE(RSSDB::LoadNews(channel, list, 0));
    ASSERT_TRUE(core::CDbThread::Start());
    std::thread::id readOn;
    // RunJob returns only after the job has run; otherwise readOn, captured by reference, could
    // not be read on the next line.
    core::CDbThread::RunJob([&readOn] { readOn = std::this_thread::get_id(); });
    EXPECT_NE(readOn, std::this_thread::get_id());
    EXPECT_EQ(list.front().Description(), "stored text");
    core::CDbThread::Quit();
    // The time limit turns a thread that does not end into a failed test instead of one that
    // hangs.
    ASSERT_TRUE(core::CDbThread::WaitEnded(std::chrono::seconds(10)));
    // Once it has ended, on the caller's thread.
    EXPECT_EQ(list.front().Description(), "stored text");
}
