/*
 * Builds the SQL for the news store's tables and indexes and describes to the shared repair
 * routine how its two database files are made and mended. Creation and repair draw on the same
 * statement functions, so a table made again gets the columns and indexes of a new file, apart
 * from the declared type of channel_kind. CreateRssDb hands RunStoreRepair a StoreLayout, whose
 * callbacks are createRssTables for the whole main file and repairRssTable for one table, together
 * with a check. The check reports through status words, and those values are the ones
 * repairRssTable switches on.
 */
#include "core/schema_news.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/sqlite_execute.h"

namespace core {

// The table name is pasted into the text because SQLite cannot bind an identifier, so pass only
// fixed names. AUTOINCREMENT keeps the id of a deleted folder from being given to a later one in
// the same table.
QString FolderTableSql(const QString& table)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1(folder_id integer PRIMARY KEY AUTOINCREMENT, "
                          "folder_title text NOT NULL, folder_rcnt integer NOT NULL, folder_tcnt integer NOT NULL, "
                          "folder_expand integer NOT NULL, folder_parentid integer NOT NULL, "
                          "folder_type integer NOT NULL)")
        .arg(table);
}

// Has no guard of its own: every run adds one more root, so callers use it only on an empty or
// newly made table. In a table that never held a row SQLite gives the root id 1, and its parent 0
// matches no generated id.
QString FolderRootRowSql(const QString& table)
{
    return QStringLiteral("INSERT INTO %1(folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                          "folder_type) VALUES ('root', 0, 0, 1, 0, 0)")
        .arg(table);
}

// The flag changes one word of the declaration. "ingeter" does not contain "int", so SQLite gives
// that column numeric affinity instead of integer affinity; whole numbers are stored as integers
// under both.
QString RssChannelTableSql(bool declaredKindTypo)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RSSChannel(channel_id integer PRIMARY KEY AUTOINCREMENT, "
                          "channel_title text NOT NULL, channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, "
                          "channel_xmlURL text NOT NULL, channel_htmlURL text, channel_pubDate integer, "
                          "channel_lastUpdateTime integer, channel_lastPNewsTime integer, "
                          "channel_parentid integer NOT NULL, channel_setUtime integer, channel_desc text, "
                          "channel_kind %1 NOT NULL)")
        .arg(declaredKindTypo ? QStringLiteral("ingeter") : QStringLiteral("integer"));
}

// No column but the id is unique, so the table accepts the same address or guid twice; keeping
// duplicates out is up to the code that inserts.
QString RssNewsTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RSSNews(news_id integer PRIMARY KEY AUTOINCREMENT, "
                          "news_title text, news_htmlURL text NOT NULL, news_lastUpdateTime integer, "
                          "news_createTime integer NOT NULL, news_desc text, news_channelid integer NOT NULL, "
                          "news_isRead integer NOT NULL, news_isPreload integer NOT NULL, news_guid text, "
                          "news_author text, news_subject text, news_comments_cnt integer, news_comments_link text)");
}

// Upgrade step 1 runs this same text on older files and then looks for auth_id, auth_type,
// auth_tag, auth_zen and auth_koulin by name, so renaming one of them here makes that step fail.
QString RssAuthInfoTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS RSSAuthInfo(auth_id integer PRIMARY KEY AUTOINCREMENT, "
                          "auth_type integer, auth_tag text NOT NULL, auth_zen blob, auth_koulin blob, "
                          "auth_reserve1 integer, auth_reserve2 integer, auth_reserve3 text)");
}

// The key forbids equal versions but not several rows. That there is one row is kept by the code
// that writes it, here and in the upgrade ladder.
QString DbVersionTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS DBVersion(version integer PRIMARY KEY)");
}

// The key is the id of an RSSNews row in the other file, hence no AUTOINCREMENT. It allows one
// page an item, and no foreign key can tie the two, as they lie in separate databases.
QString NewsFileTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS NewsFile(news_id integer PRIMARY KEY, "
                          "file_length integer NOT NULL, file_content blob, file_type text)");
}

