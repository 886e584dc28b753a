// Folder and channel rows: loading the tree, inserting, updating and deleting rows.
#include "news/rss_db.h"
#include "news/feed_validators.h"
#include "news/store_support.h"

#include "core/credential_store.h"
#include "core/db_files.h"
#include "news/rss_folders.h"

#include <sqlite3.h>

#include <mutex>
#include <set>

namespace news::RSSDB {

using namespace news::store;

namespace {

// Folder rows form a tree only as long as the file is sound: a cycle or an absurd depth in
// damaged rows must not recurse without end.
constexpr int kMaxFolderDepth = 1000;

std::mutex g_hookMutex;
RenameSourceChannelHook g_renameHook;

qint64 lastRowId(SQLiteConnection& db)
{
    return sqlite3_last_insert_rowid(db.handle());
}

// channel_kind: 0 when empty, NULL or not a number. Our layer gives the values of a column
// declared "ingeter" as text, so a text that is a number counts as that number.
int channelKindOf(const SQLiteVariant& v)
{
    if (v.isInteger())
        return v.toInt();
    if (v.isText()) {
        bool ok = false;
        const int kind = v.toText().trimmed().toInt(&ok);
        return ok ? kind : 0;
    }
    return 0;
}

void loadChannelsOrFail(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    if (!parent)
        Fail(QStringLiteral("The myFolders pointer is null!"));
    SQLiteResultSet rs;
    Run(db, QStringLiteral("SELECT * FROM RSSChannel WHERE channel_parentid=%1").arg(parentId), rs);
    const Columns c(rs);
    for (int row = 0; row < rs.rowCount(); ++row) {
        auto channel = std::make_unique<RSSChannels>(0);
        channel->id = c.integer(row, "channel_id");
        channel->SetTitle(c.text(row, "channel_title"));
        channel->readCount = c.integer(row, "channel_rcnt");
        channel->totalCount = c.integer(row, "channel_tcnt");
        channel->SetXmlUrl(c.text(row, "channel_xmlURL"));
        const QString site = c.text(row, "channel_htmlURL");
        if (!site.isEmpty())
            channel->SetHtmlUrl(site);
        channel->pubDate = c.int64(row, "channel_pubDate");
        channel->lastUpdateTime = c.int64(row, "channel_lastUpdateTime");
        channel->lastNewsTime = c.int64(row, "channel_lastPNewsTime");
        channel->updateInterval = c.integer(row, "channel_setUTime");
        channel->description = c.text(row, "channel_desc");
        channel->channelKind = channelKindOf(c.value(row, "channel_kind"));
        parent->AddChannel(std::move(channel)); // a second row with the same id is dropped
    }
}

bool loadFolders(SQLiteConnection& db, int parentId, RSSFolders* parent, std::set<int>& loaded, int depth)
{
    try {
        if (!parent)
            Fail(QStringLiteral("The myFolders pointer is null!"));
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("SELECT * FROM RSSFolder WHERE folder_parentid=%1").arg(parentId), rs);
        const Columns c(rs);
        for (int row = 0; row < rs.rowCount(); ++row) {
            const int id = c.integer(row, "folder_id");
            if (!loaded.insert(id).second)
                continue; // met before: a cycle in damaged rows
            auto folder = std::make_unique<RSSFolders>(false);
            folder->id = id;
            folder->SetTitle(c.text(row, "folder_title"));
            folder->readCount = c.integer(row, "folder_rcnt");
            folder->totalCount = c.integer(row, "folder_tcnt");
            folder->expand = c.integer(row, "folder_expand") != 0;
            RSSFolders* child = folder.get();
            if (parent->AddFolder(std::move(folder)) < 0)
                continue;
            if (CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSFolder WHERE folder_parentid=%1").arg(id)) > 0 &&
                !loadFolders(db, id, child, loaded, depth + 1))
                Fail(QStringLiteral("Falied to get child folder!"));
            if (CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_parentid=%1").arg(id)) > 0 &&
                !LoadChannels(db, id, child))
                Fail(QStringLiteral("Falied to get child channel!"));
        }
        if (parentId == 1 &&
            CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_parentid=1")) > 0 &&
            !LoadChannels(db, 1, parent))
            Fail(QStringLiteral("Falied to get child channel in root!"));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

void insertFolderOrFail(SQLiteConnection& db, int parentId, RSSFolders* folder)
{
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("INSERT INTO RSSFolder( folder_title, folder_rcnt, folder_tcnt, folder_expand, folder_parentid, "
                       "folder_type) VALUES (?, %1, %2, %3, %4, 1)")
            .arg(QString::number(folder->readCount.load()), QString::number(folder->totalCount.load()),
                 QString::number(folder->expand ? 1 : 0), QString::number(parentId)),
        rs, {SQLiteVariant(folder->title)});
    folder->id = static_cast<int>(lastRowId(db));
}

void checkChannelFields(const RSSChannels* channel)
{
    if (!channel)
        Fail(QStringLiteral("myChannels is NULL!"));
    if (channel->title.isEmpty())
        Fail(QStringLiteral("Channel title is empty!"));
    if (channel->xmlUrl.isEmpty())
        Fail(QStringLiteral("Channel xml url is empty!"));
}

void insertChannelOrFail(RSSChannels* channel, SQLiteConnection& db, int parentId)
{
    checkChannelFields(channel);
    QString title = channel->title;
    if (CountOf(db, QStringLiteral("SELECT COUNT(*) FROM RSSChannel WHERE channel_xmlURL=?"), {SQLiteVariant(channel->xmlUrl)}) > 0)
        title += QStringLiteral(" (exist)");
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("INSERT INTO RSSChannel( channel_title, channel_rcnt, channel_tcnt, channel_xmlURL, channel_htmlURL, "
                       "channel_pubDate, channel_lastUpdateTime, channel_lastPNewsTime, channel_parentid, channel_setUtime, "
                       "channel_desc, channel_kind) VALUES ( ?, %1, %2, ?, ?, %3, %4, %5, %6, %7, ?, %8)")
            .arg(QString::number(channel->readCount.load()), QString::number(channel->totalCount.load()),
                 TimeText(channel->pubDate), TimeText(channel->lastUpdateTime), TimeText(channel->lastNewsTime),
                 QString::number(parentId), QString::number(channel->updateInterval),
                 QString::number(channel->channelKind)),
        rs,
        {SQLiteVariant(title), SQLiteVariant(channel->xmlUrl), SQLiteVariant(channel->htmlUrl),
         SQLiteVariant(channel->description.isNull() ? QStringLiteral("") : channel->description)});
    // The object takes its row's title and id once the row is there.
    channel->title = title;
    channel->id = static_cast<int>(lastRowId(db));
}

bool insertFolderTree(SQLiteConnection& db, int parentId, RSSFolders* folder, int depth)
{
    try {
        if (!folder)
            Fail(QStringLiteral("Folder is null"));
        if (folder->title.isEmpty())
            Fail(QStringLiteral("Folder name is null"));
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        insertFolderOrFail(db, parentId, folder);
        for (const auto& [key, child] : folder->folderMap()) {
            if (!insertFolderTree(db, folder->id, child.get(), depth + 1))
                Fail(QStringLiteral("Unable to write next Folder db"));
        }
        for (const auto& [key, channel] : folder->channelMap()) {
            if (!InsertChannel(channel.get(), db, folder->id))
                Fail(QStringLiteral("Unable to write next Channel db"));
        }
        folder->RekeyChildren();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Writes a folder row with the given counts (the removals write 0 before memory follows).
void writeFolderRow(SQLiteConnection& db, const RSSFolders* folder, int readCount, int totalCount)
{
    if (folder->title.isEmpty())
        Fail(QStringLiteral("the folder name is empty!"));
    if (folder->id < 2)
        Fail(QStringLiteral("the folder_id is root or invalid id!"));
    SQLiteResultSet rs;
    Run(db,
        QStringLiteral("UPDATE RSSFolder SET folder_title=?, folder_rcnt=%1, folder_tcnt=%2, folder_expand=%3, "
                       "folder_parentid=%4 WHERE folder_id=%5")
            .arg(QString::number(readCount), QString::number(totalCount), QString::number(folder->expand ? 1 : 0),
                 QString::number(folder->parent ? folder->parent->id : 0), QString::number(folder->id)),
        rs, {SQLiteVariant(folder->title)});
}

bool deleteFolderRows(SQLiteConnection& db, int folderId, int depth)
{
    try {
        if (depth > kMaxFolderDepth)
            Fail(QStringLiteral("folder tree too deep"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM RSSFolder WHERE folder_id=%1").arg(folderId), rs);
        // The row goes first, so a cycle in damaged rows ends here.
        Run(db, QStringLiteral("SELECT * FROM RSSFolder WHERE folder_parentid=%1").arg(folderId), rs);
        const SQLiteResultSet folders = rs;
        for (int row = 0; row < folders.rowCount(); ++row) {
            if (!deleteFolderRows(db, Columns(folders).integer(row, "folder_id"), depth + 1))
                Fail(QStringLiteral("Delete child folder failed"));
        }
        Run(db, QStringLiteral("SELECT * FROM RSSChannel WHERE channel_parentid=%1").arg(folderId), rs);
        const SQLiteResultSet channels = rs;
        for (int row = 0; row < channels.rowCount(); ++row) {
            if (!DeleteChannelRows(db, Columns(channels).integer(row, "channel_id")))
                Fail(QStringLiteral("Delete child channel failed"));
        }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace

void SetRenameSourceChannelHook(RenameSourceChannelHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_renameHook = std::move(hook);
}

bool LoadTree(RSSFolders* root)
{
    if (!root)
        return false;
    SetNewsTreeRoot(root);
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        if (!LoadFolders(db, 1, root))
            Fail(QStringLiteral("Failed to get RSS folder!"));
        // The failed last reads, so the tree shows their sign from the start.
        QHash<int, StoredFeedFailure> failures;
        LoadFeedFailures(failures);
        for (const StoredFeedFailure& f : std::as_const(failures))
            if (RSSChannels* channel = root->FindChannel(f.channelId)) {
                channel->lastFetchResult.store(f.result);
                channel->lastFetchDetail.store(f.detail);
            }
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool LoadFolders(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    std::set<int> loaded{parentId};
    return loadFolders(db, parentId, parent, loaded, 0);
}

bool LoadChannels(SQLiteConnection& db, int parentId, RSSFolders* parent)
{
    try {
        loadChannelsOrFail(db, parentId, parent);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool InsertFolderTree(SQLiteConnection& db, int parentId, RSSFolders* folder)
{
    return insertFolderTree(db, parentId, folder, 0);
}

bool SaveFolderTree(RSSFolders* folder, SQLiteConnection& db, int parentId)
{
    return folder && InsertFolderTree(db, parentId, folder);
}

bool InsertChannel(RSSChannels* channel, SQLiteConnection& db, int parentId)
{
    try {
        insertChannelOrFail(channel, db, parentId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool SaveChannel(RSSChannels* channel, SQLiteConnection& db, int parentId)
{
    return channel && InsertChannel(channel, db, parentId);
}

bool AddFolder(RSSFolders* folder, int parentId)
{
    if (!folder)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        insertFolderOrFail(db, parentId, folder);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool AddChannel(RSSChannels* channel, int parentId)
{
    SQLiteConnection db;
    try {
        checkChannelFields(channel);
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
        insertChannelOrFail(channel, db, parentId);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool UpdateFolder(RSSFolders* folder)
{
    if (!folder)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    return UpdateFolderRow(folder, db);
}

bool UpdateFolderRow(RSSFolders* folder, SQLiteConnection& db)
{
    if (!folder)
        return false;
    try {
        writeFolderRow(db, folder, folder->readCount, folder->totalCount);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool UpdateChannel(RSSChannels* channel)
{
    if (!channel)
        return false;
    SQLiteConnection db;
    try {
        OpenOrFail(db, core::RssDbPath(), "The RSS.db file is not exist!", "Connect to rss.db failed!");
    } catch (const Failure&) {
        return false;
    }
    return UpdateChannelRow(channel, db);
}

bool UpdateChannelRow(RSSChannels* channel, SQLiteConnection& db)
{
    if (!channel)
        return false;
    try {
        if (channel->title.isEmpty())
            Fail(QStringLiteral("channel name is empty!"));
        if (channel->xmlUrl.isNull())
            Fail(QStringLiteral("channl xmlurl is empty!"));
        SQLiteResultSet rs;
        Run(db,
            QStringLiteral("UPDATE RSSChannel SET channel_title=?, channel_rcnt=?, channel_tcnt=?, channel_xmlURL=?, "
                           "channel_htmlURL=?, channel_pubDate=?, channel_lastUpdateTime=?, channel_lastPNewsTime=?, "
                           "channel_parentid=?, channel_setUtime=?, channel_desc=?, channel_kind=? WHERE channel_id=?"),
            rs,
            {SQLiteVariant(channel->title), SQLiteVariant(channel->readCount.load()), SQLiteVariant(channel->totalCount.load()),
             SQLiteVariant(channel->xmlUrl), SQLiteVariant(channel->htmlUrl), SQLiteVariant(TimeText(channel->pubDate)),
             SQLiteVariant(TimeText(channel->lastUpdateTime)), SQLiteVariant(TimeText(channel->lastNewsTime)),
             SQLiteVariant(channel->parent ? channel->parent->id : 0), SQLiteVariant(channel->updateInterval),
             SQLiteVariant(channel->description), SQLiteVariant(channel->channelKind), SQLiteVariant(channel->id)});
        RenameSourceChannelHook hook;
        {
            std::lock_guard lock(g_hookMutex);
            hook = g_renameHook;
        }
        if (hook && !hook(channel))
            Fail(QStringLiteral("update watch news source_channel title failed!"));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

bool DeleteFolderRows(SQLiteConnection& db, int folderId)
{
    return deleteFolderRows(db, folderId, 0);
}

bool DeleteChannelRows(SQLiteConnection& db, int channelId)
{
    try {
        if (channelId < 1)
            Fail(QStringLiteral("invalid channel id"));
        SQLiteResultSet rs;
        Run(db, QStringLiteral("DELETE FROM RSSChannel WHERE channel_id=%1").arg(channelId), rs);
        if (!core::RSSDB::DeleteChannelAuthInfo(channelId, db))
            Fail(QStringLiteral("delete channel account failed"));
        if (HasPagesAttached(db)) {
            // The pages of every item of the channel, in the caller's transaction.
            Run(db,
                QStringLiteral("DELETE FROM NewsFile WHERE news_id IN (SELECT news_id FROM RSSNews WHERE news_channelid=%1)")
                    .arg(channelId),
                rs, {}, DbFile::RssFile);
            if (!DeleteChannelFeedValidators(db, QString::fromLatin1(kPagesSchema), channelId))
                Fail(QStringLiteral("delete channel validators failed"));
        } else if (core::FileExists(core::RssFileDbPath())) {
            // A caller without the pages attached: they go in a transaction of their own.
            SQLiteConnection pages;
            OpenOrFail(pages, core::RssFileDbPath(), "Connect to rssfile.db failed!", "Connect to rssfile.db failed!");
            Run(db, QStringLiteral("SELECT * FROM RSSNews WHERE news_channelid=%1 AND news_isPreload=1").arg(channelId), rs);
            Transaction t(pages, DbFile::RssFile);
            const Columns c(rs);
            for (int row = 0; row < rs.rowCount(); ++row) {
                if (!DeleteFile(c.integer(row, "news_id"), pages))
                    Fail(QStringLiteral("delete page failed"));
            }
            if (!DeleteChannelFeedValidators(pages, QString(), channelId))
                Fail(QStringLiteral("delete channel validators failed"));
            t.Commit();
        }
        Run(db, QStringLiteral("DELETE FROM RSSNews WHERE news_channelid=%1").arg(channelId), rs);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

} // namespace news::RSSDB
