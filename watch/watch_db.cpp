// The watch store's tree, watch, keyword and count functions.
#include "watch/watch_db.h"

#include "core/db_files.h"
#include "news/store_support.h"
#include "watch/rss_watch.h"

#include <QDateTime>

#include <sqlite3.h>

namespace watch::WatchDB {

using core::DbFile;
using core::SQLiteResultSet;
using core::SQLiteVariant;
using news::store::Columns;
using news::store::Fail;
using news::store::Failure;
using news::store::OpenOrFail;
using news::store::OpenQuiet;
using news::store::Run;
using news::store::TimeText;
using news::store::Transaction;

namespace {

// Handed to Run, Transaction and NoteResult beside each Watch.db statement, so that a failure is
// noted against this file and not against another store.
constexpr DbFile kWord = DbFile::Watch;

// Every watch row names the single WatchFolder row; a root made without a load (id 0) must
// not write rows that no later load would find.
int parentIdOf(const RSSWatch* root)
{
    // LoadRootChannels and LoadChannels select rows with channel_parentid=1, so the fallback has
    // to be 1: a folder id of 0 written as it stands would hide the watch at the next load.
    return root && root->rootFolderId > 0 ? root->rootFolderId : 1;
}

// Each keyword followed by ";", as a new watch stores its keyword text.
QString keywordTextOf(const QStringList& keywords)
{
    QString text = QLatin1String("");
    // The separator follows the last keyword too: "rust" and "qt" give "rust;qt;", and an empty
    // list gives an empty text.
    for (const QString& keyword : keywords)
        text += keyword + QLatin1Char(';');
    return text;
}

// A count that may fail: false leaves `out` alone.
bool countOf(SQLiteConnection& db, const QString& sql, int& out)
{
    SQLiteResultSet rs;
    // Exec hands back its result code where Run throws, which lets the count functions work
    // without a try block and choose their own failure answer.
    const int rc = news::store::Exec(db, sql, rs);
    SQLiteVariant v;
    if (!core::IsSqlSuccess(rc))
        return false;
    // Only a failed statement answers false; a result without a row or a value counts as 0 and is
    // a success.
    out = rs.rowCount() > 0 && rs.GetFirstValue(v) ? v.toInt() : 0;
    return true;
}

QString totalSql(int id)
{
    return QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1").arg(id);
}

// Same rows as totalSql, narrowed to the read ones, so the unread count is the difference: 12
// stored with 5 read leaves 7 unread.
QString readSql(int id)
{
    return QStringLiteral("SELECT COUNT(*) FROM WatchNews WHERE news_channelid=%1 AND news_isRead=1").arg(id);
}

// The keyword is bound and not put into the SQL text, so a quote as in rock'n'roll cannot end the
// statement early. It opens no transaction; its callers here hold one, so a throw undoes the
// watch's other rows as well.
void insertKeyword(SQLiteConnection& db, int watchId, const QString& keyword)
{
    SQLiteResultSet rs;
    Run(db, QStringLiteral("INSERT INTO WatchKeys(channel_id, keyword) VALUES (%1, ?)").arg(watchId), rs,
        {SQLiteVariant(keyword)}, kWord);
}

int insertWatchRow(SQLiteConnection& db, const QString& text, int read, int total, std::int64_t created, int parentId)
{
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("INSERT INTO WatchChannel(channel_title, channel_rcnt, channel_tcnt, channel_crtDate, "
                       "channel_parentid) VALUES (?, %1, %2, %3, %4)")
            .arg(QString::number(read), QString::number(total), TimeText(created), QString::number(parentId)),
        rs, {SQLiteVariant(text)}, kWord);
    // SQLite keeps this value per connection and the next insert replaces it, so it must be read
    // before any keyword row is written.
    return static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
}

} // namespace

// ---- the tree ----

