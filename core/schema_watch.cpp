/*
 * Builds the SQL for the watch store's tables and indexes and describes to the shared repair
 * routine how Watch.db and WatchFile.db are made and mended. CreateWatchDb passes a StoreLayout
 * and a check to RunStoreRepair; createWatchTables makes or completes the main file, and
 * repairWatchTable replaces a single table. Rows that depend on a lost table are moved aside with
 * it. Keywords are the exception when only their own table fails, as they can be derived again
 * from the watch titles.
 */
#include "core/schema_watch.h"

#include "core/db_files.h"
#include "core/db_repair.h"
#include "core/db_status.h"
#include "core/file_helpers.h"
#include "core/language_manager.h"
#include "core/schema_news.h"
#include "core/sqlite_execute.h"

namespace core {

// channel_title is more than a label: rebuildKeywords reads the keywords back out of it, so its
// form with semicolons has to be kept.
QString WatchChannelTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS WatchChannel(channel_id integer PRIMARY KEY AUTOINCREMENT, "
                          "channel_title text NOT NULL, channel_rcnt integer NOT NULL, channel_tcnt integer NOT NULL, "
                          "channel_crtDate integer NOT NULL, channel_parentid integer NOT NULL)");
}

// One row a keyword, tied to WatchChannel by channel_id. No foreign key or unique rule enforces
// this, so code that removes a watch must remove its keywords as well.
QString WatchKeysTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS WatchKeys(key_id integer PRIMARY KEY AUTOINCREMENT, "
                          "channel_id integer NOT NULL, keyword text NOT NULL)");
}

// The last four columns are those that upgrade step 0 adds to older files; change both places
// together. The source channel's title is stored beside its id because the channel itself lies in
// another database, RSS.db.
QString WatchNewsTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS WatchNews(news_id integer PRIMARY KEY AUTOINCREMENT, "
                          "news_title text, news_htmlURL text NOT NULL, news_lastUpdateTime integer, "
                          "news_createTime integer NOT NULL, news_desc text, news_channelid integer NOT NULL, "
                          "news_isRead integer NOT NULL, news_isPreload integer NOT NULL, "
                          "source_channel_id integer NOT NULL, source_channel_title text NOT NULL, "
                          "news_author text, news_subject text, news_comments_cnt integer, news_comments_link text)");
}

// news_id repeats the id of a WatchNews row in the other file, so it is supplied by the writer and
// allows one page an item.
QString WatchFileTableSql()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS WatchFile(news_id integer PRIMARY KEY, "
                          "file_length integer NOT NULL, file_content blob, file_type text)");
}

QStringList WatchFolderIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_folder_parentid ON WatchFolder(folder_parentid)")};
}

QStringList WatchChannelIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_channel_parentid ON WatchChannel(channel_parentid)")};
}

// The index covers channel_id in spite of its name. IF NOT EXISTS goes by the name, so renaming it
// would give existing files a second index on the same column.
QStringList WatchKeysIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watchkeys_parentid ON WatchKeys(channel_id)")};
}

QStringList WatchNewsIndexSql()
{
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_news_channelid ON WatchNews(news_channelid)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_news_createTime ON WatchNews(news_createTime)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_news_sourceid ON WatchNews(source_channel_id)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_watch_news_htmlURL ON WatchNews(news_htmlURL)")};
}

// No version table is made here, as the version of this file is kept in RSS.db.
QStringList WatchDbCreateStatements()
{
    QStringList s;
    s << FolderTableSql(QStringLiteral("WatchFolder")) << WatchFolderIndexSql() << WatchChannelTableSql()
      << WatchChannelIndexSql() << WatchKeysTableSql() << WatchKeysIndexSql() << WatchNewsTableSql()
      << WatchNewsIndexSql();
    return s;
}