QStringList RssFolderIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_folder_parentid ON RSSFolder(folder_parentid)")};
}

QStringList RssChannelIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_channel_parentid ON RSSChannel(channel_parentid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_channel_xmlURL ON RSSChannel(channel_xmlURL)")};
}

// IF NOT EXISTS goes by the index name alone: a changed definition under an old name never reaches
// a file that already has the index. Upgrade step 0 creates idx_rss_news_guid under the same name.
QStringList RssNewsIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_news_channelid ON RSSNews(news_channelid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_news_createTime ON RSSNews(news_createTime)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_news_htmlURL ON RSSNews(news_htmlURL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_news_guid ON RSSNews(news_guid)")};
}

QStringList RssAuthInfoIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_authinfo_type ON RSSAuthInfo(auth_type)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_rss_authinfo_tag ON RSSAuthInfo(auth_tag)")};
}

QStringList RssDbCreateStatements()
{
    QStringList s;
    // Each table stands before its indexes, since CREATE INDEX fails on a table that is not there
    // yet.
    s << FolderTableSql(QStringLiteral("RSSFolder")) << RssFolderIndexSql() << RssChannelTableSql(true)
      << RssChannelIndexSql() << RssNewsTableSql() << RssNewsIndexSql() << DbVersionTableSql()
      << RssAuthInfoTableSql() << RssAuthInfoIndexSql();
    return s;
}

