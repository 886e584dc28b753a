// A fresh news store for each test: RSS.db and RSSFile.db made by the schema code in a private
// RSS folder, the failure state reset, rows written and read around the store with the plain
// SQLite API, and the failure injections (read-only files, a lock held by another connection).
#pragma once

#include "core/db_files.h"
#include "core/schema_news.h"
#include "news/rss_db.h"
#include "news/rss_folders.h"
#include "news/store_support.h"
#include "tests/support/store_test.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace newstest {

using news::RSSChannels;
using news::RSSFolders;
using news::RSSNews;
using news::RSSNewsList;

using storetest::HeldLock;

// Derived fixtures call this SetUp first, because the insert helpers need the tables it creates.
// The helpers bypass the news store and leave an already built folder tree unchanged, so rows a
// tree has to know about go in before RSSFolders::Create().
class NewsStoreTest : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(core::CreateRssDb());
        resetFlags();
    }
    void TearDown() override
    {
        // Both settings outlive a single test and would reach the next one. A tree held by a
        // derived fixture still exists at this point, since its members are destroyed after
        // TearDown.
        news::RSSDB::SetRenameSourceChannelHook(nullptr);
        news::SetNewsTreeRoot(nullptr);
        StoreTest::TearDown();
    }

    // Each database file has its own status word, so a test can tell which of the two reported a
    // failure.
    static int rssStatus() { return core::DbStatusWord(core::DbFile::Rss).load(); }
    static int pagesStatus() { return core::DbStatusWord(core::DbFile::RssFile).load(); }

    QString rssDb() const { return core::RssDbPath(); }
    QString pagesDb() const { return core::RssFileDbPath(); }
    QString rssFolder() const { return core::settings().root.GRSSPATH; }

    int exec(const QString& sql) const { return dbtest::rawExec(rssDb(), sql); }
    QString q(const QString& sql) const { return dbtest::rawQuery(rssDb(), sql); }
    QString qp(const QString& sql) const { return dbtest::rawQuery(pagesDb(), sql); }
    // toInt() answers 0 for text that is no number, so a 0 alone does not prove that the query
    // ran.
    int count(const QString& sql) const { return q(sql).toInt(); }

    // Rows written directly; each answers the new id.
    int insertFolder(const QString& title, int parent, int read = 0, int total = 0) const
    {
        // The title is pasted between single quotes, so it must not contain one. A % followed by a
        // digit would also be taken as a placeholder by the later arg() calls.
        return insertRow(rssDb(), QStringLiteral("INSERT INTO RSSFolder(folder_title, folder_rcnt, folder_tcnt, folder_expand, "
                                                 "folder_parentid, folder_type) VALUES ('%1', %2, %3, 0, %4, 1)")
                                      .arg(title)
                                      .arg(read)
                                      .arg(total)
                                      .arg(parent));
    }
    int insertChannel(const QString& title, int parent, const QString& url = QString()) const
    {
        const QString feed = url.isEmpty() ? QStringLiteral("http://example.com/%1.xml").arg(title) : url;
        // The stored counts start at 0 and the insertNews statement does not raise them. A test
        // that needs correct counts updates channel_tcnt itself.
        return insertRow(rssDb(), QStringLiteral("INSERT INTO RSSChannel(channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, "
                                                 "channel_htmlURL, channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, "
                                                 "channel_parentid, channel_setUtime, channel_desc, channel_kind) VALUES "
                                                 "('%1', 0, 0, '%2', '', 0, 0, 0, %3, 0, '', 0)")
                                      .arg(title, feed)
                                      .arg(parent));
    }
    // Items left at the defaults all share one link, which matters wherever duplicates are found
    // by link. A null desc or guid ends up between quotes and is stored as an empty text, not as
    // NULL.
    struct Item {
        QString title = QStringLiteral("t");
        QString link = QStringLiteral("http://example.com/a");
        qint64 update = 1000;
        qint64 create = 1000;
        int read = 0;
        int preload = 0;
        QString desc;
        QString guid;
    };
    int insertNews(int channelId, const Item& item) const
    {
        // Title and link go in with one arg() call, so a placeholder inside the title is not
        // replaced by the link. The later calls would still replace one, and quotes are not
        // escaped.
        return insertRow(rssDb(), QStringLiteral("INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
                                                 "news_desc, news_channelid, news_isRead, news_isPreload, news_guid, news_author, "
                                                 "news_subject, news_comments_cnt, news_comments_link) VALUES "
                                                 "('%1', '%2', %3, %4, '%5', %6, %7, %8, '%9', '', '', 0, '')")
                                      .arg(item.title, item.link)
                                      .arg(item.update)
                                      .arg(item.create)
                                      .arg(item.desc)
                                      .arg(channelId)
                                      .arg(item.read)
                                      .arg(item.preload)
                                      .arg(item.guid));
    }
    int insertNews(int channelId, const QString& title, qint64 update = 1000, qint64 create = 1000, int preload = 0) const
    {
        Item item;
        item.title = title;
        item.link = QStringLiteral("http://example.com/") + title;
        item.update = update;
        item.create = create;
        item.preload = preload;
        return insertNews(channelId, item);
    }
    void insertPage(int newsId, const QByteArray& bytes = "<html>page</html>", const QString& type = QStringLiteral("htm")) const
    {
        // The bytes are written as a hex literal, "x" as X'78', so control bytes and quotes
        // survive. ASSERT_EQ needs a void function, and its failure leaves only this helper, not
        // the calling test.
        ASSERT_EQ(dbtest::rawExec(pagesDb(), QStringLiteral("INSERT INTO NewsFile(news_id, file_length, file_content, file_type) "
                                                            "VALUES (%1, %2, X'%3', '%4')")
                                                 .arg(newsId)
                                                 .arg(bytes.size())
                                                 .arg(QString::fromLatin1(bytes.toHex()), type)),
                  SQLITE_OK);
    }

    static qint64 now() { return QDateTime::currentSecsSinceEpoch(); }
    // "Now", but never in the first hour after local midnight, so items dated a few
    // minutes earlier still fall in today's date group whenever the test runs.
    static qint64 nowInsideToday()
    {
        const qint64 t = now();
        const qint64 dayStart = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
        // At 00:10 this answers 01:00, fifty minutes ahead of the clock; at 09:00 it answers the
        // current time.
        return std::max(t, dayStart + 3600);
    }
};

} // namespace newstest
