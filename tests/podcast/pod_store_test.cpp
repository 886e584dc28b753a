// Podcast.db and Playlist.db: what a new file holds, the store's own rules, and the mends of a
// damaged file (nothing deleted: bad tables and the rows they would orphan go aside).
#include "core/db_damage.h"
#include "core/language_manager.h"
#include "core/safe_file_names.h"
#include "core/sqlite_execute.h"
#include "podcast/podcasts/pod_paths.h"
#include "tests/podcast/pod_fixture.h"

#include <QFile>

namespace podtest {

namespace {

// Path and SQL go to the sqlite3 program as separate arguments, so no shell reads the quotes in
// the SQL. The change is made by another process, behind the store's back. ASSERT_TRUE returns
// only from this helper: after a failure the calling test is marked as failed but still runs on.
void run(const QString& path, const QString& sql)
{
    const auto r = platform::runProcess(QStringLiteral("sqlite3"), {path, sql});
    ASSERT_TRUE(r.succeeded()) << r.standardError.toStdString();
}

} // namespace

// Adds nothing to PodTest; it only gives these tests their own suite name. The file paths, the
// opening helpers and the list of exit codes come from the fixture.
class PodStore : public PodTest {};

TEST_F(PodStore, NewFilesHoldTheirFirstRows)
{
    // Connect on a path without a file makes the tables and the first rows. The store is closed
    // before the queries, so they read what reached the file and not what an open connection
    // holds.
    CPodTreeDB pod(podPath());
    ASSERT_TRUE(pod.Connect());
    pod.Close();
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_id, folder_title, folder_parentid, folder_type FROM PodcastFolder")),
              QStringLiteral("1|root|0|0"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastChannel")), QStringLiteral("0"));
    // The count takes in the indexes that SQLite makes itself for UNIQUE constraints, as they too
    // are listed in sqlite_master. Adding or dropping an index in the schema changes this number.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index'")), QStringLiteral("7"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    CPlaylistDB play(playlistPath());
    ASSERT_TRUE(play.Connect());
    play.Close();
    // The two checks belong together: folder 2 hangs under the root, and the first playlist below
    // has 2 as its parent. Other first ids would leave that playlist without its folder.
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT folder_id, folder_title, folder_parentid, folder_type FROM PlaylistFolder")),
              QStringLiteral("1|root|0|0\n2|Default|1|1"));
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT channel_title, channel_iconid, channel_parentid, channel_sort_order FROM PlaylistChannel")),
              QStringLiteral("New Playlist|0|2|0"));
    EXPECT_EQ(sqlite(playlistPath(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index'")), QStringLiteral("3"));
}

TEST_F(PodStore, ChannelAndItemRules)
{
    auto m = openPodcasts();
    auto store = m->GetPodStore();
    // Both channels have the same feed address. The second is still accepted and only its title is
    // marked, so a repeated address is no reason for AppendChannel to fail.
    auto a = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("A"), QStringLiteral("http://127.0.0.1/a.xml")));
    auto b = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("B"), QStringLiteral("http://127.0.0.1/a.xml")));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), a));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), b));
    EXPECT_EQ(b->GetTitle(), QStringLiteral("B (exist)"));
    // A channel as the first node changes nothing.
    EXPECT_FALSE(m->AppendChannel(a, std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("C"), QStringLiteral("http://127.0.0.1/c")))));
    // Only http and https feeds become channels.
    EXPECT_FALSE(m->AppendChannel(m->GetRoot(), std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("F"), QStringLiteral("file:///etc/passwd")))));

    // The link is left unset on purpose. InsertItem writes back into the object it is given: a
    // placeholder for the link and, for a stored row, the new id.
    auto item = std::make_shared<CPodItem>();
    item->channelId = a->GetId();
    item->title = QStringLiteral("it's");
    item->enclosureLink = QStringLiteral("http://127.0.0.1/1.mp3");
    ASSERT_TRUE(store->InsertItem(*item));
    EXPECT_EQ(item->link, QStringLiteral("zemtuNullLink"));
    // Same channel, same enclosure and again no link, so this equals the stored episode once the
    // placeholder stands in for the link. The title plays no part. InsertItem returns true for a
    // duplicate too, so a caller has to look at the id to learn whether a row was made.
    auto again = std::make_shared<CPodItem>();
    again->channelId = a->GetId();
    again->enclosureLink = item->enclosureLink;
    ASSERT_TRUE(store->InsertItem(*again));
    EXPECT_EQ(again->itemId.load(), -1); // a duplicate: not stored
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT item_title FROM PodcastItem")), QStringLiteral("it's"));
    // The root is the one folder. The two refused channels and the duplicate episode must not show
    // in these counts either.
    EXPECT_EQ(m->GetFolderCounts(), 1);
    EXPECT_EQ(m->GetChannelCounts(), 2);
    EXPECT_EQ(m->GetItemCounts(), 1);
}