int LoadTree(RSSWatch* root)
{
    // The root is installed before the file is opened, so it stays the watch root even when the
    // load then answers 0.
    SetWatchRoot(root);
    try {
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        // LoadRootChannels catches its own failures and answers 0; that answer is turned into a
        // Failure again so that one handler covers opening and loading.
        if (!LoadRootChannels(db, root))
            Fail(QStringLiteral("Failed to get RSS folder!"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int LoadRootChannels(SQLiteConnection& db, RSSWatch* root)
{
    try {
        if (!root)
            Fail(QStringLiteral("The myWatchs pointer is null!"));
        SQLiteResultSet rs;
        // One row is enough to learn whether there are watches. An empty table is a success and
        // skips LoadChannels; only a read that fails answers 0.
        Run(db, QStringLiteral("SELECT * FROM WatchChannel WHERE channel_parentid=%1 LIMIT 1").arg(1), rs, {}, kWord);
        if (rs.rowCount() > 0 && !LoadChannels(db, root))
            Fail(QStringLiteral("Falied to get child channel in root!"));
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// Reads the watch rows first, then runs one keyword query for each. A failure midway answers 0 but
// does not take back the watches already inserted into the root.
int LoadChannels(SQLiteConnection& db, RSSWatch* root)
{
    try {
        if (!root)
            Fail(QStringLiteral("The myFolders pointer is null!"));
        SQLiteResultSet rows;
        Run(db, QStringLiteral("SELECT * FROM WatchChannel WHERE channel_parentid=%1").arg(1), rows, {}, kWord);
        // Values are fetched by column name, so the column order behind SELECT * does not matter.
        const Columns col(rows);
        for (int i = 0; i < rows.rowCount(); ++i) {
            auto watch = std::make_shared<WatchChannels>();
            watch->id = col.integer(i, "channel_id");
            watch->keywordText = col.text(i, "channel_title");
            watch->readCount = col.integer(i, "channel_rcnt");
            watch->totalCount = col.integer(i, "channel_tcnt");
            watch->creationDate = col.int64(i, "channel_crtDate");

            SQLiteResultSet keys;
            Run(db, QStringLiteral("SELECT * FROM WatchKeys WHERE channel_id=%1").arg(watch->id), keys, {}, kWord);
            const Columns keyCol(keys);
            for (int k = 0; k < keys.rowCount(); ++k)
                watch->keywords.append(keyCol.text(k, "keyword"));

            // Inserted only after its keywords are read, so the root does not receive a
            // half-filled watch.
            root->Insert(std::move(watch));
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// ---- watches ----

WatchChannels* AddWatch(RSSWatch* root, const QStringList& keywords)
{
    if (!root)
        return nullptr;
    auto watch = std::make_shared<WatchChannels>();
    watch->parent = root;
    watch->keywords = keywords;
    const QString text = keywordTextOf(keywords);
    watch->SetTitle(text);
    watch->keywordText = text;
    // Storing comes before joining the root, because InsertWatch sets the id and a watch that was
    // not stored must not appear in the model.
    if (!InsertWatch(watch.get(), parentIdOf(root)))
        return nullptr;
    // Taken before the move, which leaves the local pointer empty. The caller gets a plain pointer
    // and does not own the watch.
    WatchChannels* added = watch.get();
    root->Insert(std::move(watch));
    return added;
}

// Writes the watch row, its keyword rows and the matching stored news in one transaction, then the
// pages, then recounts. An empty keyword text is refused before the file is opened.
int InsertWatch(WatchChannels* watch, int parentId)
{
    try {
        if (!watch)
            Fail(QStringLiteral("myChannels is NULL!"));
        const QString keywordText = watch->KeywordText();
        if (keywordText.isEmpty())
            Fail(QStringLiteral("Channel title is empty!"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect wathc.db failed!");

        // The watch, its keywords and its first items go in together: a failed fill must not
        // leave a watch behind that shows up at the next start.
        std::vector<PendingPage> pages;
        {
            // The inner block ends the transaction before the pages are stored; leaving it by a
            // Failure rolls everything back.
            Transaction tx(db, kWord);
            const int id = insertWatchRow(db, keywordText, watch->readCount, watch->totalCount, watch->creationDate,
                                          parentId > 0 ? parentId : 1);
            for (const QString& keyword : watch->Keywords()) {
                if (!keyword.isEmpty())
                    insertKeyword(db, id, keyword);
            }
            // The fill gets only the watch, so the new id must be in it by now. Each failure after
            // this point sets the id to 0 again, since the row it names is rolled back.
            watch->id = id;
            if (!CopyMatchingRssNews(db, watch, pages)) {
                watch->id = 0;
                Fail(QStringLiteral("failed to copy rss news"));
            }
            if (!tx.TryCommit()) {
                watch->id = 0;
                Fail(QStringLiteral("commit failed"));
            }
        }
        // Pages go only with copies that committed: a rolled-back copy's id is given again.
        StorePendingPages(pages);
        // The row was written with the counts from before the fill, so the object takes fresh ones
        // here. A recount that fails keeps the old numbers and the watch still counts as stored.
        int read = 0;
        int total = 0;
        if (CountChannelNews(watch, db, read, total)) {
            watch->readCount = read;
            watch->totalCount = total;
        }
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

int AddWatchWithKeywords(const QStringList& keywords)
{
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    try {
        Transaction tx(db, kWord);
        const int id = insertWatchRow(db, keywordTextOf(keywords), 0, 0, QDateTime::currentSecsSinceEpoch(), 1);
        for (const QString& keyword : keywords) {
            // Blank entries get no row and the others are stored without outer spaces: " qt " and
            // "  " make the single row "qt".
            const QString trimmed = keyword.trimmed();
            if (!trimmed.isEmpty())
                insertKeyword(db, id, trimmed);
        }
        tx.Commit();
        return 1;
    } catch (const Failure&) {
        return 0; // the transaction rolled back
    }
}

int UpdateWatch(WatchChannels* watch)
{
    if (!watch)
        return 0;
    try {
        if (watch->KeywordText().isEmpty())
            Fail(QStringLiteral("channel name is empty!"));
        SQLiteConnection db;
        OpenOrFail(db, core::WatchDbPath(), "The Watch.db file is not exist!", "connect watch.db failed!");
        return UpdateWatchRow(watch, db);
    } catch (const Failure&) {
        return 0;
    }
}

// Writes the watch row only, not its keyword rows. An id that matches no row changes nothing and
// still answers 1, so the result does not prove that the watch exists.
int UpdateWatchRow(WatchChannels* watch, SQLiteConnection& db)
{
    if (!watch)
        return 0;
    try {
        const QString keywordText = watch->KeywordText();
        if (keywordText.isEmpty())
            Fail(QStringLiteral("channel name is empty!"));
        SQLiteResultSet rs;
        // Every value bound: one prepared statement serves every watch row a refresh writes.
        Run(db,
            QStringLiteral("UPDATE WatchChannel SET channel_title=?, channel_rcnt=?, channel_tcnt=?, channel_crtDate=?, "
                           "channel_parentid=? WHERE channel_id=?"),
            rs,
            {SQLiteVariant(keywordText), SQLiteVariant(watch->readCount.load()), SQLiteVariant(watch->totalCount.load()),
             SQLiteVariant(TimeText(watch->creationDate)), SQLiteVariant(parentIdOf(watch->parent)),
             SQLiteVariant(watch->id)},
            kWord);
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

bool DeleteWatch(RSSWatch* root, int watchId)
{
    // Stored watches have ids from 1 up; 0 is what InsertWatch leaves on a watch that failed to
    // store.
    if (watchId < 1)
        return false;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return false;
    if (!DeleteWatchRows(db, watchId))
        return false; // the watch stays, in the file and in the model
    if (root)
        root->Remove(watchId); // a thread that still holds the watch keeps it until it lets go
    return true;
}

int DeleteWatchRows(SQLiteConnection& db, int watchId)
{
    try {
        if (watchId < 1)
            Fail(QStringLiteral("invalid channel id"));

        // The rows go in one transaction; the pages in another that commits only after it, so
        // a failure leaves at worst pages that no item names (ids are never reused).
        Transaction tx(db, kWord);
        SQLiteConnection pages;
        // Declared after the pages connection and so destroyed before it: an unfinished page
        // transaction rolls back while its connection is still open.
        std::unique_ptr<Transaction> pagesTx;
        const QString pagesPath = core::WatchFileDbPath();
        if (core::FileExists(pagesPath)) {
            OpenOrFail(pages, pagesPath, "connect watchfile.db failed!", "connect watchfile.db failed!");
            SQLiteResultSet preloaded;
            // The item rows are the only link from the watch to its pages, so the preloaded ids
            // are read before those rows are deleted. Without a page file this step is skipped.
            Run(db, QStringLiteral("SELECT * FROM WatchNews WHERE news_channelid=%1 AND news_isPreload=1").arg(watchId),
                preloaded, {}, kWord);
            pagesTx = std::make_unique<Transaction>(pages, kWord);
            const Columns col(preloaded);
            for (int i = 0; i < preloaded.rowCount(); ++i) {
                if (!DeleteFile(col.integer(i, "news_id"), pages))
                    Fail(QStringLiteral("delete watch file failed!"));
            }
        }

        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM WatchChannel WHERE channel_id=%1").arg(watchId), rs, {}, kWord);
        Run(db, QStringLiteral("DELETE FROM WatchNews WHERE news_channelid=%1").arg(watchId), rs, {}, kWord);
        Run(db, QStringLiteral("DELETE FROM WatchKeys WHERE channel_id=%1").arg(watchId), rs, {}, kWord);
        tx.Commit();
        // The rows are already gone for good here, so the outcome of the page commit does not
        // change the answer.
        if (pagesTx)
            pagesTx->TryCommit();
        return 1;
    } catch (const Failure&) {
        return 0;
    }
}

// ---- keywords ----

int AddKeywords(WatchChannels* watch, const QStringList& keywords)
{
    if (!watch)
        return -1;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    try {
        // All or none: if the third of three keywords fails, the first two are rolled back too.
        Transaction tx(db, kWord);
        for (const QString& keyword : keywords)
            insertKeyword(db, watch->id, keyword);
        tx.Commit();
    } catch (const Failure&) {
        return -1; // rolled back; the list stays as the file has it
    }
    // The list in memory grows only after the commit, so it does not hold keywords that the file
    // refused.
    return watch->AppendKeywords(keywords);
}

bool DeleteKeywords(WatchChannels* watch)
{
    if (!watch)
        return false;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return false;
    SQLiteResultSet rs;
    // A single DELETE is atomic by itself and needs no Transaction. The list in memory is emptied
    // only once it has succeeded.
    const int rc = news::store::Exec(db, QStringLiteral("DELETE FROM WatchKeys WHERE channel_id=%1").arg(watch->id), rs);
    if (!news::store::NoteResult(rc, kWord))
        return false;
    watch->ReplaceKeywords({});
    return true;
}

// ---- counts ----

int GetCounts(WatchChannels* watch, int& readCount, int& totalCount)
{
    if (!watch)
        return 0;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return 0;
    int total = 0;
    int read = 0;
    // Both counts go into locals first: if the total reads as 12 and the read count then fails,
    // the caller's two values stay as they were.
    if (!countOf(db, totalSql(watch->id), total) || !countOf(db, readSql(watch->id), read))
        return 0;
    totalCount = total;
    readCount = read;
    return 1;
}

// Answers -1 on failure, so that 0 can only mean a watch without items.
int GetNewsCount(WatchChannels* watch)
{
    if (!watch)
        return -1;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    int total = 0;
    return countOf(db, totalSql(watch->id), total) ? total : -1;
}

int GetReadCount(WatchChannels* watch)
{
    if (!watch)
        return -1;
    SQLiteConnection db;
    if (!OpenQuiet(db, core::WatchDbPath()))
        return -1;
    int read = 0;
    return countOf(db, readSql(watch->id), read) ? read : -1;
}

// Counts on the caller's connection, so inside an open transaction it also sees that transaction's
// uncommitted items, which GetCounts with its own connection would not.
int CountChannelNews(WatchChannels* watch, SQLiteConnection& db, int& readCount, int& totalCount)
{
    if (!watch)
        return 0;
    int total = 0;
    int read = 0;
    if (!countOf(db, totalSql(watch->id), total) || !countOf(db, readSql(watch->id), read))
        return 0; // a count that failed must not read as an empty watch
    readCount = read;
    totalCount = total;
    return 1;
}

} // namespace watch::WatchDB
