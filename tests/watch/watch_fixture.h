// A fresh keyword-watch store for each test: Watch.db and WatchFile.db made by the schema code
// in a private RSS folder, the failure state reset, rows written and read around the store with
// the plain SQLite API, and writes made to fail (read-only opens, triggers that refuse a row).
#pragma once

#include "core/db_files.h"
#include "core/schema_news.h"
#include "core/schema_watch.h"
#include "tests/support/store_test.h"
#include "watch/rss_watch.h"
#include "watch/watch_db.h"

#include <sqlite3.h>

namespace watchtest {

// Gives each test real database files plus two ways to reach them: the store under test, and
// direct SQL that goes around it. SetUp runs the base fixture first, creates the schemas, then
// clears the flags, so what a test later reads from them comes from its own calls. The insert
// helpers write rows with fixed times and answer the new id, which links a keyword, item or page
// row to its owner. Their texts are pasted into the SQL, so a caller must pass none with a single
// quote. Tests that also need the in-memory model add watches to a root with addToRoot, under the
// same id as the row.
class WatchStoreTest : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(core::CreateWatchDb());
        ASSERT_TRUE(core::CreateRssDb()); // a new watch fills itself from the stored news
        // This comes after both creations so that no state left by making the files can be taken
        // for the result of the test's first call.
        resetFlags();
    }
    void TearDown() override
    {
        // A derived fixture may have set the address of its own root member here. TearDown runs
        // before the members are destroyed, so clearing the pointer now keeps the store from
        // holding one to a dead object.
        watch::SetWatchRoot(nullptr);
        StoreTest::TearDown();
    }

    static int watchStatus() { return core::DbStatusWord(core::DbFile::Watch).load(); }

    // Inserting this keyword fails inside SQLite, after whatever the operation wrote before.
    void refuseKeyword(const QString& keyword) const
    {
        // RAISE(ABORT) undoes only the statement that hit the trigger; earlier statements of an
        // open transaction stay until it is rolled back. A test can therefore see whether the
        // operation undoes its own earlier writes. Other keywords still go in.
        ASSERT_EQ(exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON WatchKeys WHEN NEW.keyword = '%1' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                           .arg(keyword)),
                  SQLITE_OK);
    }

    QString watchDb() const { return core::WatchDbPath(); }
    QString pagesDb() const { return core::WatchFileDbPath(); }
    int exec(const QString& sql) const { return dbtest::rawExec(watchDb(), sql); }
    QString q(const QString& sql) const { return dbtest::rawQuery(watchDb(), sql); }
    QString qp(const QString& sql) const { return dbtest::rawQuery(pagesDb(), sql); }
    // The query must answer a single number, because toInt turns any other text into 0.
    int count(const QString& sql) const { return q(sql).toInt(); }

    // Rows written directly; each answers the new id.
    int insertWatch(const QString& title, const QStringList& keywords, int read = 0, int total = 0, qint64 created = 1000) const
    {
        // The counts are stored just as given, and insertItem does not adjust them, so a test may
        // set totals that differ from the rows it adds. The title must hold no marker such as %2,
        // since the next arg call would fill it.
        const int id = insertRow(watchDb(), QStringLiteral("INSERT INTO WatchChannel(channel_title, channel_rcnt, channel_tcnt, "
                                                           "channel_crtDate, channel_parentid) VALUES ('%1', %2, %3, %4, 1)")
                                                .arg(title)
                                                .arg(read)
                                                .arg(total)
                                                .arg(created));
        // The keywords follow the channel row because each one needs the id that row was given.
        for (const QString& k : keywords)
            insertRow(watchDb(), QStringLiteral("INSERT INTO WatchKeys(channel_id, keyword) VALUES (%1, '%2')").arg(id).arg(k));
        return id;
    }
    int insertItem(int watchId, const QString& link, int read = 0, int preload = 0, int sourceId = 7,
                   const QString& source = QStringLiteral("src")) const
    {
        // The preload argument sets only the flag. No page is written, so a test that needs one
        // calls insertPage with the id answered here.
        return insertRow(watchDb(), QStringLiteral("INSERT INTO WatchNews(news_title, news_htmlURL, news_lastUpdateTime, "
                                                   "news_createTime, news_desc, news_channelid, news_isRead, news_isPreload, "
                                                   "source_channel_id, source_channel_title) VALUES "
                                                   "('t', '%1', 1000, 1000, '', %2, %3, %4, %5, '%6')")
                                        .arg(link)
                                        .arg(watchId)
                                        .arg(read)
                                        .arg(preload)
                                        .arg(sourceId)
                                        .arg(source));
    }
    // A stored news item (RSS.db) and its page (RSSFile.db).
    int insertNews(int channelId, const QString& title, const QString& desc, const QString& link, int preload = 0) const
    {
        // The three texts are filled in by one arg call, so a marker inside one is not replaced by
        // another of them. The two numbers then take the markers that remain, %4 and %5.
        return insertRow(core::RssDbPath(), QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, "
                                                           "news_createTime, news_desc, news_channelid, news_isRead, "
                                                           "news_isPreload) VALUES ('%1', '%2', 1000, 1000, '%3', %4, 0, %5)")
                                                .arg(title, link, desc)
                                                .arg(channelId)
                                                .arg(preload));
    }
    void insertNewsPage(int newsId, const QString& hexBytes = QStringLiteral("3c703e3c2f703e"), const QString& type = "htm") const
    {
        // Two hex digits make one byte, so the length is half the digit count: the default of 14
        // digits is stored with length 7. An odd number of digits would not be a valid SQL blob.
        ASSERT_EQ(dbtest::rawExec(core::RssFileDbPath(), QStringLiteral("INSERT INTO NewsFile(news_id, file_length, file_content, "
                                                                         "file_type) VALUES (%1, %2, X'%3', '%4')")
                                                              .arg(newsId)
                                                              .arg(hexBytes.size() / 2)
                                                              .arg(hexBytes, type)),
                  SQLITE_OK);
    }
    // A watch in the root, as the store would load it.
    static watch::WatchChannels* addToRoot(watch::RSSWatch& root, int id, const QStringList& keywords)
    {
        auto w = std::make_shared<watch::WatchChannels>();
        w->id = id;
        w->keywords = keywords;
        w->JoinKeywords();
        // The plain pointer is taken before the move, which leaves w empty. The root is the owner
        // from then on, so the result may be used only while the root keeps the watch.
        watch::WatchChannels* raw = w.get();
        root.Insert(std::move(w));
        return raw;
    }

    void insertPage(int newsId) const
    {
        // The eight hex digits are four bytes, which agrees with the length of 4 written beside
        // them.
        ASSERT_EQ(dbtest::rawExec(pagesDb(), QStringLiteral("INSERT INTO WatchFile(news_id, file_length, file_content, file_type) "
                                                            "VALUES (%1, 4, X'61626364', 'htm')")
                                                 .arg(newsId)),
                  SQLITE_OK);
    }
};

} // namespace watchtest