// The channel's row as an update stores it: integers as integers (past 32 bits too), texts as
// their UTF-8, a null text as '' and the fixed columns as they were.
TEST_F(PodStore, ChannelUpdateStoresEveryValue)
{
    auto m = openPodcasts();
    auto c = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("Ä cast"), QStringLiteral("http://127.0.0.1/a.xml")));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), c));
    c->SetCounts(3, 7);
    c->siteLink = QString();
    c->description = QStringLiteral("it's «here»");
    // Above 4294967296, the range of 32 bits, so a cut anywhere on the way to the file would give
    // another number.
    c->publicationTime = 5000000000;
    c->lastUpdateTime = -1;
    c->newestItemTime = 1767225600;
    c->sourceChannelId = 12;
    c->iTunesAuthor = QString();
    c->iTunesImage = QStringLiteral("http://127.0.0.1/ü.jpg");
    auto store = m->GetPodStore();
    ASSERT_TRUE(store->UpdateChannel(*c));
    // quote() makes the type visible: text comes in single quotes with inner apostrophes doubled,
    // integers come bare and a null as NULL. A number stored as text would read '3' and not 3. The
    // order of ChannelColumns() sets the order of the expected values below.
    QStringList quoted;
    for (const QString& column : CPodTreeDB::ChannelColumns())
        quoted << QStringLiteral("quote(%1)").arg(column);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT %1 FROM PodcastChannel").arg(quoted.join(QLatin1Char(',')))),
              QStringLiteral("%1|'Ä cast'|3|7|'http://127.0.0.1/a.xml'|''|5000000000|-1|1767225600|1|0|'it''s «here»'|0|'%2'|12|''|"
                             "'http://127.0.0.1/ü.jpg'")
                  .arg(c->GetId())
                  .arg(c->GetFolderName()));
}