namespace {

bool createWatchTables(SQLiteConnection& db)
{
    return RunInTransaction(db, [&] {
        if (!RunStatements(db, WatchDbCreateStatements()))
            return false;
        // Any count but 0 ends the work as a success: with three folders present nothing is
        // inserted, with none the root row goes in.
        return CountRows(db, QStringLiteral("WatchFolder")) != 0 ||
               RunStatements(db, {FolderRootRowSql(QStringLiteral("WatchFolder"))});
    });
}

// Inside the repair's transaction: every watch's title ("a;b;c") gives its keywords again.
bool rebuildKeywords(SQLiteConnection& db)
{
    SQLiteResultSet watches;
    if (!IsSqlSuccess(ExecuteSql(db, QStringLiteral("SELECT * FROM WatchChannel;"), watches)))
        return false;
    SQLiteResultSet rs;
    for (int i = 0; i < watches.rowCount(); ++i) {
        const qint64 id = watches.value(i, QStringLiteral("channel_id")).toInt64();
        QString title = watches.value(i, QStringLiteral("channel_title")).toText();
        if (id < 1)
            continue; // no watch can own the keywords
        // "a;b" and "a;b;" give the same two keywords. Empty parts are dropped, so "a;;b" also
        // gives a and b, and an empty title gives none. Spaces are kept, and a word that stands
        // twice gives two rows.
        if (!title.endsWith(';'))
            title.append(';');
        for (const QString& keyword : title.split(';', Qt::SkipEmptyParts)) {
            // The keyword is bound, not pasted, because a quote in the title would break the
            // statement; the id is a number and can stand in the text.
            const int rc = ExecuteSql(db, QStringLiteral("INSERT INTO WatchKeys(channel_id, keyword) VALUES (%1, ?)").arg(id),
                                      rs, {SQLiteVariant(keyword)});
            // One failed insert fails the whole repair, so that no watch is left with part of its
            // keywords.
            if (!IsSqlSuccess(rc))
                return false;
        }
    }
    return true;
}

// A table of a sound Watch.db that does not answer; true when items went with it.
bool repairWatchTable(SQLiteConnection& db, int status)
{
    switch (status) {
    case DBSTATUS_WATCHFOLDER:
        RunInTransaction(db, [&] {
            // Watches, keywords and items leave before the folder table, so none of them points at
            // an id that the new table may give out again. The new root row needs the new table
            // and comes last.
            return MoveRowsAside(db, QStringLiteral("WatchChannel")) && MoveRowsAside(db, QStringLiteral("WatchKeys")) &&
                   MoveRowsAside(db, QStringLiteral("WatchNews")) && SetTableAside(db, QStringLiteral("WatchFolder")) &&
                   RunStatements(db, QStringList{FolderTableSql(QStringLiteral("WatchFolder"))} << WatchFolderIndexSql()) &&
                   RunStatements(db, {FolderRootRowSql(QStringLiteral("WatchFolder"))});
        });
        return true;
    case DBSTATUS_WATCHKEYS:
        RunInTransaction(db, [&] {
            // The refill must follow the new table, since it inserts into it. It reads
            // WatchChannel, which stays untouched in this case.
            return SetTableAside(db, QStringLiteral("WatchKeys")) &&
                   RunStatements(db, QStringList{WatchKeysTableSql()} << WatchKeysIndexSql()) && rebuildKeywords(db);
        });
        // The items stay where they are, so none went with the table.
        return false;
    case DBSTATUS_WATCHCHANNEL:
        RunInTransaction(db, [&] {
            // The keywords cannot be rebuilt here, as the titles they come from are set aside with
            // WatchChannel. Folders do not depend on watches and stay.
            return MoveRowsAside(db, QStringLiteral("WatchKeys")) && MoveRowsAside(db, QStringLiteral("WatchNews")) &&
                   SetTableAside(db, QStringLiteral("WatchChannel")) &&
                   RunStatements(db, QStringList{WatchChannelTableSql()} << WatchChannelIndexSql());
        });
        return true;
    case DBSTATUS_WATCHNEWS:
        RunInTransaction(db, [&] {
            // Nothing in this file hangs on the items, so folders, watches and keywords are kept.
            return SetTableAside(db, QStringLiteral("WatchNews")) &&
                   RunStatements(db, QStringList{WatchNewsTableSql()} << WatchNewsIndexSql());
        });
        return true;
    default:
        // Adds what is missing and leaves existing tables and rows alone, as each statement is
        // guarded and the root row depends on the count.
        createWatchTables(db);
        return false;
    }
}

StoreLayout watchLayout()
{
    StoreLayout store;
    store.mainWord = DbFile::Watch;
    store.contentWord = DbFile::WatchFile;
    store.mainPath = WatchDbPath();
    store.contentPath = WatchFileDbPath();
    store.itemTable = QStringLiteral("WatchNews");
    store.contentTable = QStringLiteral("WatchFile");
    store.contentKey = QStringLiteral("news_id");
    store.contentCreateSql = WatchFileTableSql();
    store.mainTables = {QStringLiteral("WatchFolder"), QStringLiteral("WatchChannel"), QStringLiteral("WatchKeys"),
                        QStringLiteral("WatchNews")};
    // Each status here has its case in repairWatchTable; the two lists must be extended together.
    store.probes = {{DBSTATUS_WATCHFOLDER, {QStringLiteral("WatchFolder"), QStringLiteral("folder_id")}},
                    {DBSTATUS_WATCHCHANNEL, {QStringLiteral("WatchChannel"), QStringLiteral("channel_id")}},
                    {DBSTATUS_WATCHKEYS, {QStringLiteral("WatchKeys"), QStringLiteral("key_id")}},
                    {DBSTATUS_WATCHNEWS, {QStringLiteral("WatchNews"), QStringLiteral("news_id")}}};
    store.createMain = createWatchTables;
    store.newFilePageSize = kItemStorePageSize;
    store.repairTable = repairWatchTable;
    store.describeSalvage = [](const SalvageResult& r) {
        // The counts go in as folders, watches, items, in the order text 30614 has to expect.
        // Keywords are not reported.
        return LoadText(30614)
            .arg(QString::number(r.rowsOf(QStringLiteral("WatchFolder"))),
                 QString::number(r.rowsOf(QStringLiteral("WatchChannel"))),
                 QString::number(r.rowsOf(QStringLiteral("WatchNews"))));
    };
    return store;
}

} // namespace

bool CreateWatchDb()
{
    // The same folder that CreateRssDb makes; creating it here too means this store does not
    // depend on the news store having been set up first.
    CreateDirectoryPath(RssDbFolder());
    return RunStoreRepair(watchLayout(), [] {
        // Both words are cleared before each check. A DBSTATUS_WATCHKEYS left from the last
        // attempt could otherwise have the keywords rebuilt again although another table is now at
        // fault.
        DbStatusWord(DbFile::Watch).store(DBSTATUS_OK);
        DbStatusWord(DbFile::WatchFile).store(DBSTATUS_OK);
        return CheckWatchDb();
    });
}

} // namespace core