namespace {

// The whole of a new RSS.db, in one transaction: a failed attempt leaves no half schema.
bool createRssTables(SQLiteConnection& db)
{
    return RunInTransaction(db, [&] {
        if (!RunStatements(db, RssDbCreateStatements()))
            return false;
        // Rows only where they are missing: an existing file never gets a second root or version.
        if (CountRows(db, QStringLiteral("RSSFolder")) == 0 &&
            !RunStatements(db, {FolderRootRowSql(QStringLiteral("RSSFolder"))}))
            return false;
        // A new file starts at kCurrentDbVersion, 8, so the upgrade ladder, which works only below
        // that number, runs no step on it.
        if (CountRows(db, QStringLiteral("DBVersion")) == 0 &&
            !RunStatements(db, {QStringLiteral("INSERT INTO DBVersion(version) VALUES (%1)").arg(kCurrentDbVersion)}))
            return false;
        return true;
    });
}

// A table of a sound RSS.db that does not answer; true when items went with it.
bool repairRssTable(SQLiteConnection& db, int status)
{
    // The result tells which kind of table was hit, not whether the transaction succeeded; that
    // shows when CreateRssDb's check runs again.
    switch (status) {
    case DBSTATUS_RSSFOLDER:
        // Channels, items and site credentials hang on the folders.
        RunInTransaction(db, [&] {
            // Dependent rows leave first, so that none points at an id the new folder table may
            // give out again. The old table must be out of the way before CREATE TABLE IF NOT
            // EXISTS, which would otherwise do nothing. The root row goes in last, and the first
            // failure ends the chain.
            return MoveRowsAside(db, QStringLiteral("RSSChannel")) && MoveRowsAside(db, QStringLiteral("RSSNews")) &&
                   MoveRowsAside(db, QStringLiteral("RSSAuthInfo"), QStringLiteral("auth_type = 1")) &&
                   SetTableAside(db, QStringLiteral("RSSFolder")) &&
                   RunStatements(db, QStringList{FolderTableSql(QStringLiteral("RSSFolder"))} << RssFolderIndexSql()) &&
                   RunStatements(db, {FolderRootRowSql(QStringLiteral("RSSFolder"))});
        });
        return true;
    case DBSTATUS_RSSCHANNEL:
        RunInTransaction(db, [&] {
            // Folders stay, as nothing in them refers to a channel. Only credentials with
            // auth_type 1 are moved; other rows of RSSAuthInfo keep their place.
            return MoveRowsAside(db, QStringLiteral("RSSNews")) &&
                   MoveRowsAside(db, QStringLiteral("RSSAuthInfo"), QStringLiteral("auth_type = 1")) &&
                   SetTableAside(db, QStringLiteral("RSSChannel")) &&
                   RunStatements(db, QStringList{RssChannelTableSql(false)} << RssChannelIndexSql());
        });
        return true;
    case DBSTATUS_RSSNEWS:
        RunInTransaction(db, [&] {
            return SetTableAside(db, QStringLiteral("RSSNews")) &&
                   RunStatements(db, QStringList{RssNewsTableSql()} << RssNewsIndexSql());
        });
        return true;
    case DBSTATUS_RSSAUTHINFO:
        RunInTransaction(db, [&] {
            return SetTableAside(db, QStringLiteral("RSSAuthInfo")) &&
                   RunStatements(db, QStringList{RssAuthInfoTableSql()} << RssAuthInfoIndexSql());
        });
        // No items hang on the credentials, so none were lost with the table.
        return false;
    default:
        // Missing at the check but present now: complete what is missing, touch nothing else.
        createRssTables(db);
        return false;
    }
}

StoreLayout newsLayout()
{
    StoreLayout store;
    store.mainWord = DbFile::Rss;
    store.contentWord = DbFile::RssFile;
    store.mainPath = RssDbPath();
    store.contentPath = RssFileDbPath();
    store.itemTable = QStringLiteral("RSSNews");
    store.contentTable = QStringLiteral("NewsFile");
    store.contentKey = QStringLiteral("news_id");
    store.contentCreateSql = NewsFileTableSql();
    // DBVersion is neither listed here nor probed; its table and row come from createRssTables.
    store.mainTables = {QStringLiteral("RSSFolder"), QStringLiteral("RSSChannel"), QStringLiteral("RSSNews"),
                        QStringLiteral("RSSAuthInfo")};
    // Pairs a status with the table and id column to test. The same statuses are the cases of
    // repairRssTable, so a new table needs a probe and a case; without the case it falls to the
    // default branch.
    store.probes = {{DBSTATUS_RSSFOLDER, {QStringLiteral("RSSFolder"), QStringLiteral("folder_id")}},
                    {DBSTATUS_RSSCHANNEL, {QStringLiteral("RSSChannel"), QStringLiteral("channel_id")}},
                    {DBSTATUS_RSSNEWS, {QStringLiteral("RSSNews"), QStringLiteral("news_id")}},
                    {DBSTATUS_RSSAUTHINFO, {QStringLiteral("RSSAuthInfo"), QStringLiteral("auth_id")}}};
    store.createMain = createRssTables;
    store.newFilePageSize = kItemStorePageSize;
    store.repairTable = repairRssTable;
    // The counts go in as folders, channels, items, and text 30613 has to take them in that order.
    store.describeSalvage = [](const SalvageResult& r) {
        return LoadText(30613)
            .arg(QString::number(r.rowsOf(QStringLiteral("RSSFolder"))),
                 QString::number(r.rowsOf(QStringLiteral("RSSChannel"))),
                 QString::number(r.rowsOf(QStringLiteral("RSSNews"))));
    };
    return store;
}

} // namespace

bool CreateRssDb()
{
    // SQLite makes a missing file but not a missing folder, so the folder has to come first.
    CreateDirectoryPath(RssDbFolder());
    return RunStoreRepair(newsLayout(), [] {
        // Each attempt judges the files afresh: a word left from an earlier fault must not
        // choose the next repair.
        DbStatusWord(DbFile::Rss).store(DBSTATUS_OK);
        DbStatusWord(DbFile::RssFile).store(DBSTATUS_OK);
        return CheckRssDb();
    });
}

} // namespace core