// A batch of new episodes takes the duplicate test once for the channel; what it stores, and the
// ids and links the episodes get, equal InsertItem's one by one: stored and in-batch duplicates,
// link-less copies, links that differ in letter case only, other channels' episodes.
TEST_F(PodStore, BatchInsertEqualsOneByOne)
{
    // The channel numbers are bare: no rows are added to PodcastChannel here, so inserting an
    // episode must not depend on its channel being in the file.
    struct Row {
        int channel;
        const char* link;
        const char* enclosure;
    };
    const Row stored[] = {{1, "http://127.0.0.1/e/1", "http://127.0.0.1/1.mp3"}, {1, "", "http://127.0.0.1/2.mp3"},
                          {2, "http://127.0.0.1/e/3", "http://127.0.0.1/3.mp3"}};
    // Link and enclosure together decide within one channel. The second row shares its link with a
    // stored episode but has another enclosure, and so counts as new.
    const Row batch[] = {
        {1, "http://127.0.0.1/e/1", "http://127.0.0.1/1.mp3"},  // stored
        {1, "http://127.0.0.1/e/1", "http://127.0.0.1/1b.mp3"}, // other enclosure
        {1, "", "http://127.0.0.1/2.mp3"},                      // stored without a link
        {1, "zemtuNullLink", "http://127.0.0.1/2.mp3"},         // the same as stored
        {1, "HTTP://127.0.0.1/e/1", "http://127.0.0.1/1.mp3"},  // letter case counts
        {1, "http://127.0.0.1/e/3", "http://127.0.0.1/3.mp3"},  // another channel's
        {1, "http://127.0.0.1/e/4", ""},
        {1, "http://127.0.0.1/e/4", ""},                        // twice in the batch
        {1, "http://127.0.0.1/é/5", "http://127.0.0.1/5.mp3"},
        {1, "http://127.0.0.1/é/5", "http://127.0.0.1/5.mp3"},
        {2, "http://127.0.0.1/e/3", "http://127.0.0.1/3.mp3"},  // stored, other channel
        {2, "http://127.0.0.1/e/6", "http://127.0.0.1/6.mp3"},
    };
    // Each run needs fresh objects, because inserting changes the episode's id and may fill in its
    // link. Reused objects would carry the results of the first run into the second.
    auto make = [](const Row& r, int n) {
        auto i = std::make_shared<CPodItem>();
        i->channelId = r.channel;
        i->link = QString::fromUtf8(r.link);
        i->enclosureLink = QString::fromUtf8(r.enclosure);
        i->title = QStringLiteral("episode %1").arg(n);
        return i;
    };
    const QString paths[] = {podFolder + QStringLiteral("/one.db"), podFolder + QStringLiteral("/batch.db")};
    std::vector<std::vector<std::pair<int, QString>>> given(2);
    // Run 0 inserts one by one and run 1 as a batch, each into a file of its own. Both begin with
    // the same three rows, inserted singly, so the new ids start from the same number.
    for (int k = 0; k < 2; ++k) {
        CPodTreeDB db(paths[k]);
        ASSERT_TRUE(db.Connect());
        for (const Row& r : stored)
            ASSERT_TRUE(db.InsertItem(*make(r, 0)));
        std::vector<ItemPtr> items;
        // The size is read before the push, so the titles run from "episode 1" to "episode 12".
        // They show which copy of a pair was kept: the two e/4 rows are episodes 7 and 8 and
        // differ in nothing else.
        for (const Row& r : batch)
            items.push_back(make(r, int(items.size()) + 1));
        if (k == 0) {
            for (const ItemPtr& i : items)
                ASSERT_TRUE(db.InsertItem(*i));
        } else {
            ASSERT_TRUE(db.InsertItems(items));
        }
        // Duplicates are recorded as well, with the id they were left with, so both ways must also
        // agree on which episodes were refused.
        for (const ItemPtr& i : items)
            given[std::size_t(k)].emplace_back(i->itemId.load(), static_cast<CPodItem&>(*i).link);
        db.Close();
    }
    EXPECT_EQ(given[0], given[1]);
    const QString rows = QStringLiteral("SELECT item_id, item_channelid, item_htmlURL, item_enclosure_link, item_title FROM "
                                        "PodcastItem ORDER BY item_id");
    EXPECT_EQ(sqlite(paths[0], rows), sqlite(paths[1], rows));
    // Three rows were there before. Of the twelve in the batch, numbers 1, 3, 4, 8, 10 and 11 are
    // duplicates, which leaves six: 3 + 6 = 9. The comparison above would also pass if both ways
    // were wrong alike; the fixed number rules that out.
    EXPECT_EQ(sqlite(paths[1], QStringLiteral("SELECT COUNT(*) FROM PodcastItem")), QStringLiteral("9"));
}

// Episodes with every kind of value, stored three ways: by the statement layer's ordinary
// insert (every value bound as text), one by one, and as one batch (whole statements of many
// rows, the rest row by row). Each column holds the same value of the same type in all three
// files, the ids agree, and the batch leaves out the duplicates that InsertItem leaves out.
TEST_F(PodStore, EveryColumnAsTheOrdinaryInsertStoresIt)
{
    // The result depends on n alone, so every call with the same n gives an equal episode and the
    // three files can be filled from separate copies. The differing divisors mix null, empty and
    // filled values in many combinations; n = 0 takes the null or empty branch of nearly every
    // text.
    auto make = [](int n) {
        auto i = std::make_shared<CPodItem>();
        i->channelId = 1 + n % 2;
        i->title = n % 7 == 0 ? QString() : QStringLiteral("épisode %1 😀 it's").arg(n);
        i->link = n % 5 == 0 ? QString() : QStringLiteral("http://127.0.0.1/e/%1").arg(n);
        // An empty enclosure meets a null link when n divides by 45: at 0, 45, 90 and 135. Within
        // one channel such episodes are equal, so 90 repeats 0 in channel 1 and 135 repeats 45 in
        // channel 2. A change to these divisors changes the expected row count at the end of the
        // test.
        i->enclosureLink = n % 9 == 0 ? QStringLiteral("") : QStringLiteral("http://127.0.0.1/%1.mp3").arg(n);
        i->description = n % 8 == 0 ? QString() : QStringLiteral("<p>%1</p>").arg(QStringLiteral("wörd ").repeated(n));
        // Goes through null, empty and filled in turn, since a null and an empty QString must end
        // up as the same stored value.
        i->guid = n % 3 == 0 ? QString() : n % 3 == 1 ? QStringLiteral("") : QStringLiteral("urn:%1").arg(n);
        i->author = n % 4 == 0 ? QString() : QStringLiteral("Автор");
        i->subject = QStringLiteral("news");
        i->commentsLink = n % 6 == 0 ? QString() : QStringLiteral("http://127.0.0.1/c/%1").arg(n);
        i->enclosureType = n % 2 ? QStringLiteral("audio/mpeg") : QString();
        // Every eleventh episode gets zero or a negative time, such as -11 for n = 11; the others
        // lie one hour apart, going back.
        i->lastUpdateTime = n % 11 == 0 ? -n : 1767225600 - qint64(n) * 3600;
        i->createTime = 1767225600 + n;
        i->commentCount = n % 4 - 1;
        i->favourite = n % 3;
        i->read = n % 2 == 0;
        i->preload = n % 3 == 0;
        i->mediaKind = n % 4;
        i->duration = n % 10 == 0 ? -1 : qint64(n) * 61;
        i->downloadTime = n % 5 ? 0 : 1767225600 + 2 * n;
        i->playTime = n;
        // The cast has to come before the multiplication: as int, n = 3 would already overflow
        // with 3000000021. From n = 5 on, 5000000035, the value no longer fits 32 unsigned bits
        // either.
        i->enclosureLength = qint64(n) * 1000000007; // past 32 bits
        i->sourceItemId = n % 13;
        i->downloadFileId = n % 17 == 0 ? n : 0;
        return i;
    };
    std::vector<int> order;
    for (int n = 0; n < 150; ++n)
        order.push_back(n);
    // Episode 3 has a link of its own, while 70 has none and is recognised by the placeholder and
    // its enclosure. Both kinds of duplicate are thus met at the end of the batch.
    order.push_back(3); // duplicates of earlier episodes
    order.push_back(70);
    const QString paths[] = {podFolder + QStringLiteral("/ordinary.db"), podFolder + QStringLiteral("/one.db"),
                             podFolder + QStringLiteral("/batch.db")};
    std::vector<std::vector<std::pair<int, QString>>> given(2);
    // Starts at 1 because the file at index 0 is filled last, from what the one-by-one run
    // recorded. Results are therefore kept at k - 1.
    for (int k = 1; k < 3; ++k) {
        CPodTreeDB db(paths[k]);
        ASSERT_TRUE(db.Connect());
        std::vector<ItemPtr> copies;
        for (int n : order)
            copies.push_back(make(n));
        if (k == 1) {
            for (const ItemPtr& i : copies)
                ASSERT_TRUE(db.InsertItem(*i));
        } else {
            ASSERT_TRUE(db.InsertItems(copies));
        }
        // Built in the shape of the query's output, one line for each row with | between the
        // columns, so the objects in memory can be compared with the file as plain text.
        QStringList held;
        for (const ItemPtr& i : copies) {
            given[std::size_t(k - 1)].emplace_back(i->itemId.load(), i->link);
            if (i->itemId.load() >= 0)
                held << QStringLiteral("%1|%2|%3").arg(QString::number(i->itemId.load()), i->link,
                                                      static_cast<CPodItem&>(*i).enclosureLink);
        }
        db.Close();
        // The ids in memory are the rows' own (stored in order, so ascending).
        EXPECT_EQ(held.join(QLatin1Char('\n')),
                  sqlite(paths[k], QStringLiteral("SELECT item_id, item_htmlURL, item_enclosure_link FROM PodcastItem ORDER BY item_id")));
    }
    EXPECT_EQ(given[0], given[1]);

    // The ordinary insert of the rows that the one-by-one inserts stored.
    {
        // Opened and closed only to create the tables; the rows then go in through a bare
        // connection that knows none of the store's rules.
        CPodTreeDB made(paths[0]);
        ASSERT_TRUE(made.Connect());
        made.Close();
        core::SQLiteConnection db;
        ASSERT_TRUE(db.Open(paths[0]));
        // The column order must match the list of values below. item_id is not among the columns,
        // so the ids come from the file and agree only if the rows go in in the same order and
        // without the duplicates.
        const QString insert = QStringLiteral(
            "INSERT INTO PodcastItem (item_title, item_htmlURL, item_lastUpdateTime, item_createTime, item_desc, "
            "item_channelid, item_isRead, item_isPreload, item_guid, item_author, item_subject, item_comments_link, "
            "item_comments_cnt, item_favorite, item_type, item_duration, item_downloadTime, item_playTime, "
            "item_enclosure_link, item_enclosure_type, item_enclosure_leng, item_source_id, item_download_fileid) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        using V = core::SQLiteVariant;
        // A null string becomes an empty one before binding, the value that the store is expected
        // to write for it.
        auto text = [](const QString& s) { return V(s.isNull() ? QStringLiteral("") : s); };
        for (std::size_t k = 0; k < order.size(); ++k) {
            // given[0] has one entry for each entry of order, duplicates included, so k means the
            // same episode in both lists.
            if (given[0][k].first < 0)
                continue;
            // The episode is made anew, so its link may be null, as for n = 5. The link that
            // InsertItem settled on is therefore taken from given[0] and not from this object.
            const PodItemPtr made = make(order[k]);
            const CPodItem& i = *made;
            core::SQLiteResultSet rs;
            ASSERT_TRUE(core::IsSqlSuccess(core::ExecuteSql(
                db, insert, rs,
                {text(i.title), given[0][k].second, V(i.lastUpdateTime), V(i.createTime), text(i.description),
                 V(i.channelId.load()), V(i.read.load() ? 1 : 0), V(i.preload.load() ? 1 : 0), text(i.guid), text(i.author),
                 text(i.subject), text(i.commentsLink), V(i.commentCount), V(i.favourite), V(i.mediaKind.load()),
                 V(i.duration.load()), V(i.downloadTime.load()), V(i.playTime.load()), text(i.enclosureLink),
                 text(i.enclosureType), V(i.enclosureLength.load()), V(i.sourceItemId.load()), V(i.downloadFileId.load())})));
        }
    }
    // quote() tells the type: 'text', integer, NULL.
    QStringList quoted;
    for (const QString& c : CPodTreeDB::ItemColumns())
        quoted << QStringLiteral("quote(%1)").arg(c);
    const QString rows = QStringLiteral("SELECT %1 FROM PodcastItem ORDER BY item_id").arg(quoted.join(QLatin1Char(',')));
    // This file is the yardstick: the two written by the store are each compared with it, value by
    // value and type by type.
    const QString ordinary = sqlite(paths[0], rows);
    EXPECT_EQ(sqlite(paths[1], rows), ordinary);
    EXPECT_EQ(sqlite(paths[2], rows), ordinary);
    // order has 152 entries. The repeated 3 and 70 go, and so do 90 and 135, which equal 0 and 45
    // in channel, link and enclosure: 152 - 4 = 148.
    EXPECT_EQ(sqlite(paths[2], QStringLiteral("SELECT COUNT(*) FROM PodcastItem")), QStringLiteral("148"));
    // DISTINCT leaves a single line only if all rows have the same types. That covers the episodes
    // with a null title too, which must hold an empty text and not NULL.
    EXPECT_EQ(sqlite(paths[2], QStringLiteral("SELECT DISTINCT typeof(item_enclosure_leng) || typeof(item_title) FROM PodcastItem")),
              QStringLiteral("integertext"));
}

TEST_F(PodStore, CleanByAmountOldestFirstKeepsDownloaded)
{
    auto m = openPodcasts();
    auto c = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("A"), QStringLiteral("http://127.0.0.1/a.xml")));
    ASSERT_TRUE(m->AppendChannel(m->GetRoot(), c));
    QString sql = QStringLiteral("BEGIN;");
    // The table starts empty, so row i gets id i + 1. Ids 1 to 100 share the update time 5, and
    // later ones have times from 1100 up. The row with a download file id, i = 59, is id 60.
    for (int i = 0; i < 250; ++i)
        sql += QStringLiteral("INSERT INTO PodcastItem (item_htmlURL, item_createTime, item_channelid, item_isRead, item_isPreload, "
                              "item_type, item_enclosure_link, item_lastUpdateTime, item_download_fileid) VALUES ('l%1', 0, %2, 0, 0, "
                              "0, '', %3, %4);")
                   .arg(i).arg(c->GetId()).arg(i < 100 ? 5 : 1000 + i).arg(i == 59 ? 77 : 0);
    run(podPath(), sql + QStringLiteral("COMMIT;"));
    // The rows came from another process, so the channel in memory knows nothing of them until its
    // counts are set.
    c->SetCounts(0, 250);
    // The call gives a reference to the setting itself. With false, an episode that has a
    // downloaded file stays even when its age would select it.
    PurgeIncludesDownloaded() = false;
    std::vector<int> files, removed;
    // Despite its name the call also deletes the rows, as the counts below show. To get from 250
    // down to 200 it picks 50, skips the downloaded one without taking another in its place, and
    // so removes 49; 201 stay.
    EXPECT_EQ(m->GetPodStore()->SelectOldestItems(200, *c, {}, files, removed), 49); // item 60 is downloaded
    // Among equal times the higher id goes first: the 50 selected are ids 100 down to 51.
    EXPECT_EQ(removed.front(), 100);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastItem WHERE item_id=60")), QStringLiteral("1"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastItem")), QStringLiteral("201"));
}

// Damage, and what the repair makes of it: nothing of the user's is deleted.
TEST_F(PodStore, DamageTable)
{
    // survivors may be null, when nothing can be queried in the new file. A % in it stands for a
    // table name known only after the repair.
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        bool connects;
        const char* survivors; // a query that must still find the old rows somewhere
    };
    // Each case starts from a new file, so damage done by one never reaches the next. The rows go
    // in through the sqlite3 program after the store has closed the file.
    auto seed = [&] {
        QFile::remove(podPath());
        CPodTreeDB pod(podPath());
        ASSERT_TRUE(pod.Connect());
        pod.Close();
        run(podPath(), QStringLiteral("INSERT INTO PodcastChannel (channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_parentid, "
                                      "channel_kind) VALUES ('kept', 0, 0, 'http://127.0.0.1/x', 1, 0);"
                                      "INSERT INTO PodcastItem (item_htmlURL, item_createTime, item_channelid, item_isRead, item_isPreload, "
                                      "item_type, item_enclosure_link) VALUES ('l', 0, 1, 0, 0, 0, '');"));
    };
    const std::vector<Case> cases = {
        {"dropped item table", [](const QString& p) { run(p, QStringLiteral("DROP TABLE PodcastItem")); }, true,
         "SELECT channel_title FROM PodcastChannel"},
        {"wrong columns in the folder table",
         [](const QString& p) {
             // The new table has the right name but lacks the columns the store needs. The channel
             // table itself is sound, yet its row is looked for under a _removed_ name: it goes
             // aside along with the folders it points into.
             run(p, QStringLiteral("ALTER TABLE PodcastFolder RENAME TO old; CREATE TABLE PodcastFolder (folder_id integer, x text);"));
         },
         true, "SELECT channel_title FROM PodcastChannel_removed_%"},
        {"text file", [](const QString& p) { QFile::remove(p); testsupport::writeFile(p, "not a database at all"); }, true, nullptr},
        {"read-only", [](const QString& p) { QFile::setPermissions(p, QFileDevice::ReadOwner); }, false,
         "SELECT channel_title FROM PodcastChannel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's list lives through the whole loop; without clearing, the exit codes of one
        // case would count against the next.
        exitCodes.clear();
        seed();
        c.damage(podPath());
        CPodTreeDB pod(podPath());
        EXPECT_EQ(pod.Connect(), c.connects);
        pod.Close();
        if (c.connects) {
            EXPECT_TRUE(exitCodes.empty());
            // A second object has to open what the first left behind, which shows that the repair
            // is in the file and not just in the first object's state.
            CPodTreeDB check(podPath());
            EXPECT_TRUE(check.OpenDatabase());
        } else {
            EXPECT_FALSE(exitCodes.empty()); // the box and the end, the file untouched
        }
        if (c.survivors) {
            QString q = QString::fromLatin1(c.survivors);
            // The end of the removed table's name varies, so the name is read from sqlite_master
            // first. It is then put in double quotes to be taken as one identifier whatever it
            // contains.
            if (q.contains(QLatin1Char('%'))) {
                const QString table = sqlite(podPath(), QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'PodcastChannel_removed_%'"));
                ASSERT_FALSE(table.isEmpty());
                q = QStringLiteral("SELECT channel_title FROM \"%1\"").arg(table);
            }
            EXPECT_EQ(sqlite(podPath(), q), QStringLiteral("kept"));
        } else {
            // The damaged file lies beside the new one.
            EXPECT_FALSE(QDir(podFolder).entryList({QStringLiteral("Podcast.db.damaged-*")}).isEmpty());
        }
        // Gives the write permission back after the read-only case, and only after the checks, so
        // these still meet the file as the store had to.
        QFile::setPermissions(podPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// A file whose item pages are damaged: it goes aside whole, and what it still holds comes back.
TEST_F(PodStore, DamagedPagesAreSalvaged)
{
    {
        CPodTreeDB pod(podPath());
        ASSERT_TRUE(pod.Connect());
        pod.Close();
    }
    // With titles of 200 characters this many rows fill far more than ten pages, so losing a few
    // still leaves most of the table.
    constexpr int kItems = 3000;
    run(podPath(), QStringLiteral("BEGIN;INSERT INTO PodcastFolder (folder_id, folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                  "folder_parentid, folder_type) VALUES (2, 'Mine', 0, %1, 1, 1, 1);"
                                  "INSERT INTO PodcastChannel (channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                                  "channel_parentid, channel_kind) VALUES ('kept', 0, %1, 'http://127.0.0.1/x', 2, 0);"
                                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                                  "INSERT INTO PodcastItem (item_htmlURL, item_createTime, item_channelid, item_isRead, item_isPreload, "
                                  "item_type, item_enclosure_link, item_title) SELECT 'l' || i, 0, 1, 0, 0, 0, "
                                  "'http://127.0.0.1/' || i || '.mp3', printf('%.200c', 't') FROM n;COMMIT;")
                       .arg(kItems));
    const int pageSize = sqlite(podPath(), QStringLiteral("PRAGMA page_size")).toInt();
    // dbstat is an optional part of SQLite, so the sqlite3 program must be built with it. Only
    // leaf pages are taken: they hold the rows, while damage to an inner page would cut off many
    // leaves at once.
    const QStringList leaves =
        sqlite(podPath(), QStringLiteral("SELECT pageno FROM dbstat WHERE name='PodcastItem' AND pagetype='leaf' ORDER BY pageno"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(leaves.size(), 10);
    {
        // The block ends the file's life before the check, which closes it and writes out what is
        // still buffered.
        QFile f(podPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Takes three neighbours from the middle of the list. SQLite numbers pages from 1, so page
        // p starts at (p - 1) * pageSize: page 5 with pages of 4096 bytes begins at byte 16384.
        // Page 1, with the file header, is not touched.
        for (qsizetype i = leaves.size() / 2; i < leaves.size() / 2 + 3; ++i) {
            ASSERT_TRUE(f.seek(qint64(leaves[i].toInt() - 1) * pageSize));
            f.write(QByteArray(pageSize, 'X'));
        }
    }
    // The whole-file check finds it and marks the file; the next start repairs it and reports.
    EXPECT_FALSE(core::QuickCheckDbFile(podPath()));
    // Declared outside the lambda so that the manager outlives the repair and can be asked for its
    // channels afterwards.
    std::shared_ptr<CPodTreeManager> m;
    EXPECT_TRUE(core::RunReportedRepair({podPath()}, [&] {
        m = openPodcasts();
        return true;
    }));
    EXPECT_TRUE(exitCodes.empty());
    // The overwritten pages held rows that cannot come back, so the count must be below 3000; it
    // must also stay above 1500, since three pages are a small part of the table.
    const int items = sqlite(podPath(), QStringLiteral("SELECT COUNT(*) FROM PodcastItem")).toInt();
    EXPECT_GT(items, kItems / 2);
    EXPECT_LT(items, kItems);
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT channel_title FROM PodcastChannel")), QStringLiteral("kept"));
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(QDir(podFolder).entryList({QStringLiteral("Podcast.db.damaged-*")}).size(), 1);
    ASSERT_EQ(m->GetChannels().size(), 1u);
    const QString report = core::TakeDbRepairReport();
    // The root is made anew; the user's folder, channel and episodes come back.
    EXPECT_TRUE(report.contains(LoadText(30640).arg(1).arg(1).arg(items))) << report.toStdString();
    // The folder must keep its id 2 and not just its title, because the channel's parent is stored
    // as that number.
    EXPECT_EQ(sqlite(podPath(), QStringLiteral("SELECT folder_title FROM PodcastFolder WHERE folder_id=2")), QStringLiteral("Mine"));
}

TEST_F(PodStore, SafeNamesTable)
{
    // Percent codes are decoded before the name is judged: %2F%2e%2e%2Fetc becomes /../etc and
    // then _.._etc. Each forbidden character is replaced by one underscore, and runs are not
    // merged. A name that comes to nothing but dots, such as .., gives way to the fallback.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QStringLiteral("fallback")},
        {QStringLiteral(".."), QStringLiteral("fallback")},
        {QStringLiteral("a/../../b"), QStringLiteral("a_.._.._b")},
        {QStringLiteral("%2e%2e"), QStringLiteral("fallback")},
        {QStringLiteral("%2F%2e%2e%2Fetc"), QStringLiteral("_.._etc")},
        {QStringLiteral("a\u0001b\nc\u007f"), QStringLiteral("a_b_c_")},
        {QStringLiteral("Show: \"Q?\" <1>|2*"), QStringLiteral("Show_ _Q__ _1__2_")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(core::MakeSafeBaseName(in, QStringLiteral("fallback")), out) << in.toStdString();
    // 304 bytes long, so it must be cut; the cut has to fall before the extension, which the end
    // of the name still shows.
    const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".mp3");
    const QString cut = core::MakeSafeBaseName(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".mp3")));
    // é takes two bytes in UTF-8, so these 200 characters make 400 bytes. A limit counted in
    // characters would let the name through uncut.
    const QString wide = core::MakeSafeBaseName(QString(200, QChar(0x00E9)));
    EXPECT_LE(wide.toUtf8().size(), 255);
    EXPECT_EQ(core::MakeSafeBaseName(QString()), QStringLiteral("file"));

    // Paths: inside the channel folder or nothing; names from the store are checked too.
    EXPECT_EQ(EpisodeFilePath(QStringLiteral("Show"), QStringLiteral("e.mp3")), filesRoot + QStringLiteral("/Show/e.mp3"));
    // Unlike MakeSafeBaseName, the path functions do not mend a bad name: they answer with an
    // empty path, which a caller must take as a refusal.
    EXPECT_TRUE(EpisodeFilePath(QStringLiteral(".."), QStringLiteral("e.mp3")).isEmpty());
    EXPECT_TRUE(EpisodeFilePath(QStringLiteral("Show"), QStringLiteral("../../x")).isEmpty());
    EXPECT_TRUE(ChannelFolderPath(QStringLiteral("a/b")).isEmpty());
    EXPECT_TRUE(ChannelFolderPath(QString()).isEmpty());
    // A link inside the root is never followed, and the root itself never removed.
    QDir().mkpath(m_home->path(QStringLiteral("outside")));
    testsupport::writeFile(m_home->path(QStringLiteral("outside/keep.txt")), "keep");
    ASSERT_TRUE(QFile::link(m_home->path(QStringLiteral("outside")), filesRoot + QStringLiteral("/Linked")));
    EXPECT_TRUE(ChannelFolderPath(QStringLiteral("Linked")).isEmpty());
    EXPECT_FALSE(RemoveChannelFolder(filesRoot + QStringLiteral("/Linked"), false));
    EXPECT_FALSE(RemoveEpisodeFile(filesRoot + QStringLiteral("/Linked/keep.txt"), false));
    EXPECT_FALSE(RemoveChannelFolder(filesRoot, false));
    // The refusals above must have had no effect, not merely returned false: the file behind the
    // link is still there.
    EXPECT_TRUE(QFile::exists(m_home->path(QStringLiteral("outside/keep.txt"))));
}

TEST_F(PodStore, DownloadFolderNames)
{
    auto m = openPodcasts();
    // All three titles come to the same folder name: ? and . each turn into an underscore, so
    // What?_x.y and What_?x.y both end as What__x_y, which is the third title as it stands.
    auto a = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("What?_x.y"), QStringLiteral("http://127.0.0.1/a")));
    auto b = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("What_?x.y"), QStringLiteral("http://127.0.0.1/b")));
    auto c = std::static_pointer_cast<CPodChannel>(m->NewChannelNode(QStringLiteral("What__x_y"), QStringLiteral("http://127.0.0.1/c")));
    for (const auto& ch : {a, b, c})
        ASSERT_TRUE(m->AppendChannel(m->GetRoot(), ch));
    // The third one's own suffix is taken as well.
    QDir().mkpath(filesRoot + QStringLiteral("/What__x_y(%1)").arg(c->GetId()));
    // The order decides the names. The first channel gets the plain name, the second adds its id
    // in brackets, and the third finds both forms taken and falls back to Channel_ with its id.
    // The folder made by hand belongs to no channel, so the disk is looked at too.
    for (const auto& ch : {a, b, c})
        ASSERT_TRUE(ch->EnsureDownloadFolder(m));
    EXPECT_EQ(a->GetFolderName(), QStringLiteral("What__x_y"));
    EXPECT_EQ(b->GetFolderName(), QStringLiteral("What__x_y(%1)").arg(b->GetId()));
    EXPECT_EQ(c->GetFolderName(), QStringLiteral("Channel_%1").arg(c->GetId()));
    // A name from the store that points outside is cleaned before use.
    a->SetFolderName(QStringLiteral("../../etc"));
    EXPECT_FALSE(a->HasDownloadFolder());
    // The slash is part of the comparison, so a neighbouring folder whose name merely begins like
    // the root's would not pass.
    EXPECT_TRUE(a->GetDownloadFolder().startsWith(filesRoot + QLatin1Char('/')));
}

} // namespace podtest
